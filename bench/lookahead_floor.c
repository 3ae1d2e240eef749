/* SPDX-License-Identifier: Apache-2.0 */
/* lookahead_floor PIECE FILE: the floor for the configuration look-ahead.
 * Reads FILE once, front to back, in pieces of PIECE bytes (at most 64 KiB)
 * into one buffer and looks through each piece with memchr for a byte that
 * configuration text never holds; prints how many it found on standard
 * output, and the time from the open to the close on standard error, as
 * lookahead_bench prints the call's. No checks beyond what the loop needs to
 * run. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static unsigned char buffer[64 * 1024];

int main(int argc, char **argv) {
  char *rest = NULL;
  const unsigned long piece = argc == 3 ? strtoul(argv[1], &rest, 10) : 0;
  if (argc != 3 || *rest != '\0' || piece == 0 || piece > sizeof buffer) {
    fprintf(stderr, "usage: lookahead_floor PIECE FILE (PIECE: 1 to %zu bytes)\n", sizeof buffer);
    return 2;
  }
  struct timespec begin, done;
  clock_gettime(CLOCK_MONOTONIC, &begin);
  int fd = open(argv[2], O_RDONLY);
  if (fd < 0) {
    perror(argv[2]);
    return 1;
  }
  long found = 0;
  ssize_t n;
  while ((n = read(fd, buffer, piece)) > 0) {
    for (const unsigned char *at = buffer, *end = buffer + n;
         (at = memchr(at, 0x01, (size_t)(end - at))) != NULL; ++at)
      ++found;
  }
  close(fd);
  clock_gettime(CLOCK_MONOTONIC, &done);
  if (n < 0) {
    perror(argv[2]);
    return 1;
  }
  printf("%ld\n", found);
  fprintf(stderr, "elapsed_us %lld\n",
          (long long)(done.tv_sec - begin.tv_sec) * 1000000 + (done.tv_nsec - begin.tv_nsec) / 1000);
  return 0;
}
