/* A slow disk for the kill tests, preloaded into a child process: every fsync
 * and fdatasync first waits ONDREVEL_TEST_SYNC_DELAY_MS milliseconds, and the
 * process kills itself (SIGKILL) right after the ONDREVEL_TEST_KILL_AT_SYNC-th
 * of them has returned, when that is set: the moment after the data reached
 * the disk and before the program learns it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <time.h>

static atomic_long syncs;

static void slow_down(void) {
  const char* delay = getenv("ONDREVEL_TEST_SYNC_DELAY_MS");
  const long ms = delay ? atol(delay) : 0;
  if (ms <= 0) return;
  struct timespec wait = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0) {
  }
}

static int done(int result) {
  const char* at = getenv("ONDREVEL_TEST_KILL_AT_SYNC");
  const long kill_at = at ? atol(at) : 0;
  if (atomic_fetch_add(&syncs, 1) + 1 == kill_at) raise(SIGKILL);
  return result;
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  slow_down();
  return done(real(fd));
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  slow_down();
  return done(real(fd));
}
