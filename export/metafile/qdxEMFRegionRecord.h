#pragma once
// The area a region record paints (FillRgn, FrameRgn, PaintRgn, InvertRgn):
// the region's rectangles in logical coordinates, for FrameRgn only the band
// along its border that the brush size gives.

#include "export/metafile/qdxEMFFormat.h"

#include <cstdint>
#include <vector>

struct TEMFRegionRecord {
  bool Valid = false;
  std::vector<TRect> Rects;  // disjoint, in rows
  bool HasBrush = false;     // FillRgn and FrameRgn name their brush
  uint32_t Brush = 0;
};

// Invalid for a damaged record, a region without rectangles or one of more
// than maxRects rectangles.
TEMFRegionRecord ReadEMFRegionRecord(const TEnhMetaObj& rec, size_t maxRects = 10000);
