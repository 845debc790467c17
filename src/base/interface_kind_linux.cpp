/*
 * Fills a LinuxInterfaceShape from the files sysfs keeps for an interface, leaving the default in
 * place wherever a file is absent or unreadable.
 */
#include "base/interface_kind.hpp"

#include <fstream>

#include <sys/stat.h>

namespace tessaline {
namespace {

bool exists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

std::string firstLine(const std::string& path) {
    // A file that cannot be opened gives an empty line, not an exception.
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

}  // namespace

LinuxInterfaceShape readLinuxInterfaceShape(const std::string& name) {
    LinuxInterfaceShape shape;
    shape.name = name;
    // A name from the OS never holds a slash; one that did must not walk out of the folder.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return shape;
    const std::string folder = "/sys/class/net/" + name + "/";
    shape.wireless = exists(folder + "wireless") || exists(folder + "phy80211");
    shape.bridge = exists(folder + "bridge");
    shape.tunTap = exists(folder + "tun_flags");
    try {
        const std::string type = firstLine(folder + "type");
        // std::stoi throws on text that is no number or does not fit an int; the handler then
        // falls back to Ethernet.
        if (!type.empty()) shape.hardwareType = std::stoi(type);
    } catch (const std::exception&) {
        shape.hardwareType = 1;
    }
    std::ifstream uevent(folder + "uevent");
    // The prefix is 8 characters long, so "DEVTYPE=wlan" gives "wlan".
    for (std::string line; std::getline(uevent, line);)
        if (line.starts_with("DEVTYPE=")) shape.devType = line.substr(8);
    return shape;
}

}  // namespace tessaline
