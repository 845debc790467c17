#pragma once
// Small helpers for Windows Firewall's COM interfaces, shared by the reader and the elevated verb.
#include <windows.h>
#include <netfw.h>
#include <oleauto.h>

#include <functional>
#include <string>

namespace tessaline::os {

// Holds one COM reference and releases it.
template <typename Interface>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (pointer_) pointer_->Release();
    }
    Interface** put() {
        if (pointer_) pointer_->Release();
        pointer_ = nullptr;
        return &pointer_;
    }
    Interface* operator->() const { return pointer_; }
    Interface& operator*() const { return *pointer_; }
    Interface* get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    Interface* pointer_ = nullptr;
};

// Calls `visit` for each firewall rule; false when the rules could not be listed.
bool forEachFirewallRule(INetFwPolicy2& policy, const std::function<void(INetFwRule&)>& visit);

// The rule's program path (UTF-8), empty for a rule of any program.
std::string ruleApplication(INetFwRule& rule);
// The rule's local ports as written ("8080,2121", "*").
std::string ruleLocalPorts(INetFwRule& rule);
// Whether the rule is for TCP or any protocol.
bool ruleCoversTcp(INetFwRule& rule);

}  // namespace tessaline::os
