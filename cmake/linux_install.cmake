# `cmake --install` and the .deb on Linux: the program, its desktop entry named by the
# application identifier, the icons of the window icon's artwork in the hicolor theme, the
# AppStream metainfo, a manual page, and the package's copyright and changelog. The desktop
# finds the running window by the same identifier (the GTK backend sets it as the program's
# class and application id).
include(GNUInstallDirs)

set(KORVEL_APP_ID "org.marrowgate.korvel-chat")
# One version text for the program and its package: the one the application context holds.
file(STRINGS ${PROJECT_SOURCE_DIR}/context/app_context.h version_line
     REGEX "APP_VERSION_TEXT = \"[^\"]+\"")
string(REGEX REPLACE ".*APP_VERSION_TEXT = \"([^\"]+)\".*" "\\1" KORVEL_VERSION_TEXT "${version_line}")
# The day this version was released: the AppStream release, the changelog and the manual page.
set(KORVEL_RELEASE_DATE "2026-12-31")
string(SUBSTRING ${KORVEL_RELEASE_DATE} 0 4 KORVEL_RELEASE_YEAR)
execute_process(COMMAND date -u -R -d ${KORVEL_RELEASE_DATE}
                OUTPUT_VARIABLE KORVEL_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(KORVEL_MAINTAINER "Marrowgate <desktop@marrowgate.example>")
set(KORVEL_SUMMARY "Desktop client for the Korvel Chat service")
# Wrapped as the package's long description wants it; XML takes it as one paragraph.
set(KORVEL_DESCRIPTION [[Korvel Chat shows the Korvel Chat web application in its own window and
adds what a browser tab lacks: an unread badge and tray icon, close to tray,
start at login, desktop notifications, links opened in the system browser and
a gaming mode that lowers the frame rate while the window is in the
background.]])

set(linux_dir ${PROJECT_SOURCE_DIR}/context/linux)
set(metainfo ${CMAKE_CURRENT_BINARY_DIR}/linux/${KORVEL_APP_ID}.metainfo.xml)
configure_file(${linux_dir}/${KORVEL_APP_ID}.metainfo.xml.in ${metainfo} @ONLY)
configure_file(${linux_dir}/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/linux/copyright @ONLY)
# Debian wants these two compressed, without a name or time stamp in the gzip header.
foreach(page korvel-chat.1 changelog.Debian)
  configure_file(${linux_dir}/${page}.in ${CMAKE_CURRENT_BINARY_DIR}/linux/${page} @ONLY)
  execute_process(COMMAND gzip -9 -n -f -k ${CMAKE_CURRENT_BINARY_DIR}/linux/${page}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()

install(TARGETS korvel-chat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${linux_dir}/${KORVEL_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${metainfo} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/linux/korvel-chat.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/linux/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/linux/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/korvel-chat)
foreach(size 16 24 32 48 64 256)
  install(FILES ${PROJECT_SOURCE_DIR}/context/icons/icon-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME ${KORVEL_APP_ID}.png)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvel-chat)
set(CPACK_PACKAGE_VERSION ${KORVEL_VERSION_TEXT})
set(CPACK_PACKAGE_VENDOR Marrowgate)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${KORVEL_SUMMARY})
set(CPACK_PACKAGE_DESCRIPTION ${KORVEL_DESCRIPTION})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${KORVEL_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON) # the libraries' packages, from the linked program
include(CPack)
