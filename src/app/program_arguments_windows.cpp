#include "app/program_arguments.hpp"

#include <windows.h>
#include <shellapi.h>

#include "base/utf8.hpp"

namespace tessaline {

std::vector<std::string> programArguments(int, char**) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; wide && i < count; ++i) {
        const std::wstring_view argument(wide[i]);
        arguments.push_back(utf16ToUtf8(std::u16string(argument.begin(), argument.end())));
    }
    ::LocalFree(wide);
    return arguments;
}

}  // namespace tessaline
