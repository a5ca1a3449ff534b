# Installation layout and the Debian package (scripts/package, cpack -G DEB):
# programs and their libraries in <prefix>/lib/tessaro (found beside each
# other through $ORIGIN), the commands linked into <prefix>/bin, the client
# data, help and demo in <prefix>/share/tessaro, the daemon's configuration
# in /etc/tessaro and its systemd unit, installed disabled.

set(TESSARO_INSTALL_LIBDIR "lib/tessaro")
set(TESSARO_INSTALL_DATADIR "share/tessaro")
set(TESSARO_PACKAGED_TARGETS
  helmworkcenter tessaro-appserver CNDI02C tessaro-platform tessaro-data tessaro-transport)

set_target_properties(${TESSARO_PACKAGED_TARGETS} PROPERTIES INSTALL_RPATH "$ORIGIN")
install(TARGETS ${TESSARO_PACKAGED_TARGETS}
  RUNTIME DESTINATION ${TESSARO_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${TESSARO_INSTALL_LIBDIR})

# The installed host finds its data at ../../share/tessaro from its folder.
set(links_dir "${CMAKE_BINARY_DIR}/package-links")
file(MAKE_DIRECTORY "${links_dir}")
foreach(command helmworkcenter tessaro-appserver)
  file(CREATE_LINK "../${TESSARO_INSTALL_LIBDIR}/${command}" "${links_dir}/${command}" SYMBOLIC)
  install(FILES "${links_dir}/${command}" DESTINATION bin)
endforeach()

install(DIRECTORY
  data/client data/help data/demo data/schema data/seed
  DESTINATION ${TESSARO_INSTALL_DATADIR})
install(FILES data/desktop/helmworkcenter.desktop DESTINATION share/applications)
install(FILES data/desktop/helmworkcenter.svg DESTINATION share/icons/hicolor/scalable/apps)

# The daemon's configuration: the template with its files under the state
# and log folders systemd gives the service.
file(READ data/server/appserver.conf server_conf)
string(REPLACE "\nLogFile=appserver.log" "\nLogFile=/var/log/tessaro/appserver.log" server_conf "${server_conf}")
string(REPLACE "\nCertificate=appserver.crt" "\nCertificate=/var/lib/tessaro/appserver.crt" server_conf "${server_conf}")
string(REPLACE "\nPrivateKey=appserver.key" "\nPrivateKey=/var/lib/tessaro/appserver.key" server_conf "${server_conf}")
string(REPLACE "\nFolder=db" "\nFolder=/var/lib/tessaro/db" server_conf "${server_conf}")
file(WRITE "${CMAKE_BINARY_DIR}/package-etc/appserver.conf" "${server_conf}")
# The machine's client settings: the shipped client folder, the daemon's data.
file(WRITE "${CMAKE_BINARY_DIR}/package-etc/Steward.conf"
  "[General]\nClientPath=/usr/${TESSARO_INSTALL_DATADIR}/client/\nServerPath=/var/lib/tessaro/db/\n")
install(FILES "${CMAKE_BINARY_DIR}/package-etc/appserver.conf" DESTINATION /etc/tessaro)
install(FILES "${CMAKE_BINARY_DIR}/package-etc/Steward.conf" DESTINATION /etc/xdg/ORV)
install(FILES data/server/tessaro-appserver.service DESTINATION lib/systemd/system)
file(WRITE "${CMAKE_BINARY_DIR}/package-etc/conffiles" "/etc/tessaro/appserver.conf\n/etc/xdg/ORV/Steward.conf\n")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tessaro)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Tessaro")
set(CPACK_PACKAGE_CONTACT "Tessaro developers <developers@tessaro.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tessaro candidate entry: host program, module and application server")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Libraries from what the programs link; besides them only what is loaded
# at run time: the SQLite driver, libssl for TLS, the Chinese font, Qt's
# translations of its own dialogs. The import reads workbooks with minizip
# (libminizip1, found from the links).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_BINARY_DIR}/bin")
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libssl3, fonts-wqy-zenhei | fonts-noto-cjk, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6sql6-psql")
# A PostgreSQL server on this machine gives the trigram indexes with its contrib package.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "postgresql-contrib")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_BINARY_DIR}/package-etc/conffiles")
set(CPACK_STRIP_FILES ON)
include(CPack)
