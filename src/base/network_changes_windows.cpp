#include "base/network_changes.hpp"

#include <boost/asio/post.hpp>

#include <winsock2.h>
#include <iphlpapi.h>
#include <netioapi.h>

namespace tessaline {
namespace {

namespace asio = boost::asio;

// The notifications arrive on threads of the OS; each is handed to the loop, where `alive` says
// whether the watcher still wants it.
class WindowsNetworkWatcher : public NetworkChangeWatcher {
public:
    WindowsNetworkWatcher(asio::io_context& loop, std::function<void()> changed)
        : loop_(loop), changed_(std::make_shared<std::function<void()>>(std::move(changed))) {}

    ~WindowsNetworkWatcher() override {
        // Returns once no callback runs any more.
        if (interfaceHandle_) ::CancelMibChangeNotify2(interfaceHandle_);
        if (addressHandle_) ::CancelMibChangeNotify2(addressHandle_);
        changed_.reset();
    }

    std::error_code subscribe() {
        DWORD rc = ::NotifyIpInterfaceChange(AF_INET, &WindowsNetworkWatcher::onInterface, this, FALSE, &interfaceHandle_);
        if (rc != NO_ERROR) return {static_cast<int>(rc), std::system_category()};
        rc = ::NotifyUnicastIpAddressChange(AF_INET, &WindowsNetworkWatcher::onAddress, this, FALSE, &addressHandle_);
        if (rc != NO_ERROR) return {static_cast<int>(rc), std::system_category()};
        return {};
    }

private:
    static void WINAPI onInterface(void* context, MIB_IPINTERFACE_ROW*, MIB_NOTIFICATION_TYPE) {
        static_cast<WindowsNetworkWatcher*>(context)->report();
    }
    static void WINAPI onAddress(void* context, MIB_UNICASTIPADDRESS_ROW*, MIB_NOTIFICATION_TYPE) {
        static_cast<WindowsNetworkWatcher*>(context)->report();
    }
    void report() {
        asio::post(loop_, [weak = std::weak_ptr<std::function<void()>>(changed_)] {
            if (const auto changed = weak.lock()) (*changed)();
        });
    }

    asio::io_context& loop_;
    std::shared_ptr<std::function<void()>> changed_;
    HANDLE interfaceHandle_ = nullptr;
    HANDLE addressHandle_ = nullptr;
};

}  // namespace

std::unique_ptr<NetworkChangeWatcher> NetworkChangeWatcher::start(asio::io_context& loop, std::function<void()> changed,
                                                                  std::error_code& error) {
    auto watcher = std::make_unique<WindowsNetworkWatcher>(loop, std::move(changed));
    error = watcher->subscribe();
    if (error) return nullptr;
    return watcher;
}

}  // namespace tessaline
