/*
 * Starts the program as a child process on a D-Bus session of its own and drives it from outside,
 * with xdotool for keys and the mouse and AT-SPI for reading what it shows. A SessionBus has to
 * exist before an App and outlive it, since the App takes its address for the child and later
 * connects through it. Most queries flow the same way: connectAccessibility() finds the program's
 * bus connection by its process id, walk() flattens the visible objects into a list, match() picks
 * one, and the wait functions repeat this until a time limit. FirstMap watches the X server by
 * itself, and the functions at the end handle screenshots, settings and compiled catalogs.
 */
#include "tests/xvfb/JourneyHarness.h"

#include "app/facts/SettingsStore.h"
#include "tests/support/TestSupport.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcessEnvironment>
#include <QTest>

#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

using TestSupport::run;
using TestSupport::shellQuote;

namespace Journey {

namespace {

// Qt keeps D-Bus connections in a process-wide table by name, and connecting under a name in use
// gives back the old connection. The counter is shared by both kinds, so a first session and then
// an accessibility connection become journey-session-1 and journey-a11y-2.
QString uniqueConnectionName(const char *kind) {
    static std::atomic<int> counter{0};
    return QStringLiteral("journey-%1-%2").arg(QString::fromLatin1(kind)).arg(++counter);
}

// Bounds one blocking call, not a whole walk of the tree, which makes several calls for each
// object.
constexpr int callTimeoutMs = 10000;

// The 0 passed as only-if-exists makes the server create an atom it does not know yet, so
// XCB_ATOM_NONE here means that the request itself failed. Replies from xcb are allocated with
// malloc, hence std::free as the deleter.
xcb_atom_t atom(xcb_connection_t *connection, const char *name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}
constexpr char accessible[] = "org.a11y.atspi.Accessible";
// AT-SPI's state bits.
constexpr uint rolePushButton = 43;

// Blocks until the answer or the time limit. A timeout comes back as an error message rather than
// an exception, so each result goes through failed() before its arguments are read.
QDBusMessage call(QDBusConnection &bus, const QString &service, const QString &path, const char *interface,
                  const char *method, const QVariantList &arguments = {}) {
    auto message = QDBusMessage::createMethodCall(service, path, QString::fromLatin1(interface),
                                                  QString::fromLatin1(method));
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, callTimeoutMs);
}

// A reply without arguments counts as a failure too, which is what lets callers use
// arguments().at(0) without a check of their own.
bool failed(const QDBusMessage &reply) {
    return reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty();
}

// Each child is a pair of service and path, because an AT-SPI object may live on another bus
// connection than its parent. A failed call gives an empty list, the same as an object without
// children.
std::vector<std::pair<QString, QString>> children(QDBusConnection &bus, const QString &service,
                                                  const QString &path) {
    std::vector<std::pair<QString, QString>> found;
    const QDBusMessage reply = call(bus, service, path, accessible, "GetChildren");
    if (failed(reply))
        return found;
    // The array of structures has no registered C++ type here, so it arrives undecoded and has to
    // be taken apart in exactly the order of its signature: array, structure, string, object path.
    const auto argument = reply.arguments().at(0).value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString childService;
        QDBusObjectPath childPath;
        argument.beginStructure();
        argument >> childService >> childPath;
        argument.endStructure();
        found.emplace_back(childService, childPath.path());
    }
    argument.endArray();
    return found;
}

// Properties.Get wraps its value in a D-Bus variant, which toString() alone would not open.
QString textOf(const QVariant &value) {
    if (value.canConvert<QDBusVariant>())
        return value.value<QDBusVariant>().variant().toString();
    return value.toString();
}

// Reads a property of the Accessible interface. An empty text stands both for an empty property
// and for an object that did not answer.
QString property(QDBusConnection &bus, const QString &service, const QString &path, const char *name) {
    const QDBusMessage reply = call(bus, service, path, "org.freedesktop.DBus.Properties", "Get",
                                    {QString::fromLatin1(accessible), QString::fromLatin1(name)});
    return failed(reply) ? QString() : textOf(reply.arguments().at(0));
}

// An object's AT-SPI state bits; none when it does not answer.
std::optional<quint64> stateOf(QDBusConnection &bus, const QString &service, const QString &path) {
    const QDBusMessage state = call(bus, service, path, accessible, "GetState");
    if (failed(state))
        return std::nullopt;
    // The states come as two 32-bit words, low word first: {0, 1} becomes the number with only bit
    // 32 set. An answer with fewer than two words counts as no states at all, which differs from
    // nullopt, the result for an object that did not answer.
    const auto bits = qdbus_cast<QList<uint>>(state.arguments().at(0));
    return bits.size() < 2 ? 0 : bits.at(0) | (quint64(bits.at(1)) << 32);
}

// The one is widened before the shift because state numbers run past 31, where shifting a 32-bit
// value would be undefined.
bool has(quint64 states, unsigned state) {
    return states & (quint64(1) << state);
}

// Depth first through what shows; a hidden object's children are hidden too.
void walk(QDBusConnection &bus, const QString &service, const QString &path, int window,
          std::vector<Shown> &found, int depth) {
    // Ends the recursion even if objects name each other as children. The top object has depth 0,
    // so 65 levels are visited.
    if (depth > 64)
        return;
    // Asked before anything else, so a hidden branch costs a single call. An object that vanished
    // since its parent listed it gives no states and is dropped in the same way.
    const auto states = stateOf(bus, service, path);
    if (!states || !has(*states, State::showing))
        return;
    Shown shown;
    shown.window = window;
    shown.editable = has(*states, State::editable);
    shown.selected = has(*states, State::selected);
    shown.service = service;
    shown.path = path;
    shown.name = property(bus, service, path, "Name");
    const QDBusMessage role = call(bus, service, path, accessible, "GetRole");
    shown.button = !failed(role) && role.arguments().at(0).toUInt() == rolePushButton;
    const QDBusMessage interfaces = call(bus, service, path, accessible, "GetInterfaces");
    // GetText exists only on objects that implement the Text interface, so the interfaces are
    // asked first; for the others the text stays empty.
    if (!failed(interfaces) &&
        interfaces.arguments().at(0).toStringList().contains(QStringLiteral("org.a11y.atspi.Text"))) {
        // The range from 0 to -1 means the whole text.
        const QDBusMessage text = call(bus, service, path, "org.a11y.atspi.Text", "GetText", {0, -1});
        if (!failed(text))
            shown.text = text.arguments().at(0).toString();
    }
    // Parents go in before their children, and match() takes the first fit, so an outer object
    // wins over an inner one with the same name.
    found.push_back(shown);
    for (const auto &[childService, childPath] : children(bus, service, path))
        walk(bus, childService, childPath, window, found, depth + 1);
}

// Depth first, as walk() but with every object's role, description and states; a hidden object and its
// children are left out unless `everything`.
void walkTree(QDBusConnection &bus, const QString &service, const QString &path, int window, int depth,
              bool everything, std::vector<Accessible> &found) {
    if (depth > 64)
        return;
    // An object that does not answer is left out even with `everything`, since there are no states
    // to report for it.
    const auto states = stateOf(bus, service, path);
    if (!states || (!everything && !has(*states, State::showing)))
        return;
    Accessible object;
    object.depth = depth;
    object.window = window;
    object.states = *states;
    object.name = property(bus, service, path, "Name");
    object.description = property(bus, service, path, "Description");
    const QDBusMessage role = call(bus, service, path, accessible, "GetRoleName");
    if (!failed(role))
        object.role = role.arguments().at(0).toString();
    found.push_back(object);
    for (const auto &[childService, childPath] : children(bus, service, path))
        walkTree(bus, childService, childPath, window, depth + 1, everything, found);
}

// The name has to be equal, while windowWith needs only to be contained in the name or text of
// some object of the same window. With two dialogs that both have a button "OK", a windowWith
// taken from the question in the second skips the first one's button. Among several fits the first
// in walk() order is returned.
std::optional<Shown> match(const App::Query &query, const std::vector<Shown> &shown) {
    for (const Shown &candidate : shown) {
        if (candidate.name != query.name || (query.kind == App::Kind::field && !candidate.editable) ||
            (query.kind == App::Kind::button && !candidate.button))
            continue;
        if (query.windowWith.isEmpty() || std::any_of(shown.begin(), shown.end(), [&](const Shown &other) {
                return other.window == candidate.window &&
                       (other.name.contains(query.windowWith) || other.text.contains(query.windowWith));
            }))
            return candidate;
    }
    return std::nullopt;
}

} // namespace

// --- SessionBus --------------------------------------------------------------------------------------------

SessionBus::SessionBus(const QProcessEnvironment &environment) {
    // Keeps the daemon's error output apart, so that standard output carries just the address read
    // below.
    daemon_.setProcessChannelMode(QProcess::SeparateChannels);
    daemon_.setProcessEnvironment(environment);
    // Without forking, the daemon stays the direct child of this process and the destructor can
    // end it. The address is printed to descriptor 1, its standard output.
    daemon_.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                   QStringLiteral("--print-address=1")});
    if (!daemon_.waitForStarted(10000))
        return;
    QByteArray line;
    // The address may arrive in pieces, so reading goes on until the line is complete. The loop
    // also ends when nothing comes for ten seconds or the daemon exits; with no output the address
    // stays empty.
    while (!line.contains('\n') && daemon_.waitForReadyRead(10000))
        line += daemon_.readAllStandardOutput();
    address_ = line.trimmed().toStdString();
}

// Drops the test's own connection before its daemon goes away. The daemon gets ten seconds to end
// by itself, then it is killed, and the last wait collects the killed process before the QProcess
// is destroyed.
SessionBus::~SessionBus() {
    if (!connectionName_.isEmpty())
        QDBusConnection::disconnectFromBus(connectionName_);
    if (daemon_.state() != QProcess::NotRunning) {
        daemon_.terminate();
        if (!daemon_.waitForFinished(10000))
            daemon_.kill();
        daemon_.waitForFinished(10000);
    }
}

// Connects on first use and hands out the same connection afterwards. The name is stored before
// connecting, so there is one attempt only; a caller sees a failed one by isConnected() on the
// result.
QDBusConnection SessionBus::connection() {
    if (connectionName_.isEmpty()) {
        connectionName_ = uniqueConnectionName("session");
        QDBusConnection::connectToBus(QString::fromStdString(address_), connectionName_);
    }
    return QDBusConnection(connectionName_);
}

// --- App ---------------------------------------------------------------------------------------------------

App::App(SessionBus &bus, const std::vector<std::filesystem::path> &arguments,
         const std::vector<std::pair<QString, QString>> &environment)
    : bus_(bus) {
    auto variables = QProcessEnvironment::systemEnvironment();
    variables.insert(QStringLiteral("LANGUAGE"), QStringLiteral("uk"));
    variables.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromStdString(bus.address()));
    // The program joins the accessibility bus on its own, as it does on a user's desktop.
    variables.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
    // Applied last, so a test can override the language, the bus address or anything inherited.
    for (const auto &[name, value] : environment)
        variables.insert(name, value);
    process_.setProcessEnvironment(variables);
    // The program's output goes straight to the output of the test and is not collected here.
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    // QProcess passes arguments as texts, which turn bytes that are not UTF-8 into U+FFFD: such names go
    // through the shell as printf escapes and reach the program as the bytes they are.
    const QString binary = QString::fromStdString(TestSupport::quillmarchBinary().string());
    bool bytes = false;
    QStringList list;
    for (const auto &argument : arguments) {
        const std::string &name = argument.native();
        // A name that survives the trip to QString and back is valid UTF-8. The byte FF becomes
        // U+FFFD and returns as the three bytes EF BF BD, which differ. One such name sends all
        // arguments through the shell.
        bytes = bytes || QString::fromStdString(name).toStdString() != name;
        list.push_back(QString::fromStdString(name));
    }
    if (bytes) {
        // The binary is $0 and the escaped names are the parameters. Each round drops the first
        // parameter and appends its decoded form, so after the last round all are decoded and in
        // their old order. The added x protects newlines at the end of a name, which $(...) would
        // strip. With exec the program takes over the shell's process id, by which window() and
        // connectAccessibility() look for it.
        list = {
            QStringLiteral("-c"),
            QStringLiteral("b=$0; for a do shift; a=$(printf '%bx' \"$a\"); set -- \"$@\" \"${a%x}\"; done; "
                           "exec \"$b\" \"$@\""),
            binary};
        for (const auto &argument : arguments) {
            std::string escaped;
            for (const unsigned char c : argument.native()) {
                char octal[8];
                std::snprintf(octal, sizeof octal, "\\0%03o", c);
                // Plain ASCII stays as it is; a backslash and bytes from 80 up become the octal
                // escapes that %b decodes. The bytes C3 A9 turn into \0303\0251 and a backslash
                // into \0134, so a backslash in a name is not read as an escape.
                escaped += c < 0x80 && c != '\\' ? std::string(1, char(c)) : std::string(octal);
            }
            list.push_back(QString::fromLatin1(escaped));
        }
        process_.start(QStringLiteral("/bin/sh"), list);
    } else {
        process_.start(binary, list);
    }
    started_ = process_.waitForStarted(30000);
}

// Kills rather than asks, so a program that would put up a question on closing cannot hold the
// test. A test that needs an orderly end has to bring it about and call finish() first.
App::~App() {
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(30000);
    }
    if (!a11yName_.isEmpty())
        QDBusConnection::disconnectFromBus(a11yName_);
}

// Asks the root window for notice of its children being mapped. Maps from before this point are
// not reported, so the object has to be built before the program starts.
FirstMap::FirstMap() {
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        // xcb_connect() returns an object even when it fails, and that one must be released too.
        // The null pointer left behind makes wait() return at once.
        xcb_disconnect(connection_);
        connection_ = nullptr;
        return;
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    // The checked request waits for the server's answer, so the event selection is in force when
    // the constructor returns.
    std::free(xcb_request_check(
        connection_, xcb_change_window_attributes_checked(connection_, root_, XCB_CW_EVENT_MASK, &mask)));
}

FirstMap::~FirstMap() {
    if (connection_)
        xcb_disconnect(connection_);
}

// Prefers the UTF-8 title and falls back to the older WM_NAME when that is missing or empty. The
// length counts units of four bytes, so up to 16384 bytes are read.
std::string FirstMap::title(std::uint32_t window) {
    for (const xcb_atom_t property : {atom(connection_, "_NET_WM_NAME"), xcb_atom_t(XCB_ATOM_WM_NAME)}) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 0, window, property, XCB_ATOM_ANY, 0, 4096),
                                   nullptr),
            &std::free);
        if (reply && xcb_get_property_value_length(reply.get()) > 0)
            return std::string(static_cast<const char *>(xcb_get_property_value(reply.get())),
                               std::size_t(xcb_get_property_value_length(reply.get())));
    }
    return {};
}

// Returns the next ordinary window mapped since construction or since the last call, including one
// whose event was already waiting. Every event read is used up, so a second call goes on to the
// following window.
std::optional<FirstMap::Mapped> FirstMap::wait(int ms) {
    if (!connection_)
        return std::nullopt;
    QElapsedTimer timer;
    timer.start();
    while (true) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection_)) {
            const auto *mapped = reinterpret_cast<xcb_map_notify_event_t *>(event);
            // The mask removes the bit that marks events sent by other clients. The type is tested
            // first because the other fields have a meaning only in a map event. Windows with
            // override_redirect, such as menus and tooltips, are passed over.
            const bool shown = (event->response_type & 0x7f) == XCB_MAP_NOTIFY && mapped->event == root_ &&
                               !mapped->override_redirect;
            const xcb_window_t window = mapped->window;
            std::free(event);
            if (shown)
                return Mapped{std::to_string(window), title(window)};
        }
        // Reached only once xcb's own queue is empty. Events can sit in that queue after the
        // socket has been read, for instance while title() waited for a reply, and poll() alone
        // would sleep past them.
        const qint64 left = ms - timer.elapsed();
        if (left <= 0 || xcb_connection_has_error(connection_))
            return std::nullopt;
        pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
        ::poll(&descriptor, 1, int(left));
    }
}

// Returns the decimal id of the first match, or an empty string if none came in time. The pattern
// is a regular expression to xdotool, so special characters in a title need escaping.
std::string App::window(const std::string &titlePattern, int seconds) const {
    // --sync waits until such a window is mapped; the timeout bounds a window that never comes. --all: of
    // this process and with this title (xdotool takes either by default).
    auto found =
        run("timeout " + std::to_string(seconds) + " xdotool search --all --sync --onlyvisible --pid " +
            std::to_string(pid()) + " --name " + shellQuote(titlePattern));
    return found.status == 0 ? found.out.substr(0, found.out.find('\n')) : std::string();
}

std::string App::title(const std::string &window) {
    auto name = run("xdotool getwindowname " + shellQuote(window));
    return name.out.substr(0, name.out.find('\n'));
}

// The --shell form prints lines such as X=100 and WIDTH=700; each is split at its equals sign and
// read as a number. A key that is not printed reads as 0.
std::optional<QRect> App::geometry(const std::string &window) {
    const auto shown = run("xdotool getwindowgeometry --shell " + shellQuote(window));
    if (shown.status != 0)
        return std::nullopt;
    std::map<std::string, int> values;
    std::istringstream lines(shown.out);
    for (std::string line; std::getline(lines, line);)
        if (const auto equals = line.find('='); equals != std::string::npos)
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
    return QRect(values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]);
}

bool App::resize(const std::string &window, int width, int height) {
    return run("timeout 10 xdotool windowsize --sync " + shellQuote(window) + " " + std::to_string(width) +
               " " + std::to_string(height))
               .status == 0;
}

// The keys are left unquoted on purpose of the syntax: "Tab Return" reaches xdotool as two key
// names pressed in turn. The focus is set on the window directly, which works without a window
// manager.
bool App::keys(const std::string &window, const std::string &keys) const {
    return run("xdotool windowfocus --sync " + shellQuote(window) + " key --clearmodifiers " + keys).status ==
           0;
}

// True means that the server accepted the message, not that the window closed, since the program
// may still ask a question. Use windowGone() or finish() to see the outcome.
bool App::closeButton(const std::string &window) {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    bool sent = !xcb_connection_has_error(connection);
    if (sent) {
        // What a window manager sends when its close button is clicked.
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = xcb_window_t(std::stoul(window));
        message.type = atom(connection, "WM_PROTOCOLS");
        message.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        // Nothing is sent unless both atoms are known. The checked request returns null when all
        // went well, so an empty pointer is the success.
        sent = message.type != XCB_ATOM_NONE && message.data.data32[0] != XCB_ATOM_NONE &&
               !std::unique_ptr<xcb_generic_error_t, decltype(&std::free)>(
                   xcb_request_check(connection, xcb_send_event_checked(
                                                     connection, 0, message.window, XCB_EVENT_MASK_NO_EVENT,
                                                     reinterpret_cast<const char *>(&message))),
                   &std::free);
    }
    xcb_disconnect(connection);
    return sent;
}

bool App::type(const std::string &window, const std::string &text) const {
    return run("xdotool windowfocus --sync " + shellQuote(window) + " type --clearmodifiers --delay 40 " +
               shellQuote(text))
               .status == 0;
}

// Leaves the focus where it is, unlike keys(), so the keys go to whichever window holds it at the
// moment.
bool App::keysToFocus(const std::string &keys) {
    return run("xdotool key --clearmodifiers " + keys).status == 0;
}

// Each round lets window() search for up to a second, so the call can last somewhat longer than
// `ms`.
bool App::windowGone(const std::string &titlePattern, int ms) const {
    return QTest::qWaitFor([&] { return window(titlePattern, 1).empty(); }, ms);
}

// Safe to repeat: found parts are kept, and the wait functions call it each round until the
// program has joined the bus. False therefore often just means not yet.
bool App::connectAccessibility() {
    if (!appService_.isEmpty())
        return true;
    if (!a11y_) {
        QDBusConnection session = bus_.connection();
        // The session bus only tells the address of the accessibility bus, which is a separate bus
        // with a connection of its own.
        const QDBusMessage reply = call(session, QStringLiteral("org.a11y.Bus"),
                                        QStringLiteral("/org/a11y/bus"), "org.a11y.Bus", "GetAddress");
        if (failed(reply))
            return false;
        a11yName_ = uniqueConnectionName("a11y");
        a11y_ = QDBusConnection::connectToBus(reply.arguments().at(0).toString(), a11yName_);
        if (!a11y_->isConnected())
            return false;
    }
    // The program's connection to the accessibility bus, known by its process.
    const QDBusMessage names =
        call(*a11y_, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             "org.freedesktop.DBus", "ListNames");
    if (failed(names))
        return false;
    for (const QString &name : names.arguments().at(0).toStringList()) {
        // Well-known names are aliases of connections; only the unique ones, which begin with a
        // colon, are compared by process id.
        if (!name.startsWith(QLatin1Char(':')))
            continue;
        const QDBusMessage owner =
            call(*a11y_, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                 "org.freedesktop.DBus", "GetConnectionUnixProcessID", {name});
        if (!failed(owner) && owner.arguments().at(0).toLongLong() == pid()) {
            appService_ = name;
            return true;
        }
    }
    return false;
}

// A fresh snapshot on every call, with windows numbered by their place in the program's child
// list. The number can shift when a window opens or closes, so it is good only within one
// snapshot.
std::vector<Shown> App::showing() {
    std::vector<Shown> found;
    if (!connectAccessibility())
        return found;
    const auto windows = children(*a11y_, appService_, QStringLiteral("/org/a11y/atspi/accessible/root"));
    for (std::size_t index = 0; index < windows.size(); ++index)
        walk(*a11y_, windows[index].first, windows[index].second, static_cast<int>(index), found, 0);
    return found;
}

std::vector<Accessible> App::accessibleTree(bool everything) {
    std::vector<Accessible> found;
    if (!connectAccessibility())
        return found;
    // A screen reader knows the programs the registry lists, not the bus's connections.
    const auto programs = children(*a11y_, QStringLiteral("org.a11y.atspi.Registry"),
                                   QStringLiteral("/org/a11y/atspi/accessible/root"));
    // The registry names programs by the same unique bus name that connectAccessibility() found. A
    // program on the bus but not yet registered gives an empty tree here, although showing() can
    // already read it.
    const auto program = std::find_if(programs.begin(), programs.end(),
                                      [&](const auto &listed) { return listed.first == appService_; });
    if (program == programs.end())
        return found;
    const auto windows = children(*a11y_, program->first, program->second);
    for (std::size_t index = 0; index < windows.size(); ++index)
        walkTree(*a11y_, windows[index].first, windows[index].second, static_cast<int>(index), 0, everything,
                 found);
    return found;
}

// Reads the whole tree anew each round. A walk is not interrupted, so a slow program can stretch
// the wait beyond `ms`.
std::optional<Shown> App::waitFor(const Query &query, int ms) {
    std::optional<Shown> result;
    (void)QTest::qWaitFor(
        [&] {
            result = match(query, showing());
            return result.has_value();
        },
        ms);
    return result;
}

// Returns the last text seen even if the predicate never held, so a failing test can print it; the
// caller has to check the result itself. It is a null string if the field never showed.
QString App::waitForText(const QString &fieldName, const std::function<bool(const QString &)> &predicate,
                         int ms) {
    QString last;
    (void)QTest::qWaitFor(
        [&] {
            const auto field = match({fieldName, App::Kind::field}, showing());
            if (field)
                last = field->text;
            return field && predicate(last);
        },
        ms);
    return last;
}

// With `shows` false it waits for the text to be absent. An empty list counts as absence, so this
// also holds before the program can be read at all.
bool App::waitShows(const QString &text, bool shows, int ms) {
    return QTest::qWaitFor(
        [&] {
            const auto shown = showing();
            const bool found = std::any_of(shown.begin(), shown.end(), [&](const Shown &candidate) {
                return candidate.name.contains(text) || candidate.text.contains(text);
            });
            return found == shows;
        },
        ms);
}

// Needs a Shown from this App's own queries, because those set up the connection used here. The 0
// asks for screen coordinates, which is what xdotool's mousemove expects.
std::optional<QRect> App::extents(const Shown &shown) {
    const QDBusMessage reply =
        call(*a11y_, shown.service, shown.path, "org.a11y.atspi.Component", "GetExtents", {0u});
    if (failed(reply))
        return std::nullopt;
    const auto argument = reply.arguments().at(0).value<QDBusArgument>();
    int x = 0, y = 0, width = 0, height = 0;
    argument.beginStructure();
    argument >> x >> y >> width >> height;
    argument.endStructure();
    // An object without an area has no middle to click, so it is treated as having no place.
    if (width <= 0 || height <= 0)
        return std::nullopt;
    return QRect(x, y, width, height);
}

std::optional<QRect> App::placeOf(const Query &query, int ms) {
    const auto shown = waitFor(query, ms);
    return shown ? extents(*shown) : std::nullopt;
}

bool App::click(const Query &query, int ms) {
    const auto shown = waitFor(query, ms);
    if (!shown)
        return false;
    const auto rect = extents(*shown);
    if (!rect)
        return false;
    const QPoint middle = rect->center();
    // For a rectangle at 100, 50 of 81 by 21 the middle is 140, 60. The comparison below takes the
    // start of the output through the newline after Y, so Y=60 does not match a pointer at Y=600.
    const std::string x = std::to_string(middle.x()), y = std::to_string(middle.y());
    // With the pointer there already (a question in the place of the last one), --sync would wait for a
    // motion that never comes.
    const bool there =
        run("xdotool getmouselocation --shell").out.rfind("X=" + x + "\nY=" + y + "\n", 0) == 0;
    return run(there ? "xdotool click 1" : "xdotool mousemove --sync " + x + " " + y + " click 1").status ==
           0;
}

// No value covers both a program still running after `ms` and one that crashed; an exit code is
// given only for a normal end.
std::optional<int> App::finish(int ms) {
    if (!process_.waitForFinished(ms) || process_.exitStatus() != QProcess::NormalExit)
        return std::nullopt;
    return process_.exitCode();
}

// --- Files -------------------------------------------------------------------------------------------------

std::filesystem::path screenshot(const std::string &window, const std::string &name) {
    auto file = TestSupport::artifactsDir() / (name + ".png");
    // With the old picture gone, a file found afterwards must come from this run. Without the
    // import command the result is an empty path.
    std::filesystem::remove(file);
    if (!TestSupport::hasCommand("import"))
        return {};
    const auto shot = run("import -window " + shellQuote(window) + " " + shellQuote(file.string()));
    return shot.status == 0 && std::filesystem::exists(file) ? file : std::filesystem::path();
}

// The layout belongs to the X server, not to one window, so it stays in force for whatever runs on
// the display next.
bool useUkrainianKeyboard() {
    return run("setxkbmap -layout ua,us").status == 0;
}

void turnOffAutoSave() {
    VelaUI::IniSettingsStore store;
    store.setBool(QStringLiteral("autoSave"), false);
    store.sync();
}

// Turns a catalog into msgunfmt's text, compiling it first if its extension is exactly .po;
// anything else is read as compiled already. The temporary directory lives until the return, so
// the compiled file is still there for msgunfmt. Failure gives an empty string, and `error`, which
// may be null, is written only then.
std::string decompiled(const std::filesystem::path &catalog, std::string *error) {
    TestSupport::TempDir dir;
    std::filesystem::path mo = catalog;
    if (catalog.extension() == ".po") {
        mo = dir / "compiled.mo";
        const auto compiled =
            run("msgfmt -o " + shellQuote(mo.string()) + " " + shellQuote(catalog.string()));
        if (compiled.status != 0) {
            if (error)
                *error = "msgfmt: " + compiled.err;
            return {};
        }
    }
    const auto result = run("msgunfmt " + shellQuote(mo.string()));
    if (result.status != 0 && error)
        *error = "msgunfmt: " + result.err;
    return result.status == 0 ? result.out : std::string();
}

// Nothing is escaped, so quotes and newlines must be passed in as they stand in a PO file. "Open"
// and "" give the two lines msgid "Open" and msgstr "".
std::string message(const std::string &msgid, const std::string &msgstr) {
    return "msgid \"" + msgid + "\"\nmsgstr \"" + msgstr + "\"\n";
}

} // namespace Journey
