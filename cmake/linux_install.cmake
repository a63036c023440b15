# `cmake --install` and the .deb on Linux: the program, its desktop entry named by the
# application identifier, the icons of the window icon's artwork in the hicolor theme, and
# the AppStream metainfo. The desktop finds the running window by the same identifier (the GTK
# backend sets it as the program's class and application id).
include(GNUInstallDirs)

set(KORVEL_APP_ID "org.marrowgate.korvel-chat")
# One version text for the program and its package: the one the application context holds.
file(STRINGS ${PROJECT_SOURCE_DIR}/context/app_context.h version_line
     REGEX "APP_VERSION_TEXT = \"[^\"]+\"")
string(REGEX REPLACE ".*APP_VERSION_TEXT = \"([^\"]+)\".*" "\\1" KORVEL_VERSION_TEXT "${version_line}")

set(linux_dir ${PROJECT_SOURCE_DIR}/context/linux)
set(metainfo ${CMAKE_CURRENT_BINARY_DIR}/linux/${KORVEL_APP_ID}.metainfo.xml)
configure_file(${linux_dir}/${KORVEL_APP_ID}.metainfo.xml.in ${metainfo} @ONLY)

install(TARGETS korvel-chat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${linux_dir}/${KORVEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(size 16 24 32 48 64 256)
  install(FILES ${PROJECT_SOURCE_DIR}/context/icons/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${KORVEL_APP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel-chat)
set(CPACK_PACKAGE_VERSION ${KORVEL_VERSION_TEXT})
set(CPACK_PACKAGE_VENDOR Marrowgate)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for the Korvel Chat service")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Marrowgate <desktop@marrowgate.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the libraries' packages, from the linked program
include(CPack)
