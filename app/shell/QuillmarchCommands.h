#pragma once

// The menu bar. It keeps no state: every item's title, presence and enabled state is worked out from the
// workspace, the current document and the preferences again, once per event-loop turn after something it
// depends on changed (an edit of an entry's text changes none of it). Keys come from the shortcut table.

#include "app/views/NextTurn.h"
#include "app/views/Shortcuts.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <string>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

namespace VelaUI {

class AppDelegate;
class MultilineTextEditor;
class PODocument;
class WorkspaceController;
class WorkspaceModel;

class QuillmarchCommands : public QObject {
    Q_OBJECT

public:
    // Fills `menuBar`; `mainWindow` is where Undo and Redo act on the current document. The items that ask
    // the user go through `controller`.
    QuillmarchCommands(WorkspaceController &controller, QMenuBar &menuBar, QWidget *mainWindow);

    // The action of an item by its name ("save", "aiTranslation", ...); null for an unknown name.
    QAction *action(const std::string &name) const;
    QMenu *menu(const std::string &name) const;
    // Works out every item now (otherwise it happens once per turn after a change).
    void refresh();
    enum class Part { items, undo, recent, count };
    std::int64_t draws(Part part) const { return parts_.draws(part); }

private:
    QAction *add(QMenu *menu, const std::string &name, const QString &title,
                 void (QuillmarchCommands::*slot)());
    // The item's keys from the shortcut table.
    void shortcut(const std::string &name, Shortcuts::Command command);
    // The menus, left to right.
    void addFileMenu(QMenuBar &menuBar);
    void addEditMenu(QMenuBar &menuBar);
    void addTranslationMenu(QMenuBar &menuBar);
    void addWindowAndHelpMenus(QMenuBar &menuBar);
    // What makes the items, the undo pair and the recent files be worked out again.
    void followChanges();
    void draw(Part part);
    void followDocuments();
    void showItems();
    void showUndo();
    void rebuildRecentMenu();
    bool mainWindowActive() const;
    // The text field the spelling commands act on: the focused one, else the shown entry's first form.
    MultilineTextEditor *spellingTarget() const;

    void openPanel();
    void newFromTemplate();
    void clearRecents();
    void save();
    void saveAll();
    void saveAs();
    void revert();
    void compile();
    void compileAll();
    void mergeTemplate();
    void closeFile();
    void closeWindow();
    void reveal();
    void copyPath();
    void quit();
    void undo();
    void redo();
    void showSpelling();
    void checkSpelling();
    void toggleSpellCheck();
    void settings();
    void properties();
    void extract();
    void nextEntry();
    void previousEntry();
    void nextUntranslated();
    void nextFuzzy();
    void aiTranslation();
    void copySource();
    void clearTranslation();
    void toggleFuzzy();
    void selectHeader();
    void find();
    void nextFile();
    void previousFile();
    void help();
    void about();

    WorkspaceController &controller_;
    WorkspaceModel &workspace_;
    QPointer<QWidget> mainWindow_;
    std::map<std::string, QAction *> actions_;
    std::map<std::string, QMenu *> menus_;
    StaleParts<Part> parts_{this, [this](Part part) { draw(part); }};
    Followed<PODocument> shown_;
    // Every document's file decides whether "Compile All" has anything to do.
    Connections documentConnections_;
};

} // namespace VelaUI
