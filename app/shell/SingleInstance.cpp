/*
 * Decides at launch whether this process serves requests, passes its own to a running instance, or
 * works alone. start publishes an object on the session bus and then tries to claim the
 * application's name; if the claim fails, it withdraws the object and calls the same path at the
 * name's owner. File paths travel as URIs, made by uris on the sending side and turned back by
 * files on the receiving side before the handlers see them.
 */
#include "app/shell/SingleInstance.h"

#include "app/state/platform/FileNames.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QUrl>

namespace VelaUI::SingleInstance {

namespace {

// Upper limit on how long a second start blocks waiting for the reply.
constexpr int answerTimeoutMs = 3000;

class ApplicationAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    ApplicationAdaptor(QObject *object, Handlers handlers)
        : QDBusAbstractAdaptor(object), handlers_(std::move(handlers)) {}

public Q_SLOTS:
    // The slot names and parameter types form the bus interface, so they must match what start
    // sends. An empty handler still yields a normal reply.
    void Activate(const QVariantMap &) {
        if (handlers_.activate)
            handlers_.activate();
    }
    void Open(const QStringList &uris, const QVariantMap &) {
        if (handlers_.open)
            handlers_.open(files(uris));
    }
    // The action's name and parameters are ignored; the request counts as a plain activation.
    void ActivateAction(const QString &, const QVariantList &, const QVariantMap &) {
        if (handlers_.activate)
            handlers_.activate();
    }

private:
    Handlers handlers_;
};

} // namespace

QString objectPath(const QString &applicationID) {
    // Dots become path separators and hyphens, not allowed in bus paths, become underscores:
    // "org.example.my-app" gives "/org/example/my_app".
    QString path = QStringLiteral("/") + applicationID;
    path.replace(u'.', u'/');
    path.replace(u'-', u'_');
    return path;
}

QStringList uris(const std::vector<std::filesystem::path> &files) {
    QStringList list;
    std::error_code error;
    // Relative paths are resolved here because the receiving process may have another current
    // folder.
    const std::filesystem::path current = std::filesystem::current_path(error);
    for (const auto &file : files)
        list.push_back(FileNames::fileURI(file.is_absolute() ? file : current / file));
    return list;
}

std::vector<std::filesystem::path> files(const QStringList &uris) {
    std::vector<std::filesystem::path> list;
    for (const QString &uri : uris)
        if (auto path = FileNames::localPath(QUrl(uri, QUrl::StrictMode)))
            list.push_back(std::move(*path));
    return list;
}

Role start(const QString &applicationID, const std::vector<std::filesystem::path> &files, Handlers handlers,
           QObject *owner) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Role::alone;
    const QString path = objectPath(applicationID);
    // The object is there before the name, so a request that arrives right after the claim finds it.
    auto *object = new QObject(owner);
    // Owned by object, so deleting that also frees the adaptor and its handlers.
    new ApplicationAdaptor(object, std::move(handlers));
    if (!bus.registerObject(path, object)) {
        delete object;
        return Role::alone;
    }
    if (bus.registerService(applicationID))
        return Role::primary;
    bus.unregisterObject(path);
    delete object;

    QDBusMessage call =
        QDBusMessage::createMethodCall(applicationID, path, QStringLiteral("org.freedesktop.Application"),
                                       files.empty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
    if (files.empty())
        call << QVariantMap();
    else
        call << uris(files) << QVariantMap();
    const QDBusMessage reply = bus.call(call, QDBus::Block, answerTimeoutMs);
    // An error reply or a timeout both end as alone, so the caller still opens its files itself.
    return reply.type() == QDBusMessage::ReplyMessage ? Role::forwarded : Role::alone;
}

} // namespace VelaUI::SingleInstance

#include "SingleInstance.moc"
