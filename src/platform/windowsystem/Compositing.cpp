/*
 * Decides whether a compositing manager runs. On X11 it asks the server whether anyone owns the
 * selection "_NET_WM_CM_S<n>", with n taken from DISPLAY. Other window systems always count as
 * compositing. The xcb replies are allocated with malloc, so they are held in unique_ptrs whose
 * deleter calls free.
 */
#include "platform/windowsystem/Compositing.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform::windowsystem {

namespace {

struct FreeReply {
    void operator()(void *reply) const { std::free(reply); }
};

template<typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

int defaultScreenNumber()
{
    // The display name ends in ".<screen>" when it names one other than 0.
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype colon = display.lastIndexOf(':');
    // The search starts at the last colon, so dots in a host name are skipped: ":0.1" gives 1,
    // "host.lan:0" gives 0, and ":1" gives 0.
    const qsizetype dot = display.indexOf('.', colon < 0 ? 0 : colon);
    return dot < 0 ? 0 : display.mid(dot + 1).toInt();
}

// A running compositing manager holds the selection named after the
// screen, "_NET_WM_CM_S<n>".
bool selectionHasOwner(xcb_connection_t *connection, const QByteArray &selection)
{
    // Passing only_if_exists=1 never creates the atom; NONE means nobody has named the selection,
    // so no manager holds it and the owner query is skipped.
    const ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 1, static_cast<uint16_t>(selection.size()), selection.constData()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace

bool compositingManagerRuns()
{
    xcb_connection_t *connection = x11Connection();
    // Without a connection, xcb answers false, while Wayland and offscreen answer true.
    if (!connection)
        return QGuiApplication::platformName() != QLatin1String("xcb");
    return selectionHasOwner(connection, "_NET_WM_CM_S" + QByteArray::number(defaultScreenNumber()));
}

} // namespace platform::windowsystem
