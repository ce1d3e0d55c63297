// The DOS codes of the keys the terminal decoder and the key scripts give.
#pragma once

#include <cstdint>

namespace term {

// DOS scan codes of the keys without a character.
namespace scan {
constexpr uint8_t kCtrl2 = 3;  // Ctrl-@ / Ctrl-2: 0 then 3 on DOS
constexpr uint8_t kShiftTab = 15;
constexpr uint8_t kF1 = 59, kF2 = 60, kF3 = 61, kF4 = 62, kF5 = 63, kF6 = 64, kF7 = 65, kF8 = 66,
                  kF9 = 67, kF10 = 68;
constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                  kPgDn = 81, kIns = 82, kDel = 83;
constexpr uint8_t kF11 = 133, kF12 = 134;
}  // namespace scan

constexpr uint8_t kEsc = 0x1B;

}  // namespace term
