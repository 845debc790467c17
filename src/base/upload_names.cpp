/*
 * Judges the names of uploaded files and moves files into a folder under a free name.
 * uploadNameRefusal returns a message for the first rule a name breaks, or nullopt when it passes.
 * moveInWithoutOverwriting does not check the name itself, so that has to happen first; it tries
 * the plain name and then numbered ones until a rename goes through.
 */
#include "base/upload_names.hpp"

#include <array>

#include "base/ascii_case.hpp"
#include "base/file_access.hpp"
#include "base/utf8.hpp"

namespace tessaline {
namespace {

constexpr std::size_t longestName = 255;
// Enough tries for any folder people keep; past it the folder is taken to be under attack.
constexpr unsigned mostNumberedNames = 10000;

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices on Windows, with any extension too.
bool isWindowsDeviceName(std::string_view name) {
    // Cut at the first dot: "nul.tar.gz" gives "NUL" and is refused, "console.txt" gives "CONSOLE"
    // and is not.
    const std::string stem = toUpperAscii(name.substr(0, name.find('.')));
    static constexpr std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
    for (const auto device : plain)
        if (stem == device) return true;
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' &&
           stem[3] <= '9';
}

}  // namespace

std::optional<std::string> uploadNameRefusal(std::string_view name, NameRules rules) {
    if (name.empty()) return "The file name is empty";
    if (name == "." || name == "..") return "The file name cannot be \"" + std::string(name) + "\"";
    if (name.size() > longestName) return "The file name is longer than 255 bytes";
    if (!isValidUtf8(name)) return "The file name is not valid UTF-8";
    for (const char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and count as control
        // characters below, refusing every non-ASCII name.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\') return "The file name cannot contain \"/\" or \"\\\"";
        if (byte < 0x20 || byte == 0x7F) return "The file name cannot contain control characters";
    }
    if (rules == NameRules::windows) {
        for (const char c : name)
            if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos)
                return "The file name cannot contain any of < > : \" | ? *";
        if (name.back() == '.' || name.back() == ' ') return "The file name cannot end with a dot or a space";
        if (isWindowsDeviceName(name)) return "\"" + std::string(name) + "\" is reserved for a device on Windows";
    }
    return std::nullopt;
}

std::string numberedName(std::string_view name, unsigned number) {
    const std::size_t dot = name.rfind('.');
    // The number goes before the last extension: "a.tar.gz" becomes "a.tar (2).gz". A leading dot
    // alone starts no extension: ".profile" becomes ".profile (2)".
    const std::size_t split = dot == std::string_view::npos || dot == 0 ? name.size() : dot;
    return std::string(name.substr(0, split)) + " (" + std::to_string(number) + ")" + std::string(name.substr(split));
}

std::optional<std::string> moveInWithoutOverwriting(const std::string& from, const std::string& directory,
                                                    std::string_view name, std::error_code& error) {
    for (unsigned number = 0; number <= mostNumberedNames; ++number) {
        const std::string candidate = number == 0 ? std::string(name) : numberedName(name, number);
        if (renameWithoutReplacing(from, directory + "/" + candidate, error)) return candidate;
        // Only a taken name is worth another try; other errors go back to the caller in `error`.
        if (error != std::errc::file_exists) return std::nullopt;
    }
    error = std::make_error_code(std::errc::file_exists);
    return std::nullopt;
}

}  // namespace tessaline
