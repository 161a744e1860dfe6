/*
 * Runs a reveal request against a private message bus and checks which of two results follows: a
 * ShowItems call on the bus, or a folder URL handed to a callback. PrivateBus starts the daemon
 * and hands out named connections to it, and FileManagerStub records and answers the calls that
 * reach it. The one test goes through three states in order: a bus with no file manager, the same
 * bus once the stub has claimed the name, and a connection that was never made.
 */
#include "app/views/DBusFileRevealer.h"

#include "tests/support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace VelaUI;

namespace {

// A bus of our own, so the test never talks to the user's file manager.
class PrivateBus {
public:
    PrivateBus() {
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                       QStringLiteral("--print-address")});
        // A failed start or ten seconds without output leaves address_ empty, which isRunning()
        // reports as false.
        if (!daemon_.waitForStarted(10000) || !daemon_.waitForReadyRead(10000))
            return;
        address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus() {
        // Qt keeps named connections in a process-wide table, so each is dropped by name before
        // its daemon is killed.
        for (const QString &name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(10000);
    }
    bool isRunning() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString &name) {
        // Names must differ within the process: connectToBus returns the existing connection for a
        // name already in use.
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

// Stands in for the file manager: records every call it gets.
class FileManagerStub final : public QDBusVirtualObject {
public:
    QList<QDBusMessage> calls;
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        calls << message;
        // The empty reply completes the caller's request as a success, so an error cannot be what
        // triggers the folder fallback.
        connection.send(message.createReply());
        return true;
    }
};

TEST(DBusFileRevealerTest, AsksTheFileManagerToShowTheFileAndFallsBackToItsFolder) {
    if (!TestSupport::hasCommand("dbus-daemon"))
        GTEST_SKIP() << "dbus-daemon is not installed";
    PrivateBus bus;
    ASSERT_TRUE(bus.isRunning());
    const std::filesystem::path file = "/tmp/some folder/uk ä.po";
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/tmp/some folder"));

    // No file manager on the bus: the folder opens.
    QList<QUrl> opened;
    QDBusConnection client = bus.connect(QStringLiteral("client"));
    ASSERT_TRUE(client.isConnected());
    DBusFileRevealer revealer(client, [&](const QUrl &url) { opened << url; });
    revealer.reveal(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.isEmpty(); }, 10000));
    EXPECT_EQ(opened, QList<QUrl>{folder});

    // With one: ShowItems with the file's URI, and no folder.
    opened.clear();
    QDBusConnection service = bus.connect(QStringLiteral("service"));
    FileManagerStub stub;
    // The object is registered before the name is claimed, so a call to the name finds it in
    // place.
    ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &stub));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    revealer.reveal(file);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stub.calls.isEmpty(); }, 10000));
    const QDBusMessage &call = stub.calls.front();
    EXPECT_EQ(call.interface(), QStringLiteral("org.freedesktop.FileManager1"));
    EXPECT_EQ(call.member(), QStringLiteral("ShowItems"));
    ASSERT_EQ(call.arguments().size(), 2);
    // The space becomes %20, and ä, two bytes in UTF-8, becomes %C3%A4.
    EXPECT_EQ(call.arguments()[0].toStringList(),
              QStringList{QStringLiteral("file:///tmp/some%20folder/uk%20%C3%A4.po")});
    // A later round trip on the same connection: the reply to ShowItems came before it and is handled.
    client.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(opened.isEmpty());
    // Locals are destroyed in reverse order, stub before bus, so the path is released while the
    // stub still exists.
    service.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));

    // Without a bus at all: the folder.
    DBusFileRevealer unconnected(QDBusConnection(QStringLiteral("never-connected")),
                                 [&](const QUrl &url) { opened << url; });
    unconnected.reveal(file);
    // Checked without waiting: here the callback has to run inside reveal() itself.
    EXPECT_EQ(opened, QList<QUrl>{folder});
}

} // namespace
