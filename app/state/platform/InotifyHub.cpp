#include "app/state/platform/InotifyHub.h"

#include "app/state/platform/FileWatcher.h"
#include "core/io/RegularFile.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QtGlobal>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

namespace VelaUI {

namespace {

constexpr std::uint32_t watchedEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF;

FileEvents eventsOf(std::uint32_t mask) {
    FileEvents events;
    events.write = mask & (IN_MODIFY | IN_CLOSE_WRITE);
    events.attrib = mask & IN_ATTRIB;
    events.rename = mask & IN_MOVE_SELF;
    // A watch the kernel ends on its own (the file's file system was unmounted) follows nothing any more.
    events.deleted = mask & (IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED);
    return events;
}

QPointer<InotifyHub> &theHub() {
    static QPointer<InotifyHub> hub;
    return hub;
}

} // namespace

InotifyHub &InotifyHub::instance() {
    Q_ASSERT(!QCoreApplication::instance() ||
             QThread::currentThread() == QCoreApplication::instance()->thread());
    auto &hub = theHub();
    if (!hub)
        hub = new InotifyHub(QCoreApplication::instance());
    return *hub;
}

InotifyHub::InotifyHub(QObject *parent) : QObject(parent) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) {
        qWarning("File watching is off: inotify_init1 failed: %s", VelaCore::systemErrorText(errno).c_str());
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &InotifyHub::readEvents);
}

InotifyHub::~InotifyHub() {
    for (auto &[watch, watchers] : watches_)
        for (FileWatcher *watcher : watchers)
            watcher->watch_ = -1;
    watches_.clear();
    delete notifier_;
    if (fd_ >= 0)
        ::close(fd_);
}

int InotifyHub::add(FileWatcher *watcher, const std::filesystem::path &path) {
    if (fd_ < 0)
        return -1;
    // The same file (also through another name) gives the watch it already has.
    const int watch = ::inotify_add_watch(fd_, path.c_str(), watchedEvents);
    if (watch < 0) {
        if (errno == ENOSPC)
            qWarning("Not watching %s: the user's inotify watches are used up", path.c_str());
        return -1;
    }
    watches_[watch].push_back(watcher);
    return watch;
}

void InotifyHub::remove(FileWatcher *watcher, int watch) {
    auto found = watches_.find(watch);
    if (found == watches_.end())
        return;
    auto &watchers = found->second;
    auto position = std::find(watchers.begin(), watchers.end(), watcher);
    if (position != watchers.end())
        watchers.erase(position);
    if (watchers.empty()) {
        watches_.erase(found);
        // Its IN_IGNORED still comes and finds no watch.
        ::inotify_rm_watch(fd_, watch);
    }
}

void InotifyHub::forget(int watch) {
    auto found = watches_.find(watch);
    if (found == watches_.end())
        return;
    for (FileWatcher *watcher : found->second)
        watcher->watch_ = -1;
    watches_.erase(found);
}

void InotifyHub::readEvents() {
    // Everything queued now, gathered per watch so that each watcher hears once per read.
    std::map<int, FileEvents> byWatch;
    std::vector<int> ended;
    bool overflow = false;
    alignas(struct inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t length = ::read(fd_, buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR)
                continue;
            break; // EAGAIN: drained
        }
        if (length == 0)
            break;
        for (ssize_t offset = 0; offset < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                overflow = true;
                continue;
            }
            if (!watches_.count(event->wd))
                continue; // removed by us; its last events and IN_IGNORED are stale
            byWatch[event->wd] |= eventsOf(event->mask);
            if (event->mask & IN_IGNORED)
                ended.push_back(event->wd);
        }
    }

    struct Delivery {
        QPointer<FileWatcher> watcher;
        std::uint64_t generation;
        FileEvents events;
    };
    std::vector<Delivery> deliveries;
    for (const auto &[watch, watchers] : watches_) {
        FileEvents events;
        if (auto found = byWatch.find(watch); found != byWatch.end())
            events = found->second;
        // After an overflow every watcher has to look again and reopen.
        events.overflow = overflow;
        if (!events.any())
            continue;
        for (FileWatcher *watcher : watchers)
            deliveries.push_back({watcher, watcher->generation_, events});
    }
    for (int watch : ended)
        forget(watch);
    // A handler may start, stop or delete watchers: each delivery checks that its watcher still exists and
    // still holds the watch the events belong to.
    for (const auto &delivery : deliveries)
        if (delivery.watcher && delivery.watcher->generation_ == delivery.generation)
            Q_EMIT delivery.watcher->changed(delivery.events);
}

} // namespace VelaUI
