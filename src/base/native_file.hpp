#pragma once

#include <system_error>
#include <utility>

namespace tessaline {

// What the OS hands out for an open file: a descriptor on POSIX, a HANDLE on Windows.
#ifdef _WIN32
using NativeFileHandle = void*;
inline constexpr NativeFileHandle noNativeFile = nullptr;
#else
using NativeFileHandle = int;
inline constexpr NativeFileHandle noNativeFile = -1;
#endif

// Owns one open native file (or pipe, or on POSIX any descriptor) and closes it on destruction.
class NativeFile {
public:
    NativeFile() = default;
    explicit NativeFile(NativeFileHandle handle) noexcept : handle_(handle) {}
    ~NativeFile() { reset(); }
    NativeFile(NativeFile&& other) noexcept : handle_(other.release()) {}
    NativeFile& operator=(NativeFile&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = other.release();
        }
        return *this;
    }
    NativeFile(const NativeFile&) = delete;
    NativeFile& operator=(const NativeFile&) = delete;

    bool isOpen() const { return handle_ != noNativeFile; }
    NativeFileHandle get() const { return handle_; }
    // Gives up ownership: the caller closes the handle.
    NativeFileHandle release() noexcept { return std::exchange(handle_, noNativeFile); }

    // Closes the file, if one is open, ignoring a failure.
    void reset() noexcept {
        std::error_code ignored;
        close(ignored);
    }
    // Closes the file and says whether the system reported success; when it did not, `error`
    // holds the reason. Nothing open counts as success.
    bool close(std::error_code& error) noexcept;

private:
    NativeFileHandle handle_ = noNativeFile;
};

}  // namespace tessaline
