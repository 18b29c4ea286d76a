// Putting the terminal back, from the program or from a signal handler, and the handlers
// themselves. Everything here is async-signal-safe: it keeps its state in plain variables
// set up beforehand and uses only tcsetattr, fcntl, write, sigaction, raise and _exit.
#pragma once

#include <termios.h>

namespace nuva::restore {

// What the handlers need to put the terminal back, set up before they are installed.
void Arm(int inFd, int outFd, bool haveModes, const termios& saved, const termios& raw, int wakeFd);
// Whether raw mode, and the screen (cursor, wrap, colours), are ours to put back.
void SetRawMode(bool on);
void SetScreenTaken(bool on);
// The cursor style (DECSCUSR, 0 to 6) the end gives back: what the terminal had before.
void SetCursorStyle(int style);
// Where the end leaves the terminal's cursor: where the picture has it.
void SetCursorAtEnd(int row, int column);
// Whether the program sleeps waiting for a key: a hang-up then only wakes it.
void SetWaiting(bool on);

// Puts the saved modes back (needs no output), then tries the restoring bytes once without
// blocking and puts the cursor where the picture has it. With `forGood` the terminal is no
// longer ours: a later call does nothing.
void PutBack(bool forGood);
// The same at the program's end, waiting at most a moment for a terminal that reads slowly.
void PutBackAtEnd();

// Installs the handlers: every signal whose default action ends the program puts the
// terminal back and ends the program as the signal would; SIGHUP ends it with 129; SIGTSTP
// gives the terminal back and stops; a save cut short by an ending signal leaves no
// temporary file; SIGCONT and SIGWINCH have the screen repainted.
// Signals ignored by whoever started the program stay ignored. False when another backend
// has them installed.
bool InstallHandlers();
void RemoveHandlers();

// What the signals left for the program loop; each Take clears its note.
bool TakeWakeUp();     // a handler wrote to the wake pipe
bool TakeRepaint();    // a resize or a return from a stop: repaint the whole screen
bool TakeResized();    // the window size changed
bool HungUp();         // SIGHUP came while waiting

}  // namespace nuva::restore
