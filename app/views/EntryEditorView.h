#pragma once

// The pane in which the translator works on the entry selected in the entry list: its status, source text,
// one field per translation form, the checks' findings, the translator comment and the other comments, and
// buttons that move through the entries. The header entry shows the header editor instead, no selection a
// placeholder.
//
// The pane keeps nothing of its own: it shows what the document holds, and turns every action into an
// operation of the document or, for the navigation, of the workspace's current document. What a change of the
// document touches is drawn again, once per turn of the event loop: an edit of the shown entry's text its
// status and fields, another selection the whole pane. The text fields are made once per form and updated in
// place, so an update never loses the caret, the focus or the typing undo.

#include <QPointer>
#include <QWidget>

// After the Qt headers: moc fails to parse the standard <concepts> when it comes first.
#include "app/state/PODocument.h"
#include "app/views/NextTurn.h"
#include "core/checks/ValidationIssue.h"
#include "core/model/EntryStatus.h"
#include "core/model/POEntry.h"

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace VelaUI {

class Chip;
class FittingActions;
class FittingText;
class HeaderEditorView;
class Notifications;
class SectionCard;
class StatusBadge;
class TranslationField;
class WrappingText;
class WorkspaceModel;

class EntryEditorView : public QWidget {
    Q_OBJECT

public:
    // `workspace` gives the navigation its current document and tells whether a sheet is open; without one
    // the navigation acts on the shown document. Files dropped on a text field go to `notifications` (the
    // workspace's). The header entry is shown in a HeaderEditorView of the same document and workspace.
    EntryEditorView(PODocument *document, WorkspaceModel *workspace, Notifications &notifications,
                    QWidget *parent = nullptr);
    ~EntryEditorView() override;

    // Shows another document (or none).
    void setDocument(PODocument *document);
    PODocument *document() const { return document_; }

    enum class Page { placeholder, entry, header };
    Page page() const;

    // What the pane shows now, for the main view and for tests.
    struct Form {
        QLabel *label;
        QLabel *examples;
        QToolButton *copySource;
        TranslationField *field;
    };
    const std::vector<Form> &forms() const { return forms_; }
    TranslationField *commentField() const { return commentField_; }
    Chip *contextChip() const { return contextChip_; }
    Chip *fuzzyChip() const { return fuzzyChip_; }
    QToolButton *copySourceButton() const { return copySourceButton_; }
    QToolButton *fuzzyButton() const { return fuzzyButton_; }
    QToolButton *clearButton() const { return clearButton_; }
    QToolButton *previousButton() const { return previousButton_; }
    QToolButton *nextButton() const { return nextButton_; }
    QToolButton *nextUntranslatedButton() const { return nextUntranslatedButton_; }
    WrappingText *sourceLabel() const { return sourceLabel_; }
    WrappingText *pluralSourceLabel() const { return pluralSourceLabel_; }
    // The references as the source card's trailing line shows them.
    QString shownReferences() const;
    QLabel *fuzzyNote() const { return fuzzyNote_; }
    QLabel *allGoodLine() const { return allGoodLine_; }
    SectionCard *validationCard() const { return validationCard_; }
    SectionCard *commentsCard() const { return commentsCard_; }
    SectionCard *moCard() const { return moCard_; }
    // The bottom bar's hint as it fits the pane's width now (empty when neither fits).
    QString shownHint() const;
    // The texts of the validation rows and of the metadata blocks (title, then lines), as shown.
    std::vector<QString> issueTexts() const;
    std::vector<std::pair<QString, std::vector<QString>>> metadataTexts() const;
    QScrollArea *scrollArea() const { return scroll_; }
    // The header editor while the header entry is shown.
    HeaderEditorView *headerEditor() const;

    enum class Part { entry, forms, status, comment, count };
    std::int64_t draws(Part part) const { return parts_.draws(part); }

    // The control that Tab leaves for the pane's first stop, the translation field or the header's first
    // field (the entry list).
    void setTabPredecessor(QWidget *widget);

    // The navigation actions of the bottom bar and Ctrl+Return.
    void goToPrevious();
    void goToNext();
    void goToNextUntranslated();

private:
    void buildEntryPage();
    // The entry page's parts, top to bottom, each added to the page's column.
    void buildTopBar(QWidget *content, QVBoxLayout *column);
    void buildSourceCard(QWidget *content, QVBoxLayout *column);
    void buildTranslationCard(QWidget *content, QVBoxLayout *column);
    void buildValidation(QWidget *content, QVBoxLayout *column);
    void buildComments(QWidget *content, QVBoxLayout *column);
    void buildBottomBar(QWidget *content, QVBoxLayout *column);
    void followDocument();
    void scheduleUpdate();
    void draw(Part part);
    // Marks what an edit of the catalog changed of the shown entry.
    void catalogChanged();
    void refresh();
    void showPage();
    void showEntry(const VelaCore::POEntry &entry);
    void showTopBar(const VelaCore::POEntry &entry, VelaCore::EntryStatus status);
    void showSource(const VelaCore::POEntry &entry);
    void showForms(const VelaCore::POEntry &entry);
    void showValidation(const VelaCore::POEntry &entry, const std::vector<VelaCore::ValidationIssue> &issues);
    void showComments(const VelaCore::POEntry &entry);
    void showHeader();
    void orderTabStops();
    void dropEntryFields();
    const VelaCore::POEntry *shownEntry() const;
    PODocument *navigationTarget() const;

    QPointer<PODocument> document_;
    QPointer<WorkspaceModel> workspace_;
    Notifications &notifications_;
    Connections documentConnections_;
    // On the document's scheduler.
    StaleParts<Part> parts_{this, [this](Part part) { draw(part); },
                            [this](QObject *context, std::function<void()> call) {
                                document_->scheduler().post(context, std::move(call));
                            }};
    // The entry and the header text as last drawn.
    std::optional<VelaCore::POEntry> drawnEntry_;
    std::optional<std::string> drawnHeader_;
    QPointer<QWidget> tabPredecessor_;
    std::vector<QWidget *> tabStops_;
    std::optional<bool> shownFuzzy_;
    std::optional<VelaCore::Uuid> shownID_;
    mutable std::size_t entryHint_ = 0;

    QStackedLayout *pages_;
    QWidget *placeholder_;
    QScrollArea *scroll_;
    QWidget *headerHost_;
    QPointer<HeaderEditorView> headerEditor_;

    StatusBadge *badge_;
    Chip *contextChip_;
    Chip *fuzzyChip_;
    QToolButton *copySourceButton_;
    QToolButton *fuzzyButton_;
    QToolButton *clearButton_;
    SectionCard *sourceCard_;
    FittingText *referencesTrailing_;
    WrappingText *sourceLabel_;
    QWidget *pluralRow_;
    WrappingText *pluralSourceLabel_;
    QVBoxLayout *formsColumn_;
    std::vector<Form> forms_;
    std::vector<QWidget *> formBlocks_;
    QWidget *fuzzyNoteRow_;
    QLabel *fuzzyNote_;
    SectionCard *validationCard_;
    QVBoxLayout *issueRows_;
    std::vector<VelaCore::ValidationIssue> shownIssues_;
    QWidget *allGoodRow_;
    QLabel *allGoodLine_;
    SectionCard *commentsCard_;
    SectionCard *moCard_;
    TranslationField *commentField_ = nullptr;
    QVBoxLayout *commentFieldSlot_;
    QVBoxLayout *metadataColumn_;
    std::optional<VelaCore::POEntry> shownMetadata_;
    QToolButton *previousButton_;
    QToolButton *nextButton_;
    QToolButton *nextUntranslatedButton_;
    FittingActions *entryActions_;
    FittingText *hint_;
};

} // namespace VelaUI
