#pragma once

#include <atomic>
#include <cstdint>

namespace tessaline {

// Large transfers under way in this program (HTTP file bodies both ways, FTP data), for work
// that gives way to them: thumbnails are made more slowly while any runs.
class TransferGauge {
public:
    // What counts as large: smaller bodies are over before giving way would help.
    static constexpr std::uint64_t largeBytes = std::uint64_t{1} << 20;

    static int underWay();

    // Waits until a transfer is under way (true) or `cancelled` is set and wakeWaiters() called
    // (false).
    static bool awaitTransfer(const std::atomic<bool>& cancelled);
    static void wakeWaiters();

    // One transfer, counted while it lives (when `counted`).
    class Mark {
    public:
        explicit Mark(bool counted = true) : counted_(counted) {
            if (counted_) change(+1);
        }
        ~Mark() {
            if (counted_) change(-1);
        }
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        bool counted_;
    };

private:
    static void change(int by);
};

}  // namespace tessaline
