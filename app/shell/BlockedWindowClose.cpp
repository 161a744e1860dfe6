#include "app/shell/BlockedWindowClose.h"

#include "app/state/platform/SystemLibrary.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace VelaUI {

namespace {

// Only the two atoms' numbers are asked for, through the libxcb that Qt's X11 platform has loaded already.
struct Xcb {
    SystemLibrary library;
    VELA_LIBRARY_FUNCTION(intern_atom, xcb_intern_atom);
    VELA_LIBRARY_FUNCTION(intern_atom_reply, xcb_intern_atom_reply);

    explicit Xcb(const std::string &fileName) : library(fileName) {}
};

std::uint32_t atom(xcb_connection_t *connection, const char *name) {
    const Xcb &xcb = loadedOnce<Xcb>("libxcb.so.1");
    if (!xcb.library.usable())
        return XCB_ATOM_NONE;
    xcb_intern_atom_reply_t *reply = xcb.intern_atom_reply(
        connection, xcb.intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr);
    const std::uint32_t found = reply ? reply->atom : std::uint32_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

} // namespace

BlockedWindowClose::BlockedWindowClose(QWidget &window) : window_(&window) {
    // Other platforms may offer the interface without a connection (offscreen does).
    const auto *x11 = qGuiApp && QGuiApplication::platformName() == QLatin1String("xcb")
                          ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                          : nullptr;
    if (!x11 || !x11->connection())
        return;
    protocols_ = atom(x11->connection(), "WM_PROTOCOLS");
    deleteWindow_ = atom(x11->connection(), "WM_DELETE_WINDOW");
    if (protocols_ != XCB_ATOM_NONE && deleteWindow_ != XCB_ATOM_NONE)
        qGuiApp->installNativeEventFilter(this);
}

BlockedWindowClose::~BlockedWindowClose() {
    if (qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

bool BlockedWindowClose::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) {
    if (eventType != "xcb_generic_event_t" || !QGuiApplication::modalWindow())
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto *request = static_cast<const xcb_client_message_event_t *>(message);
    const QWindow *handle = window_ ? window_->windowHandle() : nullptr;
    if (!handle || request->window != handle->winId() || request->format != 32 ||
        request->type != protocols_ || request->data.data32[0] != deleteWindow_)
        return false;
    // On a turn of its own: the close check's questions must not wait inside the delivery of an X event.
    QMetaObject::invokeMethod(
        window_,
        [window = window_] {
            if (window)
                window->close();
        },
        Qt::QueuedConnection);
    return true;
}

} // namespace VelaUI
