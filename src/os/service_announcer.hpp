#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <string>

namespace tessaline::os {

// What is announced on the local network over multicast DNS while sharing.
struct ServiceAnnouncement {
    std::string instanceName;  // "Tessaline on HOSTNAME"
    std::string hostLabel;     // this machine's name as a DNS label (Windows announces HOSTLABEL.local)
    unsigned short httpPort = 0;
    unsigned short ftpPort = 0;
    bool hostLabelIsHostName = true;  // false when the name had to be cleaned into a label
    std::string ipv4;                 // the links' address, for a cleaned name nothing answers for yet
};

// Announces the HTTP (`_http._tcp`, with `path=/`) and FTP (`_ftp._tcp`) services through the
// operating system's own responder (Avahi on Linux, the DNS client's service registration on
// Windows) until it is destroyed, which withdraws them.
class ServiceAnnouncer {
public:
    struct Listener {
        // The services are out under the host name phones resolve ("pc.local") and this name
        // ("Tessaline on pc", or another when that one is taken on the network).
        std::function<void(std::string hostName, std::string instanceName)> announced;
        // They are not, or no longer: why, in a few words.
        std::function<void(std::string reason)> notAnnounced;
    };

    virtual ~ServiceAnnouncer() = default;

    // The listener is called on `loop`'s thread, never after the announcer is gone.
    static std::unique_ptr<ServiceAnnouncer> start(boost::asio::io_context& loop, const ServiceAnnouncement& what,
                                                   Listener listener);
};

}  // namespace tessaline::os
