/* SPDX-License-Identifier: Apache-2.0 */
// The text of a printf-style call, for the bindings' diagnostic print
// (message() of fips/platform.h): one formatting, with one bound, in each.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

namespace fips {

// A diagnostic longer than this is cut, never allocated for.
inline constexpr std::size_t kPrintfTextSize = 1024;

// `format` with the arguments the caller has started, cut to kPrintfTextSize - 1 characters.
__attribute__((format(printf, 1, 0))) inline std::string printf_text(const char *format, va_list args) {
  char text[kPrintfTextSize];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

}  // namespace fips
