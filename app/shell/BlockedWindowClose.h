#pragma once

// The window manager's close button of the main window while a sheet or a question is up over it: Qt drops
// that request, the window being blocked, so it is taken here and the window closes through its close check,
// which asks about a run and unsaved changes like every other close. On X11; elsewhere Qt keeps the request.

#include <QAbstractNativeEventFilter>
#include <QPointer>

#include <cstdint>

class QWidget;

namespace VelaUI {

class BlockedWindowClose : public QAbstractNativeEventFilter {
public:
    // Watches for `window` from now until it is destroyed.
    explicit BlockedWindowClose(QWidget &window);
    ~BlockedWindowClose() override;
    BlockedWindowClose(const BlockedWindowClose &) = delete;
    BlockedWindowClose &operator=(const BlockedWindowClose &) = delete;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    QPointer<QWidget> window_;
    std::uint32_t protocols_ = 0;
    std::uint32_t deleteWindow_ = 0;
};

} // namespace VelaUI
