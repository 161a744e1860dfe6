#pragma once

// The file-system events of one path, delivered on the main thread. Every watcher of the process shares
// one inotify descriptor (InotifyHub): each open document would otherwise take one of the user's few
// inotify instances.

#include <QMetaType>
#include <QObject>

#include <cstdint>
#include <filesystem>

namespace VelaUI {

// What happened to a watched file since the last delivery.
struct FileEvents {
    bool write = false;    // its content was written (modified, or closed after being opened for writing)
    bool attrib = false;   // its metadata changed (permissions, times, link count)
    bool rename = false;   // it was moved away from the watched path
    bool deleted = false;  // it was deleted, or its file system went away
    bool overflow = false; // the kernel dropped events: anything may have happened to it

    // The watch may no longer follow the path: start the watcher again after checking the file.
    bool needsReopen() const { return rename || deleted || overflow; }
    bool any() const { return write || attrib || rename || deleted || overflow; }
    FileEvents &operator|=(const FileEvents &other);
    friend bool operator==(const FileEvents &, const FileEvents &) = default;
};

class FileWatcher : public QObject {
    Q_OBJECT
public:
    explicit FileWatcher(std::filesystem::path url, QObject *parent = nullptr);
    ~FileWatcher() override;
    FileWatcher(const FileWatcher &) = delete;
    FileWatcher &operator=(const FileWatcher &) = delete;

    const std::filesystem::path &url() const { return url_; }

    // Watches the file now at url (after symbolic links), dropping the previous watch first. When the path
    // can't be watched (no file, no permission, no watches left) nothing is watched and nothing reported.
    void start();
    void stop();
    // False also after the watched file was deleted or its watch otherwise ended.
    bool isWatching() const { return watch_ >= 0; }

Q_SIGNALS:
    void changed(VelaUI::FileEvents events);

private:
    friend class InotifyHub;
    std::filesystem::path url_;
    int watch_ = -1; // the hub's watch descriptor
    std::uint64_t generation_ =
        0; // raised by every start and stop: deliveries for an older watch are dropped
};

} // namespace VelaUI

Q_DECLARE_METATYPE(VelaUI::FileEvents)
