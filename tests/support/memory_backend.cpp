#include "support/memory_backend.h"

#include "core/cp437.h"

namespace nuva {

void MemoryBackend::PushKeys(const std::vector<std::string>& more) {
  for (const std::string& text : more) keys.push_back(KeyOfText(text));
}

void MemoryBackend::PushEvents(const std::vector<InputEvent>& more) { keys.insert(keys.end(), more.begin(), more.end()); }

void MemoryBackend::Start() { started = true; }

void MemoryBackend::ShowNotice(std::string_view text) {
  notice = text;
  ++notices;
}

void MemoryBackend::Show(const Screen& s) {
  screen = s;
  ++shows;
}

void MemoryBackend::ShowPlain(int, int, std::string_view text) { plainText.append(text); }

std::optional<InputEvent> MemoryBackend::PollEvent() {
  if (keys.empty()) return std::nullopt;
  const InputEvent key = keys.front();
  keys.pop_front();
  return key;
}

InputEvent MemoryBackend::WaitEvent() {
  if (keys.empty() && whenIdle) {
    const auto idle = std::move(whenIdle);
    whenIdle = nullptr;
    idle();
  }
  if (keys.empty()) throw TerminalGone{};
  return *PollEvent();
}

InputEvent KeyOfText(std::string_view keyText) {
  if (keyText.size() == 2 && keyText[0] == '\0') return ExtendedKey(static_cast<PcScan>(keyText[1]));
  return PlainKey(keyText.empty() ? '\0' : keyText[0]);
}

std::string KeyTextOf(const InputEvent& event) {
  if (event.kind == InputKind::kResize) return "<resize>";
  if (event.kind == InputKind::kMouse) {
    static const char* const kNames[] = {"none", "left", "middle", "right", "wheel-up", "wheel-down"};
    return std::string("<mouse ") + kNames[static_cast<int>(event.button)] + (event.pressed ? " down " : " up ") +
           std::to_string(event.row) + "," + std::to_string(event.column) + ">";
  }
  if (event.IsExtended()) return std::string{'\0', static_cast<char>(event.scan)};
  return std::string(1, static_cast<char>(event.code));
}

std::string KeyTextOf(const std::optional<InputEvent>& event) { return event ? KeyTextOf(*event) : std::string{}; }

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
