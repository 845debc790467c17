#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tessaline::os {

// One running instance per user: later launches hand their folder to it and end.
class SingleInstance {
public:
    virtual ~SingleInstance() = default;

    // True when this process is the only instance; the claim is held while this object lives.
    // A failure to claim counts as another instance running.
    virtual bool claim() = 0;

    // Hands a path to the running instance and returns once it has taken it. Prints
    // "No existing window found." when no instance answers.
    virtual void sendToExistingInstance(const std::string& path) = 0;

    // In the claiming instance: paths from later launches go to `receivePath` on the app loop,
    // one by one, in arrival order. Returns why later launches cannot hand over, if they cannot.
    virtual std::optional<std::string> listen(boost::asio::io_context& appLoop,
                                              std::function<void(std::string)> receivePath) = 0;

    // Stops taking paths, releasing what `listen` holds on the app loop; the claim stays. Call
    // once the app loop has ended and before it is destroyed.
    virtual void stopListening() = 0;

    // The implementation for this OS.
    static std::unique_ptr<SingleInstance> create();
};

#ifdef _WIN32
// The path in a WM_COPYDATA message's record (the lParam): UTF-16LE, the terminating zero
// dropped. Nothing when the record holds no text.
std::optional<std::string> pathFromCopyData(const void* copyDataRecord);
#endif

}  // namespace tessaline::os
