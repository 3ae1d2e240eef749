# SPDX-License-Identifier: Apache-2.0
find_package(OpenSSL 3.0 REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBMD REQUIRED IMPORTED_TARGET libmd)

find_library(LIBUSB_LIBRARY NAMES usb REQUIRED)
find_path(LIBUSB_INCLUDE_DIR NAMES usb.h REQUIRED)
add_library(libusb0 INTERFACE)
target_link_libraries(libusb0 INTERFACE ${LIBUSB_LIBRARY})
target_include_directories(libusb0 SYSTEM INTERFACE ${LIBUSB_INCLUDE_DIR})

find_library(RESOLV_LIBRARY NAMES resolv REQUIRED)

find_package(CLI11 REQUIRED)

if(FIPS_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
