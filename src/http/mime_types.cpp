#include "http/mime_types.hpp"

#include <array>
#include <utility>

namespace tessaline::http {

std::string_view getMimeType(std::string_view extension) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> table{{
        {".html", "text/html; charset=utf-8"},
        {".htm", "text/html; charset=utf-8"},
        {".css", "text/css"},
        {".js", "application/javascript"},
        {".json", "application/json; charset=utf-8"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".pdf", "application/pdf"},
        {".zip", "application/zip"},
        {".txt", "text/plain; charset=utf-8"},
    }};
    for (const auto& [key, type] : table)
        if (key == extension) return type;
    return "application/octet-stream";
}

std::string fileExtension(std::string_view baseName) {
    const std::size_t dot = baseName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(baseName.substr(dot));
}

}  // namespace tessaline::http
