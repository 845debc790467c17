#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/headless_app.hpp"
#include "base/file_access.hpp"
#include "winshell/context_menu.hpp"

int main(int argc, char** argv) {
    using namespace tessaline;
    CommandLine commandLine;
    try {
        commandLine = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::invalid_argument& error) {
        std::cerr << "tessaline: " << error.what() << "\n\n" << usageText();
        return 2;
    }
    if (commandLine.help) {
        std::cout << usageText();
        return 0;
    }
    if (commandLine.addContextMenu || commandLine.removeContextMenu) {
        const auto menu = winshell::ContextMenu::create();
        try {
            if (commandLine.addContextMenu) {
                menu->addContextMenuEntry(executablePath().value_or(argv[0]));
                std::cout << "Context menu added successfully" << std::endl;
            } else {
                menu->removeContextMenuEntry();
                std::cout << "Context menu removed successfully" << std::endl;
            }
            return 0;
        } catch (const std::exception& error) {
            std::cout << (commandLine.addContextMenu ? "Error adding context menu: " : "Error removing context menu: ")
                      << error.what() << std::endl;
            return 1;
        }
    }
    try {
        return runHeadless(commandLine);
    } catch (const std::exception& error) {
        std::cerr << "tessaline: " << error.what() << '\n';
        return 1;
    }
}
