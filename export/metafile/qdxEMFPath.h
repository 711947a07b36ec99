#pragma once
// A figure as drawing commands in logical coordinates: what the shape records
// that are not plain point lists (arcs, chords, pies, point-typed figures)
// turn into before a renderer writes them in its own path syntax.

#include "platform/GraphicsTypes.h"

#include <vector>

struct TEMFPathCommand {
  enum TKind { Move, Line, Curve, Close };
  TKind Kind = Move;
  // Move and Line use P[0]; Curve: two control points and the end point.
  TPointF P[3];
};

using TEMFPath = std::vector<TEMFPathCommand>;
