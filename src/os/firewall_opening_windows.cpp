#include <winsock2.h>
#include <windows.h>
#include <netfw.h>
#include <objbase.h>
#include <oleauto.h>
#include <shellapi.h>

#include <thread>
#include <vector>

#include "base/ascii_case.hpp"
#include "base/utf8.hpp"
#include "os/firewall_opening.hpp"
#include "os/windows_firewall_com.hpp"

namespace tessaline::os {
namespace {

const wchar_t* const ruleName = L"Tessaline (local network)";

std::wstring wide(const std::string& text) {
    const std::u16string utf16 = utf8ToUtf16(text);
    return std::wstring(utf16.begin(), utf16.end());
}

// A BSTR for the call, freed after it.
class Bstr {
public:
    explicit Bstr(const std::wstring& text) : text_(::SysAllocString(text.c_str())) {}
    ~Bstr() { ::SysFreeString(text_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    operator BSTR() const { return text_; }

private:
    BSTR text_;
};

long profileMask(const std::string& profile) {
    if (profile == "public") return NET_FW_PROFILE2_PUBLIC;
    if (profile == "private") return NET_FW_PROFILE2_PRIVATE;
    if (profile == "domain") return NET_FW_PROFILE2_DOMAIN;
    return 0;
}

int changeRules(const std::string& profile, const std::string& programPath) {
    const long mask = profileMask(profile);
    if (!mask) return 2;
    ComPtr<INetFwPolicy2> policy;
    if (FAILED(::CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2,
                                  reinterpret_cast<void**>(policy.put()))))
        return 3;
    ComPtr<INetFwRules> rules;
    if (FAILED(policy->get_Rules(rules.put())) || !rules) return 3;
    // The program's inbound TCP block rules on this profile (left by a dismissed firewall question)
    // go. Windows gives them the same name as the allow rules it makes at the same time, so each
    // is first renamed to a name of its own and removed by that name alone.
    long ourProfiles = mask;
    std::vector<std::wstring> blocking;
    forEachFirewallRule(*policy, [&](INetFwRule& rule) {
        BSTR name = nullptr;
        if (SUCCEEDED(rule.get_Name(&name)) && name) {
            const bool ours = std::wstring(name, ::SysStringLen(name)) == ruleName;
            ::SysFreeString(name);
            long profiles = 0;
            // One rule of ours holds every profile allowed so far.
            if (ours && SUCCEEDED(rule.get_Profiles(&profiles))) ourProfiles |= profiles;
            if (ours) return;
        }
        NET_FW_RULE_DIRECTION direction{};
        NET_FW_ACTION action{};
        long profiles = 0;
        if (FAILED(rule.get_Direction(&direction)) || direction != NET_FW_RULE_DIR_IN) return;
        if (FAILED(rule.get_Action(&action)) || action != NET_FW_ACTION_BLOCK) return;
        if (FAILED(rule.get_Profiles(&profiles)) || !(profiles & mask) || !ruleCoversTcp(rule)) return;
        if (!equalsIgnoringAsciiCase(ruleApplication(rule), programPath)) return;
        GUID unique{};
        wchar_t text[64] = {};
        if (FAILED(::CoCreateGuid(&unique)) || !::StringFromGUID2(unique, text, 64)) return;
        const std::wstring newName = std::wstring(L"Tessaline block rule being removed ") + text;
        if (SUCCEEDED(rule.put_Name(Bstr(newName)))) blocking.push_back(newName);
    });
    for (const auto& name : blocking) rules->Remove(Bstr(name));
    // One rule of ours, made afresh for every profile allowed so far.
    rules->Remove(Bstr(ruleName));
    ComPtr<INetFwRule> rule;
    if (FAILED(::CoCreateInstance(CLSID_NetFwRule, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwRule,
                                  reinterpret_cast<void**>(rule.put()))))
        return 3;
    rule->put_Name(Bstr(ruleName));
    rule->put_Description(Bstr(L"Lets phones and computers on the local network reach the folder Tessaline shares."));
    rule->put_ApplicationName(Bstr(wide(programPath)));
    rule->put_Protocol(NET_FW_IP_PROTOCOL_TCP);
    rule->put_Direction(NET_FW_RULE_DIR_IN);
    rule->put_Action(NET_FW_ACTION_ALLOW);
    rule->put_Profiles(ourProfiles);
    rule->put_RemoteAddresses(Bstr(L"LocalSubnet"));
    rule->put_Enabled(VARIANT_TRUE);
    return SUCCEEDED(rules->Add(rule.get())) ? 0 : 4;
}

}  // namespace

bool canAllowThroughFirewall() { return true; }

int allowProgramThroughFirewall(const std::string& profile, const std::string& programPath) {
    const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int code = changeRules(profile, programPath);
    if (SUCCEEDED(initialised)) ::CoUninitialize();
    return code;
}

namespace {
ElevationOutcome runElevated(const std::string& programPath, const std::string& profile);
}  // namespace

ElevationOutcome runFirewallVerbElevated(const std::string& programPath, const std::string& profile) {
    if (!profileMask(profile)) return ElevationOutcome::failed;
    // The shell's execution wants COM on the calling thread.
    const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const ElevationOutcome outcome = runElevated(programPath, profile);
    if (SUCCEEDED(initialised)) ::CoUninitialize();
    return outcome;
}

namespace {
ElevationOutcome runElevated(const std::string& programPath, const std::string& profile) {
    const std::wstring file = wide(programPath);
    const std::wstring parameters = wide(std::string(allowThroughFirewallVerb) + " " + profile);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&info)) return ::GetLastError() == ERROR_CANCELLED ? ElevationOutcome::refused : ElevationOutcome::failed;
    if (!info.hProcess) return ElevationOutcome::failed;
    // The verb ends at once; a minute is far more than it takes.
    const DWORD waited = ::WaitForSingleObject(info.hProcess, 60000);
    DWORD code = 1;
    if (waited != WAIT_OBJECT_0 || !::GetExitCodeProcess(info.hProcess, &code)) code = 1;
    ::CloseHandle(info.hProcess);
    return code == 0 ? ElevationOutcome::done : ElevationOutcome::failed;
}
}  // namespace

void openNetworkSettings() {
    // Off the app loop, with COM on its thread as the shell wants.
    std::thread([] {
        const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        ::ShellExecuteW(nullptr, L"open", L"ms-settings:network-status", nullptr, nullptr, SW_SHOWNORMAL);
        if (SUCCEEDED(initialised)) ::CoUninitialize();
    }).detach();
}

}  // namespace tessaline::os
