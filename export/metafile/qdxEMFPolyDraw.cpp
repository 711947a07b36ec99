/*
 * Turns the typed points of a PolyDraw record into path commands. Bezier points wait in pending,
 * so a curve is emitted only once all three of its points have arrived.
 */
#include "export/metafile/qdxEMFPolyDraw.h"

#include <algorithm>

namespace {
constexpr uint8_t PT_CLOSEFIGURE = 1, PT_LINETO = 2, PT_BEZIERTO = 4, PT_MOVETO = 6;

TPointF F(const TPoint& p) { return TPointF{double(p.X), double(p.Y)}; }
}  // namespace

TEMFPolyDraw EMFPolyDrawPath(const std::vector<TPoint>& points, const std::vector<uint8_t>& types, TPoint current) {
  TEMFPolyDraw out;
  const size_t n = std::min(points.size(), types.size());
  if (n == 0) return out;
  out.End = points[n - 1];
  out.HasEnd = true;
  TEMFPath& path = out.Path;
  std::vector<TPointF> pending;  // Bezier points waiting for their curve's third
  bool started = false;
  for (size_t i = 0; i < n; ++i) {
    // Masking with 6 drops the close flag and keeps the point type: 6 is a move, 4 a Bezier point,
    // 2 a line.
    const uint8_t t = types[i] & PT_MOVETO;
    if (t == PT_MOVETO) {
      pending.clear();
      path.push_back(TEMFPathCommand{TEMFPathCommand::Move, {F(points[i])}});
    } else {
      // A figure that begins with a line or a curve starts at the caller's current position.
      if (!started) path.push_back(TEMFPathCommand{TEMFPathCommand::Move, {F(current)}});
      if (t == PT_BEZIERTO) {
        pending.push_back(F(points[i]));
        if (pending.size() == 3) {
          path.push_back(TEMFPathCommand{TEMFPathCommand::Curve, {pending[0], pending[1], pending[2]}});
          pending.clear();
        }
      } else if (t == PT_LINETO) {
        if (!pending.empty()) break;  // a curve cut short: the rest is not drawable
        path.push_back(TEMFPathCommand{TEMFPathCommand::Line, {F(points[i])}});
      } else {
        break;
      }
    }
    started = true;
    // A close flag on a point inside an unfinished curve is ignored.
    if ((types[i] & PT_CLOSEFIGURE) && pending.empty())
      path.push_back(TEMFPathCommand{TEMFPathCommand::Close, {}});
  }
  return out;
}
