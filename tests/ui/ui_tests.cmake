# Tests of the window: Qt Quick Test under the offscreen platform, the window screenshots under
# Xvfb, and the real program in a window under Xvfb.
find_package(Qt6 6.4 REQUIRED COMPONENTS Test QuickTest Network)

add_executable(ui_quick_tests ui/quick_test_main.cpp)
set_target_properties(ui_quick_tests PROPERTIES AUTOMOC ON)
target_link_libraries(ui_quick_tests PRIVATE tessaline_ui Qt6::QuickTest Qt6::Network tessaline_warnings)
add_contained_test(NAME ui_quick SECONDS 300
  COMMAND $<TARGET_FILE:ui_quick_tests> -input ${CMAKE_CURRENT_SOURCE_DIR}/ui/qml)
# Each window test has a HOME of its own (Qt's and Mesa's caches), so that tests running side by
# side never share one.
set(ui_home ${CMAKE_CURRENT_BINARY_DIR}/ui-home)
set(ui_env "QT_QPA_PLATFORM=offscreen;TZ=IST-5:30;HOME=${ui_home}/quick;${no_system_bus}")
if(TESSALINE_SANITIZE)
  # Mesa and fontconfig keep caches for the life of the process; the leaks worth finding are ours.
  list(APPEND ui_env "ASAN_OPTIONS=detect_leaks=0")
endif()
set_tests_properties(ui_quick PROPERTIES LABELS ui ENVIRONMENT "${ui_env}")

# A real X server for the window tests: Xvfb with its own display, GL through Mesa. Mesa's
# software renderer draws with a thread per core unless told otherwise: two threads each, and each
# window test counted as two cores by `ctest -j`, so that window tests side by side do not crowd
# the machine (they check frames and how soon texts show).
find_program(XVFB_RUN xvfb-run)
if(XVFB_RUN)
  add_executable(ui_window_screenshots ui/window_screenshots.cpp)
  set_target_properties(ui_window_screenshots PROPERTIES AUTOMOC ON)
  target_link_libraries(ui_window_screenshots PRIVATE tessaline_ui Qt6::Test Qt6::Network tessaline_warnings)
  set(xvfb ${XVFB_RUN} -a -s "-screen 0 1280x1024x24")
  add_contained_test(NAME ui_window_screenshots SECONDS 300 COMMAND ${xvfb} $<TARGET_FILE:ui_window_screenshots>)
  set(window_env "TZ=IST-5:30;QT_QPA_PLATFORM=xcb;LP_NUM_THREADS=2;TESSALINE_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts/window;${no_system_bus}")
  if(TESSALINE_SANITIZE)
    list(APPEND window_env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(ui_window_screenshots PROPERTIES LABELS ui PROCESSORS 2
    ENVIRONMENT "${window_env};HOME=${ui_home}/screenshots")

  # Texts between the window and the pages (headless Chromium through tests/web/text_pages.mjs).
  add_executable(ui_text_window ui/text_window.cpp)
  set_target_properties(ui_text_window PROPERTIES AUTOMOC ON)
  target_compile_definitions(ui_text_window PRIVATE TESSALINE_WEB_TESTS="${CMAKE_CURRENT_SOURCE_DIR}/web")
  target_link_libraries(ui_text_window PRIVATE tessaline_ui Qt6::Test Qt6::Network tessaline_warnings)
  add_contained_test(NAME e2e_window_texts SECONDS 300 COMMAND ${xvfb} $<TARGET_FILE:ui_text_window>)
  set_tests_properties(e2e_window_texts PROPERTIES LABELS "e2e;ui;browser" PROCESSORS 2 ENVIRONMENT
    "${window_env};HOME=${ui_home}/texts")

  # The links card on a PC with several addresses: run inside a network namespace as root.
  add_executable(ui_link_address_window ui/link_address_window.cpp)
  set_target_properties(ui_link_address_window PROPERTIES AUTOMOC ON)
  target_link_libraries(ui_link_address_window PRIVATE tessaline_ui Qt6::Test Qt6::Network tessaline_warnings)
  add_contained_test(NAME e2e_window_link_addresses SECONDS 300
    COMMAND ${Python3_EXECUTABLE} -m unittest -v test_window_link_addresses
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set_tests_properties(e2e_window_link_addresses PROPERTIES LABELS "e2e;ui" PROCESSORS 2 ENVIRONMENT
    "${window_env};HOME=${ui_home}/link-addresses;TESSALINE_LINK_WINDOW=$<TARGET_FILE:ui_link_address_window>;XVFB_RUN=${XVFB_RUN}")
endif()

if(XVFB_RUN)
  add_contained_test(NAME e2e_window_program SECONDS 300
    COMMAND ${xvfb} ${Python3_EXECUTABLE} -m unittest -v test_window_program
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/e2e)
  set(program_env "${e2e_env};QT_QPA_PLATFORM=xcb;LP_NUM_THREADS=2")
  if(TESSALINE_SANITIZE)
    list(APPEND program_env "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(e2e_window_program PROPERTIES LABELS "e2e;ui" PROCESSORS 2 ENVIRONMENT "${program_env}")
endif()
