#include <winsock2.h>
#include <windows.h>
#include <windns.h>
#include <ws2tcpip.h>

#include <boost/asio/post.hpp>
#include <mutex>
#include <optional>
#include <vector>

#include "os/service_announcer.hpp"

namespace tessaline::os {
namespace {

namespace asio = boost::asio;

// DNS_REQUEST_PENDING, which mingw-w64's headers lack: the request runs and its callback will come.
constexpr DWORD requestPending = 9506;

using ConstructInstance = PDNS_SERVICE_INSTANCE(WINAPI*)(PCWSTR, PCWSTR, PIP4_ADDRESS, PIP6_ADDRESS, WORD, WORD, WORD,
                                                         DWORD, PCWSTR*, PCWSTR*);
using FreeInstance = VOID(WINAPI*)(PDNS_SERVICE_INSTANCE);
using Register = DWORD(WINAPI*)(PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);
using CancelRegister = DWORD(WINAPI*)(PDNS_SERVICE_CANCEL);

// The service registration of Windows' DNS client (Windows 10 1809 and later), looked up when
// sharing starts, so the program still runs where it is missing (older Windows, Wine).
struct DnsServiceApi {
    ConstructInstance construct = nullptr;
    FreeInstance free = nullptr;
    Register registerService = nullptr;
    Register deregisterService = nullptr;
    CancelRegister cancel = nullptr;

    static DnsServiceApi load() {
        DnsServiceApi api;
        HMODULE dnsapi = ::LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!dnsapi) return api;
        const auto find = [&](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(dnsapi, name)); };
        api.construct = reinterpret_cast<ConstructInstance>(find("DnsServiceConstructInstance"));
        api.free = reinterpret_cast<FreeInstance>(find("DnsServiceFreeInstance"));
        api.registerService = reinterpret_cast<Register>(find("DnsServiceRegister"));
        api.deregisterService = reinterpret_cast<Register>(find("DnsServiceDeRegister"));
        api.cancel = reinterpret_cast<CancelRegister>(find("DnsServiceRegisterCancel"));
        return api;
    }
    bool complete() const { return construct && free && registerService && deregisterService && cancel; }
};

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

// Where the OS's callbacks report to: the app loop while the announcer lives, nowhere after.
struct Gate {
    std::mutex mutex;
    asio::io_context* loop = nullptr;
    std::weak_ptr<ServiceAnnouncer::Listener> listener;

    template <typename Report>
    void post(Report report) {
        std::lock_guard lock(mutex);
        if (!loop) return;
        asio::post(*loop, [weak = listener, report = std::move(report)] {
            if (const auto listener = weak.lock()) report(*listener);
        });
    }
};

// One registered service. The OS calls back on its own threads, possibly after the announcer is
// gone: a registration lives until no callback is owed any more.
struct Registration {
    enum class Stage { pending, registered, failed };

    std::shared_ptr<Gate> gate;
    DnsServiceApi api;
    std::string hostName, instanceName;
    bool reports = false;  // whether its outcome is told (the HTTP service's is)
    PDNS_SERVICE_INSTANCE instance = nullptr;
    DNS_SERVICE_REGISTER_REQUEST request{};
    DNS_SERVICE_REGISTER_REQUEST withdrawal{};
    DNS_SERVICE_CANCEL cancel{};
    std::mutex mutex;
    Stage stage = Stage::pending;
    bool abandoned = false;  // the announcer went while the registration was pending

    ~Registration() {
        if (instance) api.free(instance);
    }

    static void WINAPI onRegistered(DWORD status, void* context, PDNS_SERVICE_INSTANCE echoed) {
        auto* self = static_cast<Registration*>(context);
        if (echoed) self->api.free(echoed);
        std::unique_lock lock(self->mutex);
        if (self->abandoned) {
            // Withdrawn as soon as it is out; nothing more is owed when it did not get out.
            lock.unlock();
            if (status != ERROR_SUCCESS || !self->withdraw()) delete self;
            return;
        }
        self->stage = status == ERROR_SUCCESS ? Stage::registered : Stage::failed;
        lock.unlock();
        if (!self->reports) return;
        if (status == ERROR_SUCCESS) {
            self->gate->post([host = self->hostName, name = self->instanceName](ServiceAnnouncer::Listener& listener) {
                if (listener.announced) listener.announced(host, name);
            });
        } else {
            self->gate->post([status](ServiceAnnouncer::Listener& listener) {
                if (listener.notAnnounced)
                    listener.notAnnounced("the DNS client refused the registration (error " + std::to_string(status) + ")");
            });
        }
    }

    static void WINAPI onWithdrawn(DWORD, void* context, PDNS_SERVICE_INSTANCE echoed) {
        auto* self = static_cast<Registration*>(context);
        if (echoed) self->api.free(echoed);
        delete self;
    }

    // Starts the withdrawal; true when its callback will come (and free this).
    bool withdraw() {
        withdrawal = request;
        withdrawal.pRegisterCompletionCallback = &Registration::onWithdrawn;
        return api.deregisterService(&withdrawal, nullptr) == requestPending;
    }

    // The announcer is going: withdraw what is out, give up what is pending. Frees this when no
    // callback is owed.
    void end() {
        std::unique_lock lock(mutex);
        if (stage == Stage::pending) {
            abandoned = true;
            lock.unlock();
            // Its callback still comes (cancelled, or registered and then withdrawn) and frees it.
            api.cancel(&cancel);
            return;
        }
        const bool registered = stage == Stage::registered;
        lock.unlock();
        if (!registered || !withdraw()) delete this;
    }
};

class WindowsServiceAnnouncer : public ServiceAnnouncer {
public:
    WindowsServiceAnnouncer(asio::io_context& loop, Listener listener)
        : listener_(std::make_shared<Listener>(std::move(listener))), gate_(std::make_shared<Gate>()) {
        gate_->loop = &loop;
        gate_->listener = listener_;
    }

    ~WindowsServiceAnnouncer() override {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->loop = nullptr;
        }
        for (Registration* registration : registrations_) registration->end();
        listener_.reset();
    }

    void begin(const ServiceAnnouncement& what) {
        const DnsServiceApi api = DnsServiceApi::load();
        if (!api.complete())
            return fail("this Windows has no mDNS service registration (it needs Windows 10 1809 or later)");
        // Windows answers for its own name; a cleaned name gets the links' address with it.
        std::optional<IP4_ADDRESS> address;
        IN_ADDR parsed{};
        if (!what.hostLabelIsHostName && !what.ipv4.empty() && ::InetPtonA(AF_INET, what.ipv4.c_str(), &parsed) == 1)
            address = parsed.S_un.S_addr;
        const std::string hostName = what.hostLabel + ".local";
        announce(api, what.instanceName, "._http._tcp.local", hostName, address, what.httpPort, true);
        announce(api, what.instanceName, "._ftp._tcp.local", hostName, address, what.ftpPort, false);
    }

private:
    void fail(std::string reason) {
        gate_->post([reason = std::move(reason)](Listener& listener) {
            if (listener.notAnnounced) listener.notAnnounced(reason);
        });
    }

    void announce(const DnsServiceApi& api, const std::string& instanceName, const char* type, const std::string& hostName,
                  std::optional<IP4_ADDRESS> address, unsigned short port, bool isHttp) {
        auto registration = std::make_unique<Registration>();
        registration->gate = gate_;
        registration->api = api;
        registration->hostName = hostName;
        registration->instanceName = instanceName;
        registration->reports = isHttp;
        const std::wstring service = wide(instanceName + type);
        const std::wstring host = wide(hostName);
        PCWSTR keys[] = {L"path"};
        PCWSTR values[] = {L"/"};
        registration->instance = api.construct(service.c_str(), host.c_str(), address ? &*address : nullptr, nullptr, port,
                                               0, 0, isHttp ? 1 : 0, keys, values);
        if (!registration->instance) {
            if (isHttp) fail("the DNS client could not describe the service");
            return;
        }
        registration->request.Version = DNS_QUERY_REQUEST_VERSION1;
        registration->request.InterfaceIndex = 0;
        registration->request.pServiceInstance = registration->instance;
        registration->request.pRegisterCompletionCallback = &Registration::onRegistered;
        registration->request.pQueryContext = registration.get();
        registration->request.unicastEnabled = FALSE;
        Registration* pending = registration.get();
        // Owned by the OS's callbacks from here on, and by the announcer's list until it ends.
        const DWORD status = api.registerService(&pending->request, &pending->cancel);
        if (status != requestPending) {
            if (isHttp) fail("the DNS client refused the registration (error " + std::to_string(status) + ")");
            return;
        }
        registrations_.push_back(registration.release());
    }

    std::shared_ptr<Listener> listener_;
    std::shared_ptr<Gate> gate_;
    std::vector<Registration*> registrations_;
};

}  // namespace

std::unique_ptr<ServiceAnnouncer> ServiceAnnouncer::start(asio::io_context& loop, const ServiceAnnouncement& what,
                                                          Listener listener) {
    auto announcer = std::make_unique<WindowsServiceAnnouncer>(loop, std::move(listener));
    announcer->begin(what);
    return announcer;
}

}  // namespace tessaline::os
