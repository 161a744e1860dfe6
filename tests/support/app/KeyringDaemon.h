#pragma once

// gnome-keyring with its login keyring created and unlocked, in the test's own folders, serving the Secret
// Service on the given session bus.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

namespace TestSupport {

class KeyringDaemon {
public:
    // `environment` names the bus to the daemon; `bus` is the test's connection to the same bus.
    bool start(QDBusConnection bus = QDBusConnection::sessionBus(),
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.setProcessEnvironment(environment);
        process_.start(QStringLiteral("gnome-keyring-daemon"),
                       {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"),
                        QStringLiteral("--foreground")});
        if (!process_.waitForStarted(10000))
            return false;
        process_.write("test-password");
        process_.closeWriteChannel();
        auto *registered = bus.interface();
        return registered &&
               QTest::qWaitFor(
                   [&] {
                       return registered->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"))
                           .value();
                   },
                   10000);
    }
    // What the daemon wrote so far (it tells when it tried to show a prompt).
    QString output() {
        log_ += QString::fromUtf8(process_.readAll());
        return log_;
    }
    ~KeyringDaemon() {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QProcess process_;
    QString log_;
};

} // namespace TestSupport
