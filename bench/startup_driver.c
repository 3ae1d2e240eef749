/* SPDX-License-Identifier: Apache-2.0 */
/* startup_driver COUNT PROGRAM [ARGS...]: starts PROGRAM COUNT times, one after
 * another, each with its output thrown away, and prints "elapsed_us N" on
 * standard error, N the mean wall time of one start and wait. Spawning from a
 * small C program keeps a shell's own fork out of a figure of a few
 * milliseconds; a run that fails stops the driver, so no error path is timed. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>

extern char **environ;

int main(int argc, char **argv) {
  long count = argc >= 3 ? strtol(argv[1], NULL, 10) : 0;
  if (count <= 0) {
    fprintf(stderr, "usage: startup_driver COUNT PROGRAM [ARGS...]\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0 ||
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) != 0 ||
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) != 0) {
    fprintf(stderr, "startup_driver: cannot prepare the spawn\n");
    return 1;
  }
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (long i = 0; i < count; ++i) {
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, argv[2], &actions, NULL, argv + 2, environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      fprintf(stderr, "startup_driver: %s did not run to success\n", argv[2]);
      return 1;
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  posix_spawn_file_actions_destroy(&actions);
  double us = ((double)(end.tv_sec - start.tv_sec) * 1e6 + (double)(end.tv_nsec - start.tv_nsec) / 1e3) /
              (double)count;
  fprintf(stderr, "elapsed_us %.1f\n", us);
  return 0;
}
