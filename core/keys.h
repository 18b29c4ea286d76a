// The PC key vocabulary: character and scan codes, the tokens by which a reader reports to
// its caller, and the last-character rule of the field readers.
#pragma once

#include <string>
#include <string_view>

namespace nuva {

// Character codes of plain keys.
inline constexpr char kTabCode = 9;
inline constexpr char kEnterCode = 13;
inline constexpr char kEscCode = 27;
// Scan codes of extended keys (the second byte after a 0).
inline constexpr char kShiftTabScan = 15;
inline constexpr char kF1Scan = 59;
inline constexpr char kUpScan = 72;
inline constexpr char kLeftScan = 75;
inline constexpr char kRightScan = 77;
inline constexpr char kDownScan = 80;

// The tokens a reader or action box leaves in keyToken.
inline constexpr std::string_view kTokenHelp = "help";
inline constexpr std::string_view kTokenLeft = "left";
inline constexpr std::string_view kTokenRight = "rite";
inline constexpr std::string_view kTokenTabForward = "tabr";
inline constexpr std::string_view kTokenTabBackward = "tabl";
inline constexpr std::string_view kTokenEsc = "esc ";
inline constexpr std::string_view kTokenSave = "ent ";
inline constexpr std::string_view kTokenCancel = "can ";

// The last character of a key text: the fields know a key only by it, so an extended key
// and a plain key with the same code act alike (F1 and ";", Left and "K").
inline char LastCharacter(const std::string& keyText) {
  return keyText.empty() ? '\0' : keyText.back();
}

}  // namespace nuva
