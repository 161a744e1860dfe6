/*
 * Edits a bound string in a plain-text view and wraps that editor in a bordered field. The view
 * holds the text with "\n" breaks: applyText brings the caller's text in, and textDidChange writes
 * each edit back with the line break the text came with. Each typing step stays in the document's
 * own undo stack and is mirrored by one step in the caller's undo manager, if there is one, so the
 * two must be added to, replayed and cleared together. The flags settingText_ and replaying_ keep
 * changes made by the code itself from being taken for typing. Spelling, fonts, focus and colours
 * are applied from the same parameters whenever they are set.
 */
#include "app/views/MultilineTextEditor.h"

#include "app/facts/SettingsStore.h"
#include "app/state/platform/FileNames.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/UndoManager.h"
#include "app/views/Shortcuts.h"
#include "app/views/SpellChecker.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <climits>
#include <filesystem>
#include <vector>

namespace VelaUI {

// Underlines the misspelt words of each paragraph as Qt lays it out again, so typing checks only the
// paragraph it changed.
class SpellingHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

    // Leaves at once when nothing changed, because rehighlight() goes through the whole document
    // and applySpelling calls this on every parameter or palette change.
    void configure(std::shared_ptr<SpellChecker> checker, bool enabled, QColor underline) {
        if (checker == checker_ && enabled == enabled_ && underline == underline_)
            return;
        if (checker != checker_) {
            // The checker being replaced may still be loading; without this its late signal would
            // go on triggering a pass over the text.
            disconnect(readyConnection_);
            // A dictionary still loading underlines once it is in.
            if (checker && !checker->isReady())
                readyConnection_ =
                    connect(checker.get(), &SpellChecker::ready, this, [this] { rehighlight(); });
        }
        checker_ = std::move(checker);
        enabled_ = enabled;
        underline_ = underline;
        rehighlight();
    }

protected:
    void highlightBlock(const QString &text) override {
        // While any of these fails no format is set, and since the highlighter starts each block
        // afresh, a rehighlight with checking switched off also removes the old underlines.
        if (!enabled_ || !checker_ || !checker_->isReady() || !checker_->isAvailable())
            return;
        QTextCharFormat format;
        format.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
        format.setUnderlineColor(underline_);
        for (const SpellChecker::Range &word : checker_->misspellings(text))
            setFormat(int(word.start), int(word.length), format);
    }

private:
    std::shared_ptr<SpellChecker> checker_;
    QMetaObject::Connection readyConnection_;
    bool enabled_ = false;
    QColor underline_;
};

namespace {

// The bound text as the view holds it (every line break a "\n"), and the line break to write back.
struct ViewForm {
    QString text;
    QString lineBreak;
};

// Takes the bound text by value and rewrites it for the view. A break style is kept only when it
// is the sole one: "a\r\nb\r\n" counts crlf = 2 and returns "\r\n", while "a\r\nb\nc" counts crlf
// = 1 and lf = 1 and falls back to "\n". Text without breaks also gets "\n".
ViewForm viewForm(QString bound) {
    qsizetype crlf = 0, cr = 0, lf = 0;
    for (qsizetype i = 0; i < bound.size(); ++i) {
        if (bound[i] == QLatin1Char('\r')) {
            if (i + 1 < bound.size() && bound[i + 1] == QLatin1Char('\n')) {
                ++crlf;
                // Steps over the "\n" of the pair, which would otherwise be counted again as a
                // lone one and make the text look mixed.
                ++i;
            } else {
                ++cr;
            }
        } else if (bound[i] == QLatin1Char('\n')) {
            ++lf;
        }
    }
    QString lineBreak = QStringLiteral("\n");
    if (crlf > 0 && cr == 0 && lf == 0)
        lineBreak = QStringLiteral("\r\n");
    else if (cr > 0 && crlf == 0 && lf == 0)
        lineBreak = QStringLiteral("\r");
    // Pairs go first: replacing each "\r" before them would turn one "\r\n" into two line breaks.
    if (crlf > 0)
        bound.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (cr > 0)
        bound.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // The document uses this character between its paragraphs, so textOf gives it back as "\n".
    // Left here, it would make applyText see a difference on every call and reset the text each
    // time.
    bound.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return {std::move(bound), std::move(lineBreak)};
}

// The document's text without Qt's plain-text conversions (which turn no-break spaces into spaces).
QString textOf(const QTextDocument &document) {
    QString text = document.toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// The local files a drag carries. Files are taken as a copy for the workspace (the event is accepted); a drag
// without any is left to the text view.
std::vector<std::filesystem::path> takenFiles(QDropEvent *event) {
    std::vector<std::filesystem::path> files;
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasUrls())
        return files;
    for (const QUrl &url : mime->urls())
        if (auto path = FileNames::localPath(url))
            files.push_back(std::move(*path));
    if (!files.empty()) {
        // Paired with accept() and not acceptProposedAction(), which would put the source's
        // proposed action, perhaps a move, back in place of the copy.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
    return files;
}

bool isReturn(const QKeyEvent *event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// Enter on the number pad carries KeypadModifier. Dropping it lets exact comparisons such as "only
// Ctrl" hold for both Return keys.
Qt::KeyboardModifiers modifiersOf(const QKeyEvent *event) {
    return event->modifiers() & ~Qt::KeypadModifier;
}

} // namespace

// The names under which the switches are stored between runs; a renamed key no longer finds the
// value saved before.
QString MultilineTextEditor::settingsKey(Switch which) {
    switch (which) {
    case Switch::quoteSubstitution:
        return QStringLiteral("EditorQuoteSubstitution");
    case Switch::dashSubstitution:
        return QStringLiteral("EditorDashSubstitution");
    case Switch::textReplacement:
        return QStringLiteral("EditorTextReplacement");
    case Switch::spellingCorrection:
        return QStringLiteral("EditorSpellingCorrection");
    }
    return {};
}

std::string MultilineTextEditor::typingActionName() {
    return VelaCore::tr("Введення");
}

MultilineTextEditor::MultilineTextEditor(SettingsStore &defaults, Notifications &notifications,
                                         Parameters parameters, QWidget *parent)
    : QPlainTextEdit(parent), defaults_(defaults), notifications_(notifications),
      parameters_(std::move(parameters)) {
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
    setUndoRedoEnabled(true);
    setAcceptDrops(true);
    // Leaves the background to what lies behind, such as the rounded box that TranslationField
    // paints.
    viewport()->setAutoFillBackground(false);
    // 9 points around the text, 13 at the sides, where the placeholder sits too.
    document()->setDocumentMargin(9);
    setViewportMargins(4, 0, 4, 0);

    for (Switch which : {Switch::quoteSubstitution, Switch::dashSubstitution, Switch::textReplacement,
                         Switch::spellingCorrection})
        switches_[int(which)] = defaults_.boolean(settingsKey(which), false);

    // Must exist before applySpelling, which uses it without a check.
    highlighter_ = new SpellingHighlighter(document());
    // Connected before the first text is set, so viewText_ follows the document from the start;
    // settingText_ keeps that first text from being written back or registered as typing.
    connect(document(), &QTextDocument::contentsChanged, this, &MultilineTextEditor::textDidChange);
    connect(document(), &QTextDocument::undoCommandAdded, this, &MultilineTextEditor::typingStepAdded);
    watchUndoManager();

    appliedSpellCheck_ = parameters_.spellCheck;
    contentID_ = parameters_.contentID;
    applyText(false); // new content: the caret at its end
    applyColours();
    applyFont();
    applySpelling();
    applyAccessibility();
    takeFocusIfRequested();
}

MultilineTextEditor::~MultilineTextEditor() {
    // Typing steps never outlive the view that can replay them.
    if (registeredOn_)
        registeredOn_->removeAllActions(document());
}

// Can be called after every keystroke: with the same content and an equal text the caret, the
// scroll position and the typing steps stay as they are. The comparisons with the old values come
// first because the move below overwrites them.
void MultilineTextEditor::setParameters(Parameters parameters) {
    const bool sameContent = contentID_ == parameters.contentID;
    const bool managerChanged = parameters.undoManager != parameters_.undoManager;
    // The typing steps belong to the text shown so far: they leave the manager they were registered on
    // before anything of the new parameters is adopted.
    if (managerChanged)
        discardTypingUndo();
    parameters_ = std::move(parameters);
    if (managerChanged)
        watchUndoManager();
    // A new contentID means another text is being shown, even if its characters are equal:
    // applyText then drops the typing steps and puts the caret at the end.
    contentID_ = parameters_.contentID;
    applyText(sameContent);
    applyFont();
    // The caller's value wins when it differs from what is applied, also over a switch made in the menu.
    appliedSpellCheck_ = parameters_.spellCheck;
    applySpelling();
    applyAccessibility();
    takeFocusIfRequested();
}

// Compares in view form, so line break characters alone never count as a difference. When it goes
// on, it replaces the text if needed and places the caret anew.
void MultilineTextEditor::applyText(bool sameContent) {
    ViewForm form = viewForm(parameters_.text.get ? qs(parameters_.text.get()) : QString());
    const bool differs = form.text != viewText_;
    // Typing finds both texts equal and the content the same: nothing happens while the user types.
    if (!differs && sameContent)
        return;
    // Read before setPlainText, which sends the cursor back to the start.
    const int caret = textCursor().position();
    // The recorded steps describe edits of the text shown until now, and replaying them on another
    // one would damage it. This also runs for new content with an equal text, so undo cannot reach
    // across contents.
    discardTypingUndo();
    lineBreak_ = form.lineBreak;
    if (differs) {
        settingText_ = true;
        setPlainText(form.text);
        settingText_ = false;
        // Read back from the document, so that later comparisons use what it really holds.
        viewText_ = textOf(*document());
    }
    QTextCursor cursor(document());
    // With the same content a caret at 5 stays at 5 when the new text has 8 characters, but goes
    // to the end, 3, when it has only 3.
    cursor.setPosition(sameContent && caret <= viewText_.size() ? caret : int(viewText_.size()));
    setTextCursor(cursor);
    // Comes after setTextCursor, which scrolls to the caret: new content has its caret at the end
    // but is shown from the top.
    if (!sameContent)
        verticalScrollBar()->setValue(0);
}

void MultilineTextEditor::applyFont() {
    const QFont wanted =
        ViewStyle::editorFont(parameters_.fontSize, parameters_.fontFamily, parameters_.monospaced);
    // Setting a font lays the text out again, so an equal one is skipped.
    if (wanted != font())
        setFont(wanted);
}

// Looks a checker up only when there is none yet or the language changed, then hands everything to
// configure. The underline colour is taken from the palette each time, which is why a palette
// change comes here too.
void MultilineTextEditor::applySpelling() {
    if (!checker_ || parameters_.spellingLanguage != checkerLanguage_) {
        checkerLanguage_ = parameters_.spellingLanguage;
        checker_ = SpellChecker::forLanguage(checkerLanguage_);
    }
    highlighter_->configure(checker_, appliedSpellCheck_, Color::problem(palette()));
}

void MultilineTextEditor::applyAccessibility() {
    const QString label =
        parameters_.accessibilityLabel.isEmpty() ? parameters_.placeholder : parameters_.accessibilityLabel;
    if (accessibleName() != label)
        setAccessibleName(label);
    if (placeholderText() != parameters_.placeholder)
        setPlaceholderText(parameters_.placeholder);
    // As Qt's one-line fields read theirs: the placeholder is the field's description.
    if (accessibleDescription() != parameters_.placeholder)
        setAccessibleDescription(parameters_.placeholder);
}

void MultilineTextEditor::takeFocusIfRequested() {
    if (!parameters_.focusRequested)
        return;
    // Waits for the next turn of the event loop, so that the caller can finish placing the field
    // first. With this as the context object, the call is dropped if the editor is destroyed
    // before then. An editor without a parent is its own window() and leaves without
    // onFocusHandled, so the request is not reported as done.
    QTimer::singleShot(0, this, [this] {
        // A window not shown yet keeps the field as the one to focus when it is shown and activated.
        if (window() == this)
            return;
        setFocus(Qt::OtherFocusReason);
        if (parameters_.onFocusHandled)
            parameters_.onFocusHandled();
    });
}

void MultilineTextEditor::applyColours() {
    // setPalette sends a PaletteChange, which leads through changeEvent back to here; the flag
    // stops that second round.
    if (applyingColours_)
        return;
    applyingColours_ = true;
    QPalette colours = palette();
    // The colour is read from the active group, while setColor without a group writes all of them,
    // so the text does not dim when its window loses activation.
    const QColor label = colours.color(QPalette::Active, QPalette::WindowText);
    const QColor placeholder = Color::withOpacity(Color::secondary(colours), 0.6);
    if (colours.color(QPalette::Text) != label || colours.color(QPalette::PlaceholderText) != placeholder) {
        colours.setColor(QPalette::Text, label);
        colours.setColor(QPalette::PlaceholderText, placeholder);
        setPalette(colours);
    }
    applyingColours_ = false;
}

void MultilineTextEditor::changeEvent(QEvent *event) {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColours();
        // A palette change can arrive before the constructor has made the highlighter.
        if (highlighter_)
            applySpelling();
    }
}

// Text changes and typing undo

void MultilineTextEditor::textDidChange() {
    QString now = textOf(*document());
    if (now == viewText_)
        return; // formats only
    // Stored before the setter runs: if the caller answers with setParameters, applyText finds
    // both texts equal and leaves the caret alone.
    viewText_ = std::move(now);
    if (settingText_ || !parameters_.text.set)
        return;
    // With lineBreak_ "\r\n", the view's "a\nb" goes back to the caller as "a\r\nb".
    QString bound = viewText_;
    if (lineBreak_ != QStringLiteral("\n"))
        bound.replace(QLatin1Char('\n'), lineBreak_);
    parameters_.text.set(bound.toStdString());
}

void MultilineTextEditor::watchUndoManager() {
    // Drops the previous manager's signal first; otherwise its groups would keep splitting the
    // typing here.
    disconnect(groupClosedConnection_);
    if (!parameters_.undoManager)
        return;
    // A group closed without a typing step of ours holds someone else's change: typing after it is a step of
    // its own, so that undo takes them back in the order they happened.
    groupClosedConnection_ = connect(parameters_.undoManager, &UndoManager::groupClosed, this, [this] {
        // Typing sets the flag, so the group that holds it closes without a split and further
        // letters may merge. A group closed with the flag still false came from elsewhere and ends
        // the current run of typing.
        if (!registeredThisTurn_)
            breakCoalescing();
        registeredThisTurn_ = false;
    });
}

// Runs when the document adds a command to its undo stack, not for every letter: letters that Qt
// merges into the last command share one step here. Without a manager the document's own stack is
// enough.
void MultilineTextEditor::typingStepAdded() {
    if (settingText_ || replaying_ || !parameters_.undoManager)
        return;
    // The steps of one document must sit on one manager, since each of them replays whatever is on
    // top of the same document stack.
    if (registeredOn_ != parameters_.undoManager) {
        if (registeredOn_)
            registeredOn_->removeAllActions(document());
        registeredOn_ = parameters_.undoManager;
    }
    registeredThisTurn_ = true;
    registerTyping(true);
}

// The registered step holds no text, only the direction; the change itself lies in the document's
// stack. The document serves as the key by which removeAllActions later finds these steps. Callers
// must have set registeredOn_.
void MultilineTextEditor::registerTyping(bool undoing) {
    // A weak pointer, so a step that runs after the editor is gone does nothing.
    QPointer<MultilineTextEditor> self(this);
    registeredOn_->registerUndo(document(), [self, undoing] {
        if (self)
            self->replayTyping(undoing);
    });
    registeredOn_->setActionName(typingActionName());
}

// Replays one document command and registers its opposite, so undo and redo can alternate:
// replaying with undoing = true takes the typing back and registers a step with undoing = false.
void MultilineTextEditor::replayTyping(bool undoing) {
    QTextDocument *text = document();
    // Nothing left to replay (the steps were dropped meanwhile): register no opposite step.
    if (undoing ? !text->isUndoAvailable() : !text->isRedoAvailable())
        return;
    // Keeps typingStepAdded from taking the replay for new typing.
    replaying_ = true;
    if (undoing)
        QPlainTextEdit::undo();
    else
        QPlainTextEdit::redo();
    replaying_ = false;
    // What is typed next is a step of its own, never merged into the one just replayed.
    breakCoalescing();
    // The replay writes the text back through the caller's setter, which may lead to setParameters
    // and discardTypingUndo; registeredOn_ is then null and there is nothing to add the opposite
    // step to.
    if (registeredOn_)
        registerTyping(!undoing);
}

// Clears the manager's steps and the document's stacks together: a step left on one side alone
// would replay the wrong edit or none. The manager's steps must go while registeredOn_ still
// points to it.
void MultilineTextEditor::discardTypingUndo() {
    breakCoalescing();
    if (registeredOn_)
        registeredOn_->removeAllActions(document());
    registeredOn_ = nullptr;
    registeredThisTurn_ = false;
    document()->clearUndoRedoStacks();
}

void MultilineTextEditor::breakCoalescing() {
    // Qt merges an edit into the previous undo command only while the document counts as modified.
    document()->setModified(false);
}

// With a manager the request goes through it, so typing and other changes are undone in the order
// they were made. The manager then calls replayTyping for the typing steps.
void MultilineTextEditor::undoThroughManager() {
    if (parameters_.undoManager)
        parameters_.undoManager->undo();
    else
        QPlainTextEdit::undo();
}

void MultilineTextEditor::redoThroughManager() {
    if (parameters_.undoManager)
        parameters_.undoManager->redo();
    else
        QPlainTextEdit::redo();
}

// Keys

bool MultilineTextEditor::event(QEvent *event) {
    // Qt asks with this event before it triggers a shortcut. Accepting it sends the key on to
    // keyPressEvent; ignoring it leaves the shortcut to act. Undo and redo are claimed so that a
    // window command with the same keys does not take them from the field.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (isReturn(key) && (modifiersOf(key) & Qt::ControlModifier)) {
            // Ctrl+Return submits here; without a submit action, and with other modifiers, a window command
            // may have it.
            if (modifiersOf(key) == Qt::ControlModifier && parameters_.onSubmit) {
                key->accept();
                return true;
            }
            key->ignore();
            return false;
        }
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo)) {
            key->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

// Order matters: the special keys are handled first, then typographic replacement, and only what
// is left reaches Qt's own typing.
void MultilineTextEditor::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Undo)) {
        undoThroughManager();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Redo)) {
        redoThroughManager();
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers modifiers = modifiersOf(event);
    if (isReturn(event)) {
        if (modifiers & Qt::ControlModifier) {
            if (modifiers == Qt::ControlModifier && parameters_.onSubmit)
                parameters_.onSubmit();
            // Accepted even without a submit action or with further modifiers, so Ctrl+Return
            // never inserts a line break here.
            event->accept();
            return;
        }
        if (modifiers == Qt::ShiftModifier) {
            // A line break like any other, not a line separator inside the paragraph.
            QTextCursor cursor = textCursor();
            cursor.insertText(QStringLiteral("\n"));
            setTextCursor(cursor);
            event->accept();
            return;
        }
    }
    // Plain Tab moves the focus, so Ctrl+Tab is the way to type a tab character.
    if (event->key() == Qt::Key_Tab && modifiers == Qt::ControlModifier) {
        QTextCursor cursor = textCursor();
        cursor.insertText(QStringLiteral("\t"));
        setTextCursor(cursor);
        event->accept();
        return;
    }
    // Shift+Tab usually arrives as Key_Backtab, but may also come as Key_Tab with Shift; both go
    // to the previous field.
    if (event->key() == Qt::Key_Backtab || (event->key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier)) {
        focusNextPrevChild(false);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Tab && modifiers == Qt::NoModifier) {
        focusNextPrevChild(true);
        event->accept();
        return;
    }
    // Ignored rather than typed, so the event can pass on to the parent widget.
    if (Shortcuts::isStrayAltCharacter(*event)) {
        event->ignore();
        return;
    }
    if (substitute(event)) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Returns true when it has inserted a replacement itself, and false when the key is to be typed as
// usual.
bool MultilineTextEditor::substitute(QKeyEvent *event) {
    if (modifiersOf(event) & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString typed = event->text();
    QTextCursor cursor = textCursor();
    if (switches_[int(Switch::quoteSubstitution)] &&
        (typed == QStringLiteral("\"") || typed == QStringLiteral("'"))) {
        const int at = cursor.selectionStart();
        // The selection is about to be replaced, so the character before its start decides. At the
        // start of a later line that is the paragraph separator, which isSpace() accepts, so a
        // quote there opens too.
        const QChar before = at > 0 ? document()->characterAt(at - 1) : QChar();
        // Opening after the start, a space, an opening bracket or quote, or a dash.
        const bool opening = before.isNull() || before.isSpace() ||
                             QStringView(u"([{<\u00ab\u201e\u201c\u2018\u2014\u2013-/").contains(before);
        const bool isDouble = typed == QStringLiteral("\"");
        const char16_t quote =
            isDouble ? (opening ? u'\u201c' : u'\u201d') : (opening ? u'\u2018' : u'\u2019');
        cursor.insertText(QString(QChar(quote)));
        setTextCursor(cursor);
        return true;
    }
    if (switches_[int(Switch::dashSubstitution)] && typed == QStringLiteral("-") && !cursor.hasSelection() &&
        cursor.position() > 0 && document()->characterAt(cursor.position() - 1) == QLatin1Char('-')) {
        // One edit block makes the deletion and the insertion a single undo step.
        cursor.beginEditBlock();
        cursor.deletePreviousChar();
        cursor.insertText(QString(QChar(u'\u2014')));
        cursor.endEditBlock();
        setTextCursor(cursor);
        return true;
    }
    return false;
}

// Switches and spelling

bool MultilineTextEditor::isSwitchOn(Switch which) const {
    return switches_[int(which)];
}

void MultilineTextEditor::toggleSwitch(Switch which) {
    bool &on = switches_[int(which)];
    on = !on;
    defaults_.setBool(settingsKey(which), on);
}

// The change lasts only if the owner takes over the reported value: the next setParameters applies
// the caller's spellCheck again.
void MultilineTextEditor::toggleSpellChecking() {
    appliedSpellCheck_ = !appliedSpellCheck_;
    applySpelling();
    if (parameters_.onSpellCheckToggle)
        parameters_.onSpellCheckToggle(appliedSpellCheck_);
}

// Searches from the end of the selection to the end of the text, then wraps to the part before it.
// With the selection ending at 20, the first pass accepts words starting at 20 or later and the
// second those before 20. A sole misspelling that is already selected is therefore found again.
// Works with underlining switched off too.
bool MultilineTextEditor::selectNextMisspelling() {
    if (!checker_ || !checker_->isAvailable())
        return false;
    const int from = textCursor().selectionEnd();
    auto search = [&](QTextBlock block, int after, int before) -> bool {
        for (; block.isValid(); block = block.next()) {
            for (const SpellChecker::Range &word : checker_->misspellings(block.text())) {
                // Ranges count from the start of their paragraph: a word at 4 in a paragraph that
                // begins at 12 starts at 16 in the document.
                const int start = block.position() + int(word.start);
                if (start < after || start >= before)
                    continue;
                QTextCursor cursor(document());
                cursor.setPosition(start);
                cursor.setPosition(start + int(word.length), QTextCursor::KeepAnchor);
                setTextCursor(cursor);
                return true;
            }
        }
        return false;
    };
    return search(document()->findBlock(from), from, INT_MAX) || search(document()->begin(), 0, from);
}

// An open panel is reused and asked for the next word; a closed one deletes itself.
SpellingPanel *MultilineTextEditor::showSpellingPanel() {
    if (!spellingPanel_) {
        spellingPanel_ = new SpellingPanel(*this, this);
        spellingPanel_->setAttribute(Qt::WA_DeleteOnClose);
    } else {
        spellingPanel_->findNext();
    }
    spellingPanel_->show();
    spellingPanel_->raise();
    return spellingPanel_;
}

// The caller owns the returned menu. Its entries are enabled by the state at this moment, so it
// must be built anew each time it is shown.
QMenu *MultilineTextEditor::createContextMenu(const QPoint &viewportPosition) {
    auto *menu = new QMenu(this);
    // contextMenuEvent deletes the menu through a unique_ptr; deleting on close as well would free
    // it twice.
    menu->setAttribute(Qt::WA_DeleteOnClose, false);

    if (appliedSpellCheck_ && checker_ && checker_->isAvailable()) {
        const QTextCursor at = cursorForPosition(viewportPosition);
        const QTextBlock block = at.block();
        const int inBlock = at.position() - block.position();
        for (const SpellChecker::Range &word : checker_->misspellings(block.text())) {
            // Both ends count as inside: a word at 4 with length 3 matches positions 4 to 7, so a
            // click by its last letter still finds it.
            if (inBlock < word.start || inBlock > word.start + word.length)
                continue;
            const int start = block.position() + int(word.start);
            const int length = int(word.length);
            const QStringList suggestions = checker_->suggestions(block.text().mid(word.start, word.length));
            if (suggestions.isEmpty())
                menu->addAction(qs(VelaCore::tr("Немає варіантів")))->setEnabled(false);
            for (const QString &suggestion : suggestions) {
                QAction *action = menu->addAction(ViewStyle::plainActionText(suggestion));
                // Keeps plain document positions, which fit only as long as the text does not
                // change between building the menu and choosing a suggestion. Inserting over the
                // selection replaces the word.
                connect(action, &QAction::triggered, this, [this, start, length, suggestion] {
                    QTextCursor cursor(document());
                    cursor.setPosition(start);
                    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
                    cursor.insertText(suggestion);
                    setTextCursor(cursor);
                });
            }
            menu->addSeparator();
            break;
        }
    }

    UndoManager *manager = parameters_.undoManager;
    QAction *undo =
        menu->addAction(qs(VelaCore::tr("Відмінити")), this, &MultilineTextEditor::undoThroughManager);
    // Asks the same source that undoThroughManager will use, so the entry is enabled exactly when
    // that source has something to undo.
    undo->setEnabled(manager ? manager->canUndo() : document()->isUndoAvailable());
    QAction *redo =
        menu->addAction(qs(VelaCore::tr("Повторити")), this, &MultilineTextEditor::redoThroughManager);
    redo->setEnabled(manager ? manager->canRedo() : document()->isRedoAvailable());
    menu->addSeparator();
    const bool selection = textCursor().hasSelection();
    menu->addAction(qs(VelaCore::tr("Вирізати")), this, &QPlainTextEdit::cut)->setEnabled(selection);
    menu->addAction(qs(VelaCore::tr("Копіювати")), this, &QPlainTextEdit::copy)->setEnabled(selection);
    menu->addAction(qs(VelaCore::tr("Вставити")), this, &QPlainTextEdit::paste)->setEnabled(canPaste());
    menu->addAction(qs(VelaCore::tr("Видалити")), this, [this] { textCursor().removeSelectedText(); })
        ->setEnabled(selection);
    menu->addSeparator();
    menu->addAction(qs(VelaCore::tr("Виділити все")), this, &QPlainTextEdit::selectAll)
        ->setEnabled(!document()->isEmpty());
    menu->addSeparator();

    QMenu *spelling = menu->addMenu(qs(VelaCore::tr("Правопис і граматика")));
    spelling->addAction(qs(VelaCore::tr("Показати правопис і граматику")), this,
                        &MultilineTextEditor::showSpellingPanel);
    spelling->addAction(qs(VelaCore::tr("Перевірити документ зараз")), this,
                        &MultilineTextEditor::selectNextMisspelling);
    QAction *whileTyping = spelling->addAction(qs(VelaCore::tr("Перевіряти правопис під час набору")), this,
                                               &MultilineTextEditor::toggleSpellChecking);
    whileTyping->setCheckable(true);
    // setChecked does not emit triggered, so showing the present state does not switch it.
    whileTyping->setChecked(appliedSpellCheck_);

    // Text replacement and automatic spelling correction have no counterpart on this desktop; their switches
    // stay in the settings.
    QMenu *substitutions = menu->addMenu(qs(VelaCore::tr("Заміни")));
    for (auto [which, title] : {std::pair{Switch::quoteSubstitution, VelaCore::tr("Розумні лапки")},
                                std::pair{Switch::dashSubstitution, VelaCore::tr("Розумні тире")}}) {
        QAction *action = substitutions->addAction(qs(title));
        action->setCheckable(true);
        action->setChecked(isSwitchOn(which));
        // The capture gives the structured binding a name of its own, since C++17 lambdas cannot
        // capture such a binding directly.
        connect(action, &QAction::triggered, this, [this, which = which] { toggleSwitch(which); });
    }
    return menu;
}

void MultilineTextEditor::contextMenuEvent(QContextMenuEvent *event) {
    std::unique_ptr<QMenu> menu(createContextMenu(event->pos()));
    // Blocks until the menu closes, so the chosen action has run before the menu is deleted.
    menu->exec(event->globalPos());
}

// Drops

void MultilineTextEditor::dragEnterEvent(QDragEnterEvent *event) {
    if (takenFiles(event).empty())
        QPlainTextEdit::dragEnterEvent(event);
}

void MultilineTextEditor::dragMoveEvent(QDragMoveEvent *event) {
    if (takenFiles(event).empty())
        QPlainTextEdit::dragMoveEvent(event);
}

// Dropped files go to the workspace and leave the text untouched; other content, such as dragged
// text, is inserted by Qt.
void MultilineTextEditor::dropEvent(QDropEvent *event) {
    auto files = takenFiles(event);
    if (files.empty())
        QPlainTextEdit::dropEvent(event);
    else
        notifications_.postOpenDroppedFiles(files);
}

// TranslationField

TranslationField::TranslationField(SettingsStore &defaults, Notifications &notifications,
                                   MultilineTextEditor::Parameters parameters, QWidget *parent)
    : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1); // inside the border
    layout->setSpacing(0);
    // Read before the parameters are moved into the editor. The height includes the border, so the
    // editor gets 2 less.
    setFixedHeight(parameters.height);
    editor_ = new MultilineTextEditor(defaults, notifications, std::move(parameters), this);
    layout->addWidget(editor_);
}

// The frame hands the focus on to the editor. Not through a focus proxy: Tab counts a widget with a proxy
// as a stop of its own where the frame stands in the focus chain, and the panes move the editor elsewhere
// in it, so Tab would come back to the editor from the frame's place and never leave the pane.
void TranslationField::focusInEvent(QFocusEvent *event) {
    editor_->setFocus(event->reason());
}

void TranslationField::setParameters(MultilineTextEditor::Parameters parameters) {
    setFixedHeight(parameters.height);
    editor_->setParameters(std::move(parameters));
}

void TranslationField::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so half a unit of inset keeps it inside the widget: at a
    // width of 100 the edges run at 0.5 and 99.5 and the strokes cover 0 to 1 and 99 to 100.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(Color::textBackground(palette()));
    painter.setPen(QPen(Color::separator(palette()), 1));
    painter.drawRoundedRect(box, 7, 7);
}

} // namespace VelaUI
