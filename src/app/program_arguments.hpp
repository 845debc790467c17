#pragma once

#include <string>
#include <vector>

namespace tessaline {

// The program's arguments after its name, as UTF-8 (on Windows read from the wide command line:
// main's own argv is in the ANSI code page and loses other letters).
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace tessaline
