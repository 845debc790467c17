#include "core/context_menu_change.hpp"

#include <exception>

namespace tessaline {

ContextMenuOutcome addContextMenuEntry(os::ContextMenu& menu, const std::string& executablePath) {
    try {
        menu.addContextMenuEntry(executablePath);
        return {true, "Context menu added successfully"};
    } catch (const std::exception& error) {
        return {false, std::string("Error adding context menu: ") + error.what()};
    }
}

ContextMenuOutcome removeContextMenuEntry(os::ContextMenu& menu) {
    try {
        menu.removeContextMenuEntry();
        return {true, "Context menu removed successfully"};
    } catch (const std::exception& error) {
        return {false, std::string("Error removing context menu: ") + error.what()};
    }
}

}  // namespace tessaline
