#pragma once

#include <memory>
#include <string>

namespace tessaline::os {

inline constexpr const char* contextMenuLabel = "Darad Udozir Ide-DIV";

// The file-manager menu entry that opens a folder with this program, for the current user.
class ContextMenu {
public:
    virtual ~ContextMenu() = default;

    // Writes the entries so they start `executablePath` with the folder as its first argument.
    // Throws std::runtime_error with the failure's text; what was written before stays.
    virtual void addContextMenuEntry(const std::string& executablePath) = 0;

    // Removes exactly what adding writes; entries that are not there count as removed. Throws
    // std::runtime_error with the failure's text.
    virtual void removeContextMenuEntry() = 0;

    // The implementation for this OS.
    static std::unique_ptr<ContextMenu> create();
};

}  // namespace tessaline::os
