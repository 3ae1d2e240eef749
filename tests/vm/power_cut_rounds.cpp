// SPDX-License-Identifier: Apache-2.0
// The power-cut test's rounds: the contents of the files and the test's own writes.
#include "tests/vm/power_cut_rounds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fips/fips.h"

namespace vm {

// Gives the power-cut guest and its check one source for what the files should hold. The guest
// lays down its inputs with write_durable before calling the library, and after a cut the check
// reads files back and compares them with pattern, hex and expected_script. Round, size and salt
// alone decide the pattern's bytes, so a later boot can rebuild them.
std::string pattern(long round, std::size_t size, std::size_t salt) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    // The remainder is 0 to 254, so adding 1 keeps zero out: round 0 with salt 1 starts 30, 37,
    // 44.
    bytes[i] = static_cast<char>(1 + (static_cast<unsigned long>(round) * 131 + i * 7 + salt * 29) % 255);
  }
  return bytes;
}

bool read_file(const char *path, std::string &out) {
  // Cleared first, so a file that cannot be opened leaves it empty.
  out.clear();
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buffer[65536];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return true;
}

void write_durable(const char *path, const std::string &bytes, mode_t mode) {
  std::string temp = std::string(path) + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  // Synced before the rename, so the final name does not reach data still unwritten.
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
      ::fsync(fd) != 0) {
    std::fprintf(stderr, "power-cut: cannot write %s\n", temp.c_str());
  }
  ::close(fd);
  ::rename(temp.c_str(), path);
  // The path must hold a slash: "/data/etc/fips_sys" gives "/data/etc".
  std::string dir(path, std::strrchr(path, '/') - path);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ::fsync(dfd);
  ::close(dfd);
}

std::string hex(const unsigned char *bytes, std::size_t size) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text;
}

std::string expected_script(bool dynamic_token) {
  char *text = nullptr;
  std::size_t size = 0;
  std::FILE *stream = ::open_memstream(&text, &size);
  std::fprintf(stream,
               "config system fips-cc\nset status enable\nset reseed-interval %d\nset entropy-token %s\n"
               "set ssl-client-restrict enable\nend\n\n",
               kReseedInterval, dynamic_token ? "dynamic" : "enable");
  fips_zolconf_add_admin_passwd(stream);
  fips_zolconf_add_intf_reset(stream);
  fips_zolconf_add_global_settings(stream);
  fips_zolconf_add_dns_settings(stream);
  fips_zolconf_disable_upload(stream);
  // Closing settles text and size, so they are read only afterwards.
  std::fclose(stream);
  std::string script(text, size);
  std::free(text);
  return script;
}

}  // namespace vm
