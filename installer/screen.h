// The installer's fixed screen: title line on row 1, a backdrop of light-shade
// cells on rows 2 to 24, the status line on row 25, and framed boxes drawn
// over the backdrop.
#pragma once

#include <cstdint>
#include <string_view>

namespace installer {

inline constexpr uint8_t kShade = 0xB0;  // light shade, the backdrop cell

// Draws a double-line frame from (X1, Y1) to (X2, Y2), absolute, with its
// inside cleared to `Background`; afterwards the window is the inside, the
// cursor at its top-left, the background in force is `Background` and the
// text colour is unchanged. Y2 must be at most 24: drawing the frame uses the
// row below the box, so that its last corner does not scroll it.
void DrawBox(uint16_t X1, uint16_t Y1, uint16_t X2, uint16_t Y2, uint16_t Background);

// Paints rows FirstRow..LastRow with backdrop cells; afterwards the whole
// screen is the window and the colours are Yellow on Blue.
void RestoreBackdrop(uint16_t FirstRow, uint16_t LastRow);

// The status line: the text at column `column` of row 25 with the whole
// screen as the window, then the rest of the row cleared.
void ShowStatus(std::string_view text, int column = 1);

}  // namespace installer
