// Turns the Windows console's key events into the PC's keys: a character code, or 0 and the
// scan code for an extended key, as the terminal's key decoder gives them on POSIX. A pure
// function of the event, so that tests feed it events.
#pragma once

#include <optional>

#include "core/pc_keys.h"
#include "platform/windows/win32.h"

namespace nuva {

// The key of one key event (its repeat count aside), or nothing for an event that is no key
// press: a key released, a modifier alone, a key with no PC code.
std::optional<InputEvent> ConsoleKey(const KEY_EVENT_RECORD& event);

// The mouse event of one console mouse record, or nothing (a motion, the wheel turned
// sideways, no button changed). `buttons` holds the buttons that were down before the record
// and is brought up to date; `origin` is the buffer cell of row 1, column 1.
std::optional<InputEvent> ConsoleMouse(const MOUSE_EVENT_RECORD& record, DWORD& buttons, COORD origin);

}  // namespace nuva
