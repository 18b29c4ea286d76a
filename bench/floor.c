/* The floor: the least any program can do to show nuvasetup's first screen. It opens
 * the terminal, sets raw mode, writes the whole picture in one write and waits for a
 * key; Esc ends it. Its figures are the physical limit beside which ours are read.
 *
 * The picture is not written here: bench/run runs nuvasetup once, takes its first
 * screen from the driver's terminal model and generates floor_picture.h from those
 * cells (each cell once, a colour change only where the colours change), so the floor
 * follows whatever the program's first screen becomes. It is built twice: the floor
 * keeps the terminal rules nuvasetup keeps (each colour change a complete SGR from a
 * reset, no reliance on auto-wrap), the bare floor keeps none of them.
 *
 * Built by bench/run with cc -static -O2: no dynamic loader, no C library start-up
 * beyond the least. */
#define _DEFAULT_SOURCE /* cfmakeraw */
#include <errno.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "floor_picture.h" /* static const char picture[]: the bytes, NUL-terminated */

enum { kEsc = 0x1b };

int main(void) {
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (tty < 0) return 1;
  struct termios saved, raw;
  if (tcgetattr(tty, &saved) != 0) return 1;
  raw = saved;
  cfmakeraw(&raw);
  if (tcsetattr(tty, TCSAFLUSH, &raw) != 0) return 1;

  /* One write; the loop is only for a terminal that takes less than all of it. */
  const char *next = picture;
  size_t left = sizeof picture - 1;
  while (left > 0) {
    ssize_t n = write(tty, next, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    next += n;
    left -= (size_t)n;
  }

  char key = 0;
  for (;;) {
    ssize_t n = read(tty, &key, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || key == kEsc) break; /* the terminal gone, or Esc */
  }
  tcsetattr(tty, TCSAFLUSH, &saved);
  return 0;
}
