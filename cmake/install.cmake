# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts down, by component:
#   lib    libfips.so (SONAME libfips.so.<major>), include/fips/*.h, libfips.pc and
#          the CMake package (find_package(libfips CONFIG) -> libfips::fips)
#   sim    libfips-sim.so, its C header fips/fips_sim.h, libfips-sim.pc, libfips::sim
#   tools  fipsctl, sp800-90b and the man pages fipsctl(8), sp800-90b(1) and libfips(3)
#   host   libfips-host.so (libfips::host), only with -DFIPS_INSTALL_HOST=ON
# Without --component every component is installed. Paths follow GNUInstallDirs;
# DESTDIR is honoured as by every CMake install.
include(CMakePackageConfigHelpers)

option(FIPS_INSTALL_HOST "Install libfips-host, the real kernel side of the platform (component host)" OFF)

set(FIPS_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/libfips)
set(FIPS_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# Installed files find each other by relative paths, so the tree works under any
# --prefix given at install time, not only the one configured.
file(RELATIVE_PATH fips_pc_to_prefix /prefix/${FIPS_PKGCONFIG_DIR} /prefix)
file(RELATIVE_PATH fips_tool_to_libdir /prefix/${CMAKE_INSTALL_SBINDIR} /prefix/${CMAKE_INSTALL_LIBDIR})

# The library and its headers.
install(TARGETS fips EXPORT libfips-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT lib)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/fips DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
  COMPONENT lib FILES_MATCHING PATTERN "*.h")
install(EXPORT libfips-targets NAMESPACE libfips:: DESTINATION ${FIPS_CMAKE_PACKAGE_DIR} COMPONENT lib)

# The simulated platform.
set_target_properties(fips_sim PROPERTIES EXPORT_NAME sim)
install(TARGETS fips_sim EXPORT libfips-sim-targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT sim NAMELINK_COMPONENT sim)
install(FILES ${PROJECT_SOURCE_DIR}/sim/fips_sim.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/fips COMPONENT sim)
install(EXPORT libfips-sim-targets NAMESPACE libfips:: DESTINATION ${FIPS_CMAKE_PACKAGE_DIR} COMPONENT sim)

# The operator's tool and the manual.
set_target_properties(fipsctl PROPERTIES INSTALL_RPATH "$ORIGIN/${fips_tool_to_libdir}")
install(TARGETS fipsctl RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT tools)
# The laboratory's assessment program needs no library of the project at run time.
install(TARGETS sp800-90b RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/man/sp800-90b.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(CODE "set(FIPS_MAN_SOURCE \"${PROJECT_SOURCE_DIR}/man/fipsctl.8\")
  set(FIPS_MAN_WORK \"${PROJECT_BINARY_DIR}/man\")
  set(FIPS_MAN_DIR \"${CMAKE_INSTALL_MANDIR}\")
  set(FIPS_DATA_DIR \"${CMAKE_INSTALL_DATADIR}\")" COMPONENT tools)
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_man_page.cmake COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/man/libfips.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT tools)
# `man fips_enable` and every other exported name open libfips(3): one link page per
# name of abi/, the list the ABI guard keeps.
file(STRINGS ${PROJECT_SOURCE_DIR}/abi/libfips.symbols fips_abi_lines REGEX "^[a-z_0-9]+@")
set(fips_man_links "")
foreach(line IN LISTS fips_abi_lines)
  string(REGEX REPLACE "@.*" "" name "${line}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/man/man3/${name}.3 CONTENT ".so man3/libfips.3\n")
  list(APPEND fips_man_links ${PROJECT_BINARY_DIR}/man/man3/${name}.3)
endforeach()
install(FILES ${fips_man_links} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT tools)

# The real kernel side: only for an appliance build that asks for it.
set_target_properties(fips_host PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  EXPORT_NAME host)
if(FIPS_INSTALL_HOST)
  install(TARGETS fips_host EXPORT libfips-host-targets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT host NAMELINK_COMPONENT host)
  install(EXPORT libfips-host-targets NAMESPACE libfips:: DESTINATION ${FIPS_CMAKE_PACKAGE_DIR} COMPONENT host)
endif()

# pkg-config files and the CMake package files.
foreach(pc libfips libfips-sim)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/templates/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/libfips.pc DESTINATION ${FIPS_PKGCONFIG_DIR} COMPONENT lib)
install(FILES ${PROJECT_BINARY_DIR}/libfips-sim.pc DESTINATION ${FIPS_PKGCONFIG_DIR} COMPONENT sim)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/templates/libfips-config.cmake.in
  ${PROJECT_BINARY_DIR}/libfips-config.cmake INSTALL_DESTINATION ${FIPS_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/libfips-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/libfips-config.cmake ${PROJECT_BINARY_DIR}/libfips-config-version.cmake
  DESTINATION ${FIPS_CMAKE_PACKAGE_DIR} COMPONENT lib)
