/*
 * Reads the region data of a FillRgn, FrameRgn, PaintRgn or InvertRgn record into the rectangles
 * it paints. For FrameRgn, the region is cut down to its border band.
 */
#include "export/metafile/qdxEMFRegionRecord.h"

#include "platform/Region.h"

#include <algorithm>
#include <utility>

using namespace Emf;

TEMFRegionRecord ReadEMFRegionRecord(const TEnhMetaObj& r, size_t maxRects) {
  TEMFRegionRecord out;
  const uint32_t kind = r.Type();
  const bool withBrush = kind == EMR_FILLRGN || kind == EMR_FRAMERGN;
  // The region data follows the brush index (28) for FillRgn, and the brush size (32, 36) for
  // FrameRgn.
  const size_t dataAt = kind == EMR_FRAMERGN ? 40 : withBrush ? 32 : 28;
  const uint32_t cb = r.U32(24);
  auto rects = ReadRegionData(r, dataAt, cb);
  if (!r.Valid() || !rects || rects->empty() || rects->size() > maxRects) return out;
  TRegion rgn(*rects);
  if (kind == EMR_FRAMERGN) {
    // The frame is what the region loses when shrunk by the brush size.
    const int w = std::clamp(r.I32(32), 1, 1 << 20), h = std::clamp(r.I32(36), 1, 1 << 20);
    TRegion inner = rgn;
    // Intersecting the region with copies moved both ways by the brush width and height leaves the
    // part at least that far inside. The difference is the border.
    for (const auto& [dx, dy] : {std::pair{w, 0}, std::pair{-w, 0}, std::pair{0, h}, std::pair{0, -h}}) {
      TRegion moved = rgn;
      moved.Offset(dx, dy);
      inner.Combine(moved, TRegionOp::roIntersect);
    }
    rgn.Combine(inner, TRegionOp::roDifference);
  }
  if (withBrush) {
    out.HasBrush = true;
    out.Brush = r.U32(28);
  }
  out.Rects = rgn.Rects();
  // The later reads of brush and size can still clear Valid, so it is read again here.
  out.Valid = r.Valid();
  return out;
}
