// The text console: the only path from the program to the screen and the
// keyboard. It keeps the 25x80 cell model with the exact wrap and scroll
// rules of a PC text screen. The operations change the model at once; the backend gets the
// model whenever the program is about to wait (for a key, a pause, the bell, the end), so
// every picture is complete on the screen before anyone looks at it, and a picture that is
// drawn over at once is never sent. A window too small for the picture shows a notice
// instead, and the keys pressed while it stands are discarded: nobody can see what they do.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/backend.h"

namespace nuva {

inline constexpr int kScrollRegionBottom = 24;  // rows 1 to 24 scroll; row 25 never moves

// What a window too small for the picture shows until it is enlarged.
inline constexpr std::string_view kTooSmallNotice = "NUVA Setup needs a window of 80 x 25; please enlarge it.";

// Connects the console to a backend and resets the cell model, colours and cursor.
void AttachBackend(Backend* backend);
Backend& AttachedBackend();
const Screen& ConsoleScreen();

// --- The console operations -------------------------------------------------
void SetScreenSize(int columns, int rows);
void SetColors(int ink, int paper);
// An omitted coordinate (std::nullopt) keeps its present value; a place off the screen is
// taken as the nearest place on it.
void MoveCursor(std::optional<int> row, std::optional<int> column);
// Hidden, or visible with the given scan lines.
void SetCursor(bool visible, int firstScanLine = 0, int lastScanLine = 0);
// Marks where the focused item is while the cursor is hidden (a box's label, the help's
// text), for screen readers; the cursor itself stays where it is. Showing the cursor or
// writing a report clears the mark.
void MarkFocus(int row, int column);
void WriteText(std::string_view text);
void WriteLine(std::string_view text);
// The oldest waiting key or mouse event, or nothing at once when none waits.
std::optional<InputEvent> PollKey();
void RingBell();

// Sleeps until a key or mouse event arrives. The readers wait here instead of polling in a
// loop, so that waiting for a key costs no processor time.
InputEvent WaitKey();

// Sleeps for a while with the picture on the screen.
void Pause(int milliseconds);

// Gives the backend the model, if it changed since it was last given: before the program
// ends or hands over, and before every wait.
void FlushConsole();

// Writes report text as a PC screen shows plain output: characters keep the
// colours of their cells, CR goes to column 1, LF one row down.
void WriteReportText(std::string_view text);

// How many times the picture the program drew was replaced on the screen: the notice of a
// window too small came or went, or the report was written over it. A mouse press made
// before is not half of a click after.
unsigned PicturesReplaced();

}  // namespace nuva
