/*
 * Turns the geometry of the arc records into path commands in logical coordinates.
 * EMFArcFromRadials derives the centre, radii, start angle and signed sweep from a bounding box
 * and two radial points. AppendEMFArc splits that sweep into cubic Bezier segments.
 * EMFArcRecordPath adds the extra line or close command that ArcTo, Pie and Chord need. Angles are
 * taken with y negated, so a positive sweep turns counter-clockwise on a y-down device.
 */
#include "export/metafile/qdxEMFArc.h"

#include "platform/EmfFormat.h"

#include <algorithm>
#include <cmath>

TEMFArc EMFArcFromRadials(const TRect& box, TPoint start, TPoint end, bool clockwise) {
  TEMFArc a;
  a.CX = (double(box.Left) + box.Right) / 2;
  a.CY = (double(box.Top) + box.Bottom) / 2;
  a.RX = std::fabs(double(box.Right) - box.Left) / 2;
  a.RY = std::fabs(double(box.Bottom) - box.Top) / 2;
  // The y difference is negated because device y grows downward: with centre (0,0) and start
  // (10,-10), atan2(10,10) gives 45 degrees.
  a.Start = std::atan2(a.CY - start.Y, start.X - a.CX) * 180 / M_PI;
  const double e = std::atan2(a.CY - end.Y, end.X - a.CX) * 180 / M_PI;
  // The sweep is brought into (0,360] for counter-clockwise or [-360,0) for clockwise; equal
  // angles mean a full turn. With start 90 and end 0 counter-clockwise, -90 becomes 270.
  double sweep = e - a.Start;
  if (clockwise) {
    if (sweep > 0) sweep -= 360;
    if (sweep == 0) sweep = -360;
  } else {
    if (sweep < 0) sweep += 360;
    if (sweep == 0) sweep = 360;
  }
  a.Sweep = sweep;
  return a;
}

void AppendEMFArc(TEMFPath& path, const TEMFArc& arc, TEMFPathCommand::TKind first) {
  const double cx = arc.CX, cy = arc.CY, rx = arc.RX, ry = arc.RY, start = arc.Start;
  double sweep = arc.Sweep;
  if (!std::isfinite(start) || !std::isfinite(sweep) || !std::isfinite(rx) || !std::isfinite(ry)) return;
  sweep = std::clamp(sweep, -360.0, 360.0);
  // This is the number of segments of at most 90 degrees each. The 1e-9 keeps an exact 180 at 2
  // segments despite rounding, and a zero sweep still gives one segment.
  const int n = std::max(1, int(std::ceil(std::fabs(sweep) / 90 - 1e-9)));
  const double phi = sweep / n * M_PI / 180;
  // The control points' distance that puts each curve's middle on the ellipse.
  const double k = 4.0 / 3.0 * std::tan(phi / 4);
  auto P = [&](double a) { return TPointF{cx + rx * std::cos(a), cy - ry * std::sin(a)}; };
  for (int i = 0; i < n; ++i) {
    const double a0 = start * M_PI / 180 + i * phi, a1 = a0 + phi;
    const TPointF p0 = P(a0), p1 = P(a1);
    // The control points lie along the tangent, which is the derivative of P: (-rx sin a, -ry cos
    // a).
    const TPointF c1{p0.X - k * rx * std::sin(a0), p0.Y - k * ry * std::cos(a0)};
    const TPointF c2{p1.X + k * rx * std::sin(a1), p1.Y + k * ry * std::cos(a1)};
    if (i == 0 && first != TEMFPathCommand::Close) path.push_back(TEMFPathCommand{first, {p0}});
    path.push_back(TEMFPathCommand{TEMFPathCommand::Curve, {c1, c2, p1}});
  }
}

TEMFPath EMFArcRecordPath(uint32_t type, const TEMFArc& arc, TPoint current) {
  TEMFPath path;
  if (type == Emf::EMR_ARCTO) {
    path.push_back(TEMFPathCommand{TEMFPathCommand::Move, {TPointF{double(current.X), double(current.Y)}}});
    AppendEMFArc(path, arc, TEMFPathCommand::Line);
  } else {
    AppendEMFArc(path, arc, TEMFPathCommand::Move);
  }
  // An empty path means AppendEMFArc refused non-finite values, so Pie and Chord add no lines
  // either.
  if (path.empty()) return path;
  if (type == Emf::EMR_PIE) path.push_back(TEMFPathCommand{TEMFPathCommand::Line, {TPointF{arc.CX, arc.CY}}});
  if (type == Emf::EMR_PIE || type == Emf::EMR_CHORD) path.push_back(TEMFPathCommand{TEMFPathCommand::Close, {}});
  return path;
}
