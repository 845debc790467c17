/*
 * Connects the HTTP server's requests to the sharing state: messages go to one log callback,
 * clients to the device list, and received texts to PageTexts. The configurations, hosts, devices
 * and texts are held by reference, so each call sees their present values and they must outlive
 * this object.
 */
#include "core/sharing_request_context.hpp"

namespace tessaline {

SharingRequestContext::SharingRequestContext(std::function<void(std::string message, LogLevel level)> log,
                                             const SharingConfig& config, const std::optional<SharingConfig>& running,
                                             AcceptedHosts& acceptedHosts, ConnectedDevices& devices, PageTexts& texts)
    : log_(std::move(log)),
      config_(config),
      running_(running),
      acceptedHosts_(acceptedHosts),
      devices_(devices),
      texts_(texts) {}

void SharingRequestContext::logRequest(std::string message) { log_(std::move(message), LogLevel::info); }

void SharingRequestContext::reportError(std::string message) { log_(std::move(message), LogLevel::error); }

void SharingRequestContext::reportRepeatedError(std::string cause, std::string message) {
    // Only the cause is compared, not the message, so differently worded reports of one cause
    // count as repeats until it has been quiet long enough.
    if (repeatedFailures_.firstOf(cause)) log_(std::move(message), LogLevel::error);
}

void SharingRequestContext::reportInfo(std::string message) { log_(std::move(message), LogLevel::info); }

void SharingRequestContext::noteClient(std::string_view address, std::optional<std::string_view> userAgent) {
    devices_.noteClient(address, userAgent);
}

http::SharingSnapshot SharingRequestContext::sharing() {
    // The server only runs between a start and its stop, so `running_` is there; the fallback
    // keeps a request that outlives the stop inside the configured folder all the same.
    const SharingConfig& served = running_ ? *running_ : config_;
    // The snapshot mixes two sources: folder and login come from `served`, while uploads, changes
    // and allowed hosts come from `config_`. Switching uploads on during a run therefore shows in
    // the next snapshot, but another password in `config_` waits for the next start. An unset
    // folder is passed as an empty string.
    return {served.sharedDirectory.value_or(std::string()),
            {served.allowAnonymous, served.username, served.password},
            config_.allowUploads,
            config_.allowChanges,
            acceptedHosts_.current(config_.allowedHosts)};
}

void SharingRequestContext::receiveText(std::string_view address, std::string text) {
    texts_.receive(address, std::move(text));
}

}  // namespace tessaline
