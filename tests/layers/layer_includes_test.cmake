# The build's layer check on a small tree: an http/ source that includes core/ must fail with
# the file named; a tree that keeps to its arrows passes. Run with -DCHECK=<the check script>
# -DWORK=<a scratch folder>.
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/src/http" "${WORK}/src/core" "${WORK}/src/base")
file(WRITE "${WORK}/src/core/home_screen_state.hpp" "#pragma once\n")
file(WRITE "${WORK}/src/base/paths.hpp" "#pragma once\n")
file(WRITE "${WORK}/src/http/listing.cpp"
  "#include \"http/listing.hpp\"\n#include <boost/beast.hpp>\n#include \"base/paths.hpp\"\n#include \"QtCore/qglobal.h\"\n")

execute_process(
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${WORK}/src/http -DOWN=http -DUSES=base -DSTAMP=${WORK}/ok.stamp -P ${CHECK}
  RESULT_VARIABLE allowed_result ERROR_VARIABLE allowed_output)
if(NOT allowed_result EQUAL 0 OR NOT EXISTS "${WORK}/ok.stamp")
  message(FATAL_ERROR "a folder that keeps to its arrows was refused:\n${allowed_output}")
endif()

file(APPEND "${WORK}/src/http/listing.cpp" "  #  include \"core/home_screen_state.hpp\"\n")
execute_process(
  COMMAND ${CMAKE_COMMAND} -DFOLDER=${WORK}/src/http -DOWN=http -DUSES=base -DSTAMP=${WORK}/bad.stamp -P ${CHECK}
  RESULT_VARIABLE refused_result ERROR_VARIABLE refused_output)
if(refused_result EQUAL 0 OR EXISTS "${WORK}/bad.stamp")
  message(FATAL_ERROR "http/ including core/ passed the check")
endif()
if(NOT refused_output MATCHES "src/http/listing.cpp includes \"core/home_screen_state.hpp\"")
  message(FATAL_ERROR "the refusal does not name the file and the header:\n${refused_output}")
endif()
file(REMOVE_RECURSE "${WORK}")
