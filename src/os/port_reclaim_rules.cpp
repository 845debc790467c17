/*
 * Turns the text printed by netstat and tasklist into decisions, without running either tool or
 * ending a process. The first function picks the process identifiers listening on a port, and the
 * second judges one process from its tasklist text.
 */
#include <cctype>

#include "base/ascii_case.hpp"
#include "os/port_reclaimer.hpp"

namespace tessaline::os {

std::vector<std::string> netstatCandidatePids(std::string_view output, unsigned short port) {
    const std::string portText = ":" + std::to_string(port);
    std::vector<std::string> pids;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        if (end == std::string_view::npos) end = output.size();
        const std::string_view line = output.substr(start, end - start);
        start = end + 1;
        // A quick first sieve: ":80" is also found in ":8080", so the local address is checked by
        // its ending below.
        if (line.find(portText) == std::string_view::npos) continue;
        std::vector<std::string_view> fields;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            const std::size_t fieldStart = i;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            if (i > fieldStart) fields.push_back(line.substr(fieldStart, i - fieldStart));
        }
        // UDP lines have no state column and so only four fields.
        if (fields.size() < 5 || !equalsIgnoringAsciiCase(fields[0], "TCP")) continue;
        const bool listensOnPort = fields[1].ends_with(portText) && (fields[2] == "0.0.0.0:0" || fields[2] == "[::]:0");
        if (listensOnPort) pids.emplace_back(fields.back());
    }
    return pids;
}

TasklistVerdict judgeTasklistOutput(std::string_view output, const std::vector<std::string>& killWords) {
    const std::string lower = toLowerAscii(output);
    for (const char* skip : {"system", "cmd.exe", "powershell", "explorer.exe"})
        if (lower.find(skip) != std::string::npos) return TasklistVerdict::skip;
    // Only the output is lowercased, so kill words must come in lower case. An empty word would be
    // found in any text, hence the check.
    for (const auto& word : killWords)
        if (!word.empty() && lower.find(word) != std::string::npos) return TasklistVerdict::kill;
    return TasklistVerdict::leave;
}

}  // namespace tessaline::os
