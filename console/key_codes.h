// The key codes of the PC key table, in which the console takes key
// presses, the terminal's decoder delivers them and tombrix-view acts on
// them: a character key gives its character's code (code page 437); the
// cursor pad gives control codes (the PC's WordStar-style diamond, Ctrl
// variants included); an Alt key or another key without a character gives
// 256 plus its scan code; F2 to F10 and the shifted function keys give
// negative codes (terminal/keydecode.cpp).
#pragma once

#include <cstdint>

namespace tombrix::key {

// A key without a character: 256 plus its scan code.
constexpr std::int16_t extended(int scan) { return static_cast<std::int16_t>(256 + scan); }

inline constexpr std::int16_t kHome = 1;
inline constexpr std::int16_t kCtrlRight = 2;
inline constexpr std::int16_t kPgDn = 3;
inline constexpr std::int16_t kRight = 4;
inline constexpr std::int16_t kUp = 5;
inline constexpr std::int16_t kEnd = 6;
inline constexpr std::int16_t kDel = 7;
inline constexpr std::int16_t kBackspace = 8;
inline constexpr std::int16_t kEnter = 13;
inline constexpr std::int16_t kPgUp = 18;
inline constexpr std::int16_t kLeft = 19;
// Ctrl+S, the pause key: Left's code, told apart by KeyPress::pause.
inline constexpr std::int16_t kCtrlS = 19;
inline constexpr std::int16_t kIns = 22;
inline constexpr std::int16_t kCtrlEnd = 23;
inline constexpr std::int16_t kDown = 24;
inline constexpr std::int16_t kCtrlLeft = 26;
inline constexpr std::int16_t kEsc = 27;
inline constexpr std::int16_t kF1 = 28;
inline constexpr std::int16_t kCtrlHome = 29;
inline constexpr std::int16_t kCtrlPgDn = 30;
inline constexpr std::int16_t kCtrlPgUp = 31;
inline constexpr std::int16_t kCapitalN = 'N';
inline constexpr std::int16_t kShiftTab = extended(15);
inline constexpr std::int16_t kAltD = extended(32);
inline constexpr std::int16_t kAltC = extended(46);

}  // namespace tombrix::key
