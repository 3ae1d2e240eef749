// Writing a whole buffer to a descriptor, across short writes and interruptions.
#pragma once

#include <cstddef>

namespace fips {

// False when the descriptor takes no more bytes (a full disk) or fails.
bool write_all(int fd, const unsigned char *data, std::size_t size) noexcept;

}  // namespace fips
