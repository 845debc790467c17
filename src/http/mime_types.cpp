/*
 * Chooses content types by comparing a file's extension with small fixed tables. getViewType looks
 * first among media and document types, then among text-like sources, and last falls back on
 * getMimeType with inline showing off. None of these functions changes case, so a caller
 * lower-cases what fileExtension returns before looking it up.
 */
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

ViewType getViewType(std::string_view extension) {
    // The array's length must match its rows: one row too few would leave an empty key, which a
    // file without an extension would match.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 22> shown{{
        {".png", "image/png"},     {".jpg", "image/jpeg"},   {".jpeg", "image/jpeg"},  {".gif", "image/gif"},
        {".webp", "image/webp"},   {".avif", "image/avif"},  {".heic", "image/heic"},  {".pdf", "application/pdf"},
        {".mp4", "video/mp4"},     {".m4v", "video/mp4"},    {".mov", "video/quicktime"},
        {".webm", "video/webm"},   {".mkv", "video/x-matroska"},
        {".mp3", "audio/mpeg"},    {".m4a", "audio/mp4"},    {".aac", "audio/aac"},    {".ogg", "audio/ogg"},
        {".opus", "audio/ogg"},    {".flac", "audio/flac"},  {".wav", "audio/wav"},
        {".txt", "text/plain; charset=utf-8"},
        {".svg", "image/svg+xml"},  // never inline: it can carry scripts
    }};
    // This list comes before the fallback, so ".html" is viewed as plain text, while getMimeType
    // gives it text/html for a download. ".htm" is not listed and stays a download.
    static constexpr std::array<std::string_view, 20> plainText{
        ".log", ".md",  ".csv",  ".tsv",  ".srt", ".vtt", ".ini", ".cfg", ".conf", ".json",
        ".xml", ".yml", ".yaml", ".toml", ".c",   ".h",   ".cpp", ".py",  ".sh",   ".html",
    };
    for (const auto& [key, type] : shown)
        if (key == extension) return {type, key != ".svg"};
    for (const auto key : plainText)
        if (key == extension) return {"text/plain; charset=utf-8", true};
    return {getMimeType(extension), false};
}

std::string fileExtension(std::string_view baseName) {
    // "a.tar.gz" gives ".gz", "notes." gives "." and ".profile" gives the empty text.
    const std::size_t dot = baseName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return std::string(baseName.substr(dot));
}

}  // namespace tessaline::http
