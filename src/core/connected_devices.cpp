#include "core/connected_devices.hpp"

#include "http/user_agent_summary.hpp"

namespace tessaline {

namespace asio = boost::asio;

ConnectedDevices::ConnectedDevices(asio::io_context& appLoop, Listener listener)
    : listener_(std::move(listener)), hintTimer_(appLoop) {}

void ConnectedDevices::noteClient(std::string_view peer, std::optional<std::string_view> userAgent) {
    if (!listener_.sharing()) return;
    // One text per device, whichever way the listener wrote its address.
    boost::system::error_code invalid;
    auto parsed = asio::ip::make_address(peer, invalid);
    if (invalid) return;
    if (parsed.is_v6() && parsed.to_v6().is_v4_mapped())
        parsed = asio::ip::make_address_v4(asio::ip::v4_mapped, parsed.to_v6());
    const std::string address = parsed.to_string();
    if (listener_.isOwnAddress(parsed) || !arrivals_.arrived(address)) return;
    listener_.log("Device connected: " + address + " (" +
                      (userAgent ? http::summarizeUserAgent(*userAgent) : std::string("FTP client")) + ")",
                  LogLevel::info);
    showHint_ = false;
    listener_.changed();
}

void ConnectedDevices::watchForHint() {
    hintTimer_.expires_after(hintDelay_);
    hintTimer_.async_wait([this](const boost::system::error_code& error) {
        if (error || !listener_.sharing() || arrivals_.count() > 0) return;
        showHint_ = true;
        listener_.changed();
    });
}

}  // namespace tessaline
