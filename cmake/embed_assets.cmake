# Writes a C++ source that holds the given files as byte arrays, found by their keys.
# Usage: cmake -DOUTPUT=file.cpp -DROOTS="dir1;dir2" -DKEYS="k1;k2" -P embed_assets.cmake
# A key names a file under the first of the folders that holds it.
set(body "")
set(table "")
set(index 0)
foreach(key IN LISTS KEYS)
  set(file "")
  foreach(root IN LISTS ROOTS)
    if(NOT file AND EXISTS "${root}/${key}")
      set(file "${root}/${key}")
    endif()
  endforeach()
  if(NOT file)
    message(FATAL_ERROR "embed_assets: ${key} is in none of ${ROOTS}")
  endif()
  file(READ "${file}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "((('\\\\x[0-9a-f][0-9a-f]',)){32})" "\\1\n" bytes "${bytes}")
  string(APPEND body "const char asset${index}[] = {\n${bytes}'\\0'};\n")
  string(APPEND table "    {\"${key}\", std::string_view(asset${index}, ${size})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated at build time from the asset files; do not edit.
#include \"base/embedded_assets.hpp\"

#include <array>
#include <utility>

namespace tessaline {
namespace {
${body}}  // namespace

std::optional<std::string_view> findEmbeddedAsset(std::string_view key) {
    static const std::pair<std::string_view, std::string_view> assets[] = {
${table}    };
    for (const auto& [name, bytes] : assets)
        if (name == key) return bytes;
    return std::nullopt;
}

}  // namespace tessaline
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
