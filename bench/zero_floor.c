/* SPDX-License-Identifier: Apache-2.0 */
/* zero_floor BLOCK FILE: the floor for zeroization. Overwrites FILE in place
 * with zeros in writes of BLOCK bytes (1024, as the library writes, or larger
 * to show what the write size costs), forces it to storage and closes it. No
 * checks beyond what the loop needs to run. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

static const unsigned char zeros[1 << 20];

int main(int argc, char **argv) {
  long block = argc == 3 ? strtol(argv[1], NULL, 10) : 0;
  if (argc != 3 || block <= 0 || (size_t)block > sizeof zeros) {
    fprintf(stderr, "usage: zero_floor BLOCK FILE\n");
    return 2;
  }
  int fd = open(argv[2], O_WRONLY);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) {
    perror(argv[2]);
    return 1;
  }
  for (off_t left = st.st_size; left > 0;) {
    size_t chunk = left < block ? (size_t)left : (size_t)block;
    ssize_t n = write(fd, zeros, chunk);
    if (n <= 0) {
      perror(argv[2]);
      return 1;
    }
    left -= n;
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    perror(argv[2]);
    return 1;
  }
  return 0;
}
