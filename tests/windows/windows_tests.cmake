# Tests of the Windows build, run under Wine (label "windows"). A fixture makes the Wine prefix
# in the build folder and keeps one wineserver running for the whole run.
set(wine_prefix "${CMAKE_BINARY_DIR}/wineprefix")
set(wine_env "WINEPREFIX=${wine_prefix};WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=")
set(wine_script ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_prefix.sh)

add_test(NAME windows_prefix_setup COMMAND ${wine_script} start)
add_test(NAME windows_prefix_cleanup COMMAND ${wine_script} stop)
set_tests_properties(windows_prefix_setup PROPERTIES FIXTURES_SETUP wine LABELS windows
  ENVIRONMENT "${wine_env}" TIMEOUT 300 SKIP_RETURN_CODE 77)
set_tests_properties(windows_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine LABELS windows
  ENVIRONMENT "${wine_env}" TIMEOUT 60 SKIP_RETURN_CODE 77)

add_test(NAME windows_unit_tests COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:unit_tests>)
set_tests_properties(windows_unit_tests PROPERTIES FIXTURES_REQUIRED wine LABELS windows
  ENVIRONMENT "${wine_env};TZ=IST-5:30" TIMEOUT 300)

add_test(NAME windows_program
  COMMAND ${Python3_EXECUTABLE} -m unittest -v test_windows_program
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set_tests_properties(windows_program PROPERTIES FIXTURES_REQUIRED wine LABELS windows TIMEOUT 600
  SKIP_RETURN_CODE 77
  ENVIRONMENT "${wine_env};TESSALINE_EXE=$<TARGET_FILE:tessaline>;TESSALINE_VERSION=${PROJECT_VERSION};TESSALINE_WINDOW_BUILT=${TESSALINE_HAVE_GUI};TESSALINE_QR_BUILT=${TESSALINE_QR};PYTHONDONTWRITEBYTECODE=1")

# The prebuilt Qt for Windows unpacked elsewhere, and damaged archives of it.
add_test(NAME windows_qt_prefix_archive
  COMMAND ${Python3_EXECUTABLE} -m unittest -v test_qt_prefix_archive
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set_tests_properties(windows_qt_prefix_archive PROPERTIES FIXTURES_REQUIRED wine LABELS windows TIMEOUT 900
  ENVIRONMENT "${wine_env};PYTHONDONTWRITEBYTECODE=1")

# Thumbnails of the program with its window (the decoding child needs Qt's image readers).
if(TESSALINE_HAVE_THUMBNAILS)
  add_test(NAME windows_thumbnails
    COMMAND ${Python3_EXECUTABLE} -m unittest -v test_windows_thumbnails
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/windows)
  set_tests_properties(windows_thumbnails PROPERTIES FIXTURES_REQUIRED wine LABELS windows TIMEOUT 600
    ENVIRONMENT "${wine_env};TESSALINE_EXE=$<TARGET_FILE:tessaline>;PYTHONDONTWRITEBYTECODE=1")
endif()

# The installer and the portable zip made from this build, each in a fresh prefix of its own.
add_test(NAME windows_installer
  COMMAND ${Python3_EXECUTABLE} -m unittest -v test_windows_installer
  WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/windows)
set_tests_properties(windows_installer PROPERTIES LABELS windows TIMEOUT 900
  ENVIRONMENT "TESSALINE_EXE=$<TARGET_FILE:tessaline>;TESSALINE_VERSION=${PROJECT_VERSION};PYTHONDONTWRITEBYTECODE=1")

# The program with its window, under Wine on Xvfb, in a prefix of its own that draws on that
# X server. Built only with the Qt prefix from scripts/build-qt-windows.
if(TESSALINE_HAVE_GUI)
  add_executable(send_to_titled_window windows/send_to_titled_window.cpp)
  target_link_options(send_to_titled_window PRIVATE -municode)
  target_link_libraries(send_to_titled_window PRIVATE tessaline_warnings)
  find_program(XVFB_RUN xvfb-run)
  if(XVFB_RUN)
    add_test(NAME windows_window
      COMMAND ${XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${Python3_EXECUTABLE} -m unittest -v test_windows_window
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/windows)
    set_tests_properties(windows_window PROPERTIES LABELS windows TIMEOUT 900 SKIP_RETURN_CODE 77
      ENVIRONMENT "WINEDEBUG=-all;WINEDLLOVERRIDES=mscoree,mshtml=;TESSALINE_EXE=$<TARGET_FILE:tessaline>;TESSALINE_VERSION=${PROJECT_VERSION};TESSALINE_SEND_TO_WINDOW=$<TARGET_FILE:send_to_titled_window>;TESSALINE_WINE_WINDOW_PREFIX=${CMAKE_BINARY_DIR}/wineprefix-window;TESSALINE_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts/window;PYTHONDONTWRITEBYTECODE=1")
  endif()
endif()
