# The Windows program's window and QR codes come from one prefix made by scripts/build-qt-windows:
# a static Qt 6.4.2 for mingw and qrcodegen. Sets TESSALINE_QR and TESSALINE_WINDOWS_QT_FOUND.
# Whatever is missing is named here, and the program is built without it (headless, no QR codes).
if(DEFINED ENV{TESSALINE_QT_WINDOWS_PREFIX})
  set(default_prefix "$ENV{TESSALINE_QT_WINDOWS_PREFIX}")
else()
  set(default_prefix "$ENV{HOME}/.cache/tessaline/qt-6.4.2-mingw64")
endif()
set(TESSALINE_QT_WINDOWS_PREFIX "${default_prefix}" CACHE PATH
  "Prefix holding Qt and qrcodegen built for Windows by scripts/build-qt-windows")
set(prefix "${TESSALINE_QT_WINDOWS_PREFIX}")
set(build_hint "run scripts/build-qt-windows (about 75 minutes on two cores) to build it")

set(TESSALINE_QR OFF)
if(EXISTS "${prefix}/lib/libqrcodegencpp.a" AND EXISTS "${prefix}/include/qrcodegen/qrcodegen.hpp")
  add_library(PkgConfig::qrcodegen STATIC IMPORTED)
  set_target_properties(PkgConfig::qrcodegen PROPERTIES
    IMPORTED_LOCATION "${prefix}/lib/libqrcodegencpp.a"
    INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include/qrcodegen")
  set(TESSALINE_QR ON)
else()
  message(NOTICE "qrcodegen for Windows not found in ${prefix}: no QR codes; ${build_hint}")
endif()

# Each step of the build leaves its marker; a prefix whose last step did not finish is not used.
set(TESSALINE_WINDOWS_QT_FOUND OFF)
set(missing "")
foreach(step qtbase-build qtdeclarative-build)
  if(NOT EXISTS "${prefix}/.steps/${step}")
    list(APPEND missing "${step}")
  endif()
endforeach()
if(TESSALINE_GUI AND NOT missing AND TESSALINE_QR)
  list(APPEND CMAKE_FIND_ROOT_PATH "${prefix}")
  list(APPEND CMAKE_PREFIX_PATH "${prefix}")
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
  find_package(Qt6 6.4 COMPONENTS Core Gui Qml Quick QuickControls2 PATHS "${prefix}/lib/cmake" NO_DEFAULT_PATH)
  if(Qt6_FOUND)
    set(TESSALINE_WINDOWS_QT_FOUND ON)
    message(STATUS "Windows program with the window, Qt from ${prefix}")
  else()
    message(NOTICE "Qt for Windows in ${prefix} is incomplete: building the headless program only; ${build_hint}")
  endif()
elseif(TESSALINE_GUI)
  if(NOT missing AND NOT TESSALINE_QR)
    set(missing qrcodegen)
  endif()
  list(JOIN missing ", " missing)
  message(NOTICE "Qt for Windows not found in ${prefix} (missing: ${missing}): "
                 "building the headless program only; ${build_hint}")
endif()
