#include "app/state/platform/FileWatcher.h"

#include "app/state/platform/InotifyHub.h"

namespace VelaUI {

FileEvents &FileEvents::operator|=(const FileEvents &other) {
    write |= other.write;
    attrib |= other.attrib;
    rename |= other.rename;
    deleted |= other.deleted;
    overflow |= other.overflow;
    return *this;
}

FileWatcher::FileWatcher(std::filesystem::path url, QObject *parent)
    : QObject(parent), url_(std::move(url)) {}

FileWatcher::~FileWatcher() {
    stop();
}

void FileWatcher::start() {
    // Added before the old watch goes, so that restarting on the same file keeps its kernel watch.
    const int previous = watch_;
    ++generation_;
    watch_ = -1;
    const int next = InotifyHub::instance().add(this, url_);
    if (previous >= 0)
        InotifyHub::instance().remove(this, previous);
    watch_ = next;
}

void FileWatcher::stop() {
    ++generation_;
    if (watch_ < 0)
        return;
    const int previous = watch_;
    watch_ = -1;
    InotifyHub::instance().remove(this, previous);
}

} // namespace VelaUI
