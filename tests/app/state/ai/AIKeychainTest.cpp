// The key store against real key stores: gnome-keyring on a private session bus, libsecret's file backend,
// no bus at all, and a service that never answers. libsecret picks its backend and connects to the bus
// once per process, so each of these runs in a child process of its own (this test binary, started again
// with the same test selected); the parent checks its exit status and its output.

#include "app/state/ai/AIKeychain.h"

#include "app/state/platform/QtScheduler.h"
#include "core/text/Localization.h"
#include "tests/support/TestSupport.h"
#include "tests/support/app/KeyringDaemon.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <libsecret/secret.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>

using namespace VelaUI;

namespace {

// Only its presence counts: runInChild sets it to 1 and inChild tests for a non-null pointer, so a
// value of 0 would mark a child just as well.
constexpr char childVariable[] = "QUILLMARCH_KEYCHAIN_CHILD";
// Every item these tests write carries this service name, which must differ from
// AIKeychain::defaultService() so that the application's own items are never matched;
// expectPrivateFolders checks that.
constexpr char testService[] = "io.quillmarch.QuillmarchTests.ai";
// Appears nowhere but in the key store.
constexpr char sentinel[] = "sk-SENTINEL-7f3a9c1e5b";

// Tells the two roles of one test body apart. A test asks this first: the parent starts the child
// and returns, while the child goes on to the real checks. Without the question each child would
// start another.
bool inChild() {
    return std::getenv(childVariable) != nullptr;
}

// Runs the current test again in a child process. `underOwnBus`: inside dbus-run-session.
void runInChild(bool underOwnBus) {
    // GTEST_SKIP returns from this function only, which is why the callers return straight after
    // runInChild.
    if (underOwnBus && !TestSupport::hasCommand("dbus-run-session"))
        GTEST_SKIP() << "dbus-run-session is not installed (package dbus-daemon)";
    // No display: no unlock prompt can open on the developer's screen, and no bus is started for one.
    std::string launcher = "env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS " +
                           std::string(childVariable) + "=1 QUILLMARCH_TEST_KEEP_BUS=1 ";
    // The launcher is a command prefix read from left to right: env first drops the inherited bus
    // address, then dbus-run-session starts a bus and sets its own address for the test. The other
    // way round, env would remove the new address again.
    if (underOwnBus)
        launcher += "dbus-run-session -- ";
    const auto result = TestSupport::rerunCurrentTest(launcher);
    TestSupport::expectChildPassed(result);
    // A failing check prints the values it compares, so checks on the sentinel in the child must
    // be written so that they do not print it.
    EXPECT_EQ(result.out.find(sentinel), std::string::npos) << "the key reached the output";
}

// The key store's folders are this test's temporary ones, never the user's.
void expectPrivateFolders() {
    // A path cannot be built from a null pointer, so XDG_DATA_HOME and HOME must both be set
    // before this is called.
    const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
    const std::filesystem::path home = std::getenv("HOME");
    const std::filesystem::path temp = std::filesystem::temp_directory_path();
    // rfind with position 0 can match only at the start, so 0 means "begins with": /tmp/a begins
    // with /tmp, while /home/tmp gives npos.
    EXPECT_EQ(data.string().rfind(temp.string(), 0), 0u) << data;
    EXPECT_EQ(home.string().rfind(temp.string(), 0), 0u) << home;
    // getpwuid reads the user database and not HOME, so it still names the account's real home
    // after HOME was redirected. An account without an entry there skips the check.
    if (const passwd *user = getpwuid(getuid())) {
        EXPECT_NE(std::filesystem::path(user->pw_dir), home);
    }
    EXPECT_NE(AIKeychain::defaultService(), testService);
}

// No file below the test's home and XDG folders holds the key in clear.
void expectKeyInNoFile() {
    // The walk starts one level above XDG_DATA_HOME, so the folders beside it are searched too.
    const std::filesystem::path root = std::filesystem::path(std::getenv("XDG_DATA_HOME")).parent_path();
    for (const auto &entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        // Read as raw bytes into a std::string, whose find does not stop at a zero byte, so a key
        // inside a binary keyring file would be found as well.
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find(sentinel), std::string::npos) << entry.path();
    }
}

// Matches the store's items by their attributes, whatever its schema's name.
const SecretSchema &anySchema() {
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "io.quillmarch.QuillmarchTests.Any";
        // Without this flag libsecret compares the schema name too, and items stored under another
        // schema's name would not be found.
        made.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        made.attributes[0] = {"service", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"account", SECRET_SCHEMA_ATTRIBUTE_STRING};
        // A null name ends the attribute list.
        made.attributes[2] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return schema;
}

// The labels of the items stored for the account (found without unlocking).
std::vector<std::string> labels(const std::string &account) {
    GError *error = nullptr;
    // SECRET_SEARCH_ALL returns every match instead of the first, so a duplicate item would show
    // up as a second label. The attribute names and values must end with a null pointer.
    GList *items = secret_password_search_sync(&anySchema(), SECRET_SEARCH_ALL, nullptr, &error, "service",
                                               testService, "account", account.c_str(), nullptr);
    // A failed search leaves the list null, so the caller gets no labels, the same as for an
    // account without an item.
    if (error)
        g_error_free(error);
    std::vector<std::string> result;
    for (GList *link = items; link; link = link->next) {
        gchar *label = secret_retrievable_get_label(static_cast<SecretRetrievable *>(link->data));
        // A std::string cannot be built from a null pointer, so an item without a label counts as
        // an empty one and still adds to the size.
        result.push_back(label ? label : "");
        g_free(label);
    }
    // Each link owns a reference to its item; this drops the references and the links together,
    // and accepts a null list.
    g_list_free_full(items, g_object_unref);
    return result;
}

// Writes through libsecret directly, past the character check in AIKeychain::save, so that a test
// can plant a value that save would refuse. The service and account attributes are the ones labels
// searches by.
void storeBytes(const std::string &account, const std::string &bytes) {
    GError *error = nullptr;
    // The length is passed explicitly, so the bytes need no terminator. The value is reference
    // counted, and this function gives up its own reference once the store call is over.
    SecretValue *value =
        secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream");
    secret_password_store_binary_sync(&anySchema(), SECRET_COLLECTION_DEFAULT, "bytes", value, nullptr,
                                      &error, "service", testService, "account", account.c_str(), nullptr);
    secret_value_unref(value);
    // The streamed part is evaluated only when the check fails, that is when error is not null, so
    // reading its message is sound.
    ASSERT_EQ(error, nullptr) << error->message;
}

// What both backends must do.
void checkStoreBehaviour() {
    // The steps build on one another and expect a store without items for these accounts. At the
    // end the gemini, foo, xai, kimi and deepseek items are still there; provider.openai never
    // gets one, which the locked-collection checks of the gnome-keyring test build on.
    AIKeychain keychain(testService);
    EXPECT_EQ(keychain.service(), testService);

    // A missing key is an answer and not an error: hasKey gives false, key gives nullopt and
    // remove returns normally.
    EXPECT_FALSE(keychain.hasKey("provider.anthropic"));
    EXPECT_EQ(keychain.key("provider.anthropic"), std::nullopt);
    EXPECT_NO_THROW(keychain.remove("provider.anthropic"));

    // The key comes first and the account second. Both are strings, so swapped arguments would
    // compile and store the account as the key.
    keychain.save(sentinel, "provider.anthropic");
    EXPECT_TRUE(keychain.hasKey("provider.anthropic"));
    EXPECT_FALSE(keychain.hasKey("provider.openai"));
    // The same answers from a worker, handed to the main thread.
    {
        QtScheduler scheduler;
        std::map<std::string, bool> answers;
        // The callbacks run later: they take answers by reference, so it has to live until both
        // have answered, and copy the account pointer, which stays valid because it points to a
        // string literal.
        for (const char *account : {"provider.anthropic", "provider.openai"})
            keychain.hasKeyInBackground(account, scheduler, nullptr,
                                        [&answers, account](bool found) { answers[account] = found; });
        // qWaitFor runs the main thread's event loop, which the callbacks need; a plain blocking
        // wait would keep them from running. An answer of false adds an entry too, so two entries
        // mean that both accounts were answered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return answers.size() == 2; }, 10000));
        EXPECT_EQ(answers,
                  (std::map<std::string, bool>{{"provider.anthropic", true}, {"provider.openai", false}}));
    }
    // EXPECT_TRUE on the comparison, because a failing EXPECT_EQ would print the key and
    // runInChild refuses output that holds it.
    EXPECT_TRUE(keychain.key("provider.anthropic") == std::optional<std::string>(sentinel));
    EXPECT_EQ(labels("provider.anthropic"), std::vector<std::string>{"Quillmarch — API-ключ Claude"});

    // Saving again replaces the value only: the label it was created with stays, in any language.
    auto english = std::make_shared<VelaCore::Localization::Table>();
    (*english)["Quillmarch — API-ключ %@"] = "Quillmarch — API key for %@";
    VelaCore::Localization::install(english);
    keychain.save("second-key", "provider.anthropic");
    keychain.save("first-gemini", "provider.gemini");
    // The table is state of the whole process. With it taken away, labels and messages come out as
    // written in the code again, which the checks below compare with.
    VelaCore::Localization::install(nullptr);
    EXPECT_EQ(keychain.key("provider.anthropic"), "second-key");
    EXPECT_EQ(labels("provider.anthropic"), std::vector<std::string>{"Quillmarch — API-ключ Claude"});
    EXPECT_EQ(labels("provider.gemini"), std::vector<std::string>{"Quillmarch — API key for Gemini"});

    // An account that names no provider is labelled with the whole account.
    keychain.save("foo-key", "provider.foo");
    EXPECT_EQ(labels("provider.foo"), std::vector<std::string>{"Quillmarch — API-ключ provider.foo"});

    // Stored as given: no trimming here (the settings tab trims), and blanks inside are refused.
    keychain.save("--key--", "provider.xai");
    EXPECT_EQ(keychain.key("provider.xai"), "--key--");
    // The refusal covers more than blanks: letters outside ASCII and the DEL character fail as
    // well, and a bad character counts at the start, inside and at the end.
    for (const char *bad : {"sk-abc\ndef", "sk abc", " sk", "sk\r", "ключ", "sk\x7f"}) {
        try {
            keychain.save(bad, "provider.xai");
            ADD_FAILURE() << "stored " << bad;
        } catch (const VelaCore::Error &error) {
            EXPECT_EQ(error.description(), "Ключ містить недопустимі символи (пробіли чи переноси рядків).");
        }
    }
    // A refused save leaves the value stored before it untouched.
    EXPECT_EQ(keychain.key("provider.xai"), "--key--");

    // Bytes that are not UTF-8 read as no key, without an error.
    storeBytes("provider.kimi", "\xff\xfe\x80");
    EXPECT_EQ(keychain.key("provider.kimi"), std::nullopt);

    keychain.remove("provider.anthropic");
    EXPECT_FALSE(keychain.hasKey("provider.anthropic"));
    EXPECT_EQ(keychain.key("provider.anthropic"), std::nullopt);
    // The item itself is gone, not just its value: a search by attributes finds nothing.
    EXPECT_TRUE(labels("provider.anthropic").empty());
    EXPECT_NO_THROW(keychain.remove("provider.anthropic"));

    // Another service's items are not this one's.
    AIKeychain other(std::string(testService) + ".other");
    // provider.gemini still has a key under testService here, so a lookup by account alone would
    // find it.
    EXPECT_FALSE(other.hasKey("provider.gemini"));
    EXPECT_EQ(other.key("provider.gemini"), std::nullopt);

    // The sentinel saved at the start was replaced and then removed, so it is stored anew;
    // otherwise the search through the files would have nothing to find.
    keychain.save(sentinel, "provider.deepseek");
    expectKeyInNoFile();
}

// Locks the collection behind the default alias, the one storeBytes writes to as well. It talks to
// the Secret Service on the bus, so it is of no use with the file backend.
void lockDefaultCollection() {
    GError *error = nullptr;
    SecretService *service = secret_service_get_sync(SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    ASSERT_TRUE(service) << error->message;
    SecretCollection *collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                    SECRET_COLLECTION_NONE, nullptr, &error);
    ASSERT_TRUE(collection) << error->message;
    // The list only borrows the collection: g_list_free releases the links, and the reference is
    // dropped separately after it.
    GList *objects = g_list_append(nullptr, collection);
    const gint locked = secret_service_lock_sync(service, objects, nullptr, nullptr, &error);
    g_list_free(objects);
    g_object_unref(collection);
    g_object_unref(service);
    // The call returns how many objects were locked, here one of one. Zero can come without an
    // error, hence the null check in the message.
    ASSERT_EQ(locked, 1) << (error ? error->message : "");
}

// The kind picks the sentence and the status is always shown: a detail text is followed by the
// code in brackets, and without one the code stands alone. Nothing here reaches a key store, so no
// child process is needed.
TEST(AIKeychainTest, ErrorTextsAndKeyCharacters) {
    EXPECT_EQ(AIKeychain::defaultService(), "io.quillmarch.Quillmarch.ai");
    EXPECT_EQ(AIKeychainError(AIKeychainError::Kind::saveFailed, -25300, "").description(),
              "Не вдалося зберегти ключ у сховищі ключів: код -25300.");
    EXPECT_EQ(AIKeychainError(AIKeychainError::Kind::saveFailed, 2, "Cannot create an item").description(),
              "Не вдалося зберегти ключ у сховищі ключів: Cannot create an item (код 2).");
    const AIKeychainError read(AIKeychainError::Kind::readFailed, 3, "No such object");
    EXPECT_EQ(read.description(), "Не вдалося прочитати ключ зі сховища ключів: No such object (код 3).");
    EXPECT_EQ(read.kind(), AIKeychainError::Kind::readFailed);
    EXPECT_EQ(read.status(), 3);
    EXPECT_EQ(AIKeychainError(AIKeychainError::Kind::deleteFailed, 0, "").errorDescription(),
              "Не вдалося видалити ключ зі сховища ключів: код 0.");

    // "!~" holds both ends of the accepted range, 0x21 and 0x7e: printable ASCII without the
    // space.
    for (const char *good : {"sk-proj-AbC_123.xyz", "x", "!~", ""})
        EXPECT_EQ(apiKeyRejection(good), std::nullopt) << good;
    // The literal is split before the last b because a hex escape takes every hex digit that
    // follows, so \xa0b would be read as one escape. The two bytes before it are a no-break space
    // in UTF-8.
    for (const char *bad : {"a b", "a\tb", "a\nb", "a\r\nb", "ab\n", "\x01", "\x7f", "ключ",
                            "a\xc2\xa0"
                            "b"})
        EXPECT_TRUE(apiKeyRejection(bad).has_value()) << bad;
    // The length of 3 keeps the zero byte and the b; built from the literal alone, the string
    // would end after the a and be accepted.
    EXPECT_TRUE(apiKeyRejection(std::string("a\0b", 3)).has_value());
}

// The constructor's second argument names the library to load, so both failures can be had
// whatever is installed: a file that cannot be loaded, and libc, which loads but lacks a function
// the key store needs.
TEST(AIKeychainTest, WithoutAUsableLibsecretNoKeyIsFoundAndEveryCallSaysWhy) {
    struct Library {
        const char *fileName;
        // Compared as a part of the description, so whatever follows the opening bracket in the
        // first row may vary.
        const char *reason;
    } libraries[] = {
        {"libquillmarch-no-secret.so.0", "не вдалося завантажити бібліотеку libquillmarch-no-secret.so.0 ("},
        {"libc.so.6", "у бібліотеці libc.so.6 немає функції secret_password_search_sync"},
    };
    for (const Library &library : libraries) {
        AIKeychain keychain(testService, library.fileName);
        // hasKey is the one call that does not throw here; save, key and remove each report the
        // reason under a kind of their own.
        EXPECT_FALSE(keychain.hasKey("provider.openai")) << library.fileName;
        const std::pair<AIKeychainError::Kind, std::function<void()>> calls[] = {
            {AIKeychainError::Kind::saveFailed, [&] { keychain.save("sk-new", "provider.openai"); }},
            {AIKeychainError::Kind::readFailed, [&] { (void)keychain.key("provider.openai"); }},
            {AIKeychainError::Kind::deleteFailed, [&] { keychain.remove("provider.openai"); }},
        };
        for (const auto &[kind, call] : calls) {
            try {
                call();
                ADD_FAILURE() << library.fileName << ": no error";
            } catch (const AIKeychainError &error) {
                EXPECT_EQ(error.kind(), kind);
                EXPECT_NE(error.description().find(library.reason), std::string::npos) << error.description();
            }
        }
        // A key the store could not take anyway is refused for that first.
        try {
            keychain.save("a b", "provider.openai");
            ADD_FAILURE() << "saved a key with a blank";
        } catch (const AIKeychainError &) {
            // Handlers are tried in order, so this one has to stand before the one for
            // VelaCore::Error to tell the two failures apart.
            ADD_FAILURE() << "the missing library hid the key's own fault";
        } catch (const VelaCore::Error &error) {
            EXPECT_EQ(error.description(), *apiKeyRejection("a b"));
        }
    }
}

// The parent only looks for the daemon and starts the child on a bus of its own. In the child the
// order matters: checkStoreBehaviour needs an unlocked collection, and nothing here unlocks it
// again once lockDefaultCollection has run.
TEST(AIKeychainTest, GnomeKeyringOnPrivateBus) {
    if (!inChild()) {
        if (!TestSupport::hasCommand("gnome-keyring-daemon"))
            GTEST_SKIP() << "gnome-keyring is not installed";
        runInChild(true);
        return;
    }
    expectPrivateFolders();
    TestSupport::KeyringDaemon daemon;
    // The daemon must be up before AIKeychain is first used, because libsecret connects once per
    // process.
    ASSERT_TRUE(daemon.start()) << daemon.output().toStdString();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "keyrings"));
    checkStoreBehaviour();

    // A locked collection: the item is there but cannot be used.
    AIKeychain keychain(testService);
    // Saved while the collection is still open, so that the calls below meet an item that exists
    // but is locked.
    keychain.save("locked-key", "provider.openai");
    lockDefaultCollection();
    // The output collected so far is cut off below, so only what the daemon writes during hasKey
    // counts.
    const QString before = daemon.output();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(keychain.hasKey("provider.openai"));
    EXPECT_LT(timer.elapsed(), 2000);
    // Looking without unlocking never asks gnome-keyring for a prompt.
    EXPECT_FALSE(daemon.output().mid(before.size()).contains(QStringLiteral("prompt")))
        << daemon.output().toStdString();

    try {
        keychain.save("new-key", "provider.openai");
        ADD_FAILURE() << "saved into a locked collection";
    } catch (const AIKeychainError &error) {
        EXPECT_EQ(error.kind(), AIKeychainError::Kind::saveFailed);
        // Status 2 goes with a locked store, as the removal's message below says in words.
        EXPECT_EQ(error.status(), 2);
        // Only the beginning and the end are fixed; the detail between them is left open.
        EXPECT_EQ(error.description().rfind("Не вдалося зберегти ключ у сховищі ключів: ", 0), 0u)
            << error.description();
        EXPECT_TRUE(error.description().ends_with(" (код 2).")) << error.description();
    }
    try {
        keychain.remove("provider.openai");
        ADD_FAILURE() << "removal from a locked collection reported success";
    } catch (const AIKeychainError &error) {
        EXPECT_EQ(error.kind(), AIKeychainError::Kind::deleteFailed);
        EXPECT_EQ(error.description(),
                  "Не вдалося видалити ключ зі сховища ключів: сховище ключів заблоковано (код 2).");
    }
    // Still exactly one item: the refused save added none and the refused removal took none away.
    EXPECT_EQ(labels("provider.openai").size(), 1u);
    try {
        (void)keychain.key("provider.openai");
        ADD_FAILURE() << "read from a locked collection";
    } catch (const AIKeychainError &error) {
        EXPECT_EQ(error.kind(), AIKeychainError::Kind::readFailed);
    }
    // A missing item in a locked collection is still simply missing.
    EXPECT_NO_THROW(keychain.remove("provider.zai"));
    EXPECT_EQ(keychain.key("provider.zai"), std::nullopt);
}

TEST(AIKeychainTest, FileBackend) {
    if (!inChild()) {
        runInChild(false);
        return;
    }
    expectPrivateFolders();
    const std::filesystem::path file = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "keyring.file";
    // These must be set before the first AIKeychain call, since the backend is chosen once per
    // process. They go into the child's environment only, so other tests do not see them.
    setenv("SECRET_BACKEND", "file", 1);
    setenv("SECRET_FILE_TEST_PATH", file.c_str(), 1);
    setenv("SECRET_FILE_TEST_PASSWORD", "test-password", 1);
    checkStoreBehaviour();
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST(AIKeychainTest, NoSessionBus) {
    if (!inChild()) {
        runInChild(false);
        return;
    }
    // Shows that the launcher removed the address; with a bus left over the checks below would
    // test something else.
    ASSERT_EQ(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr);
    AIKeychain keychain(testService);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(keychain.hasKey("provider.openai"));
    // Without a bus the answer has to come at once, not after a time limit as with a service that
    // stays silent.
    EXPECT_LT(timer.elapsed(), 1000);
    try {
        keychain.save(sentinel, "provider.openai");
        ADD_FAILURE() << "saved without a key store";
    } catch (const AIKeychainError &error) {
        EXPECT_EQ(error.kind(), AIKeychainError::Kind::saveFailed);
        EXPECT_EQ(error.description().rfind("Не вдалося зберегти ключ у сховищі ключів: ", 0), 0u)
            << error.description();
        EXPECT_EQ(error.description().find(sentinel), std::string::npos);
    }
}

// Takes every call and never answers it.
class SilentService : public QDBusVirtualObject {
public:
    // Returning true tells Qt that the message was dealt with, so no reply is sent. With false Qt
    // would answer with an error, and the caller would fail at once instead of waiting.
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override { return true; }
    QString introspect(const QString &) const override { return {}; }
};

TEST(AIKeychainTest, GivesUpOnAServiceThatDoesNotAnswer) {
    if (!inChild()) {
        runInChild(true);
        return;
    }
    auto bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected());
    SilentService silent;
    // SubPath makes the object take calls for the paths below this one too. It is registered
    // before the name, so whoever finds the name finds the object as well.
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/org/freedesktop/secrets"), &silent,
                                          QDBusConnection::SubPath));
    // Owning the well-known name makes libsecret send its calls here instead of finding no
    // service.
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
    AIKeychain keychain(testService);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(keychain.hasKey("provider.openai"));
    // The lower bound shows that the time limit ended the wait and not an early error, with 100 ms
    // of slack for the clocks; the upper one shows that the limit is kept. A limit of 3000 ms
    // would allow 2900 to 5000.
    EXPECT_GE(timer.elapsed(), AIKeychain::hasKeyTimeout.count() - 100);
    EXPECT_LT(timer.elapsed(), AIKeychain::hasKeyTimeout.count() + 2000);

    // Asked in the background, the main thread goes on at once and hears "no key" once the store was given
    // up.
    QtScheduler scheduler;
    QObject context;
    // Optional, to tell "not answered yet" from the answer false. The callback writes to these
    // locals by reference, so they must outlive the wait below.
    std::optional<bool> answer;
    QThread *answeredOn = nullptr;
    timer.restart();
    keychain.hasKeyInBackground("provider.openai", scheduler, &context, [&](bool found) {
        answer = found;
        answeredOn = QThread::currentThread();
    });
    EXPECT_LT(timer.elapsed(), 500);
    // The event loop has not run since the call, so an answer here would mean that the callback
    // was called directly.
    EXPECT_FALSE(answer.has_value());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return answer.has_value(); }, int(AIKeychain::hasKeyTimeout.count()) + 5000));
    EXPECT_EQ(answer, std::optional<bool>(false));
    // The callback has to arrive on the main thread although the lookup ran elsewhere.
    EXPECT_EQ(answeredOn, QCoreApplication::instance()->thread());
    // The timer has run since the request, so this shows that the background lookup waited for the
    // full limit too.
    EXPECT_GE(timer.elapsed(), AIKeychain::hasKeyTimeout.count() - 100);
}

} // namespace
