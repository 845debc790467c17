// The firewall on Linux: firewalld, asked over the system bus, else ufw's own files when they can
// be read. Nothing here changes a firewall.
#include <dbus/dbus.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>

#include "os/firewall_facts.hpp"

namespace tessaline::os {
namespace {

// A firewall service that hangs costs at most this per call.
constexpr int callTimeoutMs = 2000;
const char* const firewalldName = "org.fedoraproject.FirewallD1";
const char* const firewalldPath = "/org/fedoraproject/FirewallD1";
const char* const zoneInterface = "org.fedoraproject.FirewallD1.zone";

struct ConnectionCloser {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;

struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

// Calls a firewalld method with string arguments; the reply, or nothing when it failed.
Message callFirewalld(DBusConnection* bus, const char* interface, const char* method,
                      std::initializer_list<std::string> arguments) {
    Message call(dbus_message_new_method_call(firewalldName, firewalldPath, interface, method));
    if (!call) return nullptr;
    for (const auto& argument : arguments) {
        const char* text = argument.c_str();
        if (!dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) return nullptr;
    }
    DBusError error;
    dbus_error_init(&error);
    Message reply(dbus_connection_send_with_reply_and_block(bus, call.get(), callTimeoutMs, &error));
    dbus_error_free(&error);
    return reply;
}

std::optional<std::string> stringReply(const Message& reply) {
    if (!reply) return std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    const char* text = nullptr;
    const bool ok = dbus_message_get_args(reply.get(), &error, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    if (!ok || !text) return std::nullopt;
    return std::string(text);
}

std::optional<bool> booleanReply(const Message& reply) {
    if (!reply) return std::nullopt;
    DBusError error;
    dbus_error_init(&error);
    dbus_bool_t value = FALSE;
    const bool ok = dbus_message_get_args(reply.get(), &error, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
    dbus_error_free(&error);
    if (!ok) return std::nullopt;
    return value != FALSE;
}

// firewalld's own services for the ports this program is likely to use.
const char* serviceOfPort(unsigned short port) {
    switch (port) {
        case 80: return "http";
        case 8080: return "http-alt";
        case 21: return "ftp";
        default: return nullptr;
    }
}

std::optional<LinuxFirewallFacts> readFirewalld(const FirewallQuery& query) {
    DBusError error;
    dbus_error_init(&error);
    // A private connection: this runs on a thread of its own, and closes it when done.
    Connection bus(dbus_bus_get_private(DBUS_BUS_SYSTEM, &error));
    dbus_error_free(&error);
    if (!bus) return std::nullopt;
    dbus_connection_set_exit_on_disconnect(bus.get(), FALSE);
    dbus_error_init(&error);
    const bool running = dbus_bus_name_has_owner(bus.get(), firewalldName, &error);
    dbus_error_free(&error);
    if (!running) return std::nullopt;

    LinuxFirewallFacts facts;
    facts.firewall = "firewalld";
    facts.interfaceName = query.interfaceName;
    auto zone = stringReply(callFirewalld(bus.get(), zoneInterface, "getZoneOfInterface", {query.interfaceName}));
    if (zone && zone->empty()) zone = stringReply(callFirewalld(bus.get(), firewalldName, "getDefaultZone", {}));
    if (!zone || zone->empty()) return facts;
    facts.zone = *zone;
    // The trusted zone takes everything in.
    if (facts.zone == "trusted") {
        facts.portsOpen = Known::yes;
        return facts;
    }
    for (const auto port : query.ports) {
        auto open = booleanReply(callFirewalld(bus.get(), zoneInterface, "queryPort", {facts.zone, std::to_string(port), "tcp"}));
        if (!open) return facts;  // unknown
        // A port may also be open through the service firewalld names it by.
        if (const char* service = serviceOfPort(port); !*open && service) {
            open = booleanReply(callFirewalld(bus.get(), zoneInterface, "queryService", {facts.zone, service}));
            if (!open) return facts;
        }
        if (!*open) facts.closedPorts.push_back(port);
    }
    facts.portsOpen = facts.closedPorts.empty() ? Known::yes : Known::no;
    return facts;
}

std::string readFile(const char* path, bool& readable) {
    std::ifstream file(path);
    readable = static_cast<bool>(file);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// ufw keeps its switch in ufw.conf, its incoming policy in /etc/default/ufw and the rules the user
// added in user.rules (readable by root only): what cannot be read stays unknown.
std::optional<LinuxFirewallFacts> readUfw(const FirewallQuery& query) {
    bool readable = false;
    const std::string config = readFile("/etc/ufw/ufw.conf", readable);
    const bool enabled = config.rfind("ENABLED=yes", 0) == 0 || config.find("\nENABLED=yes") != std::string::npos;
    if (!readable || !enabled) return std::nullopt;
    LinuxFirewallFacts facts;
    facts.firewall = "ufw";
    facts.interfaceName = query.interfaceName;
    const std::string defaults = readFile("/etc/default/ufw", readable);
    if (readable && defaults.find("DEFAULT_INPUT_POLICY=\"ACCEPT\"") != std::string::npos) {
        facts.portsOpen = Known::yes;
        return facts;
    }
    const std::string rules = readFile("/etc/ufw/user.rules", readable);
    if (!readable) return facts;
    for (const auto port : query.ports) {
        // "### tuple ### allow tcp 8080 0.0.0.0/0 any 0.0.0.0/0 in" (or "any" for both protocols)
        bool allowed = false;
        std::istringstream lines(rules);
        for (std::string line; std::getline(lines, line);) {
            // "allow" and "limit" (allow, at a bounded rate) both let connections in.
            const bool allows = line.rfind("### tuple ### allow ", 0) == 0 || line.rfind("### tuple ### limit ", 0) == 0;
            if (!allows || line.find(" in") == std::string::npos) continue;
            std::istringstream words(line.substr(20));
            std::string protocol, ports;
            words >> protocol >> ports;
            if (protocol != "tcp" && protocol != "any") continue;
            // "ufw allow from 192.168.1.0/24" opens every port to that source.
            if (ports == "any") {
                allowed = true;
                continue;
            }
            std::istringstream each(ports);
            for (std::string item; std::getline(each, item, ',');) {
                const auto colon = item.find(':');
                try {
                    const unsigned long low = std::stoul(item.substr(0, colon));
                    const unsigned long high = colon == std::string::npos ? low : std::stoul(item.substr(colon + 1));
                    if (port >= low && port <= high) allowed = true;
                } catch (const std::exception&) {
                }
            }
        }
        if (!allowed) facts.closedPorts.push_back(port);
    }
    facts.portsOpen = facts.closedPorts.empty() ? Known::yes : Known::no;
    return facts;
}

}  // namespace

FirewallReading readFirewall(const FirewallQuery& query) {
    FirewallReading reading;
    reading.linuxFacts = readFirewalld(query);
    if (!reading.linuxFacts) reading.linuxFacts = readUfw(query);
    return reading;
}

}  // namespace tessaline::os
