"""Keys as terminals send them: the escape sequences of the common terminal families,
split or joined writes, and bytes that must not turn into a lone Esc."""
import time
import unittest

import harness
from harness import Run, cancel_box, colour_field, help_open, on_event, running_code


CASES = [
    # name, byte chunks written one after another, what the screen then shows
    ("Right, normal cursor mode", [b"\x1b[C"], on_event(40)),
    ("Right, application cursor mode", [b"\x1bOC"], on_event(40)),
    ("Right with Ctrl held", [b"\x1b[1;5C"], on_event(40)),
    ("Left", [b"\x1b[D"], on_event(54)),
    ("Left, application mode", [b"\x1bOD"], on_event(54)),
    ("capital M acts as Right", [b"M"], on_event(40)),
    ("capital K acts as Left", [b"K"], on_event(54)),
    ("Up", [b"\x1b[A"], running_code(" ")),
    ("Down, application mode", [b"\x1bOB"], running_code("2")),
    ("capital P acts as Down", [b"P"], running_code("2")),
    ("Tab", [b"\t"], colour_field),
    ("Shift+Tab", [b"\x1b[Z"], cancel_box),
    ("Esc Tab is Shift+Tab", [b"\x1b\t"], cancel_box),
    ("Ctrl+O is Shift+Tab", [b"\x0f"], cancel_box),
    ("F1, xterm", [b"\x1bOP"], help_open),
    ("F1, VT220", [b"\x1b[11~"], help_open),
    ("F1, Linux console", [b"\x1b[[A"], help_open),
    ("a semicolon opens the help", [b";"], help_open),
    ("keys joined in one write", [b"\x1b[C\x1b[C\x1b[C\x1b[C"], on_event(40)),
    # Each of these must be dropped without a sign; the Tab after it shows it was.
    ("Enter in the Events field", [b"\r", b"\t"], colour_field),
    ("an unknown sequence", [b"\x1b[99~", b"\t"], colour_field),
    ("an unknown SS3 sequence", [b"\x1bOz", b"\t"], colour_field),
    ("Alt with a letter", [b"\x1bx", b"\t"], colour_field),
    ("lower-case m and k", [b"mk", b"\t"], colour_field),
    # A sequence cut short by a pause is dropped whole: neither an Esc nor a Right.
    ("CSI cut short", [b"\x1b[", b"C\t"], colour_field),
    ("SS3 cut short", [b"\x1bO", b"C\t"], colour_field),
    # A report whose parts a pause keeps apart is still a report: none of it is keys (a
    # semicolon would open the help).
    ("an SGR mouse report split by pauses", [b"\x1b[<", b"0;3", b"0;8M", b"\t"], colour_field),
    ("an X10 mouse report split by a pause", [b"\x1b[M", b";;;", b"\t"], colour_field),
    ("a paste split by pauses", [b"\x1b[200~", b"1;KM", b"\x1b[201~", b"\t"], colour_field),
    ("an OSC answer split by a pause", [b"\x1b]11;rgb:", b"00;00\x07", b"\t"], colour_field),
]

SPLIT_SECONDS = 0.1  # between chunks: longer than the 25 ms a cut-short sequence may wait


class KeysTest(unittest.TestCase):

    def test_sequences(self):
        for name, chunks, shows in CASES:
            with self.subTest(name, chunks=chunks):
                run = Run(self)
                run.start()
                run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
                for i, chunk in enumerate(chunks):
                    if i:
                        time.sleep(SPLIT_SECONDS)
                    run.hex(chunk)
                run.wait(shows, name)
                self.assertIsNone(run.status(), "the program is still running")
                run.close()

    def test_lone_line_feed_is_enter_and_two_escs_are_two(self):
        run = Run(self)
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.hex(b"\tM\t\t")  # Colour to Scheme 2, on to the Save box
        run.wait(lambda s: s.text(25, 1, 79) == harness.ACTION_HINT and s.at(10, 41).ch == "*",
                 "the Save box with Scheme 2 chosen")
        run.hex(b"\n")
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.read("rwc.cnf"), b'"1","2","3","2","1"\r\n')

        run = Run(self)
        run.start()
        run.wait_picture(harness.setup_screen("1"), what="the start-up screen")
        run.hex(b"\x1b\x1b")  # the first Esc leaves the screen at once
        self.assertEqual(run.wait_status(), "exit 7")
        self.assertEqual(run.read("rwc.cnf"), harness.VALID_CNF)


if __name__ == "__main__":
    harness.main()
