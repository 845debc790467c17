#pragma once

#include <string>

#include "os/context_menu.hpp"

namespace tessaline {

// What adding or removing the folder menu entry came to, as the user is told.
struct ContextMenuOutcome {
    bool succeeded = false;
    std::string text;  // "Context menu added successfully", "Error adding context menu: ..." ...
};

ContextMenuOutcome addContextMenuEntry(os::ContextMenu& menu, const std::string& executablePath);
ContextMenuOutcome removeContextMenuEntry(os::ContextMenu& menu);

}  // namespace tessaline
