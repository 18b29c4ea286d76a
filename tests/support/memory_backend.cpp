#include "support/memory_backend.h"

#include "core/cp437.h"

namespace nuva {

void MemoryBackend::PushKeys(const std::vector<std::string>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
}

void MemoryBackend::Start() { started = true; }

void MemoryBackend::Show(const Screen& s) {
  screen = s;
  ++shows;
}

void MemoryBackend::ShowPlain(int, int, std::string_view text) { plainText.append(text); }

std::string MemoryBackend::PollKey() {
  if (keys.empty()) return {};
  std::string key = keys.front();
  keys.pop_front();
  return key;
}

std::string MemoryBackend::WaitKey() {
  if (keys.empty() && whenIdle) {
    const auto idle = std::move(whenIdle);
    whenIdle = nullptr;
    idle();
  }
  if (keys.empty()) throw TerminalGone{};
  return PollKey();
}

std::string RowText(const Screen& screen, int row, int from, int to) {
  std::string text;
  for (int column = from; column <= to; ++column) text += Cp437ToUtf8(screen.At(row, column).ch);
  return text;
}

std::string DumpScreen(const Screen& screen) {
  static const char kHex[] = "0123456789abcdefghijklmnopqrstuv";
  std::string out = "text:\n";
  for (int row = 1; row <= kScreenRows; ++row) {
    out += (row < 10 ? " " : "") + std::to_string(row) + "|" + RowText(screen, row) + "|\n";
  }
  out += "colours (ink paper per cell):\n";
  for (int row = 1; row <= kScreenRows; ++row) {
    out += (row < 10 ? " " : "") + std::to_string(row) + "|";
    for (int column = 1; column <= kScreenColumns; ++column) {
      const Cell& c = screen.At(row, column);
      out += kHex[c.ink & 31];
      out += kHex[c.paper & 7];
    }
    out += "|\n";
  }
  out += "cursor: row " + std::to_string(screen.cursorRow) + ", column " +
         std::to_string(screen.cursorColumn) + (screen.cursorVisible ? ", visible\n" : ", hidden\n");
  return out;
}

}  // namespace nuva
