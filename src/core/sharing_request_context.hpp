#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/accepted_hosts.hpp"
#include "core/activity_log.hpp"
#include "core/connected_devices.hpp"
#include "core/page_texts.hpp"
#include "core/repeated_failures.hpp"
#include "core/sharing_config.hpp"
#include "http/request_handler.hpp"

namespace tessaline {

// What the HTTP server asks of the sharing state for every request, on the app loop: what it
// serves (the folder and login it was started with, the uploads switch as it is now, the names
// this PC answers to), where its news and failures go, who came, thumbnails and the texts.
class SharingRequestContext : public http::RequestContext {
public:
    // Serves `running` while the servers run (else `config`), with uploads and allowed host names
    // always as `config` has them now.
    SharingRequestContext(std::function<void(std::string message, LogLevel level)> log, const SharingConfig& config,
                          const std::optional<SharingConfig>& running, AcceptedHosts& acceptedHosts,
                          ConnectedDevices& devices, PageTexts& texts);

    // A new run: every failure is told again.
    void beginRun() { repeatedFailures_.clear(); }
    // Where the page's thumbnails are made; none leaves the page with icons.
    void setThumbnailSource(std::shared_ptr<http::ThumbnailSource> source) { thumbnails_ = std::move(source); }

    void logRequest(std::string message) override;
    http::SharingSnapshot sharing() override;
    void reportError(std::string message) override;
    void reportRepeatedError(std::string cause, std::string message) override;
    void reportInfo(std::string message) override;
    void noteClient(std::string_view address, std::optional<std::string_view> userAgent) override;
    http::ThumbnailSource* thumbnails() override { return thumbnails_.get(); }
    std::shared_ptr<share::TextBoard> texts() override { return texts_.board(); }
    void receiveText(std::string_view address, std::string text) override;

private:
    std::function<void(std::string message, LogLevel level)> log_;
    const SharingConfig& config_;
    const std::optional<SharingConfig>& running_;
    AcceptedHosts& acceptedHosts_;
    ConnectedDevices& devices_;
    PageTexts& texts_;
    RepeatedFailures repeatedFailures_;
    std::shared_ptr<http::ThumbnailSource> thumbnails_;
};

}  // namespace tessaline
