#pragma once
// The figure of a PolyDraw record: each point carries a type (move, line or
// one of three Bezier points) and may close its figure. Curves need their
// three points in a row; a figure that does not start with a move starts at
// the current position.

#include "export/metafile/qdxEMFPath.h"

#include <cstdint>
#include <vector>

struct TEMFPolyDraw {
  TEMFPath Path;
  // Where the current position ends: the last point of the record.
  TPoint End;
  bool HasEnd = false;
};

// Reads the points up to the first one of an unknown type or a line inside
// an unfinished curve; a curve left unfinished by the end of the record or by
// a move is dropped.
TEMFPolyDraw EMFPolyDrawPath(const std::vector<TPoint>& points, const std::vector<uint8_t>& types, TPoint current);
