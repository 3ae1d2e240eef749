// The resolver library's coder does the work; these wrappers only guard the
// arguments it would otherwise dereference.
#include "integrity/base64.h"

#include <resolv.h>

int miglib_b64_ntop(const unsigned char *source, std::size_t length, char *target,
                    std::size_t target_size) noexcept {
  if ((source == nullptr && length > 0) || target == nullptr) return -1;
  return b64_ntop(source, length, target, target_size);
}

int miglib_b64_pton(const char *text, unsigned char *target, std::size_t target_size) noexcept {
  // A null target would make the resolver's coder only count: we always decode.
  if (text == nullptr || target == nullptr) return -1;
  return b64_pton(text, target, target_size);
}
