#pragma once
// Cell formats of the Excel 97 converter: an export-matrix style becomes a
// font, a number format, colours and an XF of the workbook. A conversion
// keeps one cache, so each (style, fill, reading order) combination asks
// the workbook once.

#include <cstdint>
#include <string>
#include <vector>

#include "document/qdxFill.h"
#include "document/qdxFormat.h"
#include "document/qdxFrame.h"
#include "document/qdxMemoView.h"

class TBiffWorkbook;
class TqdxFont;
class TqdxIEMStyle;
struct TBiffFont;
struct TBiffXF;

// Alignment values of an XF: horizontal 1 left, 2 centre, 3 right,
// 5 justify; vertical 0 top, 1 centre, 2 bottom, 3 justify; rotation 0 to
// 90 counter-clockwise, 91 to 180 clockwise (90 + degrees).
struct TqdxBiffAlignment {
  uint8_t Horizontal = 1;
  uint8_t Vertical = 0;
  uint8_t Rotation = 0;
};
TqdxBiffAlignment qdxBiffAlignment(TqdxHAlign h, TqdxVAlign v, int32_t rotation);
// The line style of a frame line (0: none for a width of about 0).
uint8_t qdxBiffBorderStyle(TqdxFrameStyle style, double width);
// The fill pattern of a brush style (1 solid; 11 to 16 hatches).
uint8_t qdxBiffFillPattern(TqdxBrushStyle style);
// The indent of a left-aligned text with a first-line gap (pixels), in
// units of three spaces (spaceWidth pixels), 0 to 7 (the wider ones stay
// 7 rather than wrap).
uint8_t qdxBiffIndent(double paragraphGap, int32_t spaceWidth);

// A number format: a built-in one (BuiltIn >= 0) or a format text.
struct TqdxBiffNumberFormat {
  int BuiltIn = -1;
  std::u16string Text;
  bool operator==(const TqdxBiffNumberFormat&) const = default;
};
// The number format of a display format (print-style "%2.2n" patterns
// become format texts; "%" elsewhere is taken literally).
TqdxBiffNumberFormat qdxBiffNumberFormat(const TqdxFormat& format);

// Font record of a report font; script 0 normal, 1 subscript, 2 superscript.
// The colour index is left to the caller.
TBiffFont qdxBiffFont(const TqdxFont& font, int script);

class TqdxBiffStyles {
 public:
  TqdxBiffStyles(TBiffWorkbook& workbook, int32_t styleCount, int32_t spaceWidth);

  // The XF index of matrix style number s (style its object): filled in on
  // first use. Raises "StyleIndex is out of bounds" for s outside the styles.
  int GetXF(int s, const TqdxIEMStyle* style, bool fill, bool rightToLeft);
  // A new XF of the style (XF 15 without one), deduplicated by the workbook.
  int CreateXF(const TqdxIEMStyle* style, bool fill, bool rightToLeft);
  int FormatIndex(const TqdxFormat& format);
  // Font index of a font (0 without one) with the given script.
  int FontIndex(const TqdxFont* font, int script);
  // More matrix styles (a paged matrix may add styles between pages).
  void Grow(int32_t styleCount);

 private:
  TBiffWorkbook& FWorkbook;
  std::vector<int32_t> FSlots;
  int32_t FStyleCount;
  int32_t FSpaceWidth;
};
