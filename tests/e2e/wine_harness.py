"""End-to-end runs of the Windows build, nuvasetup.exe, under wine in a tmux pane.

harness.Run does the pane and the keys as for the POSIX program; here the program it starts
is wine with spawn.exe, which starts nuvasetup.exe in the same console with the command line
a test gives and reads the console's cells back with ReadConsoleOutputW while it runs. The
screen a test sees is those cells, characters and attributes exactly as the program put
them; what wine draws on the pane (pane_screen) is there for the characters. The main
program is a Windows stand-in NUVA.EXE; both helpers are cross-compiled with mingw-w64.

The Windows build is named by NUVASETUP_EXE; without it every test is skipped (exit 77), or
fails where every test must run (NUVA_REQUIRE_ALL=1).
Wine uses WINEPREFIX, by default the prefix beside the program (build-windows/wineprefix),
and must be running already, started with its output redirected (tests/run-windows does
so): the helper processes wine starts on first use would otherwise hold the test's pipes.

Run one file by hand with:
  NUVASETUP_EXE=build-windows/nuvasetup.exe python3 tests/e2e/test_startup_screen.py
"""
import os
import shlex
import shutil
import struct

import harness

EXE_VARIABLE = "NUVASETUP_EXE"
MINGW_CC = ("x86_64-w64-mingw32-gcc-posix", "x86_64-w64-mingw32-gcc")

# The console's input and output modes and its cursor, as both helpers below record them:
# "input N output N cursor SIZE VISIBLE".
CONSOLE_STATE_C = r"""
#include <windows.h>
#include <stdio.h>
static int read_console_state(char *text) {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, 3, NULL, OPEN_EXISTING, 0, NULL);
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, 3, NULL, OPEN_EXISTING, 0, NULL);
  DWORD inMode = 0, outMode = 0;
  CONSOLE_CURSOR_INFO cursor = {0, 0};
  GetConsoleMode(in, &inMode);
  GetConsoleMode(out, &outMode);
  GetConsoleCursorInfo(out, &cursor);
  CloseHandle(in);
  CloseHandle(out);
  return sprintf(text, "input %lu output %lu cursor %lu %d", inMode, outMode, cursor.dwSize, (int)cursor.bVisible);
}
"""

# Records what it was handed in files of its current directory: its command line and current
# directory as UTF-16, a marker variable of the environment, and the console's modes and
# cursor as it found them; then ends with exit code 7.
STANDIN_C = r"""
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <wchar.h>
static void put(const wchar_t *name, const void *data, DWORD size) {
  HANDLE f = CreateFileW(name, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  DWORD written;
  WriteFile(f, data, size, &written, NULL);
  CloseHandle(f);
}
int main(void) {
  const wchar_t *line = GetCommandLineW();
  wchar_t text[4096];
  char state[200];
  DWORD length;
  put(L"handover.cmdline", line, (DWORD)(wcslen(line) * sizeof(wchar_t)));
  length = GetCurrentDirectoryW(4096, text);
  put(L"handover.cwd", text, length * sizeof(wchar_t));
  length = GetEnvironmentVariableW(L"NUVA_E2E_MARKER", text, 4096);
  put(L"handover.marker", text, length * sizeof(wchar_t));
  put(L"handover.console", state, (DWORD)read_console_state(state));
  return 7;
}
"""

# spawn.exe REPORT CELLS APPLICATION HEX: starts APPLICATION in this console with exactly the
# command line whose UTF-16LE bytes HEX gives (no quoting of anyone's in between), waits for it
# and ends with its exit code. REPORT gets the console's modes and cursor before and after, and
# the program's exit code in full. Ctrl+C and Ctrl+Break are the program's business. While the
# program runs, and once more after it, CELLS is replaced every 10 ms by what the console's
# window holds, read back with ReadConsoleOutputW: the cursor's row, column and visibility, then
# each cell's UTF-16 character and attribute (all little-endian 16-bit numbers). The program
# starts in the directory that NUVA_SPAWN_DIRECTORY names, if set, else in spawn.exe's own.
# Mouse events to give the console come in the file CELLS.mouse, one per line: the row and
# column in the window (from 1), the button state and the event flags of a console mouse
# record; spawn.exe writes them into the console's input and removes the file.
SPAWN_C = r"""
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
static BOOL WINAPI leave_breaks(DWORD event) { return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT; }
static void console_state(FILE *f, const char *when) {
  char text[200];
  read_console_state(text);
  fprintf(f, "%s %s\n", when, text);
}
static const wchar_t *cells_path;
static void dump_cells(void) {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, 3, NULL, OPEN_EXISTING, 0, NULL);
  CONSOLE_SCREEN_BUFFER_INFO info;
  CONSOLE_CURSOR_INFO cursor = {0, 0};
  static CHAR_INFO cells[25 * 80];
  unsigned short data[3 + 2 * 25 * 80];
  wchar_t temporary[MAX_PATH];
  SMALL_RECT region;
  DWORD written, i;
  HANDLE f;
  if (!GetConsoleScreenBufferInfo(out, &info) || !GetConsoleCursorInfo(out, &cursor)) {
    CloseHandle(out);
    return;
  }
  region.Left = info.srWindow.Left;
  region.Top = info.srWindow.Top;
  region.Right = (SHORT)(region.Left + 79);
  region.Bottom = (SHORT)(region.Top + 24);
  memset(cells, 0, sizeof cells);
  ReadConsoleOutputW(out, cells, (COORD){80, 25}, (COORD){0, 0}, &region);
  CloseHandle(out);
  data[0] = (unsigned short)(info.dwCursorPosition.Y - info.srWindow.Top + 1);
  data[1] = (unsigned short)(info.dwCursorPosition.X - info.srWindow.Left + 1);
  data[2] = (unsigned short)(cursor.bVisible != 0);
  for (i = 0; i < 25 * 80; i++) {
    data[3 + 2 * i] = cells[i].Char.UnicodeChar;
    data[4 + 2 * i] = cells[i].Attributes;
  }
  swprintf(temporary, MAX_PATH, L"%ls.new", cells_path);
  f = CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  WriteFile(f, data, sizeof data, &written, NULL);
  CloseHandle(f);
  MoveFileExW(temporary, cells_path, MOVEFILE_REPLACE_EXISTING);
}
static void give_mouse_events(void) {
  wchar_t path[MAX_PATH];
  FILE *f;
  int row, column;
  unsigned long buttons, flags;
  HANDLE in, out;
  CONSOLE_SCREEN_BUFFER_INFO info;
  swprintf(path, MAX_PATH, L"%ls.mouse", cells_path);
  f = _wfopen(path, L"r");
  if (!f) return;
  in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, 3, NULL, OPEN_EXISTING, 0, NULL);
  out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, 3, NULL, OPEN_EXISTING, 0, NULL);
  GetConsoleScreenBufferInfo(out, &info);
  while (fscanf(f, "%d %d %lu %lu", &row, &column, &buttons, &flags) == 4) {
    INPUT_RECORD record;
    DWORD written;
    memset(&record, 0, sizeof record);
    record.EventType = MOUSE_EVENT;
    record.Event.MouseEvent.dwMousePosition.X = (SHORT)(info.srWindow.Left + column - 1);
    record.Event.MouseEvent.dwMousePosition.Y = (SHORT)(info.srWindow.Top + row - 1);
    record.Event.MouseEvent.dwButtonState = buttons;
    record.Event.MouseEvent.dwEventFlags = flags;
    WriteConsoleInputW(in, &record, 1, &written);
  }
  fclose(f);
  CloseHandle(in);
  CloseHandle(out);
  DeleteFileW(path);
}
static volatile LONG program_ended;
static DWORD WINAPI watch_cells(void *unused) {
  (void)unused;
  while (!program_ended) {
    give_mouse_events();
    dump_cells();
    Sleep(10);
  }
  return 0;
}
int main(int argc, char **argv) {
  wchar_t application[MAX_PATH], cells[MAX_PATH], directory[MAX_PATH], *line;
  DWORD directory_length;
  size_t units, i;
  STARTUPINFOW startup;
  PROCESS_INFORMATION started;
  HANDLE watcher;
  DWORD code = 255;
  FILE *report;
  if (argc != 5) return 125;
  MultiByteToWideChar(CP_UTF8, 0, argv[2], -1, cells, MAX_PATH);
  cells_path = cells;
  MultiByteToWideChar(CP_UTF8, 0, argv[3], -1, application, MAX_PATH);
  units = strlen(argv[4]) / 4;
  line = calloc(units + 1, sizeof(wchar_t));
  for (i = 0; i < units; i++) {
    char byte[3] = {0, 0, 0};
    unsigned low, high;
    memcpy(byte, argv[4] + 4 * i, 2);
    low = (unsigned)strtoul(byte, NULL, 16);
    memcpy(byte, argv[4] + 4 * i + 2, 2);
    high = (unsigned)strtoul(byte, NULL, 16);
    line[i] = (wchar_t)(low | high << 8);
  }
  SetConsoleCtrlHandler(leave_breaks, TRUE);
  report = fopen(argv[1], "w");
  console_state(report, "before");
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  directory_length = GetEnvironmentVariableW(L"NUVA_SPAWN_DIRECTORY", directory, MAX_PATH);
  if (!CreateProcessW(application, line, NULL, NULL, TRUE, 0, NULL,
                      directory_length ? directory : NULL, &startup, &started)) {
    fprintf(report, "start failed %lu\n", GetLastError());
    fclose(report);
    return 126;
  }
  watcher = CreateThread(NULL, 0, watch_cells, NULL, 0, NULL);
  WaitForSingleObject(started.hProcess, INFINITE);
  GetExitCodeProcess(started.hProcess, &code);
  InterlockedExchange(&program_ended, 1);
  WaitForSingleObject(watcher, INFINITE);
  dump_cells();
  console_state(report, "after");
  fprintf(report, "exit %lu\n", code);
  fclose(report);
  return (int)code;
}
"""


def exe_path():
    path = os.environ.get(EXE_VARIABLE)
    return os.path.abspath(path) if path else None


def wine_prefix():
    return os.environ.get("WINEPREFIX") or os.path.join(os.path.dirname(exe_path()), "wineprefix")


def mingw_cc():
    for name in MINGW_CC:
        if shutil.which(name):
            return name
    return None


def why_not_runnable():
    if not exe_path():
        return "no Windows build given (set %s to nuvasetup.exe)" % EXE_VARIABLE
    if not os.path.isfile(exe_path()):
        return "no Windows build at %s" % exe_path()
    for tool in ("wine", "tmux"):
        if shutil.which(tool) is None:
            return tool + " is not installed"
    if mingw_cc() is None:
        return "mingw-w64 is not installed (for the stand-in NUVA.EXE)"
    return None


def main():
    """Runs the file's tests, as harness.main does, when the Windows build can run here."""
    harness.main(why_not_runnable)


def windows_path(path):
    """The path wine gives a Unix path: drive Z is the root of the file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def utf16_hex(text):
    return text.encode("utf-16-le").hex()


def read_utf16(path):
    with open(path, "rb") as f:
        return f.read().decode("utf-16-le")


def console_state(text):
    """'input N output N cursor N N' as the helpers write it, as a dict of numbers."""
    words = text.split()
    return {"input": int(words[1]), "output": int(words[3]), "cursor": (int(words[5]), int(words[6]))}


CELLS = 25 * 80


def cell_of(character, attribute):
    """A console cell as a PC cell: ink in the low four bits, paper in the next four."""
    return harness.Cell(chr(character) if character else " ", attribute & 0x0F, (attribute >> 4) & 0x0F)


def quoted(argument):
    """An argument as a Windows command line carries it: in quotes when it holds a blank."""
    return '"%s"' % argument if (" " in argument or "\t" in argument or not argument) else argument


def wine_colours(cell):
    """Wine draws the console's grey ink and black paper in the terminal's default colours
    (SGR 39 and 49, or a reset); the PC colours they stand for are 7 and 0."""
    ink = 7 if cell.ink is None else cell.ink
    paper = 0 if cell.paper is None else cell.paper
    return harness.Cell(cell.ch, ink, paper, cell.attrs)


class WineRun(harness.Run):
    """A temporary directory with the data files and the stand-in NUVA.EXE, and
    nuvasetup.exe running under wine in tmux there."""

    def __init__(self, testcase, cnf=harness.VALID_CNF, ovl=harness.VALID_OVL, main_program=True):
        super().__init__(testcase, cnf=cnf, ovl=ovl, main_program=None)
        self.wrapper = os.path.join(self.base, "nuvasetup-under-wine")
        self.spawn_report = os.path.join(self.base, "spawn.report")
        self.cells_path = os.path.join(self.base, "console.cells")
        if main_program:
            self.install_standin()

    def install_standin(self, name="NUVA.EXE", directory=None):
        target = self.path(name, directory)
        standin = harness.compiled(mingw_cc(), "standin", CONSOLE_STATE_C + STANDIN_C, ".exe")
        shutil.copyfile(standin, target)
        return target

    def start(self, args=(), command_line=None, env=None, size=(80, 25)):
        """Starts nuvasetup.exe through spawn.exe, which reads the console's cells back: with
        `command_line` exactly as given, else as a shell would make it from ARGS."""
        if command_line is None:
            command_line = " ".join(["nuvasetup.exe"] + [quoted(a) for a in args])
        spawn = harness.compiled(mingw_cc(), "spawn", CONSOLE_STATE_C + SPAWN_C, ".exe")
        command = ["wine", spawn, windows_path(self.spawn_report),
                   windows_path(self.cells_path), windows_path(exe_path()), utf16_hex(command_line)]
        with open(self.wrapper, "w") as f:
            f.write("#!/bin/sh\nexec %s\n" % " ".join(shlex.quote(w) for w in command))
        os.chmod(self.wrapper, 0o755)
        os.environ["NUVASETUP"] = self.wrapper  # what the launcher runs
        extra = {"WINEPREFIX": wine_prefix(), "WINEDEBUG": "-all"}
        extra.update(env or {})
        return super().start(env=extra, size=size)

    def close(self):
        # A program that still runs is told to leave: under wine it outlives the hang-up of
        # its pane (wine sends no close event when its console goes), and the plain close
        # would wait for it in vain before killing it.
        if self.started and self.status() is None and self.program_pid(wait=False):
            try:
                self.keys("Escape")
                harness.wait_until(lambda: self.status() is not None, "the end", self.testcase, 3.0)
            except (AssertionError, self.testcase.failureException):
                pass
        super().close()

    def screen(self):
        """What the console holds, cell for cell: characters and attributes as the program put
        them, read back through the console API. (Wine's drawing of the console on the pane
        loses a cell's paper where the ink turns grey on an unchanged paper, so the pane
        cannot be the measure of the colours.)"""
        try:
            with open(self.cells_path, "rb") as f:
                data = f.read()
        except FileNotFoundError:
            data = b""
        if len(data) != 2 * (3 + 2 * CELLS):
            return harness.Screen([[harness.BLANK] * 80 for _ in range(25)])
        numbers = struct.unpack("<%dH" % (3 + 2 * CELLS), data)
        rows = [[cell_of(numbers[3 + 2 * (r * 80 + c)], numbers[4 + 2 * (r * 80 + c)])
                 for c in range(80)] for r in range(25)]
        return harness.Screen(rows, (numbers[0], numbers[1]), numbers[2] == 1)

    def click(self, row, column):
        """A press and release of the left button on the cell, as console mouse records."""
        self.mouse([(row, column, 1, 0), (row, column, 0, 0)])

    def mouse(self, records):
        """Gives the console mouse records (row, column, button state, event flags), as a
        mouse would, and waits until they are in its input."""
        path = self.cells_path + ".mouse"
        with open(path + ".new", "w") as f:
            f.write("".join("%d %d %d %d\n" % record for record in records))
        os.rename(path + ".new", path)
        harness.wait_until(lambda: not os.path.exists(path), "the mouse events given", self.testcase)

    def pane_screen(self):
        """What wine draws on the tmux pane, its default colours taken as grey on black."""
        s = super().screen()
        return harness.Screen([[wine_colours(c) for c in row] for row in s.rows],
                              s.cursor, s.cursor_visible)

    def handover(self, directory=None):
        """What the stand-in recorded, or None when it never ran."""
        d = directory or self.work
        if not os.path.exists(os.path.join(d, "handover.console")):
            return None
        with open(os.path.join(d, "handover.console")) as f:
            console = console_state(f.read())
        return {"cmdline": read_utf16(os.path.join(d, "handover.cmdline")),
                "cwd": read_utf16(os.path.join(d, "handover.cwd")),
                "marker": read_utf16(os.path.join(d, "handover.marker")),
                "console": console}

    def spawned(self):
        """What spawn.exe recorded: the console before and after, and the exit code."""
        with open(self.spawn_report) as f:
            lines = f.read().splitlines()
        got = {}
        for line in lines:
            when, rest = line.split(" ", 1)
            got[when] = int(rest) if when == "exit" else console_state(rest)
        return got
