#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tessaline {

// The program's settings file: <user configuration folder>/tessaline/settings.json
// (%APPDATA%\Tessaline\settings.json on Windows). Nothing when no such folder is known.
std::optional<std::string> settingsFilePath();

// A random password of `length` ASCII letters and digits from the secure random source.
std::string generatePassword(std::size_t length);

// The default password: TESSALINE_PASSWORD when set; otherwise the one in the settings file,
// which the first launch writes with a fresh random 4-character password.
std::string loadDefaultPassword();

// The same for an explicit settings file (what loadDefaultPassword does after the environment).
std::string loadOrCreatePassword(const std::string& settingsFile);

// The host names the settings file allows besides this PC's own ("allowedHosts": ["name", ...]);
// none when there is no file or no such list. Entries that are no plain host name are left out.
std::vector<std::string> loadAllowedHosts();
std::vector<std::string> loadAllowedHosts(const std::string& settingsFile);

}  // namespace tessaline
