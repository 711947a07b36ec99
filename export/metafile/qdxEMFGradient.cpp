/*
 * Reads a GradientFill record into rectangles or triangles of coloured vertices, then cuts those
 * shapes into flat-coloured pieces for renderers without smooth shading. ReadEMFGradient checks
 * the counts against the record before it reads anything. The stripe and triangle functions work
 * only on the parsed shapes and colour each piece through EMFMixColor or the colour at its centre.
 */
#include "export/metafile/qdxEMFGradient.h"

#include <algorithm>
#include <cmath>

namespace {
// Vertices start at byte 36 and take 16 bytes each: x and y, then four 16-bit channels.
constexpr uint32_t MaxItems = 100000;
constexpr size_t VerAt = 36, VerSize = 16;

int Channel(uint32_t c, int i) { return int((c >> (8 * i)) & 0xFF); }
}  // namespace

TEMFGradient ReadEMFGradient(const TEnhMetaObj& r) {
  TEMFGradient g;
  // The vertex count, item count and mode sit at bytes 24, 28 and 32. Modes 0 and 1 are rectangles
  // shaded across or down; mode 2 is triangles.
  const uint32_t nVer = r.U32(24), nItems = r.U32(28), mode = r.U32(32);
  if (!r.Valid() || nVer == 0 || nItems == 0 || nVer > MaxItems || nItems > MaxItems || mode > 2) return g;
  // Items follow the vertices and hold vertex indices: three (12 bytes) for a triangle, two (8
  // bytes) for a rectangle. With 3 vertices, the items start at 36 + 48 = 84.
  const size_t itemAt = VerAt + size_t(nVer) * VerSize, itemSize = mode == 2 ? 12 : 8;
  if (!r.Has(VerAt, nVer, VerSize) || !r.Has(itemAt, nItems, itemSize)) return g;
  auto vertex = [&](uint32_t i) {
    const size_t at = VerAt + size_t(i) * VerSize;
    // Only the high byte of each little-endian 16-bit channel is kept, so a red of 0xFF00 gives
    // 0xFF. The fourth channel is not read.
    const auto c16 = [&](size_t o) { return uint32_t(uint8_t(r.Bytes()[at + 8 + o + 1])); };  // high byte
    return TEMFGradientVertex{r.PointL(at), c16(0) | (c16(2) << 8) | (c16(4) << 16)};
  };
  for (uint32_t k = 0; k < nItems; ++k) {
    const size_t at = itemAt + size_t(k) * itemSize;
    if (mode == 2) {
      const uint32_t a = r.U32(at), b = r.U32(at + 4), c = r.U32(at + 8);
      // An item with an index out of range is skipped. The result is still valid when every item
      // is skipped.
      if (a >= nVer || b >= nVer || c >= nVer) continue;
      g.Triangles.push_back(TEMFGradientTriangle{{vertex(a), vertex(b), vertex(c)}});
    } else {
      const uint32_t ul = r.U32(at), lr = r.U32(at + 4);
      if (ul >= nVer || lr >= nVer) continue;
      g.Rects.push_back(TEMFGradientRect{vertex(ul), vertex(lr), mode == 1});
    }
  }
  g.Valid = true;
  return g;
}

uint32_t EMFMixColor(uint32_t a, uint32_t b, double t) {
  // Clamping t keeps the result between a and b. For example, a red of 0 and 255 at t 0.5 gives
  // 127.5, which lround makes 128. The fourth byte of each input is dropped.
  t = std::clamp(t, 0.0, 1.0);
  uint32_t c = 0;
  for (int i = 0; i < 3; ++i)
    c |= uint32_t(std::lround(Channel(a, i) + (Channel(b, i) - Channel(a, i)) * t)) << (8 * i);
  return c;
}

std::vector<TEMFFlatPolygon> EMFGradientStripes(const TEMFGradientRect& r, int count) {
  count = std::clamp(count, 1, 256);
  const double l = r.From.P.X, t = r.From.P.Y, rr = r.To.P.X, b = r.To.P.Y;
  std::vector<TEMFFlatPolygon> out;
  out.reserve(size_t(count));
  for (int i = 0; i < count; ++i) {
    // Each stripe takes the colour at its middle. With count 4, stripe 1 spans 0.25 to 0.5 and is
    // coloured at t 0.375.
    const double f0 = double(i) / count, f1 = double(i + 1) / count;
    TEMFFlatPolygon s;
    s.Color = EMFMixColor(r.From.Color, r.To.Color, (i + 0.5) / count);
    if (r.Vertical) {
      const double y0 = t + (b - t) * f0, y1 = t + (b - t) * f1;
      s.Points = {{l, y0}, {rr, y0}, {rr, y1}, {l, y1}};
    } else {
      const double x0 = l + (rr - l) * f0, x1 = l + (rr - l) * f1;
      s.Points = {{x0, t}, {x1, t}, {x1, b}, {x0, b}};
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<TEMFFlatPolygon> EMFGradientTrianglePieces(const TEMFGradientTriangle& tri, int maxPieces) {
  int spread = 0;
  for (int i = 0; i < 3; ++i)
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b)
        spread = std::max(spread, std::abs(Channel(tri.V[a].Color, i) - Channel(tri.V[b].Color, i)));
  // There is one step per 16 of the largest channel difference: a spread of 255 gives (255 + 15) /
  // 16 = 16, and a spread of 0 gives 1. With maxPieces 100, n drops to 10.
  int n = std::clamp((spread + 15) / 16, 1, 16);
  while (n > 1 && n * n > maxPieces) --n;
  // A point of the triangle by its barycentric weights (in n-ths) and the
  // colour there.
  auto point = [&](double u, double v) {
    const double w = 1 - u - v;
    const TEMFGradientVertex* V = tri.V;
    return TPointF{V[0].P.X * w + V[1].P.X * u + V[2].P.X * v, V[0].P.Y * w + V[1].P.Y * u + V[2].P.Y * v};
  };
  auto color = [&](double u, double v) {
    const double w = 1 - u - v;
    uint32_t c = 0;
    for (int i = 0; i < 3; ++i) {
      const double x = Channel(tri.V[0].Color, i) * w + Channel(tri.V[1].Color, i) * u + Channel(tri.V[2].Color, i) * v;
      c |= uint32_t(std::clamp<long>(std::lround(x), 0, 255)) << (8 * i);
    }
    return c;
  };
  std::vector<TEMFFlatPolygon> out;
  out.reserve(size_t(n) * n);
  const double s = 1.0 / n;
  // The grid holds n(n+1)/2 upright pieces and n(n-1)/2 turned-over pieces, n * n in all. Each
  // piece is coloured at its centroid, a third or two thirds of a step in.
  for (int i = 0; i < n; ++i)
    for (int j = 0; i + j < n; ++j) {
      // The upright piece at (i, j), then the one turned over beside it.
      const double u = i * s, v = j * s;
      out.push_back(TEMFFlatPolygon{{point(u, v), point(u + s, v), point(u, v + s)}, color(u + s / 3, v + s / 3)});
      if (i + j + 1 < n)
        out.push_back(TEMFFlatPolygon{{point(u + s, v), point(u + s, v + s), point(u, v + s)},
                                      color(u + 2 * s / 3, v + 2 * s / 3)});
    }
  return out;
}
