# The window's library: view model, QR item, icon lookup and the QML pages, with the Material
# icon font and its code-point table built into the program's resources.
set(CMAKE_AUTOMOC ON)

# Debian's font package by default; elsewhere a folder holding the font and its table.
set(TESSALINE_MATERIAL_FONT_DIR "" CACHE PATH "Folder with MaterialIcons-Regular.ttf and _variables.scss")
if(TESSALINE_MATERIAL_FONT_DIR)
  set(material_font "${TESSALINE_MATERIAL_FONT_DIR}/MaterialIcons-Regular.ttf")
  set(material_table "${TESSALINE_MATERIAL_FONT_DIR}/_variables.scss")
else()
  set(material_font /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf)
  set(material_table /usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss)
endif()
if(NOT EXISTS "${material_font}" OR NOT EXISTS "${material_table}")
  message(FATAL_ERROR "The Material icon font is missing: install fonts-material-design-icons-iconfont")
endif()

# "name codepoint" per line, read from the font package's own table.
set(fonts_dir "${CMAKE_BINARY_DIR}/generated/fonts")
file(MAKE_DIRECTORY "${fonts_dir}")
file(COPY_FILE "${material_font}" "${fonts_dir}/MaterialIcons-Regular.ttf" ONLY_IF_DIFFERENT)
file(STRINGS "${material_table}" table_lines REGEX "^[ \t]*\"[a-z0-9_]+\": [0-9a-f]+,?$")
set(codepoints "")
foreach(line IN LISTS table_lines)
  string(REGEX REPLACE "^[ \t]*\"([a-z0-9_]+)\": ([0-9a-f]+),?$" "\\1 \\2\n" entry "${line}")
  string(APPEND codepoints "${entry}")
endforeach()
file(CONFIGURE OUTPUT "${fonts_dir}/material-icons-codepoints.txt" CONTENT "${codepoints}")

add_library(tessaline_ui STATIC
  src/ui/app_icon_provider.cpp
  src/ui/home_screen_view_model.cpp
  src/ui/log_list_model.cpp
  src/ui/material_icons.cpp
  src/ui/port_text.cpp
  src/ui/qr_code_item.cpp
  src/ui/state_bridge.cpp
  src/ui/ui_registration.cpp
  src/ui/ui_session.cpp
  src/ui/ui_stats_recorder.cpp)
if(WIN32)
  target_sources(tessaline_ui PRIVATE src/ui/windows_copydata_filter.cpp)
endif()
target_link_libraries(tessaline_ui
  PUBLIC tessaline_core Qt6::Core Qt6::Gui Qt6::Qml Qt6::Quick Qt6::QuickControls2
  PRIVATE PkgConfig::qrcodegen tessaline_warnings)

set(ui_qml_files
  Card.qml ConfigField.qml ConnectionLinksCard.qml DirectorySelection.qml EnhancedLinkCard.qml
  HomeContent.qml IconButton.qml IconSquare.qml LogEntryRow.qml Main.qml MaterialIcon.qml NavigationEntry.qml
  Notification.qml PageHeader.qml QrCodeDialog.qml RaisedButton.qml ServerControls.qml
  ServerLogContent.qml ServerStatusCard.qml SettingsContent.qml SideBar.qml Theme.qml qmldir)
list(TRANSFORM ui_qml_files PREPEND "${CMAKE_SOURCE_DIR}/src/ui/qml/")
qt_add_resources(tessaline_ui "tessaline_qml" PREFIX "/ui" BASE "${CMAKE_SOURCE_DIR}/src/ui/qml" FILES ${ui_qml_files})
qt_add_resources(tessaline_ui "tessaline_fonts" PREFIX "/fonts" BASE "${fonts_dir}"
  FILES "${fonts_dir}/MaterialIcons-Regular.ttf" "${fonts_dir}/material-icons-codepoints.txt")

target_sources(tessaline PRIVATE src/app/gui_app.cpp)
target_link_libraries(tessaline PRIVATE tessaline_ui)
target_compile_definitions(tessaline PRIVATE TESSALINE_HAVE_GUI)
