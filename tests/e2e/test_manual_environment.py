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

MOUSE_ON = b"\x1b[?1000h"
ESC = b"\x1b"
# The questions as they go out, by the names the checks give them. Through GNU screen a
# question goes in screen's DCS pass-through, an ST of its own split over two strings.
QUESTIONS = (
    ("the console's mode", b"\x1b[2H\x1b[;30;40m\xc3\xa9\x1b[6n"),
    ("the cursor style through screen", b"\x1bP\x1bP$q q\x1b\x1b\\\x1bP\\\x1b\\"),
    ("the cursor style", b"\x1bP$q q\x1b\\"),
    ("who the terminal is", b"\x1b[>c\x1b[>0q"),
    ("the primary device attributes", b"\x1b[c"),
)
CONSOLE_CURSOR_DEFAULT = b"\x1b[?0c"
DA1_ANSWER = b"\x1b[?62;22c"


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


def questions(out):
    """The names of the questions in the order they went out."""
    found = []
    for name, question in QUESTIONS:
        at = out.find(question)
        if at >= 0 and not any(at >= start and at < end for _, start, end in found):
            found.append((name, at, at + len(question)))
    return [name for name, _, _ in sorted(found, key=lambda q: q[1])]


def without_questions(out):
    """The bytes of the pictures alone: the console's probe writes a character of its own."""
    for _, question in QUESTIONS:
        out = out.replace(question, b"")
    return out


def one_form(forms):
    if not forms:
        return "no picture"
    return forms.pop() if len(forms) == 1 else sorted(forms)


class Seen:
    """One run: the first picture (what went out until the status line was drawn), what went
    out in the time after the terminal's answer, and the end (what went out after Esc, once
    the program had ended)."""

    def __init__(self, first, after, end):
        self.first, self.after, self.end = first, after, end

    def observe(self, what):
        if what == "colours":
            return one_form(colours(without_questions(self.first)))
        if what == "colours after the answer":
            return one_form(colours(self.after))
        if what == "glyphs":
            return glyphs(without_questions(self.first))
        if what == "glyphs after the answer":
            return glyphs(self.after) if self.after else "no picture"
        if what == "asks":
            return "the cursor style" in questions(self.first)
        if what == "questions":
            return questions(self.first)
        if what == "mouse":  # mouse reporting asked for with the first picture
            return MOUSE_ON in self.first
        if what == "console cursor given back":
            return self.end.endswith(CONSOLE_CURSOR_DEFAULT) or CONSOLE_CURSOR_DEFAULT in self.end
        if what == "end style":  # the last cursor style the end sends
            styles = re.findall(rb"\x1b\[(\d*) q", self.end)
            return int(styles[-1] or 0) if styles else None
        raise AssertionError("no observation " + what)


ANSWER_SECONDS = 0.4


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
    after = b""
    if answer:
        os.write(master, answer)
        # What the answer brings (a picture painted again) goes out at once; a moment is
        # given for it, and as long again for one that does not come.
        after, status = ptyrun.read_until(master, pid, lambda out: False, ANSWER_SECONDS)
    if "the primary device attributes" in questions(first):
        os.write(master, DA1_ANSWER)  # as a terminal answers, so that the end waits no longer
    os.write(master, ESC)
    end, status = ptyrun.read_until(master, pid, lambda out: False, harness.WAIT_SECONDS)
    testcase.assertIsNotNone(status, "the program did not end after Esc")
    ended.append(status)
    testcase.assertEqual(os.waitstatus_to_exitcode(status), 0, "Esc without a main program")
    return Seen(first, after, end)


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
     "tmux and every other terminal that was not asked", {"TERM": "xterm"}, None, {"end style": 2}),
    ("TERM", "the others are not", {"TERM": "vt100"}, None, {"asks": False, "end style": 0}),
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
    ("TERM", "the screen is drawn in the mode the console is in, whatever the locale: the first "
     "picture in UTF-8", {"TERM": "linux", "LC_ALL": "C"}, None,
     {"glyphs": "cp437", "colours": "16"}),
    ("TERM", "and the whole picture again with the line-drawing set once the console's answer "
     "says it is in its 8-bit mode", {"TERM": "linux"}, b"\x1b[2;3R",
     {"glyphs after the answer": "line-drawing"}),
    ("TERM", "Its cursor is the console's own underline (CSI ? 2 c), given back at every end as "
     "the console's default (CSI ? 0 c); it is not asked for its cursor style",
     {"TERM": "linux"}, None,
     {"asks": False, "console cursor given back": True, "end style": None}),
] + [
    ("STY", "Set by GNU screen for the programs in its windows: the mouse is not asked for",
     {"STY": "4242.pts-0.host", "TERM": "screen"}, None, {"mouse": False}),
    ("STY", "the mouse is not asked for", {"STY": "4242.pts-0.host", "TERM": "xterm"}, None,
     {"mouse": False}),
    ("STY", "tmux, whose TERM is screen too, does not set it, and keeps the mouse",
     {"TERM": "screen", "TMUX": "/tmp/tmux-0/default,4242,0"}, None, {"mouse": True}),
    ("STY", "Where TERM also begins with screen, the questions go through screen to the "
     "terminal behind it, and without that terminal's answer the cursor's shape is never "
     "changed and no style is sent back at the end", {"STY": "4242.pts-0.host", "TERM": "screen"},
     None, {"questions": ["the cursor style through screen", "the primary device attributes"],
            "end style": None}),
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
] + [
    ("who the terminal is", "Asked (secondary device attributes, CSI > c, and XTVERSION, "
     "CSI > 0 q) where the environment names no colours better than the 16 ANSI ones",
     {"TERM": term}, None, {"questions": asked})
    for term, asked in (
        ("xterm", ["the cursor style", "who the terminal is", "the primary device attributes"]),
        ("vt100", ["who the terminal is", "the primary device attributes"]),
        ("xterm-256color", ["the cursor style", "the primary device attributes"]))
] + [
    ("who the terminal is", "but not of the Linux console, of TERM=dumb or an empty TERM, nor "
     "inside GNU screen", changes, None, {"questions": asked})
    for changes, asked in (
        ({"TERM": "linux"}, ["the console's mode", "the primary device attributes"]),
        ({"TERM": "dumb"}, []),
        ({"TERM": ""}, []),
        ({"TERM": "screen", "STY": "4242.pts-0.host"},
         ["the cursor style through screen", "the primary device attributes"]))
] + [
    ("who the terminal is", words, {"TERM": "xterm"}, answer, {"colours after the answer": form})
    for words, answer, form in (
        ("An answer that names xterm (CSI > 41;Pv;Pc c, CSI > 65;Pv;Pc c or XTerm(Pv)) has the "
         "whole picture painted again in the 256 colours", b"\x1b[>41;379;0c", "256"),
        ("CSI > 65;Pv;Pc c", b"\x1b[>65;7006;1c", "256"),
        ("XTerm(Pv)", b"\x1bP>|XTerm(379)\x1b\\", "256"),
        ("one that names kitty (kitty(Pv)) in 24-bit colour", b"\x1bP>|kitty(0.26.5)\x1b\\",
         "24-bit"),
        ("other answers change nothing", b"\x1b[>1;4000;26c", "no picture"),
        ("other answers change nothing", b"\x1b[>85;95;0c", "no picture"))
] + [
    ("the mode of the Linux console", "CSI 2;2R says its UTF-8 mode, CSI 2;3R its 8-bit mode",
     {"TERM": "linux", "LC_ALL": "C"}, answer, {"glyphs after the answer": glyphs_after})
    for answer, glyphs_after in ((b"\x1b[2;2R", "no picture"), (b"\x1b[2;3R", "line-drawing"))
] + [
    ("the primary device attributes", "CSI c goes last, after every other question, whenever "
     "anything is asked", {"TERM": term}, None,
     {"questions": asked})
    for term, asked in (
        ("st-256color", ["the cursor style", "the primary device attributes"]),
        ("linux", ["the console's mode", "the primary device attributes"]),
        ("dumb", []))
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
