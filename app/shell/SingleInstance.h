#pragma once

// One running instance per session: the first start owns the application's name on the session bus and
// offers org.freedesktop.Application there; a later start hands its files (or just an activation) to it and
// ends. Without a session bus, or when the running instance does not answer, every start runs on its own.

#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <filesystem>
#include <functional>
#include <vector>

namespace VelaUI::SingleInstance {

enum class Role {
    primary,   // this process owns the name and takes requests
    forwarded, // a running instance took the request: this start ends
    alone,     // no bus or no answer: run on our own
};

struct Handlers {
    std::function<void(const std::vector<std::filesystem::path> &)> open;
    std::function<void()> activate;
};

// The bus object path of the application id ("io.quillmarch.Quillmarch" → "/io/quillmarch/Quillmarch").
QString objectPath(const QString &applicationID);
// file:// URIs of the files (relative paths taken against the current folder) and back; URIs of other
// schemes are left out.
QStringList uris(const std::vector<std::filesystem::path> &files);
std::vector<std::filesystem::path> files(const QStringList &uris);

// Claims the name or hands the files over. `owner` keeps the bus object alive for a primary start.
Role start(const QString &applicationID, const std::vector<std::filesystem::path> &files, Handlers handlers,
           QObject *owner);

} // namespace VelaUI::SingleInstance
