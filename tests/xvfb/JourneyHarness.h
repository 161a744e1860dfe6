#pragma once

// The real program on the test's X server as a user meets it: started on a session bus of the test's own
// with the test's HOME and XDG folders, its windows found with xdotool, its controls found by what they show
// through the accessibility bus (AT-SPI) and pressed with real mouse and key events, its windows kept as
// pictures in the artifacts.

#include <QDBusConnection>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace Journey {

// A session bus of the test's own (dbus-daemon); what starts on it (the accessibility bus, a key store) ends
// with it.
class SessionBus {
public:
    // The services the bus starts (the accessibility bus, ...) get `environment`.
    explicit SessionBus(const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    ~SessionBus();
    SessionBus(const SessionBus &) = delete;
    SessionBus &operator=(const SessionBus &) = delete;
    // Empty when the bus could not start.
    const std::string &address() const { return address_; }
    // A connection of the test to it (made on first use).
    QDBusConnection connection();

private:
    QProcess daemon_;
    std::string address_;
    QString connectionName_;
};

// What one object of the program's interface shows.
struct Shown {
    QString name;   // a button's or a window's title, a label's text
    QString text;   // the text of a text field, else empty
    int window = 0; // which of the program's windows holds it (the order the program lists them)
    bool editable = false;
    bool button = false;
    bool selected = false;
    QString service;
    QString path;
};

// One object of the program's accessible tree, as a screen reader reaches it.
struct Accessible {
    int depth = 0;  // below the program's application object
    int window = 0; // which of the program's windows holds it
    QString role;   // AT-SPI's role name: "push button", "text", "list item", ...
    QString name;
    QString description;
    quint64 states = 0; // AT-SPI state bits
    bool has(unsigned state) const { return states & (quint64(1) << state); }
};
// AT-SPI's state numbers that the tests read.
namespace State {
constexpr unsigned checked = 4, editable = 7, enabled = 8, focusable = 11, focused = 12, selected = 23,
                   showing = 25;
}

// The running program as started by a test.
class App {
public:
    // The built executable with `arguments`, its texts in Ukrainian; `environment` adds variables.
    App(SessionBus &bus, const std::vector<std::filesystem::path> &arguments,
        const std::vector<std::pair<QString, QString>> &environment = {});
    ~App();
    App(const App &) = delete;
    App &operator=(const App &) = delete;

    bool started() const { return started_; }
    qint64 pid() const { return process_.processId(); }

    // The X window id of a visible window of the program whose title matches the pattern; empty when none
    // shows within the time.
    std::string window(const std::string &titlePattern, int seconds = 60) const;
    // The title of an X window.
    static std::string title(const std::string &window);

    // The window's place and size on the screen; a new size, as dragging its corner gives.
    static std::optional<QRect> geometry(const std::string &window);
    static bool resize(const std::string &window, int width, int height);

    // Real key events (xdotool key names) and typed text, to the window after giving it the input focus.
    bool keys(const std::string &window, const std::string &keys) const;
    bool type(const std::string &window, const std::string &text) const;
    // Real key events to whichever window has the input focus now, as the user's keyboard sends them.
    static bool keysToFocus(const std::string &keys);
    // Waits until no visible window of the program has a title that matches the pattern.
    bool windowGone(const std::string &titlePattern, int ms = 10000) const;
    // The window manager's close button of the window, clicked: the window is asked to close.
    static bool closeButton(const std::string &window);

    // Every object that shows now, in every window of the program, read through the accessibility bus.
    std::vector<Shown> showing();
    // What to look for: an object with exactly this name, of any kind or only a text field or a button;
    // with `windowWith` only in a window that also shows that text (a dialog's question, say).
    enum class Kind { any, field, button };
    struct Query {
        QString name;
        Kind kind = Kind::any;
        QString windowWith = {};
    };
    // The first object that matches; polled until one shows or the time is up.
    std::optional<Shown> waitFor(const Query &query, int ms = 60000);
    // The text of the field once it matches `predicate`; the last text seen when the time is up.
    QString waitForText(const QString &fieldName, const std::function<bool(const QString &)> &predicate,
                        int ms = 60000);
    // True once some object shows `text` as its name or text (or no longer shows it, with `shows` false).
    bool waitShows(const QString &text, bool shows = true, int ms = 60000);
    // Where the object shows on the screen, once it shows.
    std::optional<QRect> placeOf(const Query &query, int ms = 60000);
    // Waits for the object as waitFor does, then clicks its middle with the real pointer.
    bool click(const Query &query, int ms = 60000);

    bool running() const { return process_.state() == QProcess::Running; }

    // The program's accessible tree as an assistive tool finds it: among the applications that the
    // accessibility registry lists, then its windows, depth first; only what shows, unless `everything`.
    // Empty while the program is not registered.
    std::vector<Accessible> accessibleTree(bool everything = false);

    // Waits for the program to end; its exit code, or nullopt when it is still running or crashed.
    std::optional<int> finish(int ms = 60000);

private:
    bool connectAccessibility();
    std::optional<QRect> extents(const Shown &shown);

    SessionBus &bus_;
    QProcess process_;
    bool started_ = false;
    QString a11yName_;
    std::optional<QDBusConnection> a11y_;
    QString appService_;
};

// The first top-level window the X server maps after the watch is made, and its title at that moment: the
// window's first paint follows its mapping, so that title is the one the first paint goes with.
class FirstMap {
public:
    FirstMap();
    ~FirstMap();
    FirstMap(const FirstMap &) = delete;
    FirstMap &operator=(const FirstMap &) = delete;
    bool watching() const { return connection_ != nullptr; }

    struct Mapped {
        std::string window; // the X window id, as xdotool takes it
        std::string title;
    };
    // Waits for the mapping; none when no window is mapped within the time.
    std::optional<Mapped> wait(int ms = 60000);

private:
    std::string title(std::uint32_t window);
    xcb_connection_t *connection_ = nullptr;
    std::uint32_t root_ = 0;
};

// A picture of an X window ("root": the whole screen) as artifacts/<name>.png; empty when it failed.
std::filesystem::path screenshot(const std::string &window, const std::string &name);

// The X server's keyboard as a Ukrainian translator's: the Ukrainian layout first, the English one second
// (shortcuts still reach the program by their Latin letters). xdotool then types Ukrainian letters with
// the keys that carry them instead of remapping a spare key for each, which the program can miss.
bool useUkrainianKeyboard();

// Turns off the automatic save in the test's settings file before the program starts.
void turnOffAutoSave();

// The catalog's translations as GNU gettext reads them: msgunfmt's output for an MO file, msgfmt and then
// msgunfmt for a PO file. Empty when the tools fail (the reason is in `error`).
std::string decompiled(const std::filesystem::path &catalog, std::string *error = nullptr);
// The lines msgunfmt writes for one translated message.
std::string message(const std::string &msgid, const std::string &msgstr);

} // namespace Journey
