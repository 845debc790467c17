#pragma once

namespace tessaline {

// What a notification is about; the window picks its colour from this.
enum class NotificationKind { success, removal, error };

// "success", "removal" or "error".
constexpr const char* notificationKindName(NotificationKind kind) {
    switch (kind) {
        case NotificationKind::success: return "success";
        case NotificationKind::removal: return "removal";
        case NotificationKind::error: break;
    }
    return "error";
}

}  // namespace tessaline
