/*
 * Fills the pages of the settings window from the shared form pieces. Plain rows are bound to a
 * preference by a getter and setter pair; rows built by hand follow the same pattern, with a
 * signal that only the user raises for writing and a refresher for showing. Refreshers also carry
 * the dependencies between controls, such as a slider that is disabled while its toggle is off.
 * The interface language does not go through Preferences: it is handed to InterfaceLanguage, and
 * its page compares it with the value at launch to decide whether to offer a restart.
 */
#include "app/shell/SettingsTabs.h"

#include "app/facts/AppInfo.h"
#include "app/facts/InterfaceLanguage.h"
#include "app/shell/AppUpdater.h"
#include "app/shell/EditorTypography.h"
#include "app/shell/SettingsSlider.h"
#include "app/state/Preferences.h"
#include "app/views/Shortcuts.h"
#include "app/views/Symbols.h"
#include "app/views/ViewStyle.h"
#include "app/views/ai/AISettingsTab.h"
#include "core/text/LocaleText.h"
#include "core/text/Localization.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace VelaUI {

using VelaCore::tr;

// ---- General ----

std::vector<GeneralSettingsTab::Language>
GeneralSettingsTab::languages(const std::vector<std::string> &codes) {
    std::vector<Language> list;
    for (const std::string &code : codes) {
        // A language without a display name is listed under its code. The first letter is raised
        // by the rules of the language itself, since they differ: Turkish turns i into İ.
        const std::string name = VelaCore::LocaleText::languageDisplayName(code, code).value_or(code);
        list.push_back({code, qs(VelaCore::LocaleText::uppercasingFirstCharacter(name, code))});
    }
    // The names are ordered by the rules of the current interface language, not by those of the
    // languages listed. The sort is stable, so names that compare equal keep the order of the
    // codes.
    const VelaCore::LocaleText::NameCollator collator(VelaCore::Localization::interfaceLanguage());
    std::stable_sort(list.begin(), list.end(), [&](const Language &a, const Language &b) {
        return collator.compare(a.name.toStdString(), b.name.toStdString()) < 0;
    });
    return list;
}

GeneralSettingsTab::GeneralSettingsTab(const SettingsContext &context, std::string language, QWidget *parent)
    : SettingsPage(context.preferences, parent), context_(context), language_(std::move(language)) {
    QVBoxLayout *section = addSection(qs(VelaCore::tr("Мова інтерфейсу")));
    languagePicker_ = new QComboBox;
    languagePicker_->setObjectName(QStringLiteral("language"));
    // The system entry carries an empty string as its code, the same value language_ has when
    // there is no override, so findData can select it like any other entry.
    languagePicker_->addItem(qs(VelaCore::tr("Як у системі")), QString());
    languagePicker_->insertSeparator(1);
    for (const Language &entry : languages(InterfaceLanguage::codes()))
        languagePicker_->addItem(entry.name, QString::fromStdString(entry.code));
    addLabelled(section, qs(VelaCore::tr("Мова")), languagePicker_);
    // activated is emitted only when the user picks an entry, so filling the list and selecting
    // the current language store nothing. The code is read from the item's data, because the
    // sorted position says nothing about the language.
    connect(languagePicker_, &QComboBox::activated, this,
            [this](int index) { chooseLanguage(languagePicker_->itemData(index).toString().toStdString()); });

    // The restart row and the system note share one place in the section: updateLanguageNote shows
    // one and hides the other.
    restartRow_ = new QWidget;
    auto *row = new QHBoxLayout(restartRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(makeNote(qs(VelaCore::tr("Мова зміниться після перезапуску Quillmarch.")),
                            NoteStyle::caption, restartRow_),
                   1);
    auto *restart = new QPushButton(qs(VelaCore::tr("Перезапустити")), restartRow_);
    restart->setObjectName(QStringLiteral("relaunch"));
    restart->setFont(ViewStyle::systemFont(11));
    connect(restart, &QPushButton::clicked, this, [this] { context_.services.application.relaunch(); });
    row->addWidget(restart);
    // The row was made without a parent and gets one here. This has to happen before its
    // visibility is set, since showing a parentless widget would open it as a window of its own.
    section->addWidget(restartRow_);
    systemNote_ =
        addNote(section,
                qs(VelaCore::tr(
                    "За замовчуванням Quillmarch показує першу мову з мовних налаштувань системи, якою він "
                    "перекладений.")),
                NoteStyle::caption);

    section = addSection(qs(VelaCore::tr("Профіль перекладача")));
    // The strings passed as keys become object names of the controls; the getter and setter decide
    // which preference is read and written.
    addTextField(section, qs(VelaCore::tr("Ім’я")), qs(VelaCore::tr("Ім’я та прізвище")), "translatorName",
                 &Preferences::translatorName, &Preferences::setTranslatorName);
    addTextField(section, qs(VelaCore::tr("Електронна пошта")), QStringLiteral("name@example.com"),
                 "translatorEmail", &Preferences::translatorEmail, &Preferences::setTranslatorEmail);
    addToggle(section, qs(VelaCore::tr("Оновлювати Last-Translator під час збереження")),
              "updateTranslatorOnSave", &Preferences::updateTranslatorOnSave,
              &Preferences::setUpdateTranslatorOnSave);
    addNote(section,
            qs(VelaCore::tr(
                "Профіль використовується для нових перекладів. Для поточного файла його можна застосувати у "
                "властивостях. Ці дані записуються в заголовок PO/MO.")),
            NoteStyle::caption);

    section = addSection(qs(VelaCore::tr("Сесія")));
    addToggle(section, qs(VelaCore::tr("Відновлювати відкриті файли після запуску")), "restoreSession",
              &Preferences::restoreSession, &Preferences::setRestoreSession);

    section = addSection(qs(VelaCore::tr("Робота зі списком")));
    addToggle(section, qs(VelaCore::tr("Відкривати перший неперекладений запис")), "selectFirstUntranslated",
              &Preferences::selectFirstUntranslated, &Preferences::setSelectFirstUntranslated);
    addToggle(section, qs(VelaCore::tr("Переводити фокус у редактор після наступного/попереднього")),
              "focusEditorOnNavigation", &Preferences::focusEditorOnNavigation,
              &Preferences::setFocusEditorOnNavigation);

    section = addSection(qs(VelaCore::tr("Зовнішні зміни")));
    addToggle(section, qs(VelaCore::tr("Автоматично перечитувати файл, змінений ззовні")),
              "autoReloadExternal", &Preferences::autoReloadExternal, &Preferences::setAutoReloadExternal);
    addNote(section,
            qs(VelaCore::tr(
                "Якщо вимкнено, Quillmarch покаже попередження і дозволить вибрати: перезавантажити чи "
                "залишити поточну версію.")));

    section = addSection(qs(VelaCore::tr("Вигляд вікна")));
    addToggle(section, qs(VelaCore::tr("Показувати нижній статус-бар")), "showStatusBar",
              &Preferences::showStatusBar, &Preferences::setShowStatusBar);
    addNote(section,
            qs(VelaCore::tr("Статус-бар показує прогрес, кількість перекладів і стан компіляції MO.")));

    // Comes last because it needs the picker with its entries, the restart row and the note. No
    // refresher does this work, so the first state has to be set here.
    updateLanguageNote();
}

void GeneralSettingsTab::chooseLanguage(const std::string &code) {
    // The member is set first, since updateLanguageNote reads it. An empty code, the system entry,
    // is passed on as no override at all.
    language_ = code;
    InterfaceLanguage::setOverride(code.empty() ? std::nullopt : std::optional<std::string>(code));
    updateLanguageNote();
}

bool GeneralSettingsTab::offersRestart() const {
    // No override at launch counts as an empty code. Starting without one and choosing "de" offers
    // a restart; going back to the system entry withdraws the offer, because the running program
    // already matches the choice.
    return language_ != context_.languageAtLaunch.value_or(std::string());
}

void GeneralSettingsTab::updateLanguageNote() {
    // A language that is not in the list gives -1, which leaves the picker without a selection
    // while language_ keeps its value.
    const int index = languagePicker_->findData(QString::fromStdString(language_));
    if (languagePicker_->currentIndex() != index) {
        const QSignalBlocker blocker(languagePicker_);
        languagePicker_->setCurrentIndex(index);
    }
    restartRow_->setVisible(offersRestart());
    systemNote_->setVisible(!offersRestart());
}

// ---- Saving ----

SavingSettingsTab::SavingSettingsTab(const SettingsContext &context, QWidget *parent)
    : SettingsPage(context.preferences, parent), context_(context) {
    QVBoxLayout *section = addSection(QStringLiteral("PO"));
    addToggle(section, qs(VelaCore::tr("Автоматично зберігати після паузи")), "autoSave",
              &Preferences::autoSave, &Preferences::setAutoSave);
    // The delay runs from 0.3 to 5.0 seconds in steps of 0.1 and is shown with one digit. Position
    // 100 means 0.77, is stored as 0.8, and the handle settles at 106.
    SettingsSlider *delay =
        addSlider(section, qs(VelaCore::tr("Пауза перед збереженням")), 0.3, 5.0, 0.1, 1, true,
                  "autoSaveDelay", &Preferences::autoSaveDelay, &Preferences::setAutoSaveDelay);
    // Only the enabled state follows the toggle; the stored delay is kept and is there again when
    // saving after a pause is turned back on.
    onRefresh([this, delay] { delay->setEnabled(preferences_.autoSave()); });
    addToggle(section, qs(VelaCore::tr("Компілювати MO під час кожного збереження")), "compileOnSave",
              &Preferences::compileOnSave, &Preferences::setCompileOnSave);
    // The text names a key combination, so it goes through Shortcuts::withDesktopKeys after
    // translation and not before: the translation is looked up by the unchanged string.
    addNote(section, Shortcuts::withDesktopKeys(
                         qs(VelaCore::tr("Компіляція створює .mo з поточних перекладів. Якщо вимкнути, "
                                         "MO можна зібрати вручну через ⇧⌘B."))));

    section = addSection(qs(VelaCore::tr("Розташування MO")));
    // This row is built by hand because it has two buttons and no visible label. Its placeholder
    // text therefore serves as the accessible name too.
    auto *row = new QHBoxLayout;
    auto *field = new QLineEdit;
    field->setObjectName(QStringLiteral("extraMODirectory"));
    ViewStyle::setPlaceholder(*field, qs(VelaCore::tr("Додаткова папка для .mo")));
    field->setAccessibleName(qs(VelaCore::tr("Додаткова папка для .mo")));
    // Each keystroke is stored as typed, with no check that the folder exists. setText in the
    // refresher below does not raise textEdited, so showing the value writes nothing.
    connect(field, &QLineEdit::textEdited, this,
            [this](const QString &text) { preferences_.setExtraMODirectory(text); });
    auto *choose = new QPushButton(qs(VelaCore::tr("Обрати…")));
    choose->setObjectName(QStringLiteral("chooseDirectory"));
    connect(choose, &QPushButton::clicked, this, &SavingSettingsTab::chooseDirectory);
    auto *clear = new QPushButton(qs(VelaCore::tr("Скинути")));
    clear->setObjectName(QStringLiteral("clearDirectory"));
    // Only the preference is emptied here; the field and the button follow through the refresher
    // when the change is announced.
    connect(clear, &QPushButton::clicked, this, [this] { preferences_.setExtraMODirectory({}); });
    row->addWidget(field, 1);
    row->addWidget(choose);
    row->addWidget(clear);
    section->addLayout(row);
    // One refresher serves the field and the button, so the button is enabled exactly while a
    // folder is stored, whether it was typed or chosen. The text is compared first to leave the
    // cursor alone while the user types.
    onRefresh([this, field, clear] {
        const QString &value = preferences_.extraMODirectory();
        if (field->text() != value)
            field->setText(value);
        clear->setEnabled(!value.isEmpty());
    });
    const QString folderNote = qs(
        VelaCore::tr("Порожньо — MO створюється поруч із PO. Якщо вказати папку, усі MO писатимуться туди з "
                     "тими самими іменами."));
    // The note below says what the field is for; its placeholder only repeats its name.
    field->setAccessibleDescription(folderNote);
    addNote(section, folderNote);

    section = addSection(qs(VelaCore::tr("MO-файли")));
    addNote(section,
            qs(VelaCore::tr(
                "Відкриті MO редагуються напряму. Збереження перезаписує MO; коментарі, посилання та "
                "прапорці в ньому не зберігаються. Експорт у PO доступний через «Файл → Експортувати MO "
                "у PO…».")));
}

void SavingSettingsTab::chooseDirectory() {
    const std::string accept = VelaCore::tr("Обрати");
    // Stays empty when the user cancels, and then the stored folder is left as it is. An empty
    // path could not stand for that, since an empty preference has a meaning of its own.
    std::optional<std::filesystem::path> chosen;
    // A function supplied in the context takes the place of the dialog entirely and gets the same
    // button label.
    if (context_.chooseDirectory) {
        chosen = context_.chooseDirectory(accept);
    } else {
        // The settings window is the parent, so the dialog stays on top of it and blocks it while
        // exec() runs.
        QFileDialog dialog(window());
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setLabelText(QFileDialog::Accept, qs(accept));
        // The name is encoded the way Qt encodes file names for the system, which gives the bytes
        // a path holds on Linux; the line that stores the choice decodes them with the matching
        // function, so letters outside ASCII come through.
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = QFile::encodeName(dialog.selectedFiles().front()).toStdString();
    }
    if (chosen)
        preferences_.setExtraMODirectory(QFile::decodeName(QByteArray::fromStdString(chosen->string())));
}

// ---- Editor ----

EditorSettingsTab::EditorSettingsTab(const SettingsContext &context, QWidget *parent)
    : SettingsPage(context.preferences, parent) {
    QVBoxLayout *section = addSection(qs(VelaCore::tr("Вигляд редактора")));
    addFamilyPicker(section, qs(VelaCore::tr("Гарнітура")), "editorFontFamily",
                    &Preferences::editorFontFamily, &Preferences::setEditorFontFamily);
    addSlider(section, qs(VelaCore::tr("Розмір шрифту")), 11, 20, 1, 0, false, "editorFontSize",
              &Preferences::editorFontSize, &Preferences::setEditorFontSize);
    // The box is kept because the preview's refresher below also sets whether it can be used.
    QCheckBox *monospaced =
        addToggle(section, qs(VelaCore::tr("Моноширинний шрифт")), "editorUsesMonospaced",
                  &Preferences::editorUsesMonospaced, &Preferences::setEditorUsesMonospaced);
    editorPreview_ = new QLabel(qs(VelaCore::tr("Кіт сидить на столі. Переклад виглядає так.")));
    editorPreview_->setObjectName(QStringLiteral("editorPreview"));
    editorPreview_->setTextFormat(Qt::PlainText);
    editorPreview_->setWordWrap(true);
    editorPreview_->setContentsMargins(0, 2, 0, 2);
    ViewStyle::setTextTint(*editorPreview_, Color::secondary);
    section->addWidget(editorPreview_);
    // A single refresher covers the three preferences the preview depends on. It is registered
    // after their controls, and since refreshers run in that order, the controls are up to date
    // before the preview.
    onRefresh([this, monospaced] {
        // The toggle can be used only while no family is chosen. Its stored value is not touched,
        // so it applies again once the family is cleared.
        monospaced->setEnabled(preferences_.editorFontFamily().isEmpty());
        const QFont font =
            ViewStyle::editorFont(preferences_.editorFontSize(), preferences_.editorFontFamily(),
                                  preferences_.editorUsesMonospaced());
        // Refreshers run on a change of any preference, so the font is set only when it differs,
        // which spares the label a new layout.
        if (editorPreview_->font() != font)
            editorPreview_->setFont(font);
    });

    section = addSection(qs(VelaCore::tr("Список перекладів")));
    addFamilyPicker(section, qs(VelaCore::tr("Гарнітура")), "listFontFamily", &Preferences::listFontFamily,
                    &Preferences::setListFontFamily);
    // Half points need one fraction digit, or 13.5 would be shown rounded. Position 333 means
    // 13.33, snaps to 13.5 and moves the handle to 350.
    addSlider(section, qs(VelaCore::tr("Розмір шрифту")), 10, 20, 0.5, 1, false, "listFontSize",
              &Preferences::listFontSize, &Preferences::setListFontSize);
    listPreview_ = new QLabel(qs(VelaCore::tr("Оригінальний рядок → Переклад")));
    listPreview_->setObjectName(QStringLiteral("listPreview"));
    listPreview_->setTextFormat(Qt::PlainText);
    listPreview_->setWordWrap(true);
    section->addWidget(listPreview_);
    onRefresh([this] {
        // The list has no monospaced setting, so the flag is fixed to false here.
        const QFont font =
            ViewStyle::editorFont(preferences_.listFontSize(), preferences_.listFontFamily(), false);
        if (listPreview_->font() != font)
            listPreview_->setFont(font);
    });

    section = addSection(qs(VelaCore::tr("Письмо")));
    addToggle(section, qs(VelaCore::tr("Перевіряти орфографію під час введення")), "spellCheckEnabled",
              &Preferences::spellCheckEnabled, &Preferences::setSpellCheckEnabled);
    addNote(section, qs(VelaCore::tr("Перевірка використовує словники Hunspell для мови каталогу.")));
}

// ---- Formatting ----

FormattingSettingsTab::FormattingSettingsTab(const SettingsContext &context, QWidget *parent)
    : SettingsPage(context.preferences, parent) {
    QVBoxLayout *section = addSection(qs(VelaCore::tr("Переноси рядків")));
    // Each entry carries the string that is stored as its data. The visible texts are translated
    // and may change freely; the data strings must keep matching what the preference holds.
    auto *endings = new QComboBox;
    endings->setObjectName(QStringLiteral("poLineEnding"));
    endings->addItem(qs(VelaCore::tr("Зберігати формат відкритого файла")), QStringLiteral("preserve"));
    endings->addItem(qs(VelaCore::tr("Unix / macOS — LF")), QStringLiteral("lf"));
    endings->addItem(qs(VelaCore::tr("Windows — CRLF")), QStringLiteral("crlf"));
    addLabelled(section, qs(VelaCore::tr("Формат")), endings);
    connect(endings, &QComboBox::activated, this, [this, endings](int index) {
        preferences_.setPoLineEnding(endings->itemData(index).toString());
    });
    // A stored value that matches no entry gives -1: the box then shows no selection, and the
    // value stays as it is until the user picks an entry.
    onRefresh([this, endings] {
        const int index = endings->findData(preferences_.poLineEnding());
        if (endings->currentIndex() != index) {
            const QSignalBlocker blocker(endings);
            endings->setCurrentIndex(index);
        }
    });
    addNote(section,
            qs(VelaCore::tr(
                "Змінює службові переноси у PO/POT. Переноси всередині перекладеного тексту залишаються "
                "незмінними.")));

    section = addSection(qs(VelaCore::tr("Довгі рядки PO")));
    addToggle(section, qs(VelaCore::tr("Розбивати довгі рядки")), "wrapLongLines",
              &Preferences::wrapLongLines, &Preferences::setWrapLongLines);
    // The label and both buttons sit in one widget, so the whole row can be disabled in one call
    // when wrapping is off.
    auto *stepper = new QWidget;
    stepper->setObjectName(QStringLiteral("wrapWidth"));
    auto *row = new QHBoxLayout(stepper);
    row->setContentsMargins(0, 0, 0, 0);
    auto *label = new QLabel;
    label->setTextFormat(Qt::PlainText);
    row->addWidget(label, 1);
    for (int delta : {-1, 1}) {
        auto *button = new QToolButton;
        button->setObjectName(delta < 0 ? QStringLiteral("wrapWidthDown") : QStringLiteral("wrapWidthUp"));
        button->setText(delta < 0 ? QStringLiteral("−") : QStringLiteral("+"));
        // Holding a button down repeats clicked, so the width keeps changing until it is released
        // or the limit is reached.
        button->setAutoRepeat(true);
        connect(button, &QToolButton::clicked, this, [this, delta] {
            // The limits apply to the result, so a stored width beyond one of them is brought to
            // that limit by a step towards the range: five above the maximum, one press of minus
            // gives the maximum itself.
            const qint64 next =
                std::clamp<qint64>(preferences_.wrapWidth() + delta, minimumWidth, maximumWidth);
            // At a limit the result equals the stored width, and nothing is written or announced.
            if (next != preferences_.wrapWidth())
                preferences_.setWrapWidth(next);
        });
        row->addWidget(button);
    }
    section->addWidget(stepper);
    // The count in the label and the state of the buttons come from the stored width, so a click
    // only has to write it. The buttons are looked up by the object names given in the loop above;
    // a name changed in one place has to be changed in the other.
    onRefresh([this, stepper, label] {
        label->setText(
            qs(VelaCore::tr("Ширина в символах: %lld", static_cast<long long>(preferences_.wrapWidth()))));
        // Disabling the row also disables the buttons in it. Enabling a button below has no effect
        // until the row is enabled again, so the order of these calls does not matter.
        stepper->setEnabled(preferences_.wrapLongLines());
        stepper->findChild<QToolButton *>(QStringLiteral("wrapWidthDown"))
            ->setEnabled(preferences_.wrapWidth() > minimumWidth);
        stepper->findChild<QToolButton *>(QStringLiteral("wrapWidthUp"))
            ->setEnabled(preferences_.wrapWidth() < maximumWidth);
    });
    addNote(section,
            qs(VelaCore::tr(
                "Рекомендована ширина — 79. Нерозривні слова можуть бути довшими. Це форматування файла, "
                "а не переноси тексту в редакторі.")));

    section = addSection(qs(VelaCore::tr("Збереження")));
    addNote(section,
            qs(VelaCore::tr(
                "Параметри застосовуються під час наступного збереження. PO нормалізується, тому довільні "
                "відступи й розбиття рядків вихідного файла не зберігаються. Кодування PO/MO — UTF-8.")));
}

// ---- About ----

AboutSettingsTab::AboutSettingsTab(const SettingsContext &context, QWidget *parent)
    : SettingsPage(context.preferences, parent), context_(context) {
    // An empty title gives a small gap in place of a heading.
    QVBoxLayout *section = addSection({});
    auto *identity = new QHBoxLayout;
    identity->setSpacing(12);
    auto *icon = new QLabel;
    Symbols::setPixmap(*icon, "character.book.closed.fill", Color::accent, QSize(40, 40));
    identity->addWidget(icon, 0, Qt::AlignVCenter);
    auto *names = new QVBoxLayout;
    names->setSpacing(2);
    auto *product = new QLabel(qs(VelaCore::tr("Quillmarch")));
    product->setTextFormat(Qt::PlainText);
    product->setFont(ViewStyle::systemFont(16, QFont::DemiBold));
    names->addWidget(product);
    // makeNote is used without addNote because the label goes beside the icon, in the column of
    // names, and not straight into the card's layout.
    QLabel *version =
        makeNote(qs(VelaCore::tr("Версія %@", AppInfo::displayVersion())), NoteStyle::caption, nullptr);
    version->setObjectName(QStringLiteral("version"));
    // makeNote turns wrapping on; the version has to stay on one line next to the icon.
    version->setWordWrap(false);
    names->addWidget(version);
    identity->addLayout(names);
    identity->addStretch(1);
    section->addLayout(identity);

    // Updates come from the system's packages here: AppUpdater is never supported, so no update section.
    static_assert(!AppUpdater::isSupported());

    section = addSection(qs(VelaCore::tr("Формати")));
    addNote(
        section,
        qs(VelaCore::tr("Редактор підтримує GNU gettext PO, POT і MO, контексти, 1–6 форм множини, застарілі "
                        "записи, fuzzy, коментарі та кілька кодувань. Компілятор MO сумісний із msgfmt.")));

    section = addSection(qs(VelaCore::tr("Дані")));
    auto *reset = new QPushButton(qs(VelaCore::tr("Скинути всі налаштування")));
    reset->setObjectName(QStringLiteral("resetAll"));
    connect(reset, &QPushButton::clicked, this, &AboutSettingsTab::confirmReset);
    auto *resetRow = new QHBoxLayout;
    resetRow->addWidget(reset);
    // The stretch takes the rest of the row, so the button keeps its natural width at the left.
    resetRow->addStretch(1);
    section->addLayout(resetRow);
    addNote(section, qs(VelaCore::tr("Відкриті файли, переклади та зібрані MO не змінюються. Ключі ШІ "
                                     "залишаються у сховищі ключів.")));
}

void AboutSettingsTab::confirmReset() {
    AlertRequest request;
    request.title = VelaCore::tr("Скинути налаштування?");
    request.message = VelaCore::tr("Усі параметри повернуться до стандартних. Файли на диску не зміняться.");
    // The order of the buttons matters: the three indexes below and the comparison with the answer
    // refer to positions in this list, 0 for cancelling and 1 for resetting.
    request.buttons = {VelaCore::tr("Скасувати"), VelaCore::tr("Скинути")};
    // Cancelling is the default as well as the cancel button, so confirming without a choice does
    // not reset anything.
    request.defaultButton = 0;
    request.cancelButton = 0;
    request.destructiveButton = 1;
    // Only the answer 1 resets; any other result leaves the preferences alone. The pages need no
    // call from here, because they refresh themselves when the preferences announce the change.
    if (context_.services.dialogs.ask(request) == 1)
        preferences_.resetAll();
}

// ---- AI ----

QWidget *makeAISettingsTab(const SettingsContext &context, QWidget *parent) {
    // This tab gets the single parts it works with, among them the scheduler for work off the main
    // thread, instead of the whole context. A parent that is not null owns the new widget;
    // otherwise the caller does.
    return new AISettingsTab(context.preferences, context.services.aiKeys, context.services.dialogs,
                             context.notifications, context.scheduler, parent);
}

} // namespace VelaUI
