// screen_probe -- CMD...: starts CMD, watches the screen for the splash page's mark colour and reports
// how long after the start it first appeared, then stops CMD and reports its peak memory.
//
// The time comes from the screen, not from the page: a page's own clock says when it thinks it painted,
// not when the pixels reached the display.
//
// Memory: the peak resident size (VmHWM) of CMD's own process, and separately the sum of the peaks of
// its descendants, split into WebKit's helper processes and anything else (the shell's engine). The
// descendants are sampled while CMD runs and once more just before it is stopped; the probe is their
// subreaper, so helpers that outlive CMD are still found and cleaned up.
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kMaxTracked = 512 };

typedef struct {
  unsigned long colour;  // 0xRRGGBB
  int tolerance;         // per channel
  int min_hits;          // matching grid samples needed for a sighting
  int stride;            // grid spacing in pixels
  long interval_us;      // pause between screen grabs
  long timeout_ms;       // give up when nothing was seen by then
  long settle_ms;        // keep CMD running this long after the sighting before measuring memory
  char** command;
} Options;

typedef struct {
  pid_t pid;
  unsigned long long start_ticks;  // tells a reused pid from the process we saw before
  char comm[32];
  long hwm_kb;
} Tracked;

typedef struct {
  Tracked entries[kMaxTracked];
  int count;
} ProcessTable;

typedef struct {
  Display* display;
  Window root;
  int width, height;
  XImage* image;
  XShmSegmentInfo shm;
  bool use_shm;
  int red_shift, green_shift, blue_shift;
  int red_bits, green_bits, blue_bits;
} Grabber;

static double now_ms(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

static void sleep_us(long us) {
  struct timespec ts = {.tv_sec = us / 1000000, .tv_nsec = (us % 1000000) * 1000};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

static void usage(void) {
  fprintf(stderr,
          "usage: screen_probe [--colour RRGGBB] [--tolerance N] [--min-hits N] [--stride PX]\n"
          "                    [--interval-us N] [--timeout-ms N] [--settle-ms N] -- CMD [ARG...]\n"
          "prints one line: splash_ms=... shell_hwm_kb=... webkit_hwm_kb=... webkit_procs=...\n"
          "                 other_hwm_kb=... other_procs=... wait4_maxrss_kb=... exit=...\n");
}

static bool parse_long(const char* text, long* out) {
  char* end = NULL;
  errno = 0;
  long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 0) return false;
  *out = value;
  return true;
}

static bool parse_options(int argc, char** argv, Options* options) {
  *options = (Options){.colour = 0x2a14b4,
                       .tolerance = 2,
                       .min_hits = 4,
                       .stride = 4,
                       .interval_us = 2000,
                       .timeout_ms = 30000,
                       .settle_ms = 2000,
                       .command = NULL};
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (strcmp(arg, "--") == 0) {
      if (i + 1 >= argc) return false;
      options->command = &argv[i + 1];
      return true;
    }
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    long number = 0;
    if (strcmp(arg, "--colour") == 0) {
      char* end = NULL;
      options->colour = strtoul(value[0] == '#' ? value + 1 : value, &end, 16);
      if (*end != '\0' || options->colour > 0xffffff) return false;
      continue;
    }
    if (!parse_long(value, &number)) return false;
    if (strcmp(arg, "--tolerance") == 0) {
      options->tolerance = (int)number;
    } else if (strcmp(arg, "--min-hits") == 0 && number > 0) {
      options->min_hits = (int)number;
    } else if (strcmp(arg, "--stride") == 0 && number > 0) {
      options->stride = (int)number;
    } else if (strcmp(arg, "--interval-us") == 0) {
      options->interval_us = number;
    } else if (strcmp(arg, "--timeout-ms") == 0) {
      options->timeout_ms = number;
    } else if (strcmp(arg, "--settle-ms") == 0) {
      options->settle_ms = number;
    } else {
      return false;
    }
  }
  return false;
}

static void mask_shape(unsigned long mask, int* shift, int* bits) {
  *shift = 0;
  *bits = 0;
  if (mask == 0) return;
  while (!(mask & 1UL)) {
    mask >>= 1;
    ++*shift;
  }
  while (mask & 1UL) {
    mask >>= 1;
    ++*bits;
  }
}

static bool screen_open(Grabber* screen) {
  memset(screen, 0, sizeof *screen);
  screen->display = XOpenDisplay(NULL);
  if (!screen->display) {
    fprintf(stderr, "screen_probe: cannot open display %s\n",
            getenv("DISPLAY") ? getenv("DISPLAY") : "(unset)");
    return false;
  }
  // CMD must not inherit our connection.
  fcntl(ConnectionNumber(screen->display), F_SETFD, FD_CLOEXEC);
  int number = DefaultScreen(screen->display);
  screen->root = RootWindow(screen->display, number);
  screen->width = DisplayWidth(screen->display, number);
  screen->height = DisplayHeight(screen->display, number);
  Visual* visual = DefaultVisual(screen->display, number);
  int depth = DefaultDepth(screen->display, number);
  if (visual->class != TrueColor || depth < 24) {
    fprintf(stderr, "screen_probe: needs a TrueColor screen of depth 24 or more (Xvfb -screen 0 WxHx24)\n");
    return false;
  }
  mask_shape(visual->red_mask, &screen->red_shift, &screen->red_bits);
  mask_shape(visual->green_mask, &screen->green_shift, &screen->green_bits);
  mask_shape(visual->blue_mask, &screen->blue_shift, &screen->blue_bits);

  // Shared memory lets the server copy the frame straight into our buffer: a whole-screen grab then
  // costs about a millisecond, which keeps the polling interval honest.
  if (XShmQueryExtension(screen->display)) {
    screen->image = XShmCreateImage(screen->display, visual, (unsigned)depth, ZPixmap, NULL, &screen->shm,
                                    (unsigned)screen->width, (unsigned)screen->height);
    if (screen->image) {
      screen->shm.shmid =
          shmget(IPC_PRIVATE, (size_t)screen->image->bytes_per_line * (size_t)screen->image->height,
                 IPC_CREAT | 0600);
      if (screen->shm.shmid >= 0) {
        screen->shm.shmaddr = screen->image->data = shmat(screen->shm.shmid, NULL, 0);
        screen->shm.readOnly = False;
        // Marked for removal now, so that a crash cannot leak the segment; it lives while attached.
        if (screen->shm.shmaddr != (char*)-1 && XShmAttach(screen->display, &screen->shm)) {
          XSync(screen->display, False);
          shmctl(screen->shm.shmid, IPC_RMID, NULL);
          screen->use_shm = true;
        } else {
          shmctl(screen->shm.shmid, IPC_RMID, NULL);
        }
      }
      if (!screen->use_shm) {
        screen->image->data = NULL;
        XDestroyImage(screen->image);
        screen->image = NULL;
      }
    }
  }
  return true;
}

static void screen_close(Grabber* screen) {
  if (screen->use_shm) {
    XShmDetach(screen->display, &screen->shm);
    screen->image->data = NULL;
    XDestroyImage(screen->image);
    shmdt(screen->shm.shmaddr);
  }
  if (screen->display) XCloseDisplay(screen->display);
}

static unsigned long channel(unsigned long pixel, int shift, int bits) {
  unsigned long value = (pixel >> shift) & ((1UL << bits) - 1);
  return bits >= 8 ? value >> (bits - 8) : value << (8 - bits);
}

static int within(unsigned long a, unsigned long b, int tolerance) {
  long d = (long)a - (long)b;
  return d <= tolerance && d >= -tolerance;
}

// Counts grid samples of the colour; -1 when the screen could not be read.
static int count_hits(Grabber* screen, const Options* options) {
  XImage* image = NULL;
  if (screen->use_shm) {
    if (!XShmGetImage(screen->display, screen->root, screen->image, 0, 0, AllPlanes)) return -1;
    image = screen->image;
  } else {
    image = XGetImage(screen->display, screen->root, 0, 0, (unsigned)screen->width, (unsigned)screen->height,
                      AllPlanes, ZPixmap);
    if (!image) return -1;
  }
  const unsigned long want_r = (options->colour >> 16) & 0xff;
  const unsigned long want_g = (options->colour >> 8) & 0xff;
  const unsigned long want_b = options->colour & 0xff;
  int hits = 0;
  for (int y = options->stride / 2; y < image->height; y += options->stride) {
    for (int x = options->stride / 2; x < image->width; x += options->stride) {
      unsigned long pixel;
      if (image->bits_per_pixel == 32) {
        uint32_t raw;
        memcpy(&raw, image->data + (size_t)y * (size_t)image->bytes_per_line + (size_t)x * 4, sizeof raw);
        pixel = raw;
      } else {
        pixel = XGetPixel(image, x, y);
      }
      if (within(channel(pixel, screen->red_shift, screen->red_bits), want_r, options->tolerance) &&
          within(channel(pixel, screen->green_shift, screen->green_bits), want_g, options->tolerance) &&
          within(channel(pixel, screen->blue_shift, screen->blue_bits), want_b, options->tolerance))
        ++hits;
    }
  }
  if (!screen->use_shm) XDestroyImage(image);
  return hits;
}

// Reads "pid (comm) state ppid ... starttime" from /proc/PID/stat. comm may hold spaces and
// parentheses, so the fields after it are found from the last ')'.
static bool read_stat(pid_t pid, pid_t* ppid, unsigned long long* start_ticks, char* comm, size_t comm_size) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  FILE* file = fopen(path, "re");
  if (!file) return false;
  char line[1024];
  bool ok = fgets(line, sizeof line, file) != NULL;
  fclose(file);
  if (!ok) return false;
  char* open = strchr(line, '(');
  char* close = strrchr(line, ')');
  if (!open || !close || close < open) return false;
  size_t length = (size_t)(close - open - 1);
  if (length >= comm_size) length = comm_size - 1;
  memcpy(comm, open + 1, length);
  comm[length] = '\0';
  // After ')': state(3) ppid(4) ... starttime(22).
  char* cursor = close + 2;
  int field = 3;
  char* token = strtok(cursor, " ");
  while (token) {
    if (field == 4) *ppid = (pid_t)strtol(token, NULL, 10);
    if (field == 22) {
      *start_ticks = strtoull(token, NULL, 10);
      return true;
    }
    token = strtok(NULL, " ");
    ++field;
  }
  return false;
}

static long read_hwm_kb(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* file = fopen(path, "re");
  if (!file) return -1;
  char line[256];
  long kb = -1;
  while (fgets(line, sizeof line, file)) {
    if (strncmp(line, "VmHWM:", 6) == 0) {
      kb = strtol(line + 6, NULL, 10);
      break;
    }
  }
  fclose(file);
  return kb;
}

// Records the peak of every process below us. Peaks only grow, so the last reading of a process is
// its peak so far; a process that ended between two samples keeps its last reading.
static void sample_descendants(ProcessTable* table) {
  enum { kMaxProcs = 8192 };
  static pid_t pids[kMaxProcs];
  static pid_t parents[kMaxProcs];
  static unsigned long long starts[kMaxProcs];
  static char comms[kMaxProcs][32];
  int n = 0;
  DIR* proc = opendir("/proc");
  if (!proc) return;
  struct dirent* entry;
  while ((entry = readdir(proc)) && n < kMaxProcs) {
    if (!isdigit((unsigned char)entry->d_name[0])) continue;
    pid_t pid = (pid_t)strtol(entry->d_name, NULL, 10);
    if (read_stat(pid, &parents[n], &starts[n], comms[n], sizeof comms[n])) pids[n++] = pid;
  }
  closedir(proc);

  const pid_t self = getpid();
  for (int i = 0; i < n; ++i) {
    // Walk up to us, or to the top; depth is small, so the quadratic walk is cheap enough.
    pid_t cursor = parents[i];
    bool below = false;
    for (int depth = 0; depth < 64 && cursor > 1; ++depth) {
      if (cursor == self) {
        below = true;
        break;
      }
      int j = 0;
      while (j < n && pids[j] != cursor) ++j;
      if (j == n) break;
      cursor = parents[j];
    }
    if (!below) continue;
    long kb = read_hwm_kb(pids[i]);
    if (kb < 0) continue;
    int k = 0;
    while (k < table->count &&
           (table->entries[k].pid != pids[i] || table->entries[k].start_ticks != starts[i]))
      ++k;
    if (k == table->count) {
      if (table->count == kMaxTracked) continue;
      table->count++;
      table->entries[k] = (Tracked){.pid = pids[i], .start_ticks = starts[i], .hwm_kb = 0};
      memcpy(table->entries[k].comm, comms[i], sizeof table->entries[k].comm);
    }
    if (kb > table->entries[k].hwm_kb) table->entries[k].hwm_kb = kb;
  }
}

static bool is_webkit_helper(const char* comm) {
  // The kernel keeps 15 characters: WebKitWebProces, WebKitNetworkPr, WebKitGPUProces; the sandbox
  // adds bwrap and xdg-dbus-proxy around them.
  return strncmp(comm, "WebKit", 6) == 0 || strcmp(comm, "bwrap") == 0 || strcmp(comm, "xdg-dbus-proxy") == 0;
}

// Ends whatever is left below us: first politely, then for good.
static void end_descendants(void) {
  ProcessTable left = {.count = 0};
  for (int round = 0; round < 2; ++round) {
    left.count = 0;
    sample_descendants(&left);
    for (int i = 0; i < left.count; ++i) kill(left.entries[i].pid, round == 0 ? SIGTERM : SIGKILL);
    for (int waited = 0; waited < 200; ++waited) {
      while (waitpid(-1, NULL, WNOHANG) > 0) {
      }
      if (waitpid(-1, NULL, WNOHANG) < 0 && errno == ECHILD) return;
      sleep_us(10000);
    }
  }
}

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, &options)) {
    usage();
    return 2;
  }
  // Helpers that CMD leaves behind are re-parented to us, so they are measured and cleaned up.
  prctl(PR_SET_CHILD_SUBREAPER, 1);

  Grabber screen;
  if (!screen_open(&screen)) return 1;
  int before = count_hits(&screen, &options);
  if (before < 0) {
    fprintf(stderr, "screen_probe: cannot read the screen\n");
    return 1;
  }
  if (before >= options.min_hits) {
    fprintf(stderr, "screen_probe: the colour #%06lx is on screen before the start\n", options.colour);
    return 1;
  }

  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return 1;
  const double start = now_ms();
  pid_t child = fork();
  if (child < 0) {
    perror("screen_probe: fork");
    return 1;
  }
  if (child == 0) {
    setpgid(0, 0);
    execvp(options.command[0], options.command);
    int error = errno;
    ssize_t ignored = write(report[1], &error, sizeof error);
    (void)ignored;
    _exit(127);
  }
  close(report[1]);
  int exec_error = 0;
  if (read(report[0], &exec_error, sizeof exec_error) == (ssize_t)sizeof exec_error) {
    fprintf(stderr, "screen_probe: cannot run %s: %s\n", options.command[0], strerror(exec_error));
    waitpid(child, NULL, 0);
    return 1;
  }
  close(report[0]);

  ProcessTable table = {.count = 0};
  double seen_at = -1;
  double last_sample = 0;
  int status = 0;
  bool exited = false;
  struct rusage usage_info;
  memset(&usage_info, 0, sizeof usage_info);
  while (!exited) {
    const double now = now_ms();
    if (seen_at < 0) {
      int hits = count_hits(&screen, &options);
      if (hits >= options.min_hits) seen_at = now_ms();
      if (hits < 0) fprintf(stderr, "screen_probe: screen grab failed\n");
    }
    // High-water marks keep their peak, so before the sighting an occasional sample (for a CMD that
    // dies early) is enough and keeps the /proc walk from delaying the screen polls.
    if (now - last_sample >= (seen_at < 0 ? 250 : 50)) {
      sample_descendants(&table);
      last_sample = now;
    }
    if (wait4(child, &status, WNOHANG, &usage_info) == child) {
      exited = true;
      break;
    }
    if (seen_at >= 0 && now - seen_at >= (double)options.settle_ms) break;
    if (seen_at < 0 && now - start >= (double)options.timeout_ms) break;
    sleep_us(options.interval_us);
  }

  if (!exited) {
    sample_descendants(&table);
    kill(child, SIGTERM);
    for (int waited = 0; waited < 500 && !exited; ++waited) {
      if (wait4(child, &status, WNOHANG, &usage_info) == child)
        exited = true;
      else
        sleep_us(10000);
    }
    if (!exited) {
      fprintf(stderr, "screen_probe: %s ignored SIGTERM for 5 s, killing it\n", options.command[0]);
      kill(child, SIGKILL);
      wait4(child, &status, 0, &usage_info);
    }
  }
  end_descendants();
  screen_close(&screen);

  long shell_kb = 0, webkit_kb = 0, other_kb = 0;
  int webkit_procs = 0, other_procs = 0;
  for (int i = 0; i < table.count; ++i) {
    const Tracked* t = &table.entries[i];
    fprintf(stderr, "screen_probe: pid %d %-16s peak %ld kB\n", (int)t->pid, t->comm, t->hwm_kb);
    if (t->pid == child) {
      shell_kb = t->hwm_kb;
    } else if (is_webkit_helper(t->comm)) {
      webkit_kb += t->hwm_kb;
      ++webkit_procs;
    } else {
      other_kb += t->hwm_kb;
      ++other_procs;
    }
  }
  char exit_text[32];
  if (WIFEXITED(status))
    snprintf(exit_text, sizeof exit_text, "%d", WEXITSTATUS(status));
  else
    snprintf(exit_text, sizeof exit_text, "sig%d", WIFSIGNALED(status) ? WTERMSIG(status) : 0);

  if (seen_at < 0) {
    printf(
        "splash_ms=none shell_hwm_kb=%ld webkit_hwm_kb=%ld webkit_procs=%d other_hwm_kb=%ld other_procs=%d "
        "wait4_maxrss_kb=%ld exit=%s\n",
        shell_kb, webkit_kb, webkit_procs, other_kb, other_procs, usage_info.ru_maxrss, exit_text);
    fprintf(stderr, "screen_probe: the colour #%06lx never appeared\n", options.colour);
    return 3;
  }
  printf(
      "splash_ms=%.1f shell_hwm_kb=%ld webkit_hwm_kb=%ld webkit_procs=%d other_hwm_kb=%ld other_procs=%d "
      "wait4_maxrss_kb=%ld exit=%s\n",
      seen_at - start, shell_kb, webkit_kb, webkit_procs, other_kb, other_procs, usage_info.ru_maxrss,
      exit_text);
  return 0;
}
