# SPDX-License-Identifier: Apache-2.0
# Every target of the project builds warning-free with g++ and clang. A packager on a newer
# compiler can turn -Werror off; CI and the presets keep it on.
option(FIPS_WERROR "Treat compiler warnings as errors" ON)
add_compile_options(-Wall -Wextra -Wshadow -Wformat=2)
if(FIPS_WERROR)
  add_compile_options(-Werror)
endif()
add_compile_definitions(OPENSSL_API_COMPAT=0x10100000L)

# Frame pointers keep the stack line's frames readable in every build.
add_compile_options(-fno-omit-frame-pointer)

if(FIPS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
