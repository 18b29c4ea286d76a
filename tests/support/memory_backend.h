// A console backend in memory, for tests: it holds what the screen shows,
// counts bells, and serves input events from a queue.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/console.h"

namespace nuva {

class MemoryBackend : public Backend {
 public:
  // Queues key texts, oldest first; each is one poll's result ("\t", "\x1b", {0, 59} for F1).
  void PushKeys(const std::vector<std::string>& keys);
  // Queues input events of any kind, oldest first.
  void PushEvents(const std::vector<InputEvent>& more);

  void Start() override;
  bool HoldsScreen() override { return holdsScreen; }
  void Show(const Screen& screen) override;
  void ShowNotice(std::string_view text) override;
  void ShowPlain(int row, int column, std::string_view text) override;
  void Bell() override { ++bells; }
  std::optional<InputEvent> PollEvent() override;
  // With the queue empty the keyboard is gone, as a hang-up would end it.
  InputEvent WaitEvent() override;
  void Pause(int milliseconds) override { pausedMilliseconds += milliseconds; }
  bool StandardInputIsConsole() override { return inputIsConsole; }
  bool StandardOutputIsConsole() override { return outputIsConsole; }
  void WriteStandardOutput(std::string_view bytes) override { standardOutput.append(bytes); }
  void Finish() override { ++finishes; }

  Screen screen;              // what the screen shows after the last Show
  bool started = false;
  int shows = 0;
  bool holdsScreen = true;    // whether the window is large enough for the picture
  std::string notice;         // the notice last shown instead of the picture
  int notices = 0;
  int bells = 0;
  int finishes = 0;
  int pausedMilliseconds = 0;
  std::string plainText;      // report text written before the screen was taken over
  std::string standardOutput; // bytes written to a redirected standard output
  bool inputIsConsole = true;
  bool outputIsConsole = true;
  std::deque<InputEvent> keys;
  // Called when a reader waits with the queue empty; it may look at the screen and queue
  // more keys. The keyboard is gone only if the queue is still empty afterwards.
  std::function<void()> whenIdle;
};

// The input event of a key text: one character, or 0 and a scan code.
InputEvent KeyOfText(std::string_view keyText);
// The key text of a key event, for comparing and printing; a mouse event reads as
// "<mouse left down 8,26>" (row, column), a resize as "<resize>".
std::string KeyTextOf(const InputEvent& event);
std::string KeyTextOf(const std::optional<InputEvent>& event);

// A readable picture of a screen for failing tests: the text rows, then each
// row's colours as ink/paper hex digits.
std::string DumpScreen(const Screen& screen);

// The text of one row (columns `from` to `to`), with code page 437 shown as UTF-8.
std::string RowText(const Screen& screen, int row, int from = 1, int to = kScreenColumns);

}  // namespace nuva
