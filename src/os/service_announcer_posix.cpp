#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <boost/asio/post.hpp>

#include "os/service_announcer.hpp"

namespace tessaline::os {
namespace {

namespace asio = boost::asio;

// Talks to avahi-daemon over D-Bus from Avahi's own poll thread; what it learns is handed to the
// app loop.
class AvahiAnnouncer : public ServiceAnnouncer {
public:
    AvahiAnnouncer(asio::io_context& loop, const ServiceAnnouncement& what, Listener listener)
        : loop_(loop), what_(what), name_(what.instanceName), listener_(std::make_shared<Listener>(std::move(listener))) {}

    ~AvahiAnnouncer() override {
        // The thread ends first, so no callback runs while the client goes; freeing the client
        // frees its entry group, which withdraws the services.
        if (poll_) avahi_threaded_poll_stop(poll_);
        if (client_) avahi_client_free(client_);
        if (poll_) avahi_threaded_poll_free(poll_);
        listener_.reset();
    }

    void begin() {
        poll_ = avahi_threaded_poll_new();
        if (!poll_) return report(false, "the Avahi poll could not be made");
        int error = 0;
        // Without AVAHI_CLIENT_NO_FAIL a missing daemon is an error now, not a silent wait. The
        // callback runs once from here, before the thread starts.
        client_ = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0), &AvahiAnnouncer::onClient, this, &error);
        if (!client_) return report(false, reasonFor(error));
        if (avahi_threaded_poll_start(poll_) < 0) report(false, "the Avahi poll thread could not start");
    }

private:
    static std::string reasonFor(int error) {
        if (error == AVAHI_ERR_NO_DAEMON) return "no mDNS responder runs here (avahi-daemon is not running)";
        return std::string("Avahi: ") + avahi_strerror(error);
    }

    void report(bool announced, std::string text, std::string name = {}) {
        asio::post(loop_, [weak = std::weak_ptr<Listener>(listener_), announced, text = std::move(text),
                           name = std::move(name)] {
            const auto listener = weak.lock();
            if (!listener) return;
            if (announced && listener->announced) listener->announced(text, name);
            if (!announced && listener->notAnnounced) listener->notAnnounced(text);
        });
    }

    static void onClient(AvahiClient* client, AvahiClientState state, void* self) {
        auto& me = *static_cast<AvahiAnnouncer*>(self);
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING: me.publish(client); break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                // The daemon renames this host; the services come back under the new name.
                if (me.group_) {
                    avahi_entry_group_reset(me.group_);
                    me.report(false, "this machine's name is taken on the network; avahi-daemon is choosing another");
                }
                break;
            case AVAHI_CLIENT_FAILURE: {
                const int error = avahi_client_errno(client);
                me.report(false, error == AVAHI_ERR_DISCONNECTED ? "avahi-daemon stopped" : reasonFor(error));
                if (error != AVAHI_ERR_DISCONNECTED) break;
                // The daemon went away (restarted, upgraded): wait for it and announce again. The
                // group went with the old client.
                avahi_client_free(client);
                me.group_ = nullptr;
                int ignored = 0;
                me.client_ = avahi_client_new(avahi_threaded_poll_get(me.poll_), AVAHI_CLIENT_NO_FAIL,
                                              &AvahiAnnouncer::onClient, &me, &ignored);
                break;
            }
            case AVAHI_CLIENT_CONNECTING: break;
        }
    }

    static void onGroup(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self) {
        auto& me = *static_cast<AvahiAnnouncer*>(self);
        AvahiClient* client = avahi_entry_group_get_client(group);
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED: {
                const char* host = avahi_client_get_host_name_fqdn(client);
                me.report(true, host ? host : "", me.name_);
                break;
            }
            case AVAHI_ENTRY_GROUP_COLLISION: {
                // Another machine uses the name: take the next one ("Tessaline on pc #2").
                char* next = avahi_alternative_service_name(me.name_.c_str());
                me.name_ = next;
                avahi_free(next);
                avahi_entry_group_reset(group);
                me.publish(client);
                break;
            }
            case AVAHI_ENTRY_GROUP_FAILURE: me.report(false, reasonFor(avahi_client_errno(client))); break;
            case AVAHI_ENTRY_GROUP_UNCOMMITED:
            case AVAHI_ENTRY_GROUP_REGISTERING: break;
        }
    }

    void publish(AvahiClient* client) {
        if (!group_) group_ = avahi_entry_group_new(client, &AvahiAnnouncer::onGroup, this);
        if (!group_) return report(false, reasonFor(avahi_client_errno(client)));
        if (!avahi_entry_group_is_empty(group_)) return;
        int error = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                  name_.c_str(), "_http._tcp", nullptr, nullptr, what_.httpPort, "path=/",
                                                  nullptr);
        if (error >= 0)
            error = avahi_entry_group_add_service(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                  name_.c_str(), "_ftp._tcp", nullptr, nullptr, what_.ftpPort, nullptr);
        if (error >= 0) error = avahi_entry_group_commit(group_);
        if (error < 0) report(false, reasonFor(error));
    }

    asio::io_context& loop_;
    ServiceAnnouncement what_;
    std::string name_;
    std::shared_ptr<Listener> listener_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
};

}  // namespace

std::unique_ptr<ServiceAnnouncer> ServiceAnnouncer::start(asio::io_context& loop, const ServiceAnnouncement& what,
                                                          Listener listener) {
    auto announcer = std::make_unique<AvahiAnnouncer>(loop, what, std::move(listener));
    announcer->begin();
    return announcer;
}

}  // namespace tessaline::os
