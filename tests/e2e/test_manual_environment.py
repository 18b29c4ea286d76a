"""The manual page's ENVIRONMENT section against the real program: each claim it makes of a
variable, or of an answer from the terminal, is a row of CLAIMS, run on a pseudo-terminal
of the program's own with exactly that environment, and seen in the bytes the terminal
gets: the form of the colours, the glyphs, the cursor-style question, the style every end
gives back, the mouse reporting asked for. The page has a paragraph for each variable or answer CLAIMS names, and no other."""
import os
import re
import signal
import unittest

import harness
import manual_page
import ptyrun
from vtmodel import Terminal

ASK_CURSOR_STYLE = b"\x1bP$q q\x1b\\"
MOUSE_ON = b"\x1b[?1000h"
ESC = b"\x1b"


def the_page():
    """{tag: text} of the section's tagged paragraphs, and the section's whole text under None."""
    lines = manual_page.section("ENVIRONMENT")
    found = {tag: body for tag, body, _ in manual_page.tagged(lines)}
    found[None] = manual_page.text(lines)
    return found


def colours(out):
    """The colour forms of the SGR sequences: 24-bit, 256, or 16 (the ANSI codes alone)."""
    forms = set()
    for params in re.findall(rb"\x1b\[([0-9;]*)m", out):
        fields = [int(field) if field else 0 for field in params.split(b";")]
        i = 0
        while i < len(fields):
            if fields[i] in (38, 48) and i + 1 < len(fields) and fields[i + 1] in (2, 5):
                forms.add("24-bit" if fields[i + 1] == 2 else "256")
                i += 5 if fields[i + 1] == 2 else 3
                continue
            if 30 <= fields[i] <= 37 or 40 <= fields[i] <= 47 or 90 <= fields[i] <= 97:
                forms.add("16")
            i += 1
    return forms


def glyphs(out):
    """How the frames were drawn: in UTF-8 with the code page 437 glyphs, or with the
    terminal's line-drawing set and plain ASCII."""
    if b"\xe2\x95\x94" in out and b"\x1b(0" not in out:  # U+2554, the double corner
        return "cp437"
    if b"\x1b(0" in out and not any(byte >= 0x80 for byte in out):
        return "line-drawing"
    return "mixed"


class Seen:
    """One run: the first picture (what went out until the status line was drawn) and the
    end (what went out after Esc, once the program had ended)."""

    def __init__(self, first, end):
        self.first, self.end = first, end

    def observe(self, what):
        if what == "colours":
            forms = colours(self.first)
            return forms.pop() if len(forms) == 1 else sorted(forms)
        if what == "glyphs":
            return glyphs(self.first)
        if what == "asks":
            return ASK_CURSOR_STYLE in self.first
        if what == "mouse":  # mouse reporting asked for with the first picture
            return MOUSE_ON in self.first
        if what == "end style":  # the last cursor style the end sends
            styles = re.findall(rb"\x1b\[(\d*) q", self.end)
            return int(styles[-1] or 0) if styles else None
        raise AssertionError("no observation " + what)


def plain_environment(changes):
    """The tests' environment without what terminals and locales announce, then `changes`
    (a value of None unsets the variable)."""
    environment = {k: v for k, v in os.environ.items()
                   if k not in ptyrun.ANNOUNCEMENTS and k not in ("TERM", "LANG", "LANGUAGE")
                   and not k.startswith("LC_")}
    environment.update({"LC_ALL": "C.UTF-8", "TERM": "xterm"})
    for name, value in changes.items():
        if value is None:
            environment.pop(name, None)
        else:
            environment[name] = value
    return environment


def run(testcase, changes, answer=None):
    """The program in a folder with its data files and no main program, until its first
    picture is complete; then the terminal's `answer`, if any, and Esc, which ends it."""
    work = ptyrun.work_folder(testcase)
    binary = harness.binary_path()
    pid, master, slave = ptyrun.start_argv_on_pty(work, [binary], plain_environment(changes))

    ended = []

    def stop():
        if not ended and ptyrun.wait_exit(pid, 0) is None:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        os.close(master)
        os.close(slave)
    testcase.addCleanup(stop)

    terminal = Terminal()
    fed = [0]

    def status_line_drawn(out):
        terminal.feed(out[fed[0]:])
        fed[0] = len(out)
        return terminal.screen().text(25) == harness.EVENTS_HINT

    first, status = ptyrun.read_until(master, pid, status_line_drawn, harness.WAIT_SECONDS)
    if status is not None:
        ended.append(status)
    testcase.assertTrue(status_line_drawn(first), "no first picture with %r: %r" % (changes, first[-200:]))
    if answer:
        os.write(master, answer)
    os.write(master, ESC)
    end, status = ptyrun.read_until(master, pid, lambda out: False, harness.WAIT_SECONDS)
    testcase.assertIsNotNone(status, "the program did not end after Esc")
    ended.append(status)
    testcase.assertEqual(os.waitstatus_to_exitcode(status), 0, "Esc without a main program")
    return Seen(first, end)


# Each claim: the paragraph (its tag, or None for the section's text outside the tagged
# paragraphs), the words it says, the environment the program runs in (None unsets; LC_ALL
# is C.UTF-8 and TERM xterm unless changed), what the terminal answers, and what is seen.
CLAIMS = [
    ("LC_ALL, LC_CTYPE, LANG", "Where the locale's character set is UTF-8, the screen is drawn "
     "with the code page 437 glyphs", {"LC_ALL": "C.UTF-8"}, None, {"glyphs": "cp437"}),
    ("LC_ALL, LC_CTYPE, LANG", "elsewhere the boxes come from the terminal's line-drawing set",
     {"LC_ALL": "C"}, None, {"glyphs": "line-drawing"}),
    ("LC_ALL, LC_CTYPE, LANG", "The first of them that is set and not empty names the locale",
     {"LC_ALL": None, "LC_CTYPE": "C", "LANG": "C.UTF-8"}, None, {"glyphs": "line-drawing"}),
    ("LC_ALL, LC_CTYPE, LANG", "The first of them that is set and not empty names the locale",
     {"LC_ALL": "", "LC_CTYPE": "C.UTF-8", "LANG": "C"}, None, {"glyphs": "cp437"}),
    ("LC_ALL, LC_CTYPE, LANG", "The first of them that is set and not empty names the locale",
     {"LC_ALL": None, "LANG": "C.UTF-8"}, None, {"glyphs": "cp437"}),
    ("LC_ALL, LC_CTYPE, LANG", "with none of them, it is the C locale",
     {"LC_ALL": None}, None, {"glyphs": "line-drawing"}),

    ("COLORTERM", "Where it is truecolor or 24bit, the sixteen PC colours are sent as their "
     "exact RGB values (CSI 38;2;r;g;b m)", {"COLORTERM": "truecolor"}, None,
     {"colours": "24-bit"}),
    ("COLORTERM", "Where it is truecolor or 24bit", {"COLORTERM": "24bit"}, None,
     {"colours": "24-bit"}),
    ("COLORTERM", "whatever the other variables say",
     {"COLORTERM": "truecolor", "TERM": "linux"}, None, {"colours": "24-bit"}),
    ("COLORTERM", "whatever the other variables say",
     {"COLORTERM": "24bit", "TERM": "xterm-256color", "XTERM_VERSION": "XTerm(379)"}, None,
     {"colours": "24-bit"}),
    ("COLORTERM", "Where it is truecolor or 24bit", {"COLORTERM": "yes"}, None,
     {"colours": "16"}),

    ("TERM", "A TERM that holds 256color (xterm-256color, screen-256color, tmux-256color, ...) "
     "gives the 256 colours", {"TERM": "xterm-256color"}, None, {"colours": "256"}),
    ("TERM", "screen-256color", {"TERM": "screen-256color"}, None, {"colours": "256"}),
    ("TERM", "tmux-256color", {"TERM": "tmux-256color"}, None, {"colours": "256"}),
    ("TERM", "the 16 ANSI colours of the terminal's own palette go out (CSI 30..37;40..47 m), "
     "as for xterm, linux, vt100 or no TERM at all", {"TERM": "xterm"}, None, {"colours": "16"}),
    ("TERM", "as for xterm, linux, vt100 or no TERM at all", {"TERM": "linux"}, None,
     {"colours": "16"}),
    ("TERM", "as for xterm, linux, vt100 or no TERM at all", {"TERM": "vt100"}, None,
     {"colours": "16"}),
    ("TERM", "as for xterm, linux, vt100 or no TERM at all", {"TERM": None}, None,
     {"colours": "16"}),
] + [
    ("TERM", "The terminals whose TERM begins with xterm, rxvt, st, mlterm, alacritty, screen or "
     "tmux are asked", {"TERM": term}, None, {"asks": True, "end style": style})
    for term, style in (("xterm", 2), ("xterm-256color", 2), ("rxvt-unicode-256color", 2),
                        ("st-256color", 2), ("mlterm", 2), ("alacritty", 0), ("screen", 0),
                        ("tmux-256color", 0))
] + [
    ("TERM", "Where no answer came, the end gives back the steady block (CSI 2 SP q) for xterm, "
     "rxvt, st and mlterm, and the terminal's own default (CSI 0 SP q) for alacritty, screen, "
     "tmux and every terminal that was not asked", {"TERM": "xterm"}, None, {"end style": 2}),
    ("TERM", "the others are not", {"TERM": "vt100"}, None, {"asks": False, "end style": 0}),
    ("TERM", "the others are not", {"TERM": "linux"}, None, {"asks": False, "end style": 0}),
    ("TERM", "the others are not", {"TERM": None}, None, {"asks": False, "end style": 0}),
] + [
    (variable, "Set by %s: the 256 colours, where TERM begins with xterm" % by if by else
     "the 256 colours, where TERM begins with xterm", {variable: value, "TERM": term}, None,
     {"colours": "256"})
    for variable, by, value, term in (
        ("XTERM_VERSION", "xterm", "XTerm(379)", "xterm"),
        ("VTE_VERSION", None, "7006", "xterm"),
        ("VTE_VERSION", None, "7006", "vte"),
        ("KITTY_WINDOW_ID", "kitty", "1", "xterm-kitty"),
        ("ALACRITTY_WINDOW_ID", "alacritty", "1", "xterm"),
        ("ALACRITTY_WINDOW_ID", "alacritty", "1", "alacritty"),
        ("MLTERM", "mlterm", "3.9.3", "xterm"),
        ("MLTERM", "mlterm", "3.9.3", "mlterm"))
] + [
    ("STY", "Set by GNU screen for the programs in its windows: the mouse is not asked for",
     {"STY": "4242.pts-0.host", "TERM": "screen"}, None, {"mouse": False}),
    ("STY", "the mouse is not asked for", {"STY": "4242.pts-0.host", "TERM": "xterm"}, None,
     {"mouse": False}),
    ("STY", "tmux, whose TERM is screen too, does not set it, and keeps the mouse",
     {"TERM": "screen", "TMUX": "/tmp/tmux-0/default,4242,0"}, None, {"mouse": True}),
] + [
    (None, "These announcements count only under a TERM of the terminal's own family: inside "
     "tmux or screen (TERM=screen) they are inherited from the terminal outside, but say "
     "nothing of the multiplexer in between, and the 16 ANSI colours go out",
     {variable: "1", "TERM": "screen"}, None, {"colours": "16"})
    for variable in ("XTERM_VERSION", "VTE_VERSION", "KITTY_WINDOW_ID", "ALACRITTY_WINDOW_ID",
                     "MLTERM")
] + [
    ("the cursor style", "an answer (DCS 1 $ r Ps SP q ST) that comes before the end gives the "
     "style that every end sends back, CSI Ps SP q, in place of the one TERM gives",
     {"TERM": term}, b"\x1bP1$r%d q\x1b\\" % style, {"end style": style})
    for term, style in (("xterm", 4), ("alacritty", 1), ("xterm", 0))
]


class ManualEnvironmentTest(unittest.TestCase):

    def test_the_page_has_a_paragraph_for_each_variable_and_answer_claimed_and_no_other(self):
        self.assertEqual(sorted(tag for tag in the_page() if tag is not None),
                         sorted({claim[0] for claim in CLAIMS if claim[0] is not None}))

    def test_the_page_says_the_environment_goes_on_unchanged(self):
        self.assertIn("The whole environment goes on to the main program unchanged.",
                      the_page()[None])

    def test_each_claim(self):
        page = the_page()
        for tag, words, changes, answer, expected in CLAIMS:
            with self.subTest(tag=tag, environment=changes, answer=answer):
                self.assertIn(" ".join(words.split()), page[tag])
                seen = run(self, changes, answer)
                for what, value in expected.items():
                    self.assertEqual(seen.observe(what), value, what)


if __name__ == "__main__":
    harness.main()
