// The firewall on Windows: the category of the network the links use (Network List Manager) and
// what Windows Firewall's policy and rules say for this program on that profile.
#include <winsock2.h>
#include <windows.h>
#include <netfw.h>
#include <netlistmgr.h>
#include <objbase.h>
#include <oleauto.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/ascii_case.hpp"
#include "base/utf8.hpp"
#include "os/firewall_facts.hpp"
#include "os/windows_firewall_com.hpp"

namespace tessaline::os {
namespace {

// A null pointer gives an empty string, and the text is read up to its first terminator. A wchar_t
// is 16 bits on Windows, so its units are copied one for one into UTF-16.
std::string utf8Of(const wchar_t* text) {
    if (!text) return {};
    const std::wstring_view wide(text);
    return utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

// The network of the adapter named `adapterName` ("{GUID}"), with its category and name.
void readNetwork(const std::string& adapterName, WindowsFirewallFacts& facts) {
    ComPtr<INetworkListManager> manager;
    if (FAILED(::CoCreateInstance(CLSID_NetworkListManager, nullptr, CLSCTX_ALL, IID_INetworkListManager,
                                  reinterpret_cast<void**>(manager.put()))))
        return;
    ComPtr<IEnumNetworkConnections> connections;
    if (FAILED(manager->GetNetworkConnections(connections.put())) || !connections) return;
    // Connections are fetched one at a time into a fresh pointer, which is released at the end of
    // each pass. Anything but S_OK ends the walk, and with no matching adapter the category stays
    // unknown, so readPolicy falls back on the current profiles.
    for (;;) {
        ComPtr<INetworkConnection> connection;
        ULONG fetched = 0;
        if (connections->Next(1, connection.put(), &fetched) != S_OK || fetched == 0) break;
        GUID adapter{};
        if (FAILED(connection->GetAdapterId(&adapter))) continue;
        // A GUID in braces takes 38 characters and a terminator, so 64 is room enough and the
        // conversion does not fail for lack of space.
        wchar_t text[64] = {};
        ::StringFromGUID2(adapter, text, 64);
        if (!equalsIgnoringAsciiCase(utf8Of(text), adapterName)) continue;
        ComPtr<INetwork> network;
        if (FAILED(connection->GetNetwork(network.put())) || !network) return;
        NLM_NETWORK_CATEGORY category{};
        if (SUCCEEDED(network->GetCategory(&category))) {
            // Public and private are matched by name; the remaining category, the
            // domain-authenticated one, falls to the last branch.
            facts.category = category == NLM_NETWORK_CATEGORY_PUBLIC    ? NetworkCategory::publicNetwork
                             : category == NLM_NETWORK_CATEGORY_PRIVATE ? NetworkCategory::privateNetwork
                                                                        : NetworkCategory::domain;
        }
        BSTR name = nullptr;
        if (SUCCEEDED(network->GetName(&name)) && name) {
            facts.networkName = utf8Of(name);
            ::SysFreeString(name);
        }
        return;
    }
}

// Whether a rule's program path names this program: environment variables expanded
// (%ProgramFiles%), case folded as Windows folds file names.
bool samePath(const std::string& rulePath, const std::string& programPath) {
    const std::u16string rule16 = utf8ToUtf16(rulePath);
    const std::wstring rule(rule16.begin(), rule16.end());
    wchar_t expanded[MAX_PATH * 2] = {};
    const DWORD length = ::ExpandEnvironmentStringsW(rule.c_str(), expanded, MAX_PATH * 2);
    // The returned length counts the terminator, and is larger than the buffer when the result did
    // not fit. In that case, or on failure (0), the path is compared as the rule wrote it,
    // unexpanded.
    const std::wstring ruleExpanded = length > 0 && length <= MAX_PATH * 2 ? std::wstring(expanded) : rule;
    const std::u16string program16 = utf8ToUtf16(programPath);
    const std::wstring program(program16.begin(), program16.end());
    return ::CompareStringOrdinal(ruleExpanded.c_str(), static_cast<int>(ruleExpanded.size()), program.c_str(),
                                  static_cast<int>(program.size()), TRUE) == CSTR_EQUAL;
}

// Zero stands for no known profile. It shares no bit with a rule's profile mask, so readPolicy
// must replace it before matching rules.
long profileOf(NetworkCategory category) {
    switch (category) {
        case NetworkCategory::publicNetwork: return NET_FW_PROFILE2_PUBLIC;
        case NetworkCategory::privateNetwork: return NET_FW_PROFILE2_PRIVATE;
        case NetworkCategory::domain: return NET_FW_PROFILE2_DOMAIN;
        case NetworkCategory::unknown: break;
    }
    return 0;
}

// Tells whether a rule's port list holds the port. For "80,5000-5010" and port 5005, the item "80"
// gives the range 80 to 80 and misses, then "5000-5010" gives 5000 to 5010 and matches. An item
// that does not start with a number, such as "RPC", makes stoul throw and is passed over, so the
// items after it still count.
bool portListHas(const std::string& ports, unsigned short port) {
    if (ports == "*") return true;
    std::size_t start = 0;
    while (start <= ports.size()) {
        // With no further comma, find returns npos and min turns it into the list's size. The last
        // item then ends there, and start moves one past the size, which ends the loop.
        const std::size_t end = std::min(ports.find(',', start), ports.size());
        const std::string item = ports.substr(start, end - start);
        const std::size_t dash = item.find('-');
        try {
            const unsigned long low = std::stoul(item.substr(0, dash));
            const unsigned long high = dash == std::string::npos ? low : std::stoul(item.substr(dash + 1));
            if (port >= low && port <= high) return true;
        } catch (const std::exception&) {
        }
        start = end + 1;
    }
    return false;
}

// Needs the category readNetwork has stored, so it runs second. Each early return leaves the facts
// not yet set as unknown, which keeps "could not be read" apart from "no".
void readPolicy(const FirewallQuery& query, WindowsFirewallFacts& facts) {
    ComPtr<INetFwPolicy2> policy;
    if (FAILED(::CoCreateInstance(CLSID_NetFwPolicy2, nullptr, CLSCTX_INPROC_SERVER, IID_INetFwPolicy2,
                                  reinterpret_cast<void**>(policy.put()))))
        return;
    long profile = profileOf(facts.category);
    // The current profiles come as a bit mask and may be several at once, for instance 6 for
    // private (2) and public (4).
    if (!profile && FAILED(policy->get_CurrentProfileTypes(&profile))) return;
    VARIANT_BOOL enabled = VARIANT_FALSE;
    // With several current profiles, the firewall counts as on when it is on for any of them.
    for (const long each : {NET_FW_PROFILE2_DOMAIN, NET_FW_PROFILE2_PRIVATE, NET_FW_PROFILE2_PUBLIC}) {
        VARIANT_BOOL on = VARIANT_FALSE;
        if ((profile & each) && SUCCEEDED(policy->get_FirewallEnabled(static_cast<NET_FW_PROFILE_TYPE2>(each), &on)) &&
            on == VARIANT_TRUE)
            enabled = VARIANT_TRUE;
    }
    facts.firewallOn = enabled == VARIANT_TRUE ? Known::yes : Known::no;
    // With the firewall off, the rules decide nothing, so both rule facts stay unknown.
    if (enabled != VARIANT_TRUE) return;

    // A profile that lets everything in needs no rule.
    NET_FW_ACTION defaultInbound = NET_FW_ACTION_BLOCK;
    // The default action is asked for one profile at a time. A mask of several, such as 6, equals
    // none of the three and goes on to the rules.
    if (profile == NET_FW_PROFILE2_PUBLIC || profile == NET_FW_PROFILE2_PRIVATE || profile == NET_FW_PROFILE2_DOMAIN) {
        if (SUCCEEDED(policy->get_DefaultInboundAction(static_cast<NET_FW_PROFILE_TYPE2>(profile), &defaultInbound)) &&
            defaultInbound == NET_FW_ACTION_ALLOW) {
            facts.allowRule = Known::yes;
            facts.blockRule = Known::no;
            return;
        }
    }
    // Without the program's own path, its rules cannot be told apart: nothing is known.
    if (query.programPath.empty()) return;

    bool allowed = false;
    bool blocked = false;
    // One flag for each port asked about, in the same order as query.ports.
    std::vector<bool> portCovered(query.ports.size(), false);
    const bool read = forEachFirewallRule(*policy, [&](INetFwRule& rule) {
        VARIANT_BOOL ruleEnabled = VARIANT_FALSE;
        NET_FW_RULE_DIRECTION direction{};
        NET_FW_ACTION action{};
        long profiles = 0;
        if (FAILED(rule.get_Enabled(&ruleEnabled)) || ruleEnabled != VARIANT_TRUE) return;
        if (FAILED(rule.get_Direction(&direction)) || direction != NET_FW_RULE_DIR_IN) return;
        // One shared bit is enough: a rule for private and public (6) counts on a public network
        // (4).
        if (FAILED(rule.get_Profiles(&profiles)) || !(profiles & profile)) return;
        if (FAILED(rule.get_Action(&action))) return;
        if (!ruleCoversTcp(rule)) return;
        const std::string application = ruleApplication(rule);
        const bool forProgram = !application.empty() && samePath(application, query.programPath);
        // A block rule counts only when it names this program. The walk goes on after it, so a
        // program can end up with both an allow and a block rule, and both are reported.
        if (action == NET_FW_ACTION_BLOCK) {
            if (forProgram) blocked = true;
            return;
        }
        if (forProgram) {
            allowed = true;
            return;
        }
        // Rules for the ports themselves, whatever program listens; together they may cover all.
        if (application.empty()) {
            const std::string ports = ruleLocalPorts(rule);
            for (std::size_t i = 0; i < query.ports.size(); ++i)
                if (portListHas(ports, query.ports[i])) portCovered[i] = true;
        }
    });
    // A walk that failed may have missed rules, so what it found is dropped and both facts stay
    // unknown.
    if (!read) return;
    // For ports 80 and 8080, one rule for "80" and another for "8000-8100" together count as
    // allowed. The check for an empty list matters because all_of is true of no elements, which
    // would report an allow rule nobody made.
    if (!query.ports.empty() && std::all_of(portCovered.begin(), portCovered.end(), [](bool covered) { return covered; }))
        allowed = true;
    facts.blockRule = blocked ? Known::yes : Known::no;
    facts.allowRule = allowed ? Known::yes : Known::no;
}

}  // namespace

// CoInitializeEx also succeeds when COM was already up on this thread in the same mode, and that
// too must be balanced by CoUninitialize. If the thread has another mode it fails, COM is usable
// all the same, and nothing is undone. The COM pointers live inside the two read functions, so
// they are released before COM goes.
FirewallReading readFirewall(const FirewallQuery& query) {
    FirewallReading reading;
    const HRESULT initialised = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    WindowsFirewallFacts facts;
    readNetwork(query.interfaceName, facts);
    readPolicy(query, facts);
    reading.windowsFacts = facts;
    if (SUCCEEDED(initialised)) ::CoUninitialize();
    return reading;
}

}  // namespace tessaline::os
