/*
 * Announces the HTTP and FTP servers over mDNS through the DNS client of Windows. The functions
 * are looked up at run time, then each service gets its own heap-allocated registration, which the
 * OS hands back as the callback context. Callbacks arrive on OS threads, so they post their
 * outcome to the app loop, where the listener is called if the announcer still exists. Destroying
 * the announcer starts the withdrawal of both services without waiting for it.
 */
#include <windows.h>
#include <windns.h>

#include <boost/asio/post.hpp>
#include <mutex>
#include <vector>

#include "winshell/service_announcer.hpp"

namespace tessaline::winshell {
namespace {

namespace asio = boost::asio;

// DNS_REQUEST_PENDING, which mingw-w64's headers lack: the request runs and its callback will come.
constexpr DWORD requestPending = 9506;

using ConstructInstance = PDNS_SERVICE_INSTANCE(WINAPI*)(PCWSTR, PCWSTR, PIP4_ADDRESS, PIP6_ADDRESS, WORD, WORD, WORD,
                                                         DWORD, PCWSTR*, PCWSTR*);
using FreeInstance = VOID(WINAPI*)(PDNS_SERVICE_INSTANCE);
using Register = DWORD(WINAPI*)(PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);

// The service registration of Windows' DNS client (Windows 10 1809 and later), looked up when
// sharing starts, so the program still runs where it is missing (older Windows, Wine).
struct DnsServiceApi {
    ConstructInstance construct = nullptr;
    FreeInstance free = nullptr;
    Register registerService = nullptr;
    Register deregisterService = nullptr;

    static DnsServiceApi load() {
        DnsServiceApi api;
        // The library is never unloaded here, so the pointers stay valid for registrations that
        // outlive the announcer.
        HMODULE dnsapi = ::LoadLibraryExW(L"dnsapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!dnsapi) return api;
        const auto find = [&](const char* name) { return reinterpret_cast<void*>(::GetProcAddress(dnsapi, name)); };
        api.construct = reinterpret_cast<ConstructInstance>(find("DnsServiceConstructInstance"));
        api.free = reinterpret_cast<FreeInstance>(find("DnsServiceFreeInstance"));
        api.registerService = reinterpret_cast<Register>(find("DnsServiceRegister"));
        api.deregisterService = reinterpret_cast<Register>(find("DnsServiceDeRegister"));
        return api;
    }
    // load() leaves null whatever it did not find, so one missing function is enough to rule the
    // whole API out.
    bool complete() const { return construct && free && registerService && deregisterService; }
};

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    // The length is passed explicitly, so the size counts no terminating null and the string gets
    // exactly that many units.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size);
    return result;
}

// One registered service. The OS calls back on its own threads, possibly after the announcer is
// gone: the registration then lives until its withdrawal is confirmed.
struct Registration {
    asio::io_context* loop;
    // Weak, because a registration may outlive the announcer, which holds the lasting strong
    // reference.
    std::weak_ptr<ServiceAnnouncer::Listener> listener;
    std::string hostName;
    DnsServiceApi api;
    PDNS_SERVICE_INSTANCE instance = nullptr;
    // Lives inside the registration because the OS works with it after the call returns, and
    // because the same request is used again for the withdrawal.
    DNS_SERVICE_REGISTER_REQUEST request{};

    ~Registration() {
        if (instance) api.free(instance);
    }

    // Runs on an OS thread. It copies what the report needs into the posted handler, so that
    // handler never touches the registration, which may be deleted by the time it runs.
    static void WINAPI onRegistered(DWORD status, void* context, PDNS_SERVICE_INSTANCE echoed) {
        auto* self = static_cast<Registration*>(context);
        if (echoed) self->api.free(echoed);
        asio::post(*self->loop, [listener = self->listener, status, host = self->hostName] {
            const auto alive = listener.lock();
            if (!alive) return;
            if (status == ERROR_SUCCESS) {
                if (alive->announced) alive->announced(host);
            } else if (alive->notAnnounced) {
                alive->notAnnounced("the DNS client refused the registration (error " + std::to_string(status) + ")");
            }
        });
    }

    // The last callback for this registration. Nothing else owns it by now, so it deletes itself,
    // which also frees the instance the request pointed to.
    static void WINAPI onWithdrawn(DWORD, void* context, PDNS_SERVICE_INSTANCE echoed) {
        auto* self = static_cast<Registration*>(context);
        if (echoed) self->api.free(echoed);
        delete self;
    }
};

class WindowsServiceAnnouncer : public ServiceAnnouncer {
public:
    WindowsServiceAnnouncer(asio::io_context& loop, Listener listener)
        : loop_(loop), listener_(std::make_shared<Listener>(std::move(listener))) {}

    ~WindowsServiceAnnouncer() override {
        for (Registration* registration : registrations_) {
            // The request now completes in onWithdrawn. If the withdrawal is pending, that
            // callback deletes the registration; with any other status no callback will come, so
            // it is deleted here.
            registration->request.pRegisterCompletionCallback = &Registration::onWithdrawn;
            if (registration->api.deregisterService(&registration->request, nullptr) != requestPending)
                delete registration;
        }
        // Reports still queued on the loop now find their weak pointer expired and do nothing.
        listener_.reset();
    }

    void begin(const ServiceAnnouncement& what) {
        const DnsServiceApi api = DnsServiceApi::load();
        if (!api.complete())
            return fail("this Windows has no mDNS service registration (it needs Windows 10 1809 or later)");
        const std::string hostName = what.hostLabel + ".local";
        // With the instance name "Files" and the host label "pc", this registers
        // "Files._http._tcp.local" on host "pc.local", and the next line "Files._ftp._tcp.local"
        // on the same host.
        announce(api, what.instanceName + "._http._tcp.local", hostName, what.httpPort, true);
        announce(api, what.instanceName + "._ftp._tcp.local", hostName, what.ftpPort, false);
    }

private:
    // Posts the reason instead of calling the listener directly, since start() has not returned
    // yet when this runs.
    void fail(std::string reason) {
        asio::post(loop_, [weak = std::weak_ptr<Listener>(listener_), reason = std::move(reason)] {
            if (const auto listener = weak.lock(); listener && listener->notAnnounced) listener->notAnnounced(reason);
        });
    }

    void announce(const DnsServiceApi& api, const std::string& serviceName, const std::string& hostName,
                  unsigned short port, bool withPath) {
        // Held by a unique_ptr until the OS has accepted the request, so each early return frees
        // the registration and its instance.
        auto registration = std::make_unique<Registration>();
        registration->loop = &loop_;
        registration->listener = listener_;
        registration->hostName = hostName;
        registration->api = api;
        const std::wstring service = wide(serviceName);
        const std::wstring host = wide(hostName);
        PCWSTR keys[] = {L"path"};
        PCWSTR values[] = {L"/"};
        // The property count decides whether the arrays are read: HTTP gets path=/ (count 1), FTP
        // gets no property (count 0).
        registration->instance =
            api.construct(service.c_str(), host.c_str(), nullptr, nullptr, port, 0, 0, withPath ? 1 : 0, keys, values);
        if (!registration->instance) return fail("the DNS client could not describe the service");
        registration->request.Version = DNS_QUERY_REQUEST_VERSION1;
        registration->request.InterfaceIndex = 0;
        registration->request.pServiceInstance = registration->instance;
        registration->request.pRegisterCompletionCallback = &Registration::onRegistered;
        // Both callbacks cast this pointer back, so the registration must keep its address; that
        // is why the vector holds pointers and not objects.
        registration->request.pQueryContext = registration.get();
        registration->request.unicastEnabled = FALSE;
        const DWORD status = api.registerService(&registration->request, nullptr);
        if (status != requestPending)
            return fail("the DNS client refused the registration (error " + std::to_string(status) + ")");
        // From here the OS may call back at any time, so ownership leaves the unique_ptr; the
        // destructor of the announcer or onWithdrawn ends it.
        registrations_.push_back(registration.release());
    }

    asio::io_context& loop_;
    std::shared_ptr<Listener> listener_;
    std::vector<Registration*> registrations_;
};

}  // namespace

std::unique_ptr<ServiceAnnouncer> ServiceAnnouncer::start(asio::io_context& loop, const ServiceAnnouncement& what,
                                                          Listener listener) {
    auto announcer = std::make_unique<WindowsServiceAnnouncer>(loop, std::move(listener));
    announcer->begin(what);
    return announcer;
}

}  // namespace tessaline::winshell
