/*
 * Builds the application's menus once, then keeps their titles, check marks and enabled states in
 * step with the workspace. Construction has a fixed order: the menus fill two maps by name, change
 * signals are connected, and a first drawing looks the items up in those maps. Later signals
 * merely mark one of three parts stale (the items, the undo pair, the recent files), and draw()
 * hands a stale part to the method that works it out. A chosen item goes the other way, through a
 * slot to the controller, the workspace, the current document or the focused widget.
 */
#include "app/shell/QuillmarchCommands.h"

#include "app/shell/AboutWindowController.h"
#include "app/shell/WindowChrome.h"
#include "app/state/PODocument.h"
#include "app/state/Preferences.h"
#include "app/state/WorkspaceController.h"
#include "app/state/WorkspaceModel.h"
#include "app/state/platform/FileNames.h"
#include "app/state/platform/Notifications.h"
#include "app/state/platform/UndoManager.h"
#include "app/views/EntryEditorView.h"
#include "app/views/MainView.h"
#include "app/views/MultilineTextEditor.h"
#include "app/views/Shortcuts.h"
#include "app/views/ViewStyle.h"
#include "core/text/Localization.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace VelaUI {

using Shortcuts::Command;
using VelaCore::tr;

namespace {

// The letter after the text's mnemonic mark, in lower case; null without one.
QChar mnemonicOf(const QString &text) {
    // The bound leaves out the last character, since a mark at the very end has no letter after
    // it.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toLower();
        // Steps over the second half of an escaped pair so that it is not taken for a mark. In
        // "A&&B&C" the pair at 1 and 2 is skipped and the mark at 4 gives "c".
        ++i;
    }
    return {};
}

// Gives the item its title with an Alt mnemonic that no other item beside it has: the first free letter
// that begins a word, else any free letter or digit. Items take their letters in the order they are made,
// and a retitled item keeps clear of the others, so the letters stay put. "&" of the title is no mark.
void entitle(QAction *action, const QString &title) {
    // Letters in use among the neighbours, in lower case. The item's own text is left out, or
    // retitling it would rule out the letter it already has. An item in no widget yet finds
    // nothing taken.
    QString taken;
    for (QObject *owner : action->associatedObjects())
        if (auto *widget = qobject_cast<QWidget *>(owner)) {
            for (QAction *other : widget->actions())
                if (other != action && !mnemonicOf(other->text()).isNull())
                    taken += mnemonicOf(other->text());
            // An action can sit in several widgets, as "quit" does once a modal window has been
            // given it. The items of the first widget found are the ones that count as neighbours.
            break;
        }
    // Index of the first usable character of the title, or -1. With wordStart the character must
    // open the title or follow something that is neither a letter nor a digit.
    auto firstFree = [&](bool wordStart) -> qsizetype {
        for (qsizetype i = 0; i < title.size(); ++i) {
            const QChar c = title[i];
            if (c.isLetterOrNumber() && !taken.contains(c.toLower()) &&
                (!wordStart || i == 0 || !title[i - 1].isLetterOrNumber()))
                return i;
        }
        return -1;
    };
    // In the File menu, with the titles as written here, "Зберегти все" finds both "з" and "в"
    // taken by earlier items, so the second pass picks "б" at index 1. "Зберегти як…" after it
    // still gets a word start, "я" at index 9.
    qsizetype at = firstFree(true);
    if (at < 0)
        at = firstFree(false);
    // The mark goes in before the chosen character while each "&" of the title is doubled, so "A &
    // B" becomes "&A && B". With at still -1 no mark is inserted and the item simply has no
    // mnemonic.
    QString text;
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (i == at)
            text += QLatin1Char('&');
        text += title[i] == QLatin1Char('&') ? QStringLiteral("&&") : QString(title[i]);
    }
    action->setText(text);
}

void entitle(QAction *action, const std::string &utf8) {
    entitle(action, qs(utf8));
}

QMenu *addMenu(QMenuBar &bar, const std::string &title) {
    // Added without a title first: entitle() finds the neighbours through the widget the action
    // belongs to, so the menu must already be in the bar when its letter is chosen.
    QMenu *menu = bar.addMenu(QString());
    entitle(menu->menuAction(), title);
    return menu;
}

// A submenu's own item competes for letters with the other items of the parent menu, so it is
// titled after it has been added, as in the menu bar.
QMenu *addMenu(QMenu &parent, const std::string &title) {
    QMenu *menu = parent.addMenu(QString());
    entitle(menu->menuAction(), title);
    return menu;
}

// Sends a text command to the widget with the keyboard focus when it has one by that name.
void toFocus(const char *method) {
    // The lookup is by signature, so "cut" matches a method "cut()" without parameters that the
    // widget's meta-object knows, such as a slot. With no focus, or a widget lacking the method,
    // the command does nothing.
    if (QWidget *focus = QApplication::focusWidget())
        if (focus->metaObject()->indexOfMethod(QByteArray(method) + "()") >= 0)
            QMetaObject::invokeMethod(focus, method);
}

} // namespace

// Being a child of the menu bar, this object is deleted with it. The main window is held by a
// guarded pointer, because it may be gone earlier.
QuillmarchCommands::QuillmarchCommands(WorkspaceController &controller, QMenuBar &menuBar,
                                       QWidget *mainWindow)
    : QObject(&menuBar), controller_(controller), workspace_(controller.workspace()),
      mainWindow_(mainWindow) {
    // The menus have to be complete before the rest: followChanges() looks up "quit", and the
    // drawing done by refresh() looks items up with at(), which throws for a name that was not
    // added.
    addFileMenu(menuBar);
    addEditMenu(menuBar);
    addTranslationMenu(menuBar);
    addWindowAndHelpMenus(menuBar);
    followChanges();
    followDocuments();
    refresh();
}

// A shortcut() call must come after the add() of the same name. The order of the add() calls also
// decides the mnemonics, since an earlier item gets first pick of the letters; moving an item can
// change the letters of those after it.
void QuillmarchCommands::addFileMenu(QMenuBar &menuBar) {
    using C = QuillmarchCommands;
    QMenu *file = addMenu(menuBar, VelaCore::tr("Файл"));
    menus_["file"] = file;
    add(file, "open", qs(VelaCore::tr("Відкрити…")), &C::openPanel);
    shortcut("open", Command::open);
    // The submenu stays empty here; rebuildRecentMenu() fills it, for the first time in the
    // constructor's refresh().
    QMenu *recent = addMenu(*file, VelaCore::tr("Відкрити останні"));
    menus_["recent"] = recent;
    file->addSeparator();
    add(file, "newFromTemplate", qs(VelaCore::tr("Створити переклад із шаблону…")), &C::newFromTemplate);
    shortcut("newFromTemplate", Command::newFromTemplate);
    file->addSeparator();
    add(file, "save", qs(VelaCore::tr("Зберегти")), &C::save);
    shortcut("save", Command::save);
    add(file, "saveAll", qs(VelaCore::tr("Зберегти все")), &C::saveAll);
    shortcut("saveAll", Command::saveAll);
    add(file, "saveAs", qs(VelaCore::tr("Зберегти як…")), &C::saveAs);
    shortcut("saveAs", Command::saveAs);
    add(file, "revert", qs(VelaCore::tr("Повернути до відкритої версії…")), &C::revert);
    file->addSeparator();
    add(file, "compile", qs(VelaCore::tr("Зібрати MO")), &C::compile);
    shortcut("compile", Command::compile);
    add(file, "compileAll", qs(VelaCore::tr("Зібрати MO для всіх")), &C::compileAll);
    file->addSeparator();
    add(file, "mergeTemplate", qs(VelaCore::tr("Оновити з шаблону POT…")), &C::mergeTemplate);
    // Shares its slot with "saveAs". The two differ in title and in when they are enabled:
    // showItems() turns this one on when the current document is a compiled MO.
    add(file, "exportMO", qs(VelaCore::tr("Експортувати MO у PO…")), &C::saveAs);
    file->addSeparator();
    add(file, "closeFile", qs(VelaCore::tr("Закрити файл")), &C::closeFile);
    shortcut("closeFile", Command::closeFile);
    add(file, "closeWindow", qs(VelaCore::tr("Закрити вікно")), &C::closeWindow);
    shortcut("closeWindow", Command::closeWindow);
    add(file, "reveal", qs(VelaCore::tr("Показати в теці")), &C::reveal);
    add(file, "copyPath", qs(VelaCore::tr("Скопіювати шлях")), &C::copyPath);
    file->addSeparator();
    add(file, "quit", qs(VelaCore::tr("Вийти")), &C::quit);
    shortcut("quit", Command::quit);
}

void QuillmarchCommands::addEditMenu(QMenuBar &menuBar) {
    using C = QuillmarchCommands;
    QMenu *edit = addMenu(menuBar, VelaCore::tr("Редагування"));
    menus_["edit"] = edit;
    add(edit, "undo", qs(VelaCore::tr("Відмінити")), &C::undo);
    shortcut("undo", Command::undo);
    add(edit, "redo", qs(VelaCore::tr("Повторити")), &C::redo);
    shortcut("redo", Command::redo);
    edit->addSeparator();
    // These names do double duty: each is the item's key in actions_ and the method toFocus()
    // calls on the focused widget. Renaming one here would therefore break the command and not
    // just the lookup.
    for (auto [name, title, command] :
         {std::tuple{"cut", VelaCore::tr("Вирізати"), Command::cut},
          std::tuple{"copy", VelaCore::tr("Копіювати"), Command::copy},
          std::tuple{"paste", VelaCore::tr("Вставити"), Command::paste},
          std::tuple{"selectAll", VelaCore::tr("Виділити все"), Command::selectAll}}) {
        QAction *action = edit->addAction(QString());
        entitle(action, title);
        action->setObjectName(QString::fromLatin1(name));
        action->setShortcut(Shortcuts::keys(command));
        // The focused text field handles these keys itself; the menu item reaches it too.
        action->setShortcutContext(Qt::WidgetShortcut);
        // The lambda keeps a plain pointer, which is fine after the loop because the names are
        // string literals.
        connect(action, &QAction::triggered, this, [method = name] { toFocus(method); });
        // These items bypass add(), so they are recorded by hand. showItems() does not touch their
        // enabled state, which leaves them enabled whatever has the focus.
        actions_[name] = action;
    }
    edit->addSeparator();
    QMenu *spelling = addMenu(*edit, VelaCore::tr("Правопис і граматика"));
    menus_["spelling"] = spelling;
    add(spelling, "showSpelling", qs(VelaCore::tr("Показати правопис і граматику")), &C::showSpelling);
    shortcut("showSpelling", Command::showSpellingPanel);
    add(spelling, "checkSpelling", qs(VelaCore::tr("Перевірити документ зараз")), &C::checkSpelling);
    shortcut("checkSpelling", Command::checkSpelling);
    spelling->addSeparator();
    // Choosing a checkable item flips its mark at once, and the slot then flips the preference.
    // showItems() sets the mark from the preference afterwards, so the two end up equal.
    add(spelling, "spellCheckWhileTyping", qs(VelaCore::tr("Перевіряти правопис під час набору")),
        &C::toggleSpellCheck)
        ->setCheckable(true);
    edit->addSeparator();
    add(edit, "settings", qs(VelaCore::tr("Налаштування…")), &C::settings);
    shortcut("settings", Command::settings);
}

void QuillmarchCommands::addTranslationMenu(QMenuBar &menuBar) {
    using C = QuillmarchCommands;
    QMenu *translation = addMenu(menuBar, VelaCore::tr("Переклад"));
    menus_["translation"] = translation;
    // A QMenu does not show the tool tips of its items by default. Without this the reason that
    // showItems() puts on a disabled "aiTranslation" would not be seen.
    translation->setToolTipsVisible(true);
    add(translation, "properties", qs(VelaCore::tr("Властивості…")), &C::properties);
    shortcut("properties", Command::properties);
    add(translation, "extract", qs(VelaCore::tr("Оновити з вихідного коду…")), &C::extract);
    shortcut("extract", Command::extractFromSources);
    translation->addSeparator();
    add(translation, "nextEntry", qs(VelaCore::tr("Наступний запис")), &C::nextEntry);
    shortcut("nextEntry", Command::nextEntry);
    add(translation, "previousEntry", qs(VelaCore::tr("Попередній запис")), &C::previousEntry);
    shortcut("previousEntry", Command::previousEntry);
    translation->addSeparator();
    add(translation, "nextUntranslated", qs(VelaCore::tr("Наступний неперекладений")), &C::nextUntranslated);
    shortcut("nextUntranslated", Command::nextUntranslated);
    add(translation, "nextFuzzy", qs(VelaCore::tr("Наступний нечіткий")), &C::nextFuzzy);
    translation->addSeparator();
    add(translation, "aiTranslation", qs(VelaCore::tr("ШІ-переклад…")), &C::aiTranslation);
    shortcut("aiTranslation", Command::aiTranslation);
    translation->addSeparator();
    add(translation, "copySource", qs(VelaCore::tr("Копіювати оригінал")), &C::copySource);
    shortcut("copySource", Command::copySource);
    add(translation, "clearTranslation", qs(VelaCore::tr("Очистити переклад")), &C::clearTranslation);
    shortcut("clearTranslation", Command::clearTranslation);
    add(translation, "toggleFuzzy", qs(VelaCore::tr("Перемкнути нечіткість")), &C::toggleFuzzy);
    shortcut("toggleFuzzy", Command::toggleFuzzy);
    translation->addSeparator();
    add(translation, "selectHeader", qs(VelaCore::tr("Заголовок файлу")), &C::selectHeader);
    shortcut("selectHeader", Command::selectHeader);
    add(translation, "find", qs(VelaCore::tr("Знайти")), &C::find);
    shortcut("find", Command::find);
}

void QuillmarchCommands::addWindowAndHelpMenus(QMenuBar &menuBar) {
    using C = QuillmarchCommands;
    QMenu *window = addMenu(menuBar, VelaCore::tr("Вікно"));
    menus_["window"] = window;
    add(window, "nextFile", qs(VelaCore::tr("Показати наступний файл")), &C::nextFile);
    shortcut("nextFile", Command::nextFile);
    add(window, "previousFile", qs(VelaCore::tr("Показати попередній файл")), &C::previousFile);
    shortcut("previousFile", Command::previousFile);

    QMenu *helpMenu = addMenu(menuBar, VelaCore::tr("Довідка"));
    menus_["help"] = helpMenu;
    // The item and its menu are both called "help". They do not clash, because actions and menus
    // are kept in separate maps.
    add(helpMenu, "help", qs(VelaCore::tr("Довідка Quillmarch")), &C::help);
    shortcut("help", Command::help);
    add(helpMenu, "about", qs(VelaCore::tr("Про Quillmarch")), &C::about);
}

void QuillmarchCommands::followChanges() {
    // Either signal can put another document, or none, in the current place, so the undo pair is
    // stale along with the items.
    for (auto signal : {&WorkspaceModel::documentsChanged, &WorkspaceModel::selectedDocumentIDChanged})
        parts_.markOn(&workspace_, signal, {Part::items, Part::undo});
    // Connections to the documents themselves do not follow the list on their own, so they are
    // made anew whenever it changes.
    connect(&workspace_, &WorkspaceModel::documentsChanged, this, &QuillmarchCommands::followDocuments);
    // A sheet open blocks the document commands; AI's readiness names its item.
    for (auto signal :
         {&WorkspaceModel::aiConfiguredChanged, &WorkspaceModel::aiSessionChanged,
          &WorkspaceModel::propertiesDocumentChanged, &WorkspaceModel::extractionSessionChanged})
        parts_.markOn(&workspace_, signal, {Part::items});
    Preferences &preferences = workspace_.preferences();
    for (auto signal : {&Preferences::extraMODirectoryChanged, &Preferences::spellCheckEnabledChanged})
        parts_.markOn(&preferences, signal, {Part::items});
    parts_.markOn(&preferences, &Preferences::recentFilesChanged, {Part::recent});
    // Undo and Redo act on the main window's document only while it is active.
    parts_.markOn(qApp, &QApplication::focusChanged, {Part::undo});
    // A sheet or a question blocks the main window and with it the menu bar's keys. The quit key still asks
    // to quit from there: the quit check knows what to ask about a run or unsaved changes.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [quit = actions_.at("quit")] {
        // The focus window may change many times while one modal widget is up. Adding an action
        // that a widget already has moves it instead of duplicating it, so repeats do no harm.
        if (QWidget *modal = QApplication::activeModalWidget())
            modal->addAction(quit);
    });
}

void QuillmarchCommands::shortcut(const std::string &name, Command command) {
    actions_.at(name)->setShortcut(Shortcuts::keys(command));
}

// The menu owns the action and actions_ holds a plain pointer to it. Names must be unique: a
// second add() under one name would replace the pointer and leave the first item in its menu,
// beyond the reach of showItems(). The action is returned for further setup, such as making it
// checkable.
QAction *QuillmarchCommands::add(QMenu *menu, const std::string &name, const QString &title,
                                 void (QuillmarchCommands::*slot)()) {
    QAction *action = menu->addAction(QString());
    entitle(action, title);
    action->setObjectName(QString::fromStdString(name));
    // The menu bar's keys work in the main window, whichever of its widgets has the focus.
    action->setShortcutContext(Qt::ApplicationShortcut);
    connect(action, &QAction::triggered, this, slot);
    actions_[name] = action;
    return action;
}

// Looks up without inserting, so asking for an unknown name leaves the map as it was.
QAction *QuillmarchCommands::action(const std::string &name) const {
    const auto found = actions_.find(name);
    return found == actions_.end() ? nullptr : found->second;
}

QMenu *QuillmarchCommands::menu(const std::string &name) const {
    const auto found = menus_.find(name);
    return found == menus_.end() ? nullptr : found->second;
}

bool QuillmarchCommands::mainWindowActive() const {
    // No active window at all, as when another program is in front, still counts as the main
    // window's turn. Another active window of this application, such as a dialog, does not, and
    // neither does a main window that has been destroyed.
    return mainWindow_ && (QApplication::activeWindow() == mainWindow_ || !QApplication::activeWindow());
}

void QuillmarchCommands::refresh() {
    parts_.markAll();
    parts_.drawStale();
}

void QuillmarchCommands::draw(Part part) {
    switch (part) {
    case Part::items:
        return showItems();
    case Part::undo:
        return showUndo();
    case Part::recent:
        return rebuildRecentMenu();
    // The enumerator that closes the list is no part, so there is nothing to draw for it.
    case Part::count:
        return;
    }
}

void QuillmarchCommands::followDocuments() {
    // This runs again at each change of the list, and a document that stays open would otherwise
    // gather one more pair of connections every time.
    documentConnections_.clear();
    for (const auto &document : workspace_.documents())
        for (auto signal : {&PODocument::urlChanged, &PODocument::isCompiledMOChanged})
            documentConnections_.add(parts_.markOn(document.get(), signal, {Part::items}));
}

void QuillmarchCommands::showItems() {
    const auto document = workspace_.currentDocument();
    // This method runs after many kinds of change, so the signals below are connected only when
    // follow() answers true and there is a document. Connecting on each run would pile up
    // duplicates.
    if (shown_.follow(document.get()) && document) {
        PODocument *observed = document.get();
        // The selected entry decides the entry commands; saving, the unsaved state and a change on disk
        // decide whether there is an opened version to go back to.
        for (auto signal :
             {&PODocument::selectedEntryIDChanged, &PODocument::isDirtyChanged, &PODocument::isSavingChanged,
              &PODocument::lastSavedAtChanged, &PODocument::externalChangeChanged})
            shown_.connections.add(parts_.markOn(observed, signal, {Part::items}));
        // The undo pair's signals are connected here and not in showUndo(). That works because
        // whatever changes the current document marks the items stale together with the undo pair.
        UndoManager *undo = &observed->undoManager();
        for (auto signal : {&UndoManager::canUndoChanged, &UndoManager::canRedoChanged})
            shown_.connections.add(parts_.markOn(undo, signal, {Part::undo}));
    }
    // The conditions the items share: D, there is a current document; S, a document sheet is open;
    // MO, the document is a compiled MO; E, the workspace allows acting on an entry. For an open
    // MO without a sheet, "mergeTemplate" is off and "exportMO" is on.
    const bool D = document != nullptr;
    const bool S = workspace_.isDocumentSheetOpen();
    const bool MO = D && document->isCompiledMO();
    const bool E = workspace_.canActOnEntry();
    const auto &documents = workspace_.documents();
    const bool ai = workspace_.aiConfigured();
    // A name missing from actions_ throws here instead of being passed over, so renaming an item
    // means changing its string in this method too.
    auto set = [this](const char *name, bool enabled) { actions_.at(name)->setEnabled(enabled); };

    set("save", D);
    set("saveAll", !documents.empty());
    set("saveAs", D);
    set("revert", D && document->canRevertToOpened());
    set("compile", D && document->canCompile());
    set("compileAll",
        std::any_of(documents.begin(), documents.end(), [](const auto &d) { return d->canCompile(); }));
    set("mergeTemplate", D && !MO && !S);
    set("exportMO", D && MO);
    // Only the title changes with the document; the item keeps its name, its keys and its slot.
    entitle(actions_.at("closeFile"), D ? VelaCore::tr("Закрити файл") : VelaCore::tr("Закрити вікно"));
    set("reveal", D);
    set("copyPath", D);
    // setChecked() does not emit triggered, so putting the mark in step does not call
    // toggleSpellCheck() again.
    actions_.at("spellCheckWhileTyping")->setChecked(workspace_.preferences().spellCheckEnabled());

    for (const char *name : {"properties", "nextEntry", "previousEntry", "nextUntranslated", "nextFuzzy",
                             "selectHeader", "find"})
        set(name, D && !S);
    set("extract", D && !MO && !S);
    entitle(actions_.at("aiTranslation"),
            ai ? VelaCore::tr("ШІ-переклад…") : VelaCore::tr("Налаштувати ШІ-переклад…"));
    // Until AI is configured the item leads to its setup, so it needs no document, just no open
    // sheet. Once configured it also needs a current document and no reason given here. With no
    // document and no sheet it is therefore on before the setup and off after it.
    const std::optional<std::string> aiUnavailable = workspace_.aiTranslationUnavailable();
    set("aiTranslation", !S && (!ai || (D && !aiUnavailable)));
    // A disabled item says why in its help text.
    actions_.at("aiTranslation")->setToolTip(qs(aiUnavailable.value_or("")));
    set("copySource", E && !S);
    set("clearTranslation", E && !MO && !S);
    set("toggleFuzzy", E && !MO && !S);
    set("nextFile", documents.size() >= 2 && !S);
    set("previousFile", documents.size() >= 2 && !S);
}

void QuillmarchCommands::showUndo() {
    const auto document = workspace_.currentDocument();
    // Must be the same test that undo() and redo() make, or the enabled state would describe
    // another target than the one the command reaches. Away from the main window the pair stays
    // enabled, because the focused widget's own history is not followed here.
    const bool undoHere = mainWindowActive();
    actions_.at("undo")->setEnabled(undoHere ? document && document->undoManager().canUndo() : true);
    actions_.at("redo")->setEnabled(undoHere ? document && document->undoManager().canRedo() : true);
}

void QuillmarchCommands::rebuildRecentMenu() {
    QMenu *recent = menus_.at("recent");
    const std::vector<std::filesystem::path> urls = workspace_.recentURLs();
    // Rebuilt only when the list changed, so an open submenu is not torn down under the pointer. Compared by
    // texts that keep every byte, so a name that differs only where it is not UTF-8 is another item.
    QStringList paths;
    for (const auto &url : urls)
        paths.push_back(FileNames::storedText(url));
    // The menu remembers its list in a property of its own. On the first run that property is
    // missing and reads as an empty list, equal to an empty history; the check for actions makes
    // sure the placeholder is still built then.
    if (recent->property("paths").toStringList() == paths && !recent->actions().isEmpty())
        return;
    recent->setProperty("paths", paths);
    recent->clear();
    if (urls.empty()) {
        // The placeholder counts as an action, so a later run with a list that is still empty
        // returns early.
        QAction *none = recent->addAction(QString());
        entitle(none, VelaCore::tr("Немає останніх файлів"));
        none->setEnabled(false);
        return;
    }
    for (const auto &url : urls) {
        // File name and the name of its folder: "/srv/po/uk.po" is shown as "uk.po — po".
        const std::string title =
            VelaCore::tr("%@ — %@", url.filename().string(), url.parent_path().filename().string());
        QAction *item = recent->addAction(QString());
        entitle(item, title);
        item->setData(QFile::decodeName(QByteArray::fromStdString(url.string())));
        // The path is captured by value, since the list it comes from is gone when the item is
        // chosen.
        connect(item, &QAction::triggered, this, [this, url] { workspace_.open({url}, false); });
    }
    recent->addSeparator();
    QAction *clear = recent->addAction(QString());
    entitle(clear, VelaCore::tr("Очистити список"));
    // Not entered in actions_: the next rebuild deletes this item through clear(), and a stored
    // pointer would be left dangling. The object name is there to find it by.
    clear->setObjectName(QStringLiteral("clearRecents"));
    connect(clear, &QAction::triggered, this, &QuillmarchCommands::clearRecents);
}

void QuillmarchCommands::openPanel() {
    controller_.presentOpenPanel();
}
void QuillmarchCommands::newFromTemplate() {
    controller_.newTranslationFromTemplate();
}

void QuillmarchCommands::clearRecents() {
    // The preferences and the recent documents service each have a list of their own, so both are
    // emptied. refresh() then redraws at once instead of in a later turn.
    workspace_.preferences().clearRecentFiles();
    workspace_.services().recentDocuments.clear();
    refresh();
}

void QuillmarchCommands::save() {
    // The document is looked up again when the command runs, because the item's enabled state can
    // be a turn behind; without a document nothing happens.
    if (auto document = workspace_.currentDocument())
        controller_.save(*document);
}
void QuillmarchCommands::saveAll() {
    controller_.saveAll();
}
void QuillmarchCommands::saveAs() {
    controller_.saveCurrentAs();
}
void QuillmarchCommands::revert() {
    controller_.revertCurrent();
}
void QuillmarchCommands::compile() {
    if (auto document = workspace_.currentDocument())
        workspace_.compile(*document);
}
void QuillmarchCommands::compileAll() {
    workspace_.compileAll();
}
void QuillmarchCommands::mergeTemplate() {
    controller_.mergeCurrentWithTemplate();
}
void QuillmarchCommands::closeFile() {
    controller_.closeCurrentFile();
}
void QuillmarchCommands::closeWindow() {
    workspace_.closeWindow();
}
void QuillmarchCommands::reveal() {
    if (auto document = workspace_.currentDocument())
        workspace_.services().fileRevealer.reveal(document->url());
}
void QuillmarchCommands::copyPath() {
    workspace_.copyCurrentPath();
}
void QuillmarchCommands::quit() {
    workspace_.services().application.terminate();
}

void QuillmarchCommands::undo() {
    // The keys have two targets. In the main window they undo in the current document, even while
    // a text field there has the focus; in another window they go to the focused widget, if it has
    // an undo() of its own.
    if (!mainWindowActive())
        return toFocus("undo");
    if (auto document = workspace_.currentDocument())
        document->undoManager().undo();
}
void QuillmarchCommands::redo() {
    // Mirrors undo(): the same test picks between the document's history and the focused widget's.
    if (!mainWindowActive())
        return toFocus("redo");
    if (auto document = workspace_.currentDocument())
        document->undoManager().redo();
}

MultilineTextEditor *QuillmarchCommands::spellingTarget() const {
    // A focused editor wins in whichever window it is, so the spelling commands also work outside
    // the main window.
    if (auto *focused = qobject_cast<MultilineTextEditor *>(QApplication::focusWidget()))
        return focused;
    // Elsewhere in the main window the commands check the translation of the entry shown.
    auto *window = qobject_cast<MainWindow *>(mainWindow_.data());
    if (!window || !mainWindowActive())
        return nullptr;
    const EntryEditorView *editor = window->mainView().entryEditor();
    // Without an entry on show there is no translation field to check; the null result makes both
    // spelling commands do nothing.
    if (editor->page() != EntryEditorView::Page::entry || editor->forms().empty())
        return nullptr;
    MultilineTextEditor *field = editor->forms().front().field->editor();
    // Looking up the target also moves the focus, although the method is const. The command then
    // works in a focused field, and the next call finds that same field through the test at the
    // top.
    field->setFocus(Qt::ShortcutFocusReason);
    return field;
}

void QuillmarchCommands::showSpelling() {
    if (MultilineTextEditor *field = spellingTarget())
        field->showSpellingPanel();
}
void QuillmarchCommands::checkSpelling() {
    if (MultilineTextEditor *field = spellingTarget())
        field->selectNextMisspelling();
}
void QuillmarchCommands::toggleSpellCheck() {
    Preferences &preferences = workspace_.preferences();
    // Changes the preference alone. Its change signal marks the items stale, and the next drawing
    // updates the check mark.
    preferences.setSpellCheckEnabled(!preferences.spellCheckEnabled());
}
void QuillmarchCommands::settings() {
    workspace_.showSettings();
}
void QuillmarchCommands::properties() {
    workspace_.showTranslationProperties(false);
}
void QuillmarchCommands::extract() {
    workspace_.extractFromSources();
}

// The selection commands check again when chosen: a key can arrive before the next refresh.
#define QM_SELECT(name, call)                                                                                \
    void QuillmarchCommands::name() {                                                                        \
        if (workspace_.isDocumentSheetOpen())                                                                \
            return;                                                                                          \
        if (auto document = workspace_.currentDocument())                                                    \
            document->call();                                                                                \
    }
// The first name is the slot that the Translation menu connects, the second the PODocument method
// it calls: nextEntry() runs selectNextEntry() on the current document. The slots still have to be
// declared one by one in the class.
QM_SELECT(nextEntry, selectNextEntry)
QM_SELECT(previousEntry, selectPreviousEntry)
QM_SELECT(nextUntranslated, selectNextUntranslated)
QM_SELECT(nextFuzzy, selectNextFuzzy)
QM_SELECT(selectHeader, selectHeader)
#undef QM_SELECT

void QuillmarchCommands::aiTranslation() {
    workspace_.presentAITranslation();
}
void QuillmarchCommands::copySource() {
    workspace_.copySourceToTranslation();
}
void QuillmarchCommands::clearTranslation() {
    workspace_.clearTranslation();
}
void QuillmarchCommands::toggleFuzzy() {
    workspace_.toggleFuzzy();
}
void QuillmarchCommands::find() {
    // The same condition that enables the item, tested again for a key pressed before the item is
    // redrawn. The search field is reached by a notification, so this class needs no pointer to
    // it.
    if (workspace_.currentDocument() && !workspace_.isDocumentSheetOpen())
        workspace_.notifications().postFocusPOSearch();
}
void QuillmarchCommands::nextFile() {
    // The argument is the step through the open documents, 1 forwards and -1 backwards. The items
    // are enabled from two documents up, as one alone has no neighbour.
    workspace_.selectAdjacentDocument(1);
}
void QuillmarchCommands::previousFile() {
    workspace_.selectAdjacentDocument(-1);
}
void QuillmarchCommands::help() {
    workspace_.showHelp();
}
void QuillmarchCommands::about() {
    AboutWindowController::show();
}

} // namespace VelaUI
