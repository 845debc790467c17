#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tessaline::os {

struct ChildResult {
    int exitCode = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs a program with an argument list (no shell), without a window, and waits for it at most
// `timeout`; a child still running then is ended. Nothing when it cannot be started.
std::optional<ChildResult> runChild(const std::vector<std::string>& arguments,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(15));

// The Windows command line for an argument list, quoted so that the C runtime's parser gives
// back the same arguments.
std::wstring windowsCommandLine(const std::vector<std::wstring>& arguments);

}  // namespace tessaline::os
