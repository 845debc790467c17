#pragma once

#include <QAbstractNativeEventFilter>
#include <functional>
#include <string>

namespace tessaline::ui {

// The Qt main window is titled "FTP Server" like the hidden handoff receiver, so a later launch
// may send its folder (WM_COPYDATA) to either. This filter makes the Qt window take it the same
// way: the path goes to `receivePath`.
class WindowsCopyDataFilter : public QAbstractNativeEventFilter {
public:
    explicit WindowsCopyDataFilter(std::function<void(std::string)> receivePath)
        : receivePath_(std::move(receivePath)) {}

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<void(std::string)> receivePath_;
};

}  // namespace tessaline::ui
