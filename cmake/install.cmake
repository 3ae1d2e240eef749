# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts down, by component:
#   lib    libfips.so (SONAME libfips.so.<major>), include/fips/*.h, libfips.pc,
#          the CMake package (find_package(libfips CONFIG) -> libfips::fips),
#          libfips(3) and the examples it points to (DOCDIR/examples)
#   sim    libfips-sim.so, its C header fips/fips_sim.h, libfips-sim.pc, libfips::sim,
#          the simulator's signing key (DATADIR/libfips-sim)
#   tools  fipsctl, sp800-90b, fipsctl(8), sp800-90b(1), the bash completion and the
#          simulator's signing key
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
# fipsctl is installed as a file, not as a target: CMake ends the build-tree run
# path of a target it installs with an empty entry (room for its edit in place),
# which the loader reads as the current directory. The build's run path carries
# the installed one too, so that the edit at install always fits.
set(fips_tool_rpath "$ORIGIN/${fips_tool_to_libdir}")
set_target_properties(fipsctl PROPERTIES BUILD_RPATH "${fips_tool_rpath}")
install(PROGRAMS $<TARGET_FILE:fipsctl> DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT tools)
if(CMAKE_SKIP_INSTALL_RPATH)
  set(fips_rpath_edit "RPATH_REMOVE FILE \"\${fips_tool}\"")
else()
  set(fips_rpath_edit "RPATH_SET FILE \"\${fips_tool}\" NEW_RPATH \"${fips_tool_rpath}\"")
endif()
install(CODE "set(fips_tool \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SBINDIR}/fipsctl\")
  file(${fips_rpath_edit})" COMPONENT tools)
# The laboratory's assessment program needs no library of the project at run time.
install(TARGETS sp800-90b RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
install(FILES ${PROJECT_SOURCE_DIR}/man/sp800-90b.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
install(CODE "set(FIPS_MAN_SOURCE \"${PROJECT_SOURCE_DIR}/man/fipsctl.8\")
  set(FIPS_MAN_WORK \"${PROJECT_BINARY_DIR}/man\")
  set(FIPS_MAN_DIR \"${CMAKE_INSTALL_MANDIR}\")
  set(FIPS_DATA_DIR \"${CMAKE_INSTALL_DATADIR}\")" COMPONENT tools)
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_man_page.cmake COMPONENT tools)

# The simulator (libfips-sim, and fipsctl, which carries it) signs a unit's images
# with the key installed here. A demo key's private half is no secret; a key of
# one's own is kept readable by its owner alone.
if(NOT FIPS_SIM_SIGNING_KEY_INSTALLED STREQUAL "")
  file(SHA256 ${PROJECT_SOURCE_DIR}/keys/demo_firmware_signing_key.pem fips_tree_pem_hash)
  file(SHA256 ${FIPS_FIRMWARE_SIGNING_PEM} fips_pem_hash)
  string(FIND "${FIPS_FIRMWARE_SIGNING_PEM}" "${CMAKE_BINARY_DIR}/firmware_key/" fips_generated_at)
  if(fips_generated_at EQUAL 0 OR fips_pem_hash STREQUAL fips_tree_pem_hash)
    set(fips_key_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  else()
    set(fips_key_permissions OWNER_READ OWNER_WRITE)
  endif()
  get_filename_component(fips_key_dir ${FIPS_SIM_SIGNING_KEY_DATA} DIRECTORY)
  get_filename_component(fips_key_name ${FIPS_SIM_SIGNING_KEY_DATA} NAME)
  foreach(component sim tools)
    install(FILES ${FIPS_FIRMWARE_SIGNING_PEM} DESTINATION ${CMAKE_INSTALL_DATADIR}/${fips_key_dir} RENAME ${fips_key_name}
      PERMISSIONS ${fips_key_permissions} COMPONENT ${component})
  endforeach()
endif()

# The library's manual and the examples it points to go with the headers.
install(FILES ${PROJECT_SOURCE_DIR}/man/libfips.3 DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT lib)
install(FILES ${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt ${PROJECT_SOURCE_DIR}/examples/enable_and_seal.c
  ${PROJECT_SOURCE_DIR}/examples/encode_secret.c ${PROJECT_SOURCE_DIR}/examples/minimal_binding.c
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT lib)
# `man fips_enable` and every other exported name open libfips(3): one link page per
# name of abi/, the list the ABI guard keeps.
file(STRINGS ${PROJECT_SOURCE_DIR}/abi/libfips.symbols fips_abi_lines REGEX "^[a-z_0-9]+@")
set(fips_man_links "")
foreach(line IN LISTS fips_abi_lines)
  string(REGEX REPLACE "@.*" "" name "${line}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/man/man3/${name}.3 CONTENT ".so man3/libfips.3\n")
  list(APPEND fips_man_links ${PROJECT_BINARY_DIR}/man/man3/${name}.3)
endforeach()
install(FILES ${fips_man_links} DESTINATION ${CMAKE_INSTALL_MANDIR}/man3 COMPONENT lib)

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
