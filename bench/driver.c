/* The timing driver of the start-up benchmark.
 *
 *   bench_driver run ROUNDS WARMUP JOBFILE > SAMPLES
 *       Runs every job of JOBFILE once per round, ROUNDS + WARMUP rounds,
 *       and writes one sample line per counted run:
 *         CASE LABEL ROUND WALL_NS MAXRSS_KIB STATUS
 *       Within a round the jobs of a case run back to back, the case's
 *       reference (the limit) first on even rounds and last on odd ones, so
 *       that every program is measured next to the reference in the same
 *       moment of the machine's life.
 *
 *   bench_driver stats JOBFILE SAMPLES
 *       Per job: median wall time, median of the per-round ratio to the
 *       reference of its case, median peak RSS, the exit status.
 *       Output lines: CASE LABEL MEDIAN_NS RATIO MAXRSS_KIB STATUS
 *
 *   bench_driver capture JOBLINE_FILE
 *       Runs the single job of the file once and copies its standard output
 *       to ours.
 *
 *   bench_driver embed OUT_HEADER whole|lines JOBLINE_FILE
 *       Runs the job once and writes its standard output as a C header of
 *       pieces, the whole output as one piece or one piece per line.
 *
 * A job file has one job per line, fields separated by TAB:
 *   CASE LABEL REF PATH NARGS ARG0 ... ARGn-1 ENV...
 * REF is 1 for the case's reference, else 0. ARG0 is the argv[0] the
 * program sees. The ENV fields are the child's whole environment.
 *
 * One process is timed from just before fork to the return of wait4, its
 * standard output being a pipe that the driver drains (the bytes are
 * discarded) and its standard input and error /dev/null. Peak RSS is
 * ru_maxrss from wait4. The driver keeps no samples in memory while it
 * runs (they stream to standard output): a forked child starts with a copy
 * of the driver's written pages, which would count in its ru_maxrss. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#define MAX_JOBS 64

struct job {
  char *name;   /* the case */
  char *label;  /* the program */
  int ref;
  char *path;
  char **argv;  /* NULL-terminated */
  char **envp;  /* NULL-terminated */
};

static struct job jobs[MAX_JOBS];
static int job_count;

static void die(const char *what) {
  fprintf(stderr, "bench_driver: %s: %s\n", what, strerror(errno));
  exit(2);
}

static void fail(const char *what) {
  fprintf(stderr, "bench_driver: %s\n", what);
  exit(2);
}

static char *read_file(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) die(path);
  size_t cap = 4096, len = 0;
  char *data = malloc(cap);
  if (!data) die("malloc");
  size_t n;
  while ((n = fread(data + len, 1, cap - len - 1, f)) > 0) {
    len += n;
    if (cap - len - 1 == 0) {
      cap *= 2;
      data = realloc(data, cap);
      if (!data) die("realloc");
    }
  }
  fclose(f);
  data[len] = '\0';
  return data;
}

/* Splits `line` at TABs in place. */
static int split_tabs(char *line, char **fields, int max) {
  int count = 0;
  char *p = line;
  for (;;) {
    if (count == max) fail("too many fields in a job line");
    fields[count++] = p;
    char *tab = strchr(p, '\t');
    if (!tab) break;
    *tab = '\0';
    p = tab + 1;
  }
  return count;
}

static void load_jobs(const char *path) {
  char *text = read_file(path);
  char *line = text;
  while (*line) {
    char *end = strchr(line, '\n');
    if (end) *end = '\0';
    if (*line && *line != '#') {
      if (job_count == MAX_JOBS) fail("too many jobs");
      char *fields[256];
      int n = split_tabs(line, fields, 256);
      if (n < 6) fail("a job line needs CASE LABEL REF PATH NARGS ARG0");
      struct job *j = &jobs[job_count++];
      j->name = fields[0];
      j->label = fields[1];
      j->ref = atoi(fields[2]);
      j->path = fields[3];
      int nargs = atoi(fields[4]);
      if (nargs < 1 || 5 + nargs > n) fail("bad NARGS in a job line");
      j->argv = calloc((size_t)nargs + 1, sizeof(char *));
      j->envp = calloc((size_t)(n - 5 - nargs) + 1, sizeof(char *));
      if (!j->argv || !j->envp) die("calloc");
      for (int i = 0; i < nargs; ++i) j->argv[i] = fields[5 + i];
      for (int i = 5 + nargs; i < n; ++i) j->envp[i - 5 - nargs] = fields[i];
    }
    if (!end) break;
    line = end + 1;
  }
}

static uint64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

struct outcome {
  uint64_t wall_ns;
  long maxrss_kib;
  int status; /* exit status, or 128 + signal */
};

/* Runs one job. When `sink` is non-negative the child's output is copied
 * there, else discarded. */
static struct outcome run_job(const struct job *j, int sink) {
  static char buffer[65536];
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) die("pipe");
  struct outcome out = {0, 0, 0};
  uint64_t start = now_ns();
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) {
    int null_fd = open("/dev/null", O_RDWR);
    if (null_fd < 0) _exit(126);
    dup2(null_fd, 0);
    dup2(fds[1], 1);
    dup2(null_fd, 2);
    execve(j->path, j->argv, j->envp);
    _exit(127);
  }
  close(fds[1]);
  for (;;) {
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (sink >= 0) {
      const char *p = buffer;
      while (n > 0) {
        ssize_t w = write(sink, p, (size_t)n);
        if (w <= 0) die("write");
        p += w;
        n -= w;
      }
    }
  }
  close(fds[0]);
  int wstatus = 0;
  struct rusage usage;
  while (wait4(pid, &wstatus, 0, &usage) < 0) {
    if (errno != EINTR) die("wait4");
  }
  out.wall_ns = now_ns() - start;
  out.maxrss_kib = usage.ru_maxrss;
  out.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return out;
}

static int cmd_run(int rounds, int warmup, const char *job_path) {
  load_jobs(job_path);
  /* Sample lines are short; a line-buffered stdout keeps the driver's
   * memory flat. */
  setvbuf(stdout, NULL, _IOLBF, 0);
  for (int round = 0; round < warmup + rounds; ++round) {
    int first = 0;
    while (first < job_count) {
      int last = first;
      while (last < job_count && strcmp(jobs[last].name, jobs[first].name) == 0) ++last;
      /* Jobs of one case: [first, last). Alternate the direction so that
       * no program always runs right after another. */
      for (int k = 0; k < last - first; ++k) {
        int i = (round % 2 == 0) ? first + k : last - 1 - k;
        struct outcome o = run_job(&jobs[i], -1);
        if (round >= warmup) {
          printf("%s\t%s\t%d\t%llu\t%ld\t%d\n", jobs[i].name, jobs[i].label, round - warmup,
                 (unsigned long long)o.wall_ns, o.maxrss_kib, o.status);
        }
      }
      first = last;
    }
  }
  return 0;
}

static int compare_double(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

static double median(double *v, int n) {
  if (n == 0) return 0.0;
  qsort(v, (size_t)n, sizeof *v, compare_double);
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

static int find_job(const char *name, const char *label) {
  for (int i = 0; i < job_count; ++i) {
    if (strcmp(jobs[i].name, name) == 0 && strcmp(jobs[i].label, label) == 0) return i;
  }
  return -1;
}

static int cmd_stats(const char *job_path, const char *sample_path) {
  load_jobs(job_path);
  char *text = read_file(sample_path);
  int rounds = 0;
  /* First pass: the number of rounds. */
  for (char *p = text; *p;) {
    char name[256], label[256];
    int round;
    if (sscanf(p, "%255[^\t]\t%255[^\t]\t%d", name, label, &round) == 3 && round + 1 > rounds) {
      rounds = round + 1;
    }
    char *end = strchr(p, '\n');
    if (!end) break;
    p = end + 1;
  }
  if (rounds == 0) fail("no samples");
  double *wall = calloc((size_t)(job_count * rounds), sizeof(double));
  double *rss = calloc((size_t)(job_count * rounds), sizeof(double));
  int *status = calloc((size_t)job_count, sizeof(int));
  int *seen = calloc((size_t)(job_count * rounds), sizeof(int));
  if (!wall || !rss || !status || !seen) die("calloc");
  for (int i = 0; i < job_count; ++i) status[i] = -1;
  for (char *p = text; *p;) {
    char name[256], label[256];
    int round, st;
    unsigned long long ns;
    long kib;
    if (sscanf(p, "%255[^\t]\t%255[^\t]\t%d\t%llu\t%ld\t%d", name, label, &round, &ns, &kib,
               &st) == 6) {
      int i = find_job(name, label);
      if (i < 0) fail("a sample names an unknown job");
      wall[i * rounds + round] = (double)ns;
      rss[i * rounds + round] = (double)kib;
      seen[i * rounds + round] = 1;
      if (status[i] == -1) {
        status[i] = st;
      } else if (status[i] != st) {
        status[i] = -2; /* inconsistent */
      }
    }
    char *end = strchr(p, '\n');
    if (!end) break;
    p = end + 1;
  }
  double *tmp = calloc((size_t)rounds, sizeof(double));
  if (!tmp) die("calloc");
  for (int i = 0; i < job_count; ++i) {
    int ref = -1;
    for (int k = 0; k < job_count; ++k) {
      if (jobs[k].ref && strcmp(jobs[k].name, jobs[i].name) == 0) ref = k;
    }
    int n = 0;
    for (int r = 0; r < rounds; ++r) {
      if (seen[i * rounds + r]) tmp[n++] = wall[i * rounds + r];
    }
    double med = median(tmp, n);
    double ratio = 0.0;
    if (ref >= 0) {
      n = 0;
      for (int r = 0; r < rounds; ++r) {
        if (seen[i * rounds + r] && seen[ref * rounds + r] && wall[ref * rounds + r] > 0) {
          tmp[n++] = wall[i * rounds + r] / wall[ref * rounds + r];
        }
      }
      ratio = median(tmp, n);
    }
    n = 0;
    for (int r = 0; r < rounds; ++r) {
      if (seen[i * rounds + r]) tmp[n++] = rss[i * rounds + r];
    }
    double med_rss = median(tmp, n);
    printf("%s\t%s\t%.0f\t%.4f\t%.0f\t%d\n", jobs[i].name, jobs[i].label, med, ratio, med_rss,
           status[i]);
  }
  return 0;
}

static int cmd_capture(const char *job_path) {
  load_jobs(job_path);
  if (job_count != 1) fail("capture wants a file of exactly one job");
  struct outcome o = run_job(&jobs[0], 1);
  return o.status;
}

static int cmd_embed(const char *header, const char *mode, const char *job_path) {
  load_jobs(job_path);
  if (job_count != 1) fail("embed wants a file of exactly one job");
  int whole = strcmp(mode, "whole") == 0;
  if (!whole && strcmp(mode, "lines") != 0) fail("embed mode is whole or lines");
  char tmp_path[] = "/tmp/bench_embed_XXXXXX";
  int fd = mkstemp(tmp_path);
  if (fd < 0) die("mkstemp");
  unlink(tmp_path);
  struct outcome o = run_job(&jobs[0], fd);
  struct stat st;
  if (fstat(fd, &st) != 0) die("fstat");
  size_t size = (size_t)st.st_size;
  unsigned char *data = malloc(size + 1);
  if (!data) die("malloc");
  if (pread(fd, data, size, 0) != (ssize_t)size) die("pread");
  close(fd);
  FILE *out = fopen(header, "w");
  if (!out) die(header);
  fprintf(out, "/* Generated by bench_driver embed (%s) from the output of:", mode);
  for (char **a = jobs[0].argv; *a; ++a) fprintf(out, " %s", *a);
  fprintf(out, " (exit status %d). */\n", o.status);
  fprintf(out, "#define PIECES \\\n");
  size_t start = 0;
  while (start < size) {
    size_t end = start;
    if (whole) {
      end = size;
    } else {
      while (end < size && data[end] != '\n') ++end;
      if (end < size) ++end;
    }
    fprintf(out, "  PIECE(\"");
    for (size_t i = start; i < end; ++i) fprintf(out, "\\x%02x", data[i]);
    fprintf(out, "\") \\\n");
    start = end;
  }
  fprintf(out, "  /* end */\n");
  if (fclose(out) != 0) die(header);
  return 0;
}

int main(int argc, char **argv) {
  if (argc == 5 && strcmp(argv[1], "run") == 0) {
    return cmd_run(atoi(argv[2]), atoi(argv[3]), argv[4]);
  }
  if (argc == 4 && strcmp(argv[1], "stats") == 0) return cmd_stats(argv[2], argv[3]);
  if (argc == 3 && strcmp(argv[1], "capture") == 0) return cmd_capture(argv[2]);
  if (argc == 5 && strcmp(argv[1], "embed") == 0) return cmd_embed(argv[2], argv[3], argv[4]);
  fprintf(stderr,
          "usage: bench_driver run ROUNDS WARMUP JOBFILE\n"
          "       bench_driver stats JOBFILE SAMPLES\n"
          "       bench_driver capture JOBFILE\n"
          "       bench_driver embed HEADER whole|lines JOBFILE\n");
  return 2;
}
