/* Preloaded into a started program (LD_PRELOAD), this records every change
 * of the process environment with the number of threads the process had at
 * that moment. glibc's getenv takes no lock, so a setenv, unsetenv, putenv or
 * clearenv while a second thread runs can make that thread read freed memory:
 * each such change is logged as "RACE" with the threads' names and the
 * caller's stack.
 *
 *   VORLENT_ENV_GUARD_LOG=file   where the lines go (appended)
 *   VORLENT_ENV_GUARD_ABORT=1    abort at the first such change
 *
 * Both variables and LD_PRELOAD are taken out of the environment when the
 * library loads, before the program's main, so that the program's children
 * (the speech daemon, ffmpeg) run as they would without it. A call that
 * changes nothing (setenv without overwrite of a variable that is set,
 * unsetenv of one that is not) is logged as "same", never as a race. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int log_fd = -1;
static int abort_on_race = 0;

typedef int (*setenv_fn)(const char*, const char*, int);
typedef int (*unsetenv_fn)(const char*);
typedef int (*putenv_fn)(char*);
typedef int (*clearenv_fn)(void);

static void* real(const char* name) { return dlsym(RTLD_NEXT, name); }

/* Threads of this process, from /proc/self/stat (field 20); no allocation,
 * so it is safe wherever the environment may be changed. */
static int thread_count(void) {
  char buf[1024];
  int fd = open("/proc/self/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read(fd, buf, sizeof buf - 1);
  close(fd);
  if (n <= 0) return -1;
  buf[n] = '\0';
  /* The command name may hold spaces: fields count from its closing ')'. */
  char* p = strrchr(buf, ')');
  if (!p) return -1;
  int field = 2;
  for (; *p && field < 20; ++p)
    if (*p == ' ') ++field;
  return atoi(p);
}

static void write_all(const char* text, size_t len) {
  while (len > 0) {
    ssize_t n = write(log_fd, text, len);
    if (n <= 0) return;
    text += n;
    len -= (size_t)n;
  }
}

static void write_text(const char* text) { write_all(text, strlen(text)); }

static void write_thread_names(void) {
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return;
  write_text("  threads:");
  struct dirent* e;
  while ((e = readdir(dir)) != NULL) {
    if (e->d_name[0] == '.') continue;
    char path[300], comm[64];
    snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n = read(fd, comm, sizeof comm - 1);
    close(fd);
    if (n <= 0) continue;
    if (comm[n - 1] == '\n') --n;
    comm[n] = '\0';
    write_text(" ");
    write_text(comm);
  }
  closedir(dir);
  write_text("\n");
}

/* Only the name is written, never a value. */
static void record(const char* op, const char* name, int changes) {
  int threads = thread_count();
  int race = changes && threads != 1;
  if (log_fd >= 0) {
    char line[512];
    int name_len = name ? (int)strcspn(name, "=") : 0;
    snprintf(line, sizeof line, "%s %s %.*s threads=%d\n", race ? "RACE" : changes ? "change" : "same",
             op, name_len, name ? name : "", threads);
    write_text(line);
    if (race) {
      write_thread_names();
      void* frames[32];
      int depth = backtrace(frames, 32);
      backtrace_symbols_fd(frames, depth, log_fd);
    }
  }
  if (race && abort_on_race) abort();
}

int setenv(const char* name, const char* value, int overwrite) {
  static setenv_fn next;
  if (!next) next = (setenv_fn)real("setenv");
  record("setenv", name, overwrite || !getenv(name));
  return next(name, value, overwrite);
}

int unsetenv(const char* name) {
  static unsetenv_fn next;
  if (!next) next = (unsetenv_fn)real("unsetenv");
  record("unsetenv", name, getenv(name) != NULL);
  return next(name);
}

int putenv(char* entry) {
  static putenv_fn next;
  if (!next) next = (putenv_fn)real("putenv");
  record("putenv", entry, 1);
  return next(entry);
}

int clearenv(void) {
  static clearenv_fn next;
  if (!next) next = (clearenv_fn)real("clearenv");
  record("clearenv", "", 1);
  return next();
}

__attribute__((constructor)) static void start_guard(void) {
  const char* path = getenv("VORLENT_ENV_GUARD_LOG");
  if (path && *path) log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const char* stop = getenv("VORLENT_ENV_GUARD_ABORT");
  abort_on_race = stop && strcmp(stop, "1") == 0;
  /* Loads run on one thread; the real functions, so this is not recorded. */
  unsetenv_fn unset = (unsetenv_fn)real("unsetenv");
  unset("VORLENT_ENV_GUARD_LOG");
  unset("VORLENT_ENV_GUARD_ABORT");
  unset("LD_PRELOAD");
}
