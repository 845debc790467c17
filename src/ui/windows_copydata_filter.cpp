/*
 * Picks WM_COPYDATA out of the native messages Qt passes on and hands the path in it to the
 * callback; the message counts as handled, answered with TRUE, even when no path was found in it.
 */
#include "ui/windows_copydata_filter.hpp"

#include <windows.h>

#include <QByteArray>

#include "os/single_instance.hpp"

namespace tessaline::ui {

bool WindowsCopyDataFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) {
    if (eventType != "windows_generic_MSG") return false;
    const MSG* msg = static_cast<const MSG*>(message);
    if (msg->message != WM_COPYDATA) return false;
    if (const auto path = os::pathFromCopyData(reinterpret_cast<const void*>(msg->lParam)))
        receivePath_(*path);
    if (result) *result = TRUE;
    return true;
}

}  // namespace tessaline::ui
