/* SPDX-License-Identifier: Apache-2.0 */
/* tree_floor [--check] HEXKEY DIR: the floor for the tree digest. A plain C
 * walk of DIR in the digest's order (depth first, names in byte order, hidden
 * entries left out) that does only openat, one read and close per file and
 * feeds one HMAC; prints the digest in hex. No checks beyond what the walk
 * needs to run. --check adds the one the library keeps: an fstat of what was
 * opened, which must be a regular file, read up to its size. */
#include <dirent.h>
#include <fcntl.h>
#include <openssl/hmac.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static unsigned char buffer[64 * 1024];
static int check;

struct entry {
  char *name;
  unsigned char type;
};

static int by_name(const void *a, const void *b) {
  return strcmp(((const struct entry *)a)->name, ((const struct entry *)b)->name);
}

/* How much to read of an opened file: the whole buffer, or with --check its
 * size once fstat showed a regular file that fits; -1 otherwise. */
static ssize_t wanted(int fd) {
  struct stat st;
  if (!check) return sizeof buffer;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (size_t)st.st_size > sizeof buffer) return -1;
  return st.st_size;
}

static int walk(int dir, HMAC_CTX *ctx) {
  DIR *listing = fdopendir(dir);
  if (listing == NULL) return -1;
  size_t count = 0, room = 64;
  struct entry *entries = malloc(room * sizeof *entries);
  struct dirent *d;
  while ((d = readdir(listing)) != NULL) {
    if (d->d_name[0] == '.') continue;
    if (count == room) entries = realloc(entries, (room *= 2) * sizeof *entries);
    entries[count].name = strdup(d->d_name);
    entries[count++].type = d->d_type;
  }
  qsort(entries, count, sizeof *entries, by_name);
  int result = 0;
  for (size_t i = 0; i < count && result == 0; ++i) {
    if (entries[i].type == DT_DIR) {
      result = walk(openat(dirfd(listing), entries[i].name, O_RDONLY | O_DIRECTORY), ctx);
    } else {
      int fd = openat(dirfd(listing), entries[i].name, O_RDONLY);
      ssize_t want = fd < 0 ? -1 : wanted(fd);
      ssize_t n = want < 0 ? -1 : read(fd, buffer, (size_t)want);
      if (n < 0 || HMAC_Update(ctx, buffer, (size_t)n) != 1) result = -1;
      if (fd >= 0) close(fd);
    }
  }
  for (size_t i = 0; i < count; ++i) free(entries[i].name);
  free(entries);
  closedir(listing);
  return result;
}

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--check") == 0) {
    check = 1;
    ++argv;
    --argc;
  }
  if (argc != 3 || strlen(argv[1]) != 32) {
    fprintf(stderr, "usage: tree_floor [--check] HEXKEY DIR\n");
    return 2;
  }
  unsigned char key[16];
  for (int i = 0; i < 16; ++i) sscanf(argv[1] + 2 * i, "%2hhx", &key[i]);
  HMAC_CTX *ctx = HMAC_CTX_new();
  unsigned char out[32];
  unsigned int length = 0;
  if (ctx == NULL || HMAC_Init_ex(ctx, key, sizeof key, EVP_sha256(), NULL) != 1 ||
      walk(open(argv[2], O_RDONLY | O_DIRECTORY), ctx) != 0 || HMAC_Final(ctx, out, &length) != 1)
    return 1;
  HMAC_CTX_free(ctx);
  for (unsigned int i = 0; i < length; ++i) printf("%02x", out[i]);
  printf("\n");
  return 0;
}
