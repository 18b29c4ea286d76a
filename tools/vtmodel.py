"""One terminal model for the end-to-end tests and the benchmark.

Bytes a program writes to an xterm go in; a grid of cells comes out, each a character
with its ink and paper as PC colour numbers, and the cursor with its visibility. tmux's
`capture-pane -e` text (SGR sequences and text, one line a row) is read into the same
cells, so a screen seen through tmux and a screen followed byte by byte compare alike.

Colours come back as PC numbers however they were sent: the eight ANSI colours and
their bright forms, the first sixteen of the 256-colour palette and the sixteen indices of
the cube and grey ramp that stand for the PC colours, and 24-bit colour where it is one of
the sixteen PC colours exactly. Anything else stays visible as a tuple, so
that a check against a PC colour fails and says what came.

Standard library only.
"""
import re
from typing import NamedTuple

ROWS, COLUMNS = 25, 80

# ============================================================================
# Cells and colours
# ============================================================================

# ANSI colour index to PC colour number and back: the same permutation both ways.
ANSI_TO_PC = (0, 4, 2, 6, 1, 5, 3, 7)
BLINK = 16  # an ink of 16 to 31 is the colour 16 lower, blinking (as in QuickBASIC's COLOR)

# The sixteen PC colours as 24-bit RGB, by PC colour number.
PC_RGB = (0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
          0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF)
RGB_TO_PC = {rgb: pc for pc, rgb in enumerate(PC_RGB)}
# The nearest of the 256-colour cube and grey ramp to each PC colour, by PC colour number.
PC_256 = (16, 19, 34, 37, 124, 127, 130, 248, 240, 63, 83, 87, 203, 207, 227, 231)
INDEX_TO_PC = {index: pc for pc, index in enumerate(PC_256)}


class Cell(NamedTuple):
    ch: str
    ink: object    # PC colour 0-15, +BLINK when blinking; None for the terminal's default
    paper: object  # PC colour 0-7 (8-15 if a bright paper ever shows); None for the default
    attrs: frozenset = frozenset()  # SGR attributes other than colour and blink


BLANK = Cell(" ", None, None)

# SGR attributes a cell can carry besides its colours, and the codes that clear them.
SGR_ATTRS = {1: "bold", 2: "dim", 3: "italic", 4: "underline", 7: "reverse",
             8: "hidden", 9: "strike", 53: "overline"}
SGR_CLEARS = {22: ("bold", "dim"), 23: ("italic",), 24: ("underline",), 27: ("reverse",),
              28: ("hidden",), 29: ("strike",), 55: ("overline",)}


def palette_colour(index):
    """PC colour number of a 256-colour palette index."""
    if index < 16:
        return ANSI_TO_PC[index % 8] + (8 if index >= 8 else 0)
    return INDEX_TO_PC.get(index, ("256", index))


def rgb_colour(r, g, b):
    """PC colour number of a 24-bit colour that is one of the sixteen exactly."""
    return RGB_TO_PC.get((r << 16) | (g << 8) | b, ("rgb", r, g, b))


def extended_colour(params, i):
    """The colour of a 38, 48 or 58 at params[i] (each param a list of its colon-separated
    parts) and how many params it takes: `38;5;n`, `38;2;r;g;b`, or one param `38:5:n`,
    `38:2:r:g:b`, `38:2::r:g:b` (with the colour space left empty)."""
    parts = params[i]
    if len(parts) > 1:  # the colon form: everything in one param
        if parts[1] == 5 and len(parts) > 2:
            return palette_colour(parts[2]), 1
        if parts[1] == 2 and len(parts) >= 5:
            return rgb_colour(*parts[-3:]), 1
        return None, 1
    rest = [p[0] for p in params[i + 1:i + 5]]
    if rest[:1] == [5] and len(rest) >= 2:
        return palette_colour(rest[1]), 3
    if rest[:1] == [2] and len(rest) >= 4:
        return rgb_colour(*rest[1:4]), 5
    return None, 1


class Pen:
    """The SGR state: the colours and attributes the next character is written with."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.ink = None
        self.paper = None
        self.blink = False
        self.attrs = frozenset()

    def apply(self, text):
        """Applies the parameters of one `CSI ... m` (bytes or str, ';' and ':' separated)."""
        if isinstance(text, bytes):
            text = text.decode("ascii")
        params = [[int(x) if x.isdigit() else 0 for x in p.split(":")] for p in text.split(";")]
        i = 0
        while i < len(params):
            code = params[i][0]
            step = 1
            if code == 0:
                self.reset()
            elif code in (5, 6):
                self.blink = True
            elif code == 25:
                self.blink = False
            elif code in SGR_ATTRS:
                self.attrs = self.attrs | {SGR_ATTRS[code]}
            elif code in SGR_CLEARS:
                self.attrs = self.attrs - set(SGR_CLEARS[code])
            elif 30 <= code <= 37:
                self.ink = ANSI_TO_PC[code - 30]
            elif 90 <= code <= 97:
                self.ink = 8 + ANSI_TO_PC[code - 90]
            elif 40 <= code <= 47:
                self.paper = ANSI_TO_PC[code - 40]
            elif 100 <= code <= 107:
                self.paper = 8 + ANSI_TO_PC[code - 100]
            elif code == 39:
                self.ink = None
            elif code == 49:
                self.paper = None
            elif code in (38, 48, 58):  # 58: the underline's colour, not kept
                colour, step = extended_colour(params, i)
                if code == 38:
                    self.ink = colour
                elif code == 48:
                    self.paper = colour
            i += step

    def cell(self, ch):
        ink = self.ink
        if self.blink:
            ink = ink + BLINK if isinstance(ink, int) else ("blink", ink)
        return Cell(ch, ink, self.paper, self.attrs)

    def blank(self):
        """What an erase leaves: xterm erases with the current paper (bce)."""
        return Cell(" ", None, self.paper)


# ============================================================================
# A screen: rows of cells and the cursor
# ============================================================================

class Screen:
    """Rows of cells, rows and columns counted from 1."""

    def __init__(self, rows, cursor=None, cursor_visible=None):
        self.rows = rows
        self.cursor = cursor              # (row, column), 1-based
        self.cursor_visible = cursor_visible

    def at(self, row, column):
        return self.rows[row - 1][column - 1]

    def text(self, row, first=1, last=None):
        """Row text, columns first to last inclusive."""
        return "".join(c.ch for c in self.rows[row - 1][first - 1:last])

    def lines(self):
        return [self.text(r) for r in range(1, len(self.rows) + 1)]

    def dump(self):
        """Text rows, then each row's colours as ink/paper hex pairs, for failure messages."""
        out = []
        for r, row in enumerate(self.rows, 1):
            out.append("%2d|%s|" % (r, "".join(c.ch for c in row)))
        for r, row in enumerate(self.rows, 1):
            out.append("%2d %s" % (r, " ".join(colour_code(c) for c in row)))
        return "\n".join(out)


def colour_code(cell):
    def digit(v, width):
        if v is None:
            return "-" * width
        return "%0*x" % (width, v) if isinstance(v, int) else "?" * width
    return digit(cell.ink, 2) + digit(cell.paper, 1)


# ============================================================================
# The terminal: xterm as far as these programs use it
# ============================================================================

# DEC special graphics (ESC ( 0) as the glyphs xterm shows.
DEC_GRAPHICS = dict(zip("`abcdefghijklmnopqrstuvwxyz{|}~",
                        "◆▒␉␌␍␊°±␤␋┘┐┌└┼⎺⎻─⎼⎽├┤┴┬│≤≥π≠£·"))

TOKEN = re.compile(rb"""
   \x1b\[ (?P<priv>[\x3c-\x3f]?) (?P<params>[\x30-\x3b]*) (?P<inter>[\x20-\x2f]*) (?P<final>[\x40-\x7e])
 | (?P<osc>\x1b\][^\x07\x1b]*(?:\x07|\x1b\\))
 | (?P<dcs>\x1bP.*?\x1b\\)
 | \x1b(?P<esc_inter>[\x20-\x2f]+)(?P<esc_final>[\x30-\x7e])
 | \x1b(?P<esc>[\x30-\x4f\x51-\x5a\x5c\x5e-\x7e])  # not [ ] P: those open longer sequences
 | (?P<ctl>[\x00-\x1a\x1c-\x1f\x7f])
 | (?P<text>[\x20-\x7e]+)
 | (?P<utf8>[\xc2-\xdf][\x80-\xbf]|[\xe0-\xef][\x80-\xbf]{2}|[\xf0-\xf4][\x80-\xbf]{3})
""", re.S | re.X)


class Terminal:
    """A screen model fed with the bytes a program writes to the terminal."""

    def __init__(self, rows=ROWS, columns=COLUMNS):
        self.height, self.width = rows, columns
        self.cells = [[BLANK] * columns for _ in range(rows)]
        self.row = self.column = 0       # 0-based cursor
        self.wrap_pending = False        # the last column was written: the next character wraps
        self.auto_wrap = True
        self.cursor_visible = True
        self.app_cursor_keys = False     # DECCKM: arrows are sent as SS3 A..D
        self.pen = Pen()
        self.charsets = ["B", "B"]       # G0, G1
        self.shift_out = False
        self.top, self.bottom = 0, rows - 1
        self.saved = (0, 0)
        self.pending = b""               # a sequence or character split across reads
        self.cells_sent = 0              # cells printed or erased; a reader may reset it
        self.unknown = {}                # sequences this model does not follow, with counts

    def screen(self):
        """A copy of what the terminal shows now."""
        return Screen([row[:] for row in self.cells], (self.row + 1, self.column + 1),
                      self.cursor_visible)

    # --- feeding ------------------------------------------------------------
    def feed(self, data):
        buf = self.pending + data
        pos = 0
        while pos < len(buf):
            m = TOKEN.match(buf, pos)
            if not m:
                if (buf[pos] == 0x1b or buf[pos] >= 0xc0) and len(buf) - pos < 64:
                    break  # perhaps the start of what the next read completes
                self._note(buf[pos:pos + 1])
                pos += 1
                continue
            pos = m.end()
            self._token(m)
        self.pending = buf[pos:]

    def move_to(self, row, column):
        """Puts the cursor at a 0-based cell (clamped to the screen)."""
        self.row = min(max(row, 0), self.height - 1)
        self.column = min(max(column, 0), self.width - 1)
        self.wrap_pending = False

    def _note(self, seq):
        key = seq[:24]
        self.unknown[key] = self.unknown.get(key, 0) + 1

    def _token(self, m):
        if m.group("final") is not None:
            self._csi(m.group("priv"), m.group("params"), m.group("inter"), m.group("final"), m.group(0))
        elif m.group("text") is not None:
            for ch in m.group("text").decode("ascii"):
                self._put(ch)
        elif m.group("utf8") is not None:
            self._put(m.group("utf8").decode("utf-8", "replace"))
        elif m.group("ctl") is not None:
            self._control(m.group("ctl")[0], m.group(0))
        elif m.group("esc_final") is not None:
            inter, final = m.group("esc_inter"), chr(m.group("esc_final")[0])
            if inter in (b"(", b")"):
                self.charsets[0 if inter == b"(" else 1] = final
            else:
                self._note(m.group(0))
        elif m.group("esc") is not None:
            self._escape(chr(m.group("esc")[0]), m.group(0))
        # OSC and DCS (titles, queries) change no cell

    def _put(self, ch):
        if self.charsets[1 if self.shift_out else 0] == "0":
            ch = DEC_GRAPHICS.get(ch, ch)
        if self.wrap_pending:
            if self.auto_wrap:
                self.column = 0
                self._line_feed()
            self.wrap_pending = False
        self.cells[self.row][self.column] = self.pen.cell(ch)
        self.cells_sent += 1
        if self.column == self.width - 1:
            self.wrap_pending = True
        else:
            self.column += 1

    def _line_feed(self):
        if self.row == self.bottom:
            self._scroll_up(1)
        elif self.row < self.height - 1:
            self.row += 1

    def _scroll_up(self, n):
        for _ in range(n):
            del self.cells[self.top]
            self.cells.insert(self.bottom, [self.pen.blank()] * self.width)

    def _scroll_down(self, n):
        for _ in range(n):
            del self.cells[self.bottom]
            self.cells.insert(self.top, [self.pen.blank()] * self.width)

    def _erase(self, row, first, last):
        blank = self.pen.blank()
        for c in range(first, last + 1):
            self.cells[row][c] = blank
        self.cells_sent += max(0, last - first + 1)

    def _control(self, byte, seq):
        if byte == 0x0d:
            self.move_to(self.row, 0)
        elif byte in (0x0a, 0x0b, 0x0c):
            self.wrap_pending = False
            self._line_feed()
        elif byte == 0x08:
            self.move_to(self.row, self.column - 1)
        elif byte == 0x09:
            self.move_to(self.row, (self.column // 8 + 1) * 8)
        elif byte == 0x0e:
            self.shift_out = True
        elif byte == 0x0f:
            self.shift_out = False
        elif byte not in (0x07, 0x00, 0x18, 0x1a):  # the bell, CAN and SUB change no cell
            self._note(seq)

    def _escape(self, final, seq):
        if final == "7":
            self.saved = (self.row, self.column)
        elif final == "8":
            self.move_to(*self.saved)
        elif final == "M":
            if self.row == self.top:
                self._scroll_down(1)
            else:
                self.move_to(self.row - 1, self.column)
        elif final == "D":
            self._line_feed()
        elif final == "E":
            self.move_to(self.row, 0)
            self._line_feed()
        elif final in "=>":
            pass  # keypad modes: the keys sent are the same either way
        elif final == "c":
            self.__init__(self.height, self.width)
        else:
            self._note(seq)

    def _csi(self, priv, params, inter, final, seq):
        final = chr(final[0])
        if priv == b"?":
            if final in "hl":
                on = final == "h"
                for mode in params.split(b";"):
                    if mode == b"25":
                        self.cursor_visible = on
                    elif mode == b"7":
                        self.auto_wrap = on
                    elif mode == b"1":
                        self.app_cursor_keys = on
                    # alternate screen, mouse, bracketed paste: no cell changes
            elif final != "c":  # the Linux console's cursor shape changes no cell
                self._note(seq)
            return
        if priv == b">" and final in "cq":  # who the terminal is: a question, no cell changes
            return
        if priv or inter:
            if not (inter == b" " and final == "q"):  # the cursor's shape changes no cell
                self._note(seq)
            return
        if final == "m":
            self.pen.apply(params)
            return
        args = [int(p) if p.isdigit() else 0 for p in params.split(b";")] if params else []
        n = args[0] if args and args[0] > 0 else 1
        last_row, last_column = self.height - 1, self.width - 1
        if final in "Hf":
            row = args[0] if len(args) > 0 and args[0] else 1
            col = args[1] if len(args) > 1 and args[1] else 1
            self.move_to(row - 1, col - 1)
        elif final == "A":
            self.move_to(self.row - n, self.column)
        elif final in "Be":
            self.move_to(self.row + n, self.column)
        elif final in "Ca":
            self.move_to(self.row, self.column + n)
        elif final == "D":
            self.move_to(self.row, self.column - n)
        elif final in "G`":
            self.move_to(self.row, n - 1)
        elif final == "d":
            self.move_to(n - 1, self.column)
        elif final == "J":
            mode = args[0] if args else 0
            if mode == 0:
                self._erase(self.row, self.column, last_column)
                for r in range(self.row + 1, self.height):
                    self._erase(r, 0, last_column)
            elif mode == 1:
                for r in range(0, self.row):
                    self._erase(r, 0, last_column)
                self._erase(self.row, 0, self.column)
            else:
                for r in range(self.height):
                    self._erase(r, 0, last_column)
        elif final == "K":
            mode = args[0] if args else 0
            first, last = {0: (self.column, last_column), 1: (0, self.column)}.get(mode, (0, last_column))
            self._erase(self.row, first, last)
        elif final == "X":
            self._erase(self.row, self.column, min(last_column, self.column + n - 1))
        elif final == "b":  # REP: repeat the last character
            last = self.cells[self.row][self.column - 1].ch if self.column else " "
            for _ in range(n):
                self._put(last)
        elif final == "@":
            row = self.cells[self.row]
            row[self.column:] = ([self.pen.blank()] * n + row[self.column:])[:self.width - self.column]
            self.cells_sent += n
        elif final == "P":
            row = self.cells[self.row]
            row[self.column:] = (row[self.column + n:] + [self.pen.blank()] * n)[:self.width - self.column]
            self.cells_sent += n
        elif final in "LM":
            saved_top = self.top
            self.top = self.row
            (self._scroll_down if final == "L" else self._scroll_up)(n)
            self.top = saved_top
        elif final == "S":
            self._scroll_up(n)
        elif final == "T":
            self._scroll_down(n)
        elif final == "r":
            self.top = (args[0] - 1) if args and args[0] else 0
            self.bottom = (args[1] - 1) if len(args) > 1 and args[1] else last_row
            self.move_to(0, 0)
        elif final == "s":
            self.saved = (self.row, self.column)
        elif final == "u":
            self.move_to(*self.saved)
        elif final not in "lhtnc":  # ANSI modes (insert mode off), window ops, status reports, DA1
            self._note(seq)


# ============================================================================
# tmux capture-pane -e
# ============================================================================

def parse_capture(text, rows=ROWS, columns=COLUMNS, cursor=None, cursor_visible=None):
    """The top left rows x columns of `capture-pane -p -e -N` output as a Screen.

    Each line is one row; the SGR state carries from line to line. tmux marks the cells
    of the line-drawing set with SO ... SI around the letters, so G1 is that set here."""
    lines = text.split("\n")
    # Wide enough that no line wraps: a line has at least as many characters as cells.
    term = Terminal(max(rows, len(lines)), max([columns] + [len(line) for line in lines]))
    term.charsets[1] = "0"
    for row, line in enumerate(lines):
        term.move_to(row, 0)
        term.feed(line.encode("utf-8"))
    return Screen([row[:columns] for row in term.cells[:rows]], cursor, cursor_visible)
