#pragma once
// The shapes of a GradientFill record: rectangles shaded from one edge to the
// opposite one, or triangles shaded between their corners. Renderers without
// smooth shading draw the decompositions below: stripes of one colour each,
// and smaller triangles of one colour each.

#include "export/metafile/qdxEMFFormat.h"

#include <cstdint>
#include <vector>

struct TEMFGradientVertex {
  TPoint P;
  uint32_t Color = 0;  // COLORREF (the high byte of each 16-bit channel)
};

struct TEMFGradientRect {
  TEMFGradientVertex From, To;  // upper left and lower right corner
  bool Vertical = false;        // the colour changes from top to bottom
};

struct TEMFGradientTriangle {
  TEMFGradientVertex V[3];
};

struct TEMFGradient {
  bool Valid = false;
  std::vector<TEMFGradientRect> Rects;
  std::vector<TEMFGradientTriangle> Triangles;
};

// Reads the record; Valid is false when its counts or mode do not fit. Items
// naming a vertex that does not exist are left out.
TEMFGradient ReadEMFGradient(const TEnhMetaObj& rec);

// A flat piece of a decomposed gradient, in logical coordinates.
struct TEMFFlatPolygon {
  std::vector<TPointF> Points;
  uint32_t Color = 0;
};

// The colour between a and b at t (0..1), per channel, rounded.
uint32_t EMFMixColor(uint32_t a, uint32_t b, double t);

// The rectangle as stripes across the direction of the change; count is
// limited to 1..256.
std::vector<TEMFFlatPolygon> EMFGradientStripes(const TEMFGradientRect& r, int count);

// The triangle cut into n x n similar triangles, each in the colour its
// centre has; n grows with the corners' colour difference (up to 16) and is 1
// for one colour. maxPieces bounds n * n.
std::vector<TEMFFlatPolygon> EMFGradientTrianglePieces(const TEMFGradientTriangle& t, int maxPieces = 256);
