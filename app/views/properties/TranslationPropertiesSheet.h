#pragma once

// The window-modal sheet "Властивості перекладу" over one open document: three tabs that edit a draft of
// the catalog's descriptive header fields and plural rule, its source-scan settings and its keywords.
// Nothing reaches the document until Apply, which hands the draft's validated header to the document as one
// undoable step, or shows why it cannot and stays open. Folder and file choosers go through FilePanels.

#include "app/views/NextTurn.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTabBar;
class QWidget;

namespace VelaUI {

class FilePanels;
class Notifications;
class PODocument;
class TranslationField;
class TranslationPropertiesDraft;

namespace SheetParts {
class ErrorLine;
class TintedLabel;
} // namespace SheetParts

class TranslationPropertiesSheet : public QDialog {
    Q_OBJECT
public:
    struct Options {
        // Open on the paths tab with the project folder guessed for the catalog.
        bool suggestSources = false;
        // Called after a successful apply, before the sheet closes; its presence makes the apply button
        // "Застосувати й сканувати".
        std::function<void()> onApplyAndScan;
        // A ready draft (the sheet takes it over); none: one is made from the document.
        TranslationPropertiesDraft *draft = nullptr;
    };

    // The sheet keeps the document alive while it is shown. Call open() to show it window-modal over
    // `parent`. Files dropped on its comment field go to `notifications`.
    TranslationPropertiesSheet(std::shared_ptr<PODocument> document, FilePanels &panels,
                               Notifications &notifications, Options options, QWidget *parent = nullptr);
    ~TranslationPropertiesSheet() override;

    TranslationPropertiesDraft &draft() const { return *draft_; }
    const std::shared_ptr<PODocument> &document() const { return document_; }
    // True once an apply succeeded (the sheet then closes).
    bool applied() const { return applied_; }

    // The button actions.
    void apply();
    void chooseBase();
    void choosePaths(bool directories);

    // The charset picker's items for a charset: the eight common names, and the charset itself when the
    // encoding table knows it under another spelling.
    static std::vector<QString> charsetItems(const std::string &charset);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildGeneral();
    QWidget *buildPaths();
    QWidget *buildKeywords();
    // A titled multi-line list field bound to one text of the draft.
    QWidget *sourceList(const QString &title, int height, const std::string &objectName,
                        const std::string &(TranslationPropertiesDraft::*get)() const,
                        void (TranslationPropertiesDraft::*set)(std::string), TranslationField *&field);
    void refresh();

    std::shared_ptr<PODocument> document_;
    FilePanels &panels_;
    Notifications &notifications_;
    Options options_;
    TranslationPropertiesDraft *draft_;
    bool applied_ = false;
    NextTurn refreshSoon_{this, [this] { refresh(); }};

    QTabBar *tabs_ = nullptr;
    QStackedWidget *pages_ = nullptr;
    QLabel *fileName_ = nullptr;
    // General.
    QLineEdit *project_ = nullptr;
    QLineEdit *team_ = nullptr;
    QLineEdit *translator_ = nullptr;
    QLineEdit *language_ = nullptr;
    QPushButton *myProfile_ = nullptr;
    QPushButton *chooseLanguage_ = nullptr;
    QCheckBox *customPlural_ = nullptr;
    QLineEdit *pluralExpression_ = nullptr;
    QLabel *ruleText_ = nullptr;
    QCheckBox *trimExtraForms_ = nullptr;
    QWidget *trimCaption_ = nullptr;
    // Paths.
    QWidget *suggestion_ = nullptr;
    QLabel *suggestedFolder_ = nullptr;
    QLineEdit *basePath_ = nullptr;
    TranslationField *paths_ = nullptr;
    TranslationField *excludedPaths_ = nullptr;
    std::vector<std::pair<std::string, QCheckBox *>> fileTypes_;
    QPushButton *recommended_ = nullptr;
    QLineEdit *otherExtensions_ = nullptr;
    QComboBox *charset_ = nullptr;
    std::vector<QString> charsetShown_;
    // Keywords.
    QCheckBox *defaultKeywords_ = nullptr;
    TranslationField *keywords_ = nullptr;
    // Footer.
    SheetParts::ErrorLine *error_ = nullptr;
    QPushButton *apply_ = nullptr;
};

} // namespace VelaUI
