// The firewall's and the network list's GUIDs are defined here: mingw-w64's libuuid lacks them.
#include <windows.h>
#include <initguid.h>
#include <netfw.h>
#include <netlistmgr.h>

#include "os/windows_firewall_com.hpp"

#include "base/utf8.hpp"

namespace tessaline::os {

namespace {
std::string takeString(BSTR text) {
    if (!text) return {};
    const std::wstring_view wide(text, ::SysStringLen(text));
    std::string result = utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
    ::SysFreeString(text);
    return result;
}
}  // namespace

bool forEachFirewallRule(INetFwPolicy2& policy, const std::function<void(INetFwRule&)>& visit) {
    ComPtr<INetFwRules> rules;
    if (FAILED(policy.get_Rules(rules.put())) || !rules) return false;
    ComPtr<IUnknown> enumerator;
    if (FAILED(rules->get__NewEnum(enumerator.put())) || !enumerator) return false;
    ComPtr<IEnumVARIANT> variants;
    if (FAILED(enumerator->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(variants.put())))) return false;
    // Bounded: a list that keeps changing while read still ends.
    for (int i = 0; i < 100000; ++i) {
        VARIANT item;
        ::VariantInit(&item);
        ULONG fetched = 0;
        if (variants->Next(1, &item, &fetched) != S_OK || fetched == 0) break;
        if (item.vt == VT_DISPATCH && item.pdispVal) {
            ComPtr<INetFwRule> rule;
            if (SUCCEEDED(item.pdispVal->QueryInterface(IID_INetFwRule, reinterpret_cast<void**>(rule.put()))) && rule)
                visit(*rule);
        }
        ::VariantClear(&item);
    }
    return true;
}

std::string ruleApplication(INetFwRule& rule) {
    BSTR text = nullptr;
    if (FAILED(rule.get_ApplicationName(&text))) return {};
    return takeString(text);
}

std::string ruleLocalPorts(INetFwRule& rule) {
    BSTR text = nullptr;
    if (FAILED(rule.get_LocalPorts(&text))) return {};
    return takeString(text);
}

bool ruleCoversTcp(INetFwRule& rule) {
    long protocol = 0;
    if (FAILED(rule.get_Protocol(&protocol))) return false;
    // 256 is NET_FW_IP_PROTOCOL_ANY, which mingw-w64's headers lack.
    constexpr long anyProtocol = 256;
    return protocol == NET_FW_IP_PROTOCOL_TCP || protocol == anyProtocol;
}

}  // namespace tessaline::os
