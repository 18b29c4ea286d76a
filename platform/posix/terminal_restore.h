// Putting the terminal back, from the program or from a signal handler, and the handlers
// themselves.
//
// The handlers' contract. A handler makes only these calls, each async-signal-safe in POSIX:
// - tcsetattr, to put the saved modes back (and the raw ones after a stop);
// - fcntl F_GETFL and F_SETFL, to make the terminal's descriptor non-blocking for the
//   restoring bytes and give it its flags back after;
// - write, of the restoring bytes (from a buffer on the stack, through WriteWithoutBlocking of
//   io.h, whose fcntl these are) and of one byte to the wake pipe, both never blocking; with
//   the zero wait a handler always passes, the write loop neither polls nor sleeps (only the
//   end of the program waits, in poll);
// - unlink, through RemovePendingTemporaryFile, of a name kept in a fixed buffer;
// - sigaction, sigemptyset, sigaddset, sigprocmask and raise, to end or stop by the signal
//   itself; _exit for a hang-up.
// The rules that keep them safe:
// - no allocation, no stdio, no locks, no exceptions; errno is saved and given back;
// - what a handler reads is either a volatile sig_atomic_t note or a plain variable set by Arm,
//   and Arm runs only while raw mode and the screen are not ours (both notes 0), before they
//   are set: a handler that could see a plain variable half written does not read it then;
// - the handlers hold each other off (each one's mask holds the others), so none sees the
//   terminal half put back; the faults alone are not held, as holding them would end the
//   program unhandled;
// - the cursor's place at the end is two notes written one after the other: a handler between
//   them puts the cursor at the new row and the old column.
#pragma once

#include <termios.h>

#include "platform/posix/terminal_output.h"

namespace nuva::restore {

// What the handlers need to put the terminal back, set up before they are installed.
void Arm(int inFd, int outFd, bool haveModes, const termios& saved, const termios& raw, int wakeFd);
// The descriptor the handlers write to, to wake the program's poll, once it exists (-1 till
// then: a handler's note waits for the program's next look without it).
void SetWakeFd(int wakeFd);
// Whether raw mode, and the screen (cursor, wrap, colours), are ours to put back.
void SetRawMode(bool on);
void SetScreenTaken(bool on);
// How the end gives the cursor's shape back: in which dialect, and for DECSCUSR the style
// (0 to 6) the terminal had before. With kNone the shape is left as it is.
void SetCursorReturn(CursorDialect dialect, int style);
// Where the end leaves the terminal's cursor: where the picture has it.
void SetCursorAtEnd(int row, int column);

// Puts the saved modes back (needs no output), then tries the restoring bytes once without
// blocking and puts the cursor where the picture has it. With `forGood` the terminal is no
// longer ours: a later call does nothing.
void PutBack(bool forGood);
// The same at the program's end, waiting at most a moment for a terminal that reads slowly.
void PutBackAtEnd();
// Only the screen's part of it, at the program's end: raw mode stays until PutBackAtEnd.
void PutBackScreenAtEnd();

// Installs the handlers: every signal whose default action ends the program puts the
// terminal back and ends the program as the signal would; SIGHUP ends it with 129; SIGTSTP
// gives the terminal back and stops; a save cut short by an ending signal leaves no
// temporary file; SIGCONT and SIGWINCH have the screen repainted.
// Signals ignored by whoever started the program stay ignored.
// Until the terminal is first written to, it is as the program found it: every signal is held
// back from the start of the screen (HoldSignals), with no handler in yet, so that the first
// picture waits for none of their system calls; once the picture is out the handlers go in
// and what came meanwhile is handled (InstallHandlers, which holds them first where that has
// not been done). A fault, which the kernel does not hold back, ends the program unhandled
// then, the terminal being untouched still. False when another backend holds them, or has
// them installed.
bool HoldSignals();
bool InstallHandlers();
// Every handler out, and the signal mask as it was before any went in.
void RemoveHandlers();

// What the signals left for the program loop; each Take clears its note.
bool TakeWakeUp();     // a handler wrote to the wake pipe
bool TakeRepaint();    // a resize or a return from a stop: repaint the whole screen
bool TakeResized();    // the window size changed

}  // namespace nuva::restore
