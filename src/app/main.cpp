#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.hpp"
#include "app/headless_app.hpp"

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
    try {
        return runHeadless(commandLine);
    } catch (const std::exception& error) {
        std::cerr << "tessaline: " << error.what() << '\n';
        return 1;
    }
}
