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

    static int underWay() { return count().load(std::memory_order_relaxed); }

    // One transfer, counted while it lives (when `counted`).
    class Mark {
    public:
        explicit Mark(bool counted = true) : counted_(counted) {
            if (counted_) ++count();
        }
        ~Mark() {
            if (counted_) --count();
        }
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

    private:
        bool counted_;
    };

private:
    static std::atomic<int>& count() {
        static std::atomic<int> transfers{0};
        return transfers;
    }
};

}  // namespace tessaline
