# Joins the page's ES modules into the one module the page loads, so that a phone fetches its
# script in one request instead of one per module (a browser opens six connections to a server,
# and two dozen modules held the folder's listing back behind them).
#
# Each module comes once, after the modules it imports: the order in which a browser runs them.
# Its import lines are dropped and `export` is taken off its declarations, so all modules share
# one scope: a top-level name may be declared by one module only. The page's tests parse the
# result, which reports a name declared twice.
#
# What a module may say, so that joining keeps its meaning:
#   import { a, b } from './name.js';     (one line, no renaming)
#   import './name.js';
#   export const|let|function|async function|class ...
# Anything else (a default export, export lists, import.meta, import()) stops the build.
#
# Usage: cmake -DSOURCE_DIR=dir -DENTRY=main.js -DOUTPUT=file.js -P bundle_page.cmake

cmake_minimum_required(VERSION 3.25)

set(import_line "\nimport (\\{ [A-Za-z0-9_$, ]+ \\} from )?'\\./[a-z0-9_]+\\.js';")

function(read_module name importer out)
  if(NOT EXISTS "${SOURCE_DIR}/${name}")
    message(FATAL_ERROR "bundle_page: ${importer} imports ${name}, which is not in ${SOURCE_DIR}")
  endif()
  file(READ "${SOURCE_DIR}/${name}" text)
  set(${out} "\n${text}" PARENT_SCOPE)
endfunction()

function(check_module name text)
  string(REGEX MATCHALL "\nimport[^\n]*" all_imports "${text}")
  string(REGEX MATCHALL "${import_line}" plain_imports "${text}")
  list(LENGTH all_imports all_count)
  list(LENGTH plain_imports plain_count)
  if(NOT all_count EQUAL plain_count)
    message(FATAL_ERROR "bundle_page: ${name} has an import of another form than "
                        "`import { a, b } from './name.js';` or `import './name.js';` on one line")
  endif()
  if(plain_imports MATCHES " as ")
    message(FATAL_ERROR "bundle_page: ${name} renames an import")
  endif()
  foreach(form "\nexport default" "\nexport \\{" "\nexport \\*" "import\\.meta" "import\\(")
    if(text MATCHES "${form}")
      message(FATAL_ERROR "bundle_page: ${name} uses a form that cannot be joined: ${form}")
    endif()
  endforeach()
endfunction()

# Depth first from the entry: a module is appended once all it imports is in.
function(visit name importer)
  get_property(seen GLOBAL PROPERTY bundle_seen)
  if(name IN_LIST seen)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY bundle_seen "${name}")
  read_module("${name}" "${importer}" text)
  check_module("${name}" "${text}")
  string(REGEX MATCHALL "\nimport [^\n]*'\\./[a-z0-9_]+\\.js'" imports "${text}")
  foreach(line IN LISTS imports)
    string(REGEX REPLACE ".*'\\./([a-z0-9_]+\\.js)'$" "\\1" imported "${line}")
    visit("${imported}" "${name}")
  endforeach()
  string(REGEX REPLACE "${import_line}" "" text "${text}")
  string(REGEX REPLACE "\nexport " "\n" text "${text}")
  get_property(joined GLOBAL PROPERTY bundle_text)
  set_property(GLOBAL PROPERTY bundle_text "${joined}\n// --- ${name}${text}")
endfunction()

foreach(setting SOURCE_DIR ENTRY OUTPUT)
  if(NOT DEFINED ${setting})
    message(FATAL_ERROR "bundle_page: set -D${setting}")
  endif()
endforeach()
set_property(GLOBAL PROPERTY bundle_seen "")
set_property(GLOBAL PROPERTY bundle_text "")
visit("${ENTRY}" "the build")
get_property(joined GLOBAL PROPERTY bundle_text)
file(WRITE "${OUTPUT}.tmp"
     "// The page's script: its modules from lib/assets/page/, joined at build time. Do not edit.\n${joined}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
