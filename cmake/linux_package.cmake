# The Debian package: `cpack -G DEB` in a build folder makes tessaline_<version>_amd64.deb with the
# program in /usr/bin, its menu entry, icons, AppStream metainfo, man page and Debian's documents.
# Everything the program serves is built into it, so nothing else goes beside it.
include(GNUInstallDirs)

set(package_dir "${CMAKE_BINARY_DIR}/package")
configure_file(packaging/linux/app.tessaline.Tessaline.metainfo.xml "${package_dir}/app.tessaline.Tessaline.metainfo.xml" @ONLY)
configure_file(packaging/linux/tessaline.1.in "${package_dir}/tessaline.1" @ONLY)
configure_file(packaging/linux/changelog.in "${package_dir}/changelog" @ONLY)
# Debian wants the man page and the changelog compressed, without a time stamp in the gzip header.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(document tessaline.1 changelog)
  execute_process(COMMAND ${GZIP_PROGRAM} -9nf "${package_dir}/${document}" RESULT_VARIABLE gzip_failed)
  if(gzip_failed)
    message(FATAL_ERROR "gzip failed on ${package_dir}/${document}")
  endif()
endforeach()

install(TARGETS tessaline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/linux/app.tessaline.Tessaline.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${package_dir}/app.tessaline.Tessaline.metainfo.xml" DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES "${package_dir}/tessaline.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/linux/copyright "${package_dir}/changelog.gz"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/tessaline)
foreach(size 16 24 32 48 64 128 256)
  install(FILES assets/icons/tessaline-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME tessaline.png)
endforeach()

set(CPACK_PACKAGE_NAME tessaline)
set(CPACK_PACKAGE_VENDOR "The Tessaline developers")
set(CPACK_PACKAGE_CONTACT "Tessaline developers <packaging@tessaline.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "share a folder with the devices on the local network")
# CPack puts the summary first and indents the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Tessaline shares one folder over HTTP, as a file manager page for any browser,
and over FTP at once, from one window with the connection links, QR codes for
phones and an activity log. It also runs without a window, in a terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window's QML modules are loaded at run time, so the binary's libraries do not name them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "qml6-module-qtquick, qml6-module-qtquick-controls, qml6-module-qtquick-templates, qml6-module-qtquick-window, qml6-module-qtquick-layouts, qml6-module-qtqml-workerscript, qt6-image-formats-plugins")
# The responder that announces the servers on the local network; without it they still run.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "avahi-daemon")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tessaline.app")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
include(CPack)
