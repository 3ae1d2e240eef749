# Every target of the project builds warning-free with g++ and clang.
add_compile_options(-Wall -Wextra -Werror -Wshadow -Wformat=2)
add_compile_definitions(OPENSSL_API_COMPAT=0x10100000L)

# Frame pointers keep the stack line's frames readable in every build.
add_compile_options(-fno-omit-frame-pointer)

if(FIPS_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
