/*
 * Chooses what this launch does and turns the result into the exit code. Two internal verbs are
 * matched on the raw arguments before anything is parsed; the rest goes through parseCommandLine.
 * One-shot commands such as help, the firewall check and the context menu change return at once,
 * and what remains is a sharing run, with a window or without.
 */
#include <exception>
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/program_arguments.hpp"
#ifdef TESSALINE_HAVE_GUI
#include "app/gui_app.hpp"
#endif
#include "app/firewall_check.hpp"
#include "app/headless_app.hpp"
#ifdef TESSALINE_HAVE_THUMBNAILS
#include "imaging/thumbnail_worker.hpp"
#endif
#include "base/descriptor_budget.hpp"
#include "base/file_access.hpp"
#include "core/context_menu_change.hpp"
#include "os/firewall_opening.hpp"
#include "os/context_menu.hpp"
#ifdef _WIN32
#include <windows.h>

#include "app/windows_console.hpp"
#endif

int main(int argc, char** argv) {
    using namespace tessaline;
    const std::vector<std::string> arguments = programArguments(argc, argv);
#ifdef TESSALINE_HAVE_THUMBNAILS
    // A child of a running program, making its thumbnails: it speaks only through its pipes and
    // never takes over the console of whoever started the program.
    if (arguments.size() == 1 && arguments[0] == "--thumbnail-worker") return imaging::runThumbnailWorker();
#endif
    // The one verb run with administrator rights: exactly "--allow-through-firewall PROFILE", or
    // refused with nothing changed.
    if (std::find(arguments.begin(), arguments.end(), os::allowThroughFirewallVerb) != arguments.end()) {
        // The verb anywhere in the arguments leads into this branch, but only the exact two-word
        // form passes: "--headless" in front of it, for example, ends in the refusal with code 2.
        const bool exact = arguments.size() == 2 && arguments[0] == os::allowThroughFirewallVerb &&
                           (arguments[1] == "public" || arguments[1] == "private" || arguments[1] == "domain");
        if (!exact || !os::canAllowThroughFirewall()) {
            std::cerr << "tessaline: refused: " << os::allowThroughFirewallVerb
                      << " is run by the program itself, alone, with public, private or domain\n";
            return 2;
        }
        const auto program = executablePath();
        // The rule is made for the program's own path; if that can't be found, nothing is changed
        // and the code is 2.
        return program ? os::allowProgramThroughFirewall(arguments[1], *program) : 2;
    }
#ifdef _WIN32
    // Comes before parsing, so that usage errors and the help text already have the console to go
    // to.
    attachParentConsole();
    ::SetConsoleOutputCP(CP_UTF8);
#endif
    // Room for many clients at once; the servers size their caps from what this gives.
    raiseOpenFileLimit();
    CommandLine commandLine;
    // A bad command line ends with 2, while failures in the run below give 1, so a script can tell
    // them apart.
    try {
        commandLine = parseCommandLine(arguments);
    } catch (const std::invalid_argument& error) {
        std::cerr << "tessaline: " << error.what() << "\n\n" << usageText();
        return 2;
    }
    // The order sets which option wins when several are given: help, version, firewall check, then
    // the context menu.
    if (commandLine.help) {
        std::cout << usageText();
        return 0;
    }
    if (commandLine.version) {
        std::cout << versionText();
        return 0;
    }
    if (commandLine.checkFirewall) return printFirewallCheck(commandLine);
    if (commandLine.addContextMenu || commandLine.removeContextMenu) {
        const auto menu = os::ContextMenu::create();
        // Given both menu options, adding wins. If the program's own path is unknown, the entry is
        // made with the name it was started by.
        const ContextMenuOutcome outcome =
            commandLine.addContextMenu
                ? addContextMenuEntry(*menu, executablePath().value_or(argc > 0 ? argv[0] : "tessaline"))
                : removeContextMenuEntry(*menu);
        std::cout << outcome.text << std::endl;
        return outcome.succeeded ? 0 : 1;
    }
    try {
#ifdef TESSALINE_HAVE_GUI
        if (!commandLine.headless && displayAvailable()) {
            // An empty result means the window could not be drawn; control then falls through to
            // runHeadless with the same options. A returned code, 0 included, ends the program.
            if (const auto code = runGui(commandLine, argc, argv)) return *code;
            std::cerr << "tessaline: running without a window\n";
        }
#endif
        return runHeadless(commandLine);
    } catch (const std::exception& error) {
        std::cerr << "tessaline: " << error.what() << '\n';
        return 1;
    }
}
