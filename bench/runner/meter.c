/* meter: runs one program the way the runner benchmark measures it.
 *
 *   meter [-t PREFIX] [-c LINE] [-r] -- PROGRAM [ARG...]
 *
 * The program's standard output and standard error are two pipes that meter
 * drains (the bytes are discarded, the last 64 KiB of each kept), its
 * standard input is /dev/null, and its environment is meter's. When the
 * program has exited and both pipes are closed, meter writes one line:
 *
 *   WALL_NS STATUS TREE_MAXRSS_KIB SELF_HWM_KIB COUNT
 *
 *   WALL_NS          from just before fork to the later of the program's
 *                    exit being reaped and the last byte being drained
 *   STATUS           the exit status, or 128 + the signal that ended it
 *   TREE_MAXRSS_KIB  ru_maxrss from wait4: the largest peak of the program
 *                    and of every descendant it waited for
 *   SELF_HWM_KIB     with -r, the program's own peak (VmHWM) read at its
 *                    exit, its children not included; else -1
 *   COUNT            with -c, how many lines of standard output were
 *                    exactly LINE; else -1
 *
 *   -t PREFIX  write the kept tails to PREFIX.out and PREFIX.err
 *   -c LINE    count the lines of standard output equal to LINE
 *   -r         trace the program (not its children) with ptrace, stopping
 *              it at its exit to read VmHWM from /proc/PID/status while its
 *              memory is still there (the program may exec again: the
 *              peak read is the last image's). Every signal it receives
 *              then stops it once, so a run with -r is not a timing run.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define TAIL_BYTES (64 * 1024)

static void die(const char *what) {
  fprintf(stderr, "meter: %s: %s\n", what, strerror(errno));
  exit(2);
}

static void usage(void) {
  fprintf(stderr, "usage: meter [-t PREFIX] [-c LINE] [-r] -- PROGRAM [ARG...]\n");
  exit(2);
}

static int64_t now_ns(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

/* One drained pipe: a ring holding its last TAIL_BYTES bytes. */
struct stream {
  int fd;
  char ring[TAIL_BYTES];
  size_t pos;   /* where the next read goes */
  int wrapped;  /* the ring has been filled at least once */
};

/* Counting the lines equal to a given text across reads. */
struct line_counter {
  const char *line;
  size_t len;
  long matched;  /* bytes of the current line matched so far, -1 on a mismatch */
  long count;
};

static void count_lines(struct line_counter *c, const char *p, size_t n) {
  while (n > 0) {
    const char *nl = memchr(p, '\n', n);
    size_t seg = nl ? (size_t)(nl - p) : n;
    if (c->matched >= 0) {
      size_t m = (size_t)c->matched;
      if (m + seg <= c->len && memcmp(c->line + m, p, seg) == 0) {
        c->matched = (long)(m + seg);
      } else {
        c->matched = -1;
      }
    }
    if (!nl) return;
    if (c->matched == (long)c->len) c->count++;
    c->matched = 0;
    p = nl + 1;
    n -= seg + 1;
  }
}

/* Reads what is there; returns 0 at end of file. */
static int drain(struct stream *s, struct line_counter *counter) {
  char *at = s->ring + s->pos;
  ssize_t n = read(s->fd, at, TAIL_BYTES - s->pos);
  if (n < 0) {
    if (errno == EINTR || errno == EAGAIN) return 1;
    die("read");
  }
  if (n == 0) return 0;
  if (counter) count_lines(counter, at, (size_t)n);
  s->pos += (size_t)n;
  if (s->pos == TAIL_BYTES) {
    s->pos = 0;
    s->wrapped = 1;
  }
  return 1;
}

static void write_tail(const struct stream *s, const char *prefix, const char *suffix) {
  char path[4096];
  snprintf(path, sizeof path, "%s%s", prefix, suffix);
  FILE *f = fopen(path, "wb");
  if (!f) die(path);
  if (s->wrapped) fwrite(s->ring + s->pos, 1, TAIL_BYTES - s->pos, f);
  fwrite(s->ring, 1, s->pos, f);
  if (fclose(f) != 0) die(path);
}

/* VmHWM of a live process in KiB, or -1. */
static long read_hwm(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE *f = fopen(path, "r");
  if (!f) return -1;
  char line[256];
  long kib = -1;
  while (fgets(line, sizeof line, f)) {
    if (strncmp(line, "VmHWM:", 6) == 0) {
      kib = strtol(line + 6, NULL, 10);
      break;
    }
  }
  fclose(f);
  return kib;
}

int main(int argc, char **argv) {
  const char *tail_prefix = NULL;
  struct line_counter counter = {0};
  int count = 0, trace = 0;
  int opt;
  while ((opt = getopt(argc, argv, "+t:c:r")) != -1) {
    switch (opt) {
      case 't': tail_prefix = optarg; break;
      case 'c':
        counter.line = optarg;
        counter.len = strlen(optarg);
        count = 1;
        break;
      case 'r': trace = 1; break;
      default: usage();
    }
  }
  if (optind >= argc) usage();
  char **child_argv = argv + optind;

  static struct stream out, err;
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) die("pipe");
  out.fd = out_pipe[0];
  err.fd = err_pipe[0];
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null_fd < 0) die("/dev/null");

  /* SIGCHLD arrives through a descriptor polled with the pipes. */
  sigset_t chld, old_mask;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  if (sigprocmask(SIG_BLOCK, &chld, &old_mask) != 0) die("sigprocmask");
  int sig_fd = signalfd(-1, &chld, SFD_NONBLOCK | SFD_CLOEXEC);
  if (sig_fd < 0) die("signalfd");

  int64_t start = now_ns();
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    sigprocmask(SIG_SETMASK, &old_mask, NULL);
    if (dup2(null_fd, 0) < 0 || dup2(out_pipe[1], 1) < 0 || dup2(err_pipe[1], 2) < 0) _exit(127);
    if (trace && ptrace(PTRACE_TRACEME, 0, NULL, NULL) != 0) {
      static const char msg[] = "meter: PTRACE_TRACEME failed\n";
      ssize_t ignored = write(2, msg, sizeof msg - 1);
      (void)ignored;
      _exit(127);
    }
    execvp(child_argv[0], child_argv);
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);

  int status = 0, reaped = 0;
  struct rusage usage;
  long hwm = -1;
  memset(&usage, 0, sizeof usage);

  if (trace) {
    /* The exec stops the traced program with SIGTRAP. */
    if (waitpid(pid, &status, 0) != pid) die("waitpid");
    if (WIFSTOPPED(status)) {
      if (ptrace(PTRACE_SETOPTIONS, pid, NULL,
                 (void *)(long)(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC |
                                        PTRACE_O_EXITKILL)) != 0) {
        die("PTRACE_SETOPTIONS");
      }
      if (ptrace(PTRACE_CONT, pid, NULL, NULL) != 0) die("PTRACE_CONT");
    } else {
      reaped = 1; /* exec failed; the pipes close by themselves */
    }
  }

  int open_pipes = 2;
  while (open_pipes > 0 || !reaped) {
    struct pollfd fds[3] = {
        {.fd = out.fd, .events = POLLIN},
        {.fd = err.fd, .events = POLLIN},
        {.fd = sig_fd, .events = POLLIN},
    };
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      die("poll");
    }
    if (fds[0].revents && out.fd >= 0 && !drain(&out, count ? &counter : NULL)) {
      close(out.fd);
      out.fd = -1;
      open_pipes--;
    }
    if (fds[1].revents && err.fd >= 0 && !drain(&err, NULL)) {
      close(err.fd);
      err.fd = -1;
      open_pipes--;
    }
    if (fds[2].revents) {
      struct signalfd_siginfo info;
      while (read(sig_fd, &info, sizeof info) == (ssize_t)sizeof info) {
      }
      for (;;) {
        int st;
        pid_t r = wait4(pid, &st, WNOHANG, &usage);
        if (r == 0 || (r < 0 && errno == ECHILD)) break;
        if (r < 0) die("wait4");
        if (WIFSTOPPED(st)) {
          /* An event stop (exit, exec) resumes without a signal; a
           * signal-delivery stop passes its signal on. */
          int event = st >> 16, sig = event ? 0 : WSTOPSIG(st);
          if (event == PTRACE_EVENT_EXIT) hwm = read_hwm(pid);
          if (ptrace(PTRACE_CONT, pid, NULL, (void *)(long)sig) != 0) die("PTRACE_CONT");
          continue;
        }
        status = st;
        reaped = 1;
        break;
      }
    }
  }
  int64_t wall = now_ns() - start;

  if (tail_prefix) {
    write_tail(&out, tail_prefix, ".out");
    write_tail(&err, tail_prefix, ".err");
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  printf("%lld %d %ld %ld %ld\n", (long long)wall, code, usage.ru_maxrss, hwm,
         count ? counter.count : -1L);
  return 0;
}
