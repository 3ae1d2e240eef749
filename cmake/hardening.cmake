# SPDX-License-Identifier: Apache-2.0
# The hardening Debian gives security software, on every binary of the project: a canary
# on every frame with arrays, fortified libc calls, stack-clash probes, control-flow
# protection, a read-only GOT resolved at start-up, and a position-independent fipsctl.
option(FIPS_HARDEN "Build with the stack protector, fortified calls and full RELRO" ON)
if(NOT FIPS_HARDEN)
  return()
endif()

add_compile_options(-fstack-protector-strong -fstack-clash-protection -fcf-protection)
# Fortification needs the optimizer; the sanitizer build, at -O0, has its own checks.
# A level the caller's flags already name (dpkg-buildflags') stands: one added after
# it would lower a =3 toolchain to 2.
if(NOT FIPS_SANITIZE AND NOT "${CMAKE_C_FLAGS} ${CMAKE_CXX_FLAGS}" MATCHES "-D_FORTIFY_SOURCE")
  add_compile_options(-U_FORTIFY_SOURCE $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,relro,-z,now)

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

