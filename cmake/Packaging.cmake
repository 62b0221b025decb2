# Installs the meter software with its desktop integration, udev rules, the systemd service
# and the monitoring files (alert rules, dashboard), builds the Debian
# package "zantrel" with CPack, and lays out the installation medium (target `medium`):
# Autorun at the root, the package and its installer in "Corvane 2 Setup". Autorun itself
# goes only on the medium, never into the package.

set(ZANTREL_PACKAGING_SOURCE_DIR ${PROJECT_SOURCE_DIR}/packaging)
set(ZANTREL_PACKAGING_BINARY_DIR ${PROJECT_BINARY_DIR}/packaging)
set(ZANTREL_APP_ID com.corvane.Zantrel)
# Where the package puts what it installs.
set(ZANTREL_PACKAGE_PREFIX /usr)

# --- What the package installs ---------------------------------------------------------
set(ZANTREL_PACKAGED_PROGRAMS Zantrel zantrel-probe)
install(TARGETS ${ZANTREL_PACKAGED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# scripts/check-package.sh reads which programs this tree packages.
list(JOIN ZANTREL_PACKAGED_PROGRAMS "\n" _zantrel_program_lines)
file(CONFIGURE OUTPUT ${ZANTREL_PACKAGING_BINARY_DIR}/packaged-programs.txt
     CONTENT "${_zantrel_program_lines}\n" @ONLY)

install(FILES ${ZANTREL_PACKAGING_SOURCE_DIR}/${ZANTREL_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${ZANTREL_PACKAGING_SOURCE_DIR}/${ZANTREL_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(ZANTREL_ICON_SOURCE ${PROJECT_SOURCE_DIR}/src/resources/icons/zantrel.svg)
if(EXISTS ${ZANTREL_ICON_SOURCE})
  install(FILES ${ZANTREL_ICON_SOURCE}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
          RENAME ${ZANTREL_APP_ID}.svg)
else()
  message(WARNING "Packaging: ${ZANTREL_ICON_SOURCE} is missing, the package has no icon")
endif()

# udev looks in /usr/lib/udev/rules.d (the same folder as /lib/udev/rules.d on a merged /usr).
# The SCPI server as a service, one instance per unit (systemctl enable zantrel-serve@SERIAL).
install(FILES "${ZANTREL_PACKAGING_SOURCE_DIR}/zantrel-serve@.service"
        DESTINATION lib/systemd/system)
# An example for logrotate and the service's log, not in force: the server can split its log
# itself (--rotate), and both at once would rotate its files twice.
install(FILES "${ZANTREL_PACKAGING_SOURCE_DIR}/logrotate/zantrel-serve"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zantrel/examples/logrotate)
install(FILES ${ZANTREL_PACKAGING_SOURCE_DIR}/udev/60-zantrel.rules
              ${ZANTREL_PACKAGING_SOURCE_DIR}/udev/61-zantrel-uaccess.rules
        DESTINATION lib/udev/rules.d)

# Monitoring: Prometheus alert rules, and a Grafana dashboard with the provisioning file that
# points Grafana at the folder the dashboard is in.
set(ZANTREL_MONITORING_SOURCE_DIR ${ZANTREL_PACKAGING_SOURCE_DIR}/monitoring)
set(ZANTREL_MONITORING_DIR ${CMAKE_INSTALL_DATADIR}/zantrel)
install(FILES ${ZANTREL_MONITORING_SOURCE_DIR}/zantrel.rules.yml
        DESTINATION ${ZANTREL_MONITORING_DIR}/prometheus)
install(FILES ${ZANTREL_MONITORING_SOURCE_DIR}/grafana/zantrel-meters.json
        DESTINATION ${ZANTREL_MONITORING_DIR}/grafana/dashboards)
install(FILES ${ZANTREL_MONITORING_SOURCE_DIR}/grafana/zantrel.yaml
        DESTINATION ${ZANTREL_MONITORING_DIR}/grafana/provisioning)
# The test of the provisioning file reads where the package puts the dashboard.
file(CONFIGURE OUTPUT ${ZANTREL_PACKAGING_BINARY_DIR}/grafana-dashboards-dir.txt
     CONTENT "${ZANTREL_PACKAGE_PREFIX}/${ZANTREL_MONITORING_DIR}/grafana/dashboards\n" @ONLY)

# --- The Debian package ----------------------------------------------------------------
find_program(ZANTREL_DPKG dpkg)
if(ZANTREL_DPKG)
  execute_process(COMMAND ${ZANTREL_DPKG} --print-architecture
                  OUTPUT_VARIABLE ZANTREL_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE)
else()
  set(ZANTREL_DEB_ARCH amd64)
endif()
set(ZANTREL_DEB_FILE zantrel_${PROJECT_VERSION}_${ZANTREL_DEB_ARCH}.deb)
set(ZANTREL_PACKAGE_DIR ${PROJECT_BINARY_DIR}/packages)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zantrel)
set(CPACK_PACKAGE_VENDOR Corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Corvane <zantrel@corvane.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop software of the Corvane USB RF power meter")
set(CPACK_PACKAGE_DIRECTORY ${ZANTREL_PACKAGE_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX ${ZANTREL_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_PACKAGE_NAME zantrel)
set(CPACK_DEBIAN_FILE_NAME ${ZANTREL_DEB_FILE})
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${ZANTREL_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# CPack puts the summary first and indents these lines for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Corvane Pelomar II connects to a Corvane power meter on USB, shows its live
power reading in dBm and Watt with its temperature and battery level, traces
the power over up to an hour, logs readings to a delimited text file, prints
the trace and writes new settings into the unit.

zantrel-probe serves every attached meter to test racks over SCPI, and on the
LAN as Prometheus metrics, JSON and a live web page, published by DNS-SD.
Prometheus alert rules and a Grafana dashboard for its metrics are in
/usr/share/zantrel.

The udev rules give the user logged in at the seat access to the meter's
serial port.")
# dpkg-shlibdeps finds the libraries the programs link (Qt, libserialport, the C++
# runtime, Qt's print support); these are what they load at run time without linking them: the window system
# plugins and the faces the view draws its texts with.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
# The Avahi daemon publishes the units by DNS-SD; the server serves without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, avahi-daemon")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${ZANTREL_PACKAGING_SOURCE_DIR}/debian/postinst
    ${ZANTREL_PACKAGING_SOURCE_DIR}/debian/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)

# --- The installation medium -----------------------------------------------------------
set(ZANTREL_MEDIUM_DIR ${PROJECT_BINARY_DIR}/medium)
configure_file(${ZANTREL_PACKAGING_SOURCE_DIR}/setup.exe.in
               ${ZANTREL_PACKAGING_BINARY_DIR}/setup.exe @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
add_custom_target(medium
  COMMAND ${CMAKE_CPACK_COMMAND} --config ${PROJECT_BINARY_DIR}/CPackConfig.cmake
          -G DEB -B ${ZANTREL_PACKAGE_DIR}
  COMMAND ${CMAKE_COMMAND}
          -DMEDIUM_DIR=${ZANTREL_MEDIUM_DIR}
          -DAUTORUN=$<TARGET_FILE:Autorun>
          -DPACKAGE=${ZANTREL_PACKAGE_DIR}/${ZANTREL_DEB_FILE}
          -DSETUP=${ZANTREL_PACKAGING_BINARY_DIR}/setup.exe
          -DSTRIP=${CMAKE_STRIP}
          -P ${ZANTREL_PACKAGING_SOURCE_DIR}/MakeMedium.cmake
  WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
  COMMENT "Laying out the installation medium in ${ZANTREL_MEDIUM_DIR}"
  VERBATIM)
add_dependencies(medium Autorun ${ZANTREL_PACKAGED_PROGRAMS})
