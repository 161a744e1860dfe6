#pragma once

// The process's one inotify descriptor, read through a QSocketNotifier on the main thread. FileWatchers
// register here; a file watched by several of them is one kernel watch, counted by its watchers.

#include <QObject>

#include <cstddef>
#include <filesystem>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace VelaUI {

class FileWatcher;

class InotifyHub : public QObject {
    Q_OBJECT
public:
    // Made on first use, on the main thread, as a child of the application object.
    static InotifyHub &instance();
    ~InotifyHub() override;

    // -1 when the process could not get an inotify descriptor (then nothing is watched).
    int descriptor() const { return fd_; }
    // Kernel watches held.
    std::size_t watchCount() const { return watches_.size(); }

private:
    friend class FileWatcher;
    explicit InotifyHub(QObject *parent);

    // The watch descriptor for `path` with `watcher` counted on it, or -1.
    int add(FileWatcher *watcher, const std::filesystem::path &path);
    void remove(FileWatcher *watcher, int watch);
    void readEvents();
    // The watch ended in the kernel: its watchers are detached without removing it again.
    void forget(int watch);

    int fd_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    std::unordered_map<int, std::vector<FileWatcher *>> watches_;
};

} // namespace VelaUI
