#pragma once
// Elliptic arcs of the arc records (Arc, ArcTo, Chord, Pie, AngleArc) as
// cubic Bezier curves in logical coordinates, so that every mapping and
// world transform can be applied point by point afterwards.

#include "export/metafile/qdxEMFPath.h"

#include <cstdint>

// An arc of the ellipse centred on (CX, CY): angles in degrees,
// counter-clockwise as seen on a y-down device.
struct TEMFArc {
  double CX = 0, CY = 0, RX = 0, RY = 0, Start = 0, Sweep = 0;
};

// The arc of the box's ellipse from the radial through start to the radial
// through end, clockwise or counter-clockwise; equal radials give the whole
// ellipse.
TEMFArc EMFArcFromRadials(const TRect& box, TPoint start, TPoint end, bool clockwise);

// Appends the arc as curves of at most a quarter turn each; the sweep is
// limited to one turn. first is the command that reaches the arc's start
// (Move or Line); Close adds none. Nothing is added for values that are not
// finite.
void AppendEMFArc(TEMFPath& path, const TEMFArc& arc, TEMFPathCommand::TKind first);

// The figure an arc record draws: Arc the curve alone, ArcTo a line from the
// current position then the curve, Chord the curve closed by a straight
// line, Pie the curve and two lines through the centre.
TEMFPath EMFArcRecordPath(uint32_t type, const TEMFArc& arc, TPoint current);
