/*
 * Supplies the sharing password and the allowed host names, mostly from one JSON settings file.
 * For the password the environment comes first, then the file, then a random one, which is saved
 * beside the settings the file already holds. A failed save is only printed, so the caller still
 * gets a password. Host names are only read, and missing or malformed settings give an empty list.
 */
#include "core/settings.hpp"

#include <boost/json.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <vector>

#include "base/file_access.hpp"
#include "base/paths.hpp"
#include "base/secure_random.hpp"
#include "base/user_folders.hpp"
#include "http/host_names.hpp"

namespace tessaline {
namespace {

constexpr std::size_t defaultPasswordLength = 4;
constexpr const char* passwordKey = "defaultPassword";
constexpr const char* allowedHostsKey = "allowedHosts";

// The settings the text holds, or nothing when it is no JSON object.
std::optional<boost::json::object> parsedSettings(std::string_view content) {
    boost::system::error_code ec;
    // With `ec` passed, malformed JSON is reported there instead of thrown, so a damaged file is
    // handled like one without settings.
    boost::json::value settings = boost::json::parse(content, ec);
    if (ec || !settings.is_object()) return std::nullopt;
    return std::move(settings.as_object());
}

// Writes the password into the settings, keeping what else they hold.
void writeSettings(const std::string& file, const std::string& password, boost::json::object settings) {
    namespace fs = std::filesystem;
    const fs::path target = pathFromUtf8(file);
    // Does nothing when the folder exists. A failure here or in a later step throws, and
    // loadOrCreatePassword catches it.
    fs::create_directories(target.parent_path());
    settings[passwordKey] = password;
    // The new content goes to a file beside the target and replaces it only by the final rename,
    // so a write that fails midway leaves the old settings as they were.
    fs::path temporary = target;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        // Only the user may read the file: it holds a password.
        fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
        out << boost::json::serialize(settings) << '\n';
        // Buffered output may fail only when flushed, so the check comes here, before the rename.
        // The enclosing block then closes the file, which Windows needs before it can be renamed.
        if (!out.flush()) throw std::runtime_error("cannot write " + utf8FromPath(temporary));
    }
    fs::rename(temporary, target);
}

// The password the settings hold, when the text is settings with one.
std::optional<std::string> storedPassword(std::string_view content) {
    const auto settings = parsedSettings(content);
    if (!settings) return std::nullopt;
    const auto* password = settings->if_contains(passwordKey);
    // An empty password counts as none, so loadOrCreatePassword replaces it.
    if (!password || !password->is_string() || password->as_string().empty()) return std::nullopt;
    return std::string(password->as_string());
}

}  // namespace

std::optional<std::string> settingsFilePath() {
    const auto folder = userFolder(UserFolder::settings);
    if (!folder) return std::nullopt;
    return joinPath(*folder, "settings.json");
}

std::string generatePassword(std::size_t length) {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string password;
    unsigned char byte = 0;
    while (password.size() < length) {
        // The alphabet has 62 characters and 4 * 62 = 248, so bytes 0 to 247 hit each one four
        // times: 247 % 62 = 61 gives '9'. Bytes from 248 up would favour the first eight
        // characters; they are dropped and the loop draws again.
        fillSecureRandom({&byte, 1});
        // Rejection sampling keeps every character equally likely.
        if (byte < 248) password += alphabet[byte % alphabet.size()];
    }
    return password;
}

std::string loadOrCreatePassword(const std::string& settingsFile) {
    std::error_code readError;
    // The error is kept to tell a file that is too large from one that is not there, as on a first
    // launch, which gets its password without the message below.
    const auto content = readSmallFile(settingsFile, readError);
    // A file too large to be ours is reported like one that holds no password.
    if (content || readError == std::errc::file_too_large) {
        if (content)
            if (auto password = storedPassword(*content)) return *password;
        std::cout << "The settings file " << settingsFile << " holds no usable password; writing a new one."
                  << std::endl;
    }
    std::string password = generatePassword(defaultPasswordLength);
    try {
        // Settings that parse keep their other entries, such as the allowed hosts; content that is
        // absent or no JSON object starts from an empty one.
        writeSettings(settingsFile, password,
                      content ? parsedSettings(*content).value_or(boost::json::object()) : boost::json::object());
    } catch (const std::exception& error) {
        std::cout << "Cannot save the settings file " << settingsFile << ": " << error.what()
                  << "; the password is valid for this run only." << std::endl;
    }
    return password;
}

std::string loadDefaultPassword() {
    // Returned before the settings file is looked for, so a run with the variable set neither
    // reads nor writes a stored password.
    if (const auto fromEnvironment = environmentValue("TESSALINE_PASSWORD")) return *fromEnvironment;
    const auto file = settingsFilePath();
    if (!file) {
        std::cout << "No configuration folder is known; the password is valid for this run only." << std::endl;
        return generatePassword(defaultPasswordLength);
    }
    return loadOrCreatePassword(*file);
}

std::vector<std::string> loadAllowedHosts(const std::string& settingsFile) {
    std::vector<std::string> names;
    const auto content = readSmallFile(settingsFile);
    const auto settings = content ? parsedSettings(*content) : std::nullopt;
    // Each step passes a missing value on, so no file, no JSON object and no such key all end as a
    // null `list`.
    const auto* list = settings ? settings->if_contains(allowedHostsKey) : nullptr;
    if (!list || !list->is_array()) return names;
    // Entries are judged one by one: an unusable name is skipped without losing the others.
    for (const auto& entry : list->as_array())
        if (entry.is_string() && http::isPlainHostName(entry.as_string())) names.emplace_back(entry.as_string());
    return names;
}

std::vector<std::string> loadAllowedHosts() {
    const auto file = settingsFilePath();
    return file ? loadAllowedHosts(*file) : std::vector<std::string>();
}

}  // namespace tessaline
