/* "The limit": the least a static C program does to write the bytes that
 * proctor writes for one invocation, each piece with one write(2).
 *
 * Without PIECES_HEADER the pieces are those of a run of an empty suite, in
 * the order and grouping that proctor writes them. With it, the header
 * (generated from proctor's own output by bench_driver embed) supplies
 * them.
 *
 * With LIMIT_TERMINFO_DIR the program also does what looking up the
 * terminal costs at the least: when TERM is set it opens
 * LIMIT_TERMINFO_DIR/<first letter>/<TERM>, reads it whole and closes it.
 * With LIMIT_COLOR as well, the run's "ok" is wrapped in the colour
 * sequences of xterm-256color, which the program knows instead of reading
 * them from the description. */
#include <unistd.h>
#ifdef LIMIT_TERMINFO_DIR
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#endif

#ifdef PIECES_HEADER
#include PIECES_HEADER
#else
#ifdef LIMIT_COLOR
#define OK_PIECE "\033[32mok\033(B\033[m"
#else
#define OK_PIECE "ok"
#endif
#define PIECES                                                        \
  PIECE("\nrunning 0 tests\n")                                        \
  PIECE("\ntest result: ")                                            \
  PIECE(OK_PIECE)                                                     \
  PIECE(". 0 passed; 0 failed; 0 ignored; 0 measured; 0 filtered out") \
  PIECE("; finished in 0.00s")                                        \
  PIECE("\n\n")
#endif

static void put(const char *s, unsigned long n) {
  if (n > 0 && write(1, s, n) < 0) _exit(101);
}

#define PIECE(s) put(s, sizeof(s) - 1);

#ifdef LIMIT_TERMINFO_DIR
static void read_terminal_description(void) {
  const char *term = getenv("TERM");
  if (term == NULL || term[0] == '\0') return;
  static const char dir[] = LIMIT_TERMINFO_DIR;
  char path[4096];
  size_t length = strlen(term);
  if (sizeof dir + 3 + length > sizeof path) return;
  memcpy(path, dir, sizeof dir - 1);
  size_t at = sizeof dir - 1;
  path[at++] = '/';
  path[at++] = term[0];
  path[at++] = '/';
  memcpy(path + at, term, length + 1);
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char data[32768];
  while (read(fd, data, sizeof data) > 0) {
  }
  close(fd);
}
#endif

int main(void) {
#ifdef LIMIT_TERMINFO_DIR
  read_terminal_description();
#endif
  PIECES
  return 0;
}
