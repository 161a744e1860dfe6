#pragma once

// The editor pane of the catalog header: the header's fields as one-line text fields in cards (main fields,
// technical fields behind a disclosure, the header's findings, extra fields, the header comment), a title
// bar and a footer. The pane keeps no copy of the header: every field shows the document's header as it
// now stands, and every change goes through the document's edit operations at once, so undo, dirty marking,
// checks and autosave follow from the document.

#include <QDialog>
#include <QLineEdit>
#include <QObject>
#include <QPointer>

#include "app/state/PODocument.h"
#include "app/views/NextTurn.h"
#include <QWidget>

#include <map>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace VelaUI {

class ElidedLabel;
class SectionCard;
class TranslationField;
class UndoManager;
class Notifications;
class WorkspaceModel;

// The pane's own state while it is on screen.
class HeaderUIState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    bool showTechnical() const { return showTechnical_; }
    bool showAddField() const { return showAddField_; }
    void setShowTechnical(bool value);
    void setShowAddField(bool value);

Q_SIGNALS:
    void showTechnicalChanged();
    void showAddFieldChanged();
    void changed();

private:
    bool showTechnical_ = false;
    bool showAddField_ = false;
};

// What the add-field sheet holds while it is open.
class HeaderFieldFormState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString &key() const { return key_; }
    const QString &value() const { return value_; }
    void setKey(const QString &value);
    void setValue(const QString &value);

Q_SIGNALS:
    void keyChanged();
    void valueChanged();
    void changed();

private:
    QString key_;
    QString value_;
};

// A one-line field whose undo and redo (keys and context menu) are the document's undo manager, so that
// one Ctrl+Z undoes header edits and other document steps in the order they happened.
class HeaderLineEdit : public QLineEdit {
    Q_OBJECT
public:
    HeaderLineEdit(UndoManager *undoManager, QWidget *parent = nullptr);

    // Shows the stored value unless the field already shows it up to surrounding blanks, which the header
    // does not keep (so typing a blank before the next word is never undone under the caret).
    void showValue(const QString &value);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QPointer<UndoManager> undoManager_;
};

// The sheet in which a new header field's name and value are typed.
class AddHeaderFieldSheet : public QDialog {
    Q_OBJECT
public:
    AddHeaderFieldSheet(PODocument &document, QWidget *parent = nullptr);

    HeaderFieldFormState &form() { return *form_; }
    QLineEdit *keyField() const { return keyField_; }
    QLineEdit *valueField() const { return valueField_; }
    QPushButton *addButton() const { return addButton_; }
    QPushButton *cancelButton() const { return cancelButton_; }
    // Shown while the name holds what no header line can carry.
    QLabel *refusalNote() const { return refusalNote_; }

    // Adds the field (name trimmed of spaces and tabs, value as typed) and closes; a blank or refused name
    // leaves the sheet open.
    void add();

private:
    void showFormState();

    QPointer<PODocument> document_;
    HeaderFieldFormState *form_;
    QLineEdit *keyField_;
    QLineEdit *valueField_;
    QLabel *refusalNote_;
    QPushButton *cancelButton_;
    QPushButton *addButton_;
};

class HeaderEditorView : public QWidget {
    Q_OBJECT
public:
    // `document` must outlive nothing: the pane shows nothing once it is gone. `workspace` may be null (no
    // properties or compile command then). Files dropped on its comment field go to `notifications`.
    HeaderEditorView(PODocument *document, WorkspaceModel *workspace, Notifications &notifications,
                     QWidget *parent = nullptr);
    ~HeaderEditorView() override;

    PODocument *document() const { return document_; }
    HeaderUIState &ui() const { return *ui_; }

    // Shows the document as it now stands. Changes of the document and the preferences are gathered and
    // shown once per turn of the event loop.
    void refresh();

    // The field of a main or technical header field by its name (null for others); the extra fields' rows
    // in header order.
    HeaderLineEdit *field(const std::string &key) const;
    struct ExtraRow {
        std::string key;
        QLabel *label;
        HeaderLineEdit *field;
        QToolButton *removeButton;
    };
    const std::vector<ExtraRow> &extraRows() const { return extraRows_; }

    QToolButton *languageMenuButton() const { return languageButton_; }
    QMenu *languageMenu() const { return languageMenu_; }
    QPushButton *nowButton() const { return nowButton_; }
    QPushButton *formulaButton() const { return formulaButton_; }
    QPushButton *propertiesButton() const { return propertiesButton_; }
    QPushButton *compileButton() const { return compileButton_; }
    QLabel *dirtyMarker() const { return dirtyMarker_; }
    QLabel *summaryLabel() const { return summary_; }
    QToolButton *technicalDisclosure() const { return technicalDisclosure_; }
    QWidget *technicalFields() const { return technicalFields_; }
    SectionCard *issuesCard() const { return issuesCard_; }
    // Per finding shown: its symbol's name and colour, and the label with its message.
    struct IssueRow {
        std::string symbol;
        QColor colour;
        QLabel *message;
    };
    const std::vector<IssueRow> &issueRows() const { return issueRows_; }
    QLabel *noExtraFieldsHint() const { return noExtraHint_; }
    QPushButton *addFieldButton() const { return addFieldButton_; }
    SectionCard *commentsCard() const { return commentsCard_; }
    TranslationField *commentField() const { return commentField_; }
    QWidget *moLine() const { return moLine_; }
    QWidget *fileLine() const { return fileLine_; }
    ElidedLabel *moPathLabel() const { return moPath_; }
    ElidedLabel *filePathLabel() const { return filePath_; }
    QLabel *footerNote() const { return footerNote_; }
    // The add-field sheet while it is open.
    AddHeaderFieldSheet *addFieldSheet() const { return sheet_; }

    // "За мовою": the language's Plural-Forms formula, Language left as it is; nothing for an unknown one.
    void applyPluralFormulaForLanguage();

    // The control that Tab leaves for the pane's first field (the entry list).
    void setTabPredecessor(QWidget *widget);

private:
    QWidget *buildTitleBar();
    SectionCard *buildFieldsCard();
    SectionCard *buildTechnicalCard();
    SectionCard *buildExtraFieldsCard();
    SectionCard *buildCommentsCard();
    QWidget *buildFooter();
    QWidget *fieldRow(const QString &label, const std::string &key, const QFont &font,
                      const QString &placeholder = {}, QWidget *after = nullptr);
    HeaderLineEdit *makeField(const std::string &key, const QFont &font);
    void showIssues();
    void showExtraFields();
    void showComment();
    void showSheetState();
    void showProperties();
    void compileCurrent();
    void orderTabStops();

    QPointer<PODocument> document_;
    QPointer<WorkspaceModel> workspace_;
    Notifications &notifications_;
    HeaderUIState *ui_;
    NextTurn refreshSoon_{this, [this] { refresh(); }};
    QLabel *titleSymbol_;

    QScrollArea *scroll_;
    QVBoxLayout *column_;
    QLabel *summary_;
    QPushButton *propertiesButton_;
    QLabel *dirtyMarker_;
    QPushButton *compileButton_;
    std::map<std::string, HeaderLineEdit *> fields_;
    QToolButton *languageButton_;
    QMenu *languageMenu_;
    QPushButton *nowButton_;
    QPushButton *formulaButton_;
    QToolButton *technicalDisclosure_;
    QWidget *technicalFields_;
    SectionCard *issuesCard_;
    QVBoxLayout *issuesColumn_;
    std::vector<IssueRow> issueRows_;
    std::vector<std::pair<int, std::string>> shownIssues_;
    QLabel *noExtraHint_;
    QWidget *extraRowsBox_;
    QVBoxLayout *extraRowsColumn_;
    std::vector<ExtraRow> extraRows_;
    QPushButton *addFieldButton_;
    SectionCard *commentsCard_ = nullptr;
    TranslationField *commentField_ = nullptr;
    QWidget *moLine_;
    QWidget *fileLine_;
    ElidedLabel *moPath_;
    ElidedLabel *filePath_;
    QLabel *footerNote_;
    QPointer<AddHeaderFieldSheet> sheet_;
    QPointer<QWidget> tabPredecessor_;
    std::vector<QWidget *> tabStops_;
};

} // namespace VelaUI
