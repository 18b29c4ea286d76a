/* The floor: the least any program can do to show nuvasetup's first screen and to answer its
 * keys. It opens the terminal, sets raw mode, writes the whole picture in one write and
 * waits for keys: a Tab or a Right is answered with the bytes nuvasetup sent for it, in one
 * write, and Esc ends it. Its figures are the physical limit beside which ours are read.
 *
 * The picture is not written here: bench/run runs nuvasetup once, takes its first
 * screen from the driver's terminal model and generates floor_picture.h from those
 * cells (each cell once, a colour change only where the colours change), so the floor
 * follows whatever the program's first screen becomes. It is built twice: the floor
 * keeps the terminal rules nuvasetup keeps (each colour change a complete SGR from a
 * reset, no reliance on auto-wrap), the bare floor keeps none of them. The floor's key
 * updates (floor_keys.h, beside its picture) are nuvasetup's own bytes for the Tab and the
 * Rights of the benchmark's key runs; the bare floor has none and takes no key but Esc.
 *
 * Built by bench/run with cc -static -O2: no dynamic loader, no C library start-up
 * beyond the least. */
#define _DEFAULT_SOURCE /* cfmakeraw */
#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "floor_picture.h" /* static const char picture[]: the bytes, NUL-terminated */
#if __has_include("floor_keys.h")
#include "floor_keys.h" /* tab_update[], right_updates[]: nuvasetup's updates for the keys */
#define FLOOR_TAKES_KEYS 1
#endif

enum { kEsc = 0x1b };

/* One write; the loop is only for a terminal that takes less than all of it. */
static void put(int tty, const char *next, size_t left) {
  while (left > 0) {
    ssize_t n = write(tty, next, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    next += n;
    left -= (size_t)n;
  }
}

int main(void) {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty < 0) return 1;
  struct termios saved, raw;
  if (tcgetattr(tty, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(tty, TCSAFLUSH, &raw) != 0) return 1;

  put(tty, picture, sizeof picture - 1);

  /* Each key comes in one read (the driver writes each key's bytes at once): an Esc that
   * ends a read is a lone Esc. */
  char keys[64];
#ifdef FLOOR_TAKES_KEYS
  const size_t rights = sizeof right_updates / sizeof right_updates[0];
  size_t right = 0; /* the Rights answered so far */
#endif
  for (;;) {
    ssize_t n = read(tty, keys, sizeof keys);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break; /* the terminal gone */
    if (keys[n - 1] == kEsc) break;
#ifdef FLOOR_TAKES_KEYS
    if (keys[0] == '\t') {
      put(tty, tab_update, sizeof tab_update - 1);
    } else if (n == 3 && keys[0] == kEsc && keys[2] == 'C') { /* Right: CSI C or SS3 C */
      /* The first updates in turn, then the last three again and again. */
      size_t k = right < rights ? right : rights - 3 + (right - rights) % 3;
      put(tty, right_updates[k].bytes, right_updates[k].size);
      ++right;
    }
#endif
  }
  tcsetattr(tty, TCSAFLUSH, &saved);
  return 0;
}
