#pragma once
// The shapes of a presentation slide: lengths in EMU, text boxes with a
// connector line per frame side, and pictures. Each function gives the XML
// of whole elements, so the export writes them as they are and the tests
// compare them byte for byte.

#include <cstdint>
#include <string>

#include "document/qdxGraphics.h"

class TqdxCustomMemoView;
class TqdxFrameLine;
class TqdxView;

// 9525 EMU per pixel: 914400 per inch at 96 pixels per inch.
inline constexpr int64_t qdxPPTXEmuPerPixel = 9525;
// The smallest and largest slide side readers accept.
inline constexpr int64_t qdxPPTXMinSlideSide = 914400;
inline constexpr int64_t qdxPPTXMaxSlideSide = 51206400;

// Rounded EMU of a length in pixels; lengths beyond what a slide coordinate
// can hold are cut there, and one that is not a number counts as 0.
int64_t qdxPPTXEmu(double pixels);

// A rectangle on a slide in EMU: offset and extent.
struct TqdxPPTXBox {
  int64_t X = 0, Y = 0, CX = 0, CY = 0;
  bool operator==(const TqdxPPTXBox&) const = default;
};

// The box of an object at (left, top) of width x height pixels. Left and
// right (top and bottom) are rounded on their own, swapped when the size is
// negative; the extent counts both edges (right - left + 1).
TqdxPPTXBox qdxPPTXObjectBox(double left, double top, double width, double height);

// The slide size of a page of that many millimetres, within what readers
// accept.
TqdxPPTXBox qdxPPTXSlideSize(double paperWidthMM, double paperHeightMM);

// Six lower-case hexadecimal digits RRGGBB of a colour, system colours
// resolved; lowBits sets the lowest bit of each channel (fills and text).
std::string qdxPPTXColorText(TqdxColor color, bool lowBits);

// The text a text object shows: markup removed when it allows tags, what
// XML forbids dropped, special characters escaped, a final line break
// removed; a text left empty is one space. UTF-8.
std::string qdxPPTXText(const TqdxCustomMemoView& memo);

// Appends the text box of a text object at its absolute place, then one
// connector line per frame side (left, right, top, bottom). Every shape
// takes the next number of shapeCount; its id is that number + 1.
void qdxPPTXTextBox(std::string& out, const TqdxCustomMemoView& memo, int& shapeCount);

// Appends one connector line with the style of a frame side, unless the
// side has no colour (nothing is drawn there).
void qdxPPTXConnector(std::string& out, const TqdxPPTXBox& line, const TqdxFrameLine& side, int& shapeCount);

// Where a picture of a view goes: the view's export bounds (the drop
// shadow included) in pixels, at least one pixel each way, so that straight
// lines keep a picture. Valid is false for positions that are not numbers.
struct TqdxPPTXPicturePlace {
  double Left = 0, Top = 0;  // drawing origin in page pixels
  int Width = 1, Height = 1;  // pixels of the picture
  bool Valid = false;
  TqdxPPTXBox Box() const;
};
TqdxPPTXPicturePlace qdxPPTXPicturePlace(const TqdxView& view);

// The picture element of shape number n with relationship rIdp<n>.
std::string qdxPPTXPicture(int n, const TqdxPPTXBox& box);
