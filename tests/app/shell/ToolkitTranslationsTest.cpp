/*
 * Opens Qt's own save and open panels, with and without its translations installed, and compares
 * the texts on their labels, buttons and replace question with the expected ones. The panels are
 * modal and block the caller, so each helper registers a callback with whenModal before it opens
 * the panel; the callback reads the texts and dismisses the dialog, and only then does the call
 * return. Each test keeps the result of the install call in a local variable while it opens
 * panels.
 */
#include "app/shell/ToolkitTranslations.h"

#include "app/views/PlatformQt.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/WhenModal.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

using namespace VelaUI;
namespace fs = std::filesystem;
using TestSupport::whenModal;

namespace {

// A missing label gives a text that names it, such as "(no label lookInLabel)", so the failed
// comparison tells which widget was not found.
QString labelText(QFileDialog &dialog, const char *name) {
    auto *label = dialog.findChild<QLabel *>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("(no label %1)").arg(QString::fromLatin1(name));
}

QStringList buttonTexts(const QList<QAbstractButton *> &buttons) {
    QStringList texts;
    for (QAbstractButton *button : buttons)
        texts << button->text();
    // The order of buttons in a dialog box depends on the platform's style. Sorting removes that,
    // and the expected lists are written in sorted order: "&Ні" comes before "Т&ак" because the
    // ampersand sorts before Cyrillic letters.
    texts.sort();
    return texts;
}

// What Qt's panels and their replace question show, read from the real widgets.
struct PanelTexts {
    QString lookIn, fileName, fileType;
    QStringList panelButtons, questionButtons;
    QString question;
};

// Opens the save panel on `folder`, names `existing` and confirms, so that the replace question comes up,
// answers it "No" and cancels the panel.
PanelTexts saveOnto(const fs::path &folder, const fs::path &existing) {
    // The texts start empty, so a panel or question that never came up fails the comparisons in
    // the tests.
    PanelTexts seen;
    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        seen.lookIn = labelText(dialog, "lookInLabel");
        seen.fileName = labelText(dialog, "fileNameLabel");
        seen.fileType = labelText(dialog, "fileTypeLabel");
        auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        ASSERT_NE(box, nullptr);
        seen.panelButtons = buttonTexts(box->buttons());
        dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))
            ->setText(QFile::decodeName(existing.c_str()));
        // Registered before the panel is accepted, because accepting opens the question and does
        // not return until it is answered.
        whenModal<QMessageBox>([&](QMessageBox &question) {
            seen.question = question.text();
            seen.questionButtons = buttonTexts(question.buttons());
            question.button(QMessageBox::No)->click();
            // The question runs inside the panel's accept, which is still on the stack here. The
            // cancel is therefore queued and reaches the panel after accept has returned; with the
            // panel as context, it is dropped if the panel is gone by then.
            QTimer::singleShot(0, &dialog, &QDialog::reject);
        });
        // accept is protected in QFileDialog and public in QDialog. The call is virtual, so it
        // still runs the file dialog's version.
        static_cast<QDialog &>(dialog).accept(); // as the Save button does
    });
    SavePanelRequest request;
    request.title = "Зберегти переклад як…";
    request.allowedExtensions = {"po"};
    request.directory = folder;
    QtFilePanels panels;
    EXPECT_EQ(panels.chooseSaveLocation(request), std::nullopt);
    return seen;
}

QString openPanelAcceptButton() {
    QString accept;
    whenModal<QFileDialog>([&](QFileDialog &dialog) {
        auto *box = dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        // Without an Open button the text stays empty and the caller's comparison fails.
        if (box && box->button(QDialogButtonBox::Open))
            accept = box->button(QDialogButtonBox::Open)->text();
        dialog.reject();
    });
    OpenPanelRequest request;
    request.allowedExtensions = {"po"};
    QtFilePanels panels;
    EXPECT_TRUE(panels.chooseFilesToOpen(request).empty());
    return accept;
}

// Used both to find out whether the Ukrainian catalog is there and as the folder given in the
// English case.
const QString qtCatalogs = QLibraryInfo::path(QLibraryInfo::TranslationsPath);

TEST(ToolkitTranslationsTest, QtsPanelsAndReplaceQuestionSpeakUkrainianWithTheUkrainianInterface) {
    if (!QFile::exists(qtCatalogs + QStringLiteral("/qtbase_uk.qm")))
        GTEST_SKIP() << "Qt's Ukrainian catalog is not installed (Debian: qt6-translations-l10n)";
    TestSupport::TempDir folder;
    const fs::path existing = folder.path() / "koi.po";
    std::ofstream(existing) << "msgid \"\"\nmsgstr \"\"\n";

    const auto translations = ToolkitTranslations::install("uk");
    ASSERT_NE(translations, nullptr);
    const PanelTexts seen = saveOnto(folder.path(), existing);
    EXPECT_EQ(seen.lookIn, QStringLiteral("Перегляд в:"));
    EXPECT_EQ(seen.fileName, QStringLiteral("&Ім'я файлу:"));
    EXPECT_EQ(seen.fileType, QStringLiteral("Тип файлів:"));
    // The ampersands mark the keyboard shortcuts and are part of what text() returns, so they
    // belong in the expected strings.
    EXPECT_EQ(seen.panelButtons, QStringList({QStringLiteral("&Зберегти"), QStringLiteral("Скасувати")}));
    EXPECT_EQ(seen.question, QStringLiteral("koi.po вже існує.\nБажаєте перезаписати його?"));
    EXPECT_EQ(seen.questionButtons, QStringList({QStringLiteral("&Ні"), QStringLiteral("Т&ак")}));
    EXPECT_EQ(openPanelAcceptButton(), QStringLiteral("&Відкрити"));
}

TEST(ToolkitTranslationsTest, PanelsStayEnglishForEnglishAndWithoutQtsCatalogs) {
    struct Case {
        const char *name;
        std::string language;
        QString directory;
    };
    TestSupport::TempDir empty;
    // The first case points at Qt's real folder, so only the language can be the reason nothing is
    // installed. The other two ask for Ukrainian, so only the folder can be: one exists but is
    // empty, the other is never created.
    const std::vector<Case> cases{
        {"English needs no catalog", "en", qtCatalogs},
        {"no catalog for the language", "uk", QFile::decodeName(empty.path().c_str())},
        {"no folder of catalogs", "uk", QFile::decodeName((empty.path() / "missing").c_str())},
    };
    TestSupport::TempDir folder;
    const fs::path existing = folder.path() / "koi.po";
    // One file serves all three rounds, because the replace question is answered "No" each time
    // and the file stays in place.
    std::ofstream(existing) << "msgid \"\"\nmsgstr \"\"\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto translations = ToolkitTranslations::install(c.language, c.directory);
        EXPECT_EQ(translations, nullptr);
        const PanelTexts seen = saveOnto(folder.path(), existing);
        EXPECT_EQ(seen.lookIn, QStringLiteral("Look in:"));
        EXPECT_EQ(seen.question, QStringLiteral("koi.po already exists.\nDo you want to replace it?"));
        EXPECT_EQ(openPanelAcceptButton(), QStringLiteral("&Open"));
    }
}

} // namespace
