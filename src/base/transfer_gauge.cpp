/*
 * Keeps one transfer count for the whole program, guarded by a mutex, and lets threads sleep until
 * it rises above zero or they are cancelled.
 */
#include "base/transfer_gauge.hpp"

#include <condition_variable>
#include <mutex>

namespace tessaline {
namespace {

struct Gauge {
    std::mutex mutex;
    std::condition_variable changed;
    int transfers = 0;
};

Gauge& gauge() {
    static Gauge shared;
    return shared;
}

}  // namespace

int TransferGauge::underWay() {
    std::lock_guard lock(gauge().mutex);
    return gauge().transfers;
}

bool TransferGauge::awaitTransfer(const std::atomic<bool>& cancelled) {
    std::unique_lock lock(gauge().mutex);
    gauge().changed.wait(lock, [&] { return gauge().transfers > 0 || cancelled.load(); });
    return !cancelled.load();
}

void TransferGauge::wakeWaiters() {
    // Taking the lock keeps the wake-up from falling between a waiter's check of `cancelled` and
    // its sleep, where it would be lost.
    std::lock_guard lock(gauge().mutex);
    gauge().changed.notify_all();
}

void TransferGauge::change(int by) {
    std::lock_guard lock(gauge().mutex);
    gauge().transfers += by;
    if (gauge().transfers > 0) gauge().changed.notify_all();
}

}  // namespace tessaline
