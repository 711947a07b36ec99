/*
 * Draws on a 24-bit bitmap: shapes become horizontal spans, which the brush fills and a pen then
 * outlines. ClipChanged flattens the clip into rectangles grouped into bands of equal Top, and
 * every pixel writer goes through RowClip or Visible. Cosmetic pens are drawn with Bresenham lines
 * that carry a per-pixel dash pattern across segments in FDashOn and FDashPhase; wider pens are
 * stroked into polygons and filled. StretchDraw resamples with premultiplied alpha, and text goes
 * to a glyph rasterizer along with the clip rectangles. FSpans is scratch shared by the fill
 * methods, so each one clears it before use.
 */
#include "platform/RasterCanvas.h"

#include "platform/GlyphRasterizer.h"
#include "platform/PenStroker.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace {

// Set by SetDefaultGlyphRasterizer; while null, TextOutRun falls back to FreeTypeGlyphRasterizer.
TGlyphRasterizer* GDefaultGlyphs = nullptr;

std::vector<TPointF> ToF(std::span<const TPoint> pts) {
  std::vector<TPointF> out;
  out.reserve(pts.size());
  for (const TPoint& p : pts)
    out.push_back(TPointF{double(p.X), double(p.Y)});
  return out;
}

// Points on the ellipse through the pixel centres cx +- a, cy +- b.
void EllipsePath(double cx, double cy, double a, double b, std::vector<TPointF>& out) {
  // One point per unit of roughly pi·(a+b), which is close to the perimeter: a = b = 10 gives 63
  // points. The count is clamped to 16..4000.
  int n = std::clamp(int(std::ceil(std::numbers::pi * (a + b))), 16, 4000);
  for (int i = 0; i < n; ++i) {
    double t = 2 * std::numbers::pi * i / n;
    out.push_back(TPointF{cx + a * std::cos(t), cy + b * std::sin(t)});
  }
}

// Rounded rectangle path through the pixel centres of [l, r] x [t, b].
void RoundRectPath(double l, double t, double r, double b, double rx, double ry, std::vector<TPointF>& out) {
  // Radii are capped at half the width and height so opposite arcs meet instead of crossing; a
  // zero radius gives the plain rectangle.
  rx = std::clamp(rx, 0.0, (r - l) / 2);
  ry = std::clamp(ry, 0.0, (b - t) / 2);
  if (rx <= 0 || ry <= 0) {
    out.insert(out.end(), {{l, t}, {r, t}, {r, b}, {l, b}});
    return;
  }
  // Each quarter arc gets a quarter of the ellipse's point count and emits n+1 points, both ends
  // included, so the straight sides run between consecutive arcs.
  int n = std::clamp(int(std::ceil(std::numbers::pi * (rx + ry) / 4)), 4, 1000);
  auto arc = [&](double cx, double cy, double from) {
    for (int i = 0; i <= n; ++i) {
      double a = from + std::numbers::pi / 2 * i / n;
      out.push_back(TPointF{cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
  };
  arc(r - rx, t + ry, -std::numbers::pi / 2);  // top right
  arc(r - rx, b - ry, 0);                      // bottom right
  arc(l + rx, b - ry, std::numbers::pi / 2);   // bottom left
  arc(l + rx, t + ry, std::numbers::pi);       // top left
}

// Rounds each point and drops consecutive repeats, plus a last point equal to the first, so the
// closed path does not revisit its start vertex.
std::vector<TPoint> Rounded(const std::vector<TPointF>& pts) {
  std::vector<TPoint> out;
  for (const TPointF& p : pts) {
    TPoint q{int(std::lround(p.X)), int(std::lround(p.Y))};
    if (out.empty() || !(out.back() == q))
      out.push_back(q);
  }
  if (out.size() > 1 && out.front() == out.back())
    out.pop_back();
  return out;
}

}  // namespace

TRasterCanvas::TRasterCanvas(TBitmap& bitmap) : FBitmap(bitmap) {
  if (bitmap.PixelFormat() != TPixelFormat::pf24bit)
    throw EImageError("the raster canvas draws on 24-bit bitmaps only");
  // Builds FClip before any drawing, since every writer depends on it.
  ClipChanged();
}

void TRasterCanvas::SetDefaultGlyphRasterizer(TGlyphRasterizer* glyphs) { GDefaultGlyphs = glyphs; }

void TRasterCanvas::ClipChanged() {
  TRect all{0, 0, FBitmap.Width(), FBitmap.Height()};
  FClip.clear();
  FBands.clear();
  if (const TRegion* clip = ClipRegion()) {
    TRegion r(all);
    r.Combine(*clip, TRegionOp::roIntersect);
    FClip = r.Rects();
  } else if (!all.IsEmpty()) {
    FClip.push_back(all);
  }
  // Groups adjacent rectangles with equal Top into one band; only the last band is checked, so
  // rectangles of one row must come together.
  for (size_t i = 0; i < FClip.size(); ++i) {
    if (FBands.empty() || FBands.back().Top != FClip[i].Top)
      FBands.push_back(TBand{FClip[i].Top, FClip[i].Bottom, i, i + 1});
    else
      FBands.back().Last = i + 1;
  }
}

std::span<const TRect> TRasterCanvas::RowClip(int y) const {
  // Finds the first band whose Bottom exceeds y; if it starts below y, then y lies in a gap. With
  // bands [0,10) and [20,30), y = 15 finds the second band, whose Top of 20 is greater than 15, so
  // the result is empty.
  auto it = std::upper_bound(FBands.begin(), FBands.end(), y, [](int v, const TBand& b) { return v < b.Bottom; });
  if (it == FBands.end() || it->Top > y)
    return {};
  return std::span<const TRect>(FClip.data() + it->First, it->Last - it->First);
}

bool TRasterCanvas::Visible(int x, int y) const {
  for (const TRect& r : RowClip(y))
    if (x >= r.Left && x < r.Right)
      return true;
  return false;
}

void TRasterCanvas::Put(int x, int y, TColor c) {
  if (!Visible(x, y))
    return;
  // Three bytes per pixel, stored blue, green, red.
  uint8_t* p = FBitmap.ScanLine(y) + size_t(x) * 3;
  p[0] = GetBValue(c);
  p[1] = GetGValue(c);
  p[2] = GetRValue(c);
}

void TRasterCanvas::SolidSpans(const std::vector<TSpan>& spans, TColor c) {
  uint8_t b = GetBValue(c), g = GetGValue(c), r = GetRValue(c);
  for (const TSpan& s : spans)
    for (const TRect& cr : RowClip(s.Y)) {
      int x0 = std::max(s.X0, cr.Left), x1 = std::min(s.X1, cr.Right);
      uint8_t* p = FBitmap.ScanLine(s.Y) + size_t(std::max(x0, 0)) * 3;
      for (int x = x0; x < x1; ++x, p += 3) {
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
    }
}

void TRasterCanvas::BrushSpans(const std::vector<TSpan>& spans) {
  const TBrush& brush = Brush();
  if (brush.Style == TBrushStyle::bsClear)
    return;
  if (brush.Style == TBrushStyle::bsSolid) {
    SolidSpans(spans, brush.Color);
    return;
  }
  bool opaque = State().BkMode == TBkMode::bkOpaque;
  TColor bk = State().BkColor;
  // Hatched brushes: hatch pixels take the brush colour, and the others take the background colour
  // only in opaque mode. The pattern follows absolute x and y, so separate fills line up.
  for (const TSpan& s : spans)
    for (const TRect& cr : RowClip(s.Y)) {
      int x0 = std::max(s.X0, cr.Left), x1 = std::min(s.X1, cr.Right);
      for (int x = x0; x < x1; ++x) {
        if (HatchPixel(brush.Style, x, s.Y))
          FBitmap.SetPixel(x, s.Y, brush.Color);
        else if (opaque)
          FBitmap.SetPixel(x, s.Y, bk);
      }
    }
}

void TRasterCanvas::MoveTo(int x, int y) {
  TCanvas::MoveTo(x, y);
  // An empty FDashOn makes the next CosmeticLine rebuild the pattern at phase 0.
  FDashOn.clear();  // the next line starts the pattern afresh
}

void TRasterCanvas::CosmeticLine(int x0, int y0, int x1, int y1) {
  const TPen& pen = Pen();
  std::vector<int> dashes = CosmeticDashes(pen.Style);
  if (dashes.empty()) {
    BresenhamLine(x0, y0, x1, y1, Limit(), [&](int x, int y, long long) { Put(x, y, pen.Color); });
    return;
  }
  // Dashes {3, 2} expand to flags 1,1,1,0,0, a period of 5.
  if (FDashOn.empty()) {
    for (size_t i = 0; i < dashes.size(); ++i)
      FDashOn.insert(FDashOn.end(), size_t(dashes[i]), char(i % 2 == 0));
    FDashPhase = 0;
  }
  bool opaque = State().BkMode == TBkMode::bkOpaque;
  TColor bk = State().BkColor;
  long long period = (long long)FDashOn.size();
  BresenhamLine(x0, y0, x1, y1, Limit(), [&](int x, int y, long long step) {
    if (FDashOn[size_t((FDashPhase + step) % period)])
      Put(x, y, pen.Color);
    else if (opaque)
      Put(x, y, bk);  // gaps of styled lines show the background
  });
  // The phase advances by the Bresenham step count along the longer axis. After 7 steps with
  // period 5 it becomes 2, so the shared vertex gets the same flag from both segments.
  long long steps = std::max(std::llabs((long long)x1 - x0), std::llabs((long long)y1 - y0));
  FDashPhase = (FDashPhase + steps) % period;
}

void TRasterCanvas::CosmeticPath(std::span<const TPoint> points, bool closed) {
  if (points.empty())
    return;
  // Cleared before and after, so each path starts its pattern fresh and a later LineTo does not
  // continue it.
  FDashOn.clear();
  for (size_t i = 0; i + 1 < points.size(); ++i)
    CosmeticLine(points[i].X, points[i].Y, points[i + 1].X, points[i + 1].Y);
  if (closed && points.size() > 1)
    CosmeticLine(points.back().X, points.back().Y, points.front().X, points.front().Y);
  FDashOn.clear();
}

void TRasterCanvas::GeometricPath(const std::vector<TPointF>& points, bool closed) {
  std::vector<std::vector<TPointF>> polys;
  // The stroke polygons are filled with the winding rule, so overlapping pieces at joins and
  // crossings are painted once.
  StrokePath(points, closed, StrokeStyleOf(Pen()), polys);
  FSpans.clear();
  RasterizePolygons(polys, TFillRule::frWinding, TRect{0, 0, FBitmap.Width(), FBitmap.Height()}, FSpans);
  SolidSpans(FSpans, Pen().Color);
}

void TRasterCanvas::FillRect(const TRect& rect) {
  // The right and bottom edges are exclusive; clipping to the bitmap first keeps the spans inside
  // it.
  TRect r = rect.Intersect(TRect{0, 0, FBitmap.Width(), FBitmap.Height()});
  if (r.IsEmpty())
    return;
  FSpans.clear();
  for (int y = r.Top; y < r.Bottom; ++y)
    FSpans.push_back(TSpan{y, r.Left, r.Right});
  BrushSpans(FSpans);
}

void TRasterCanvas::LineTo(int x, int y) {
  TPoint from = State().Position;
  // The position moves even when the pen is clear.
  MutableState().Position = TPoint{x, y};
  if (!PenVisible())
    return;
  if (Pen().IsCosmetic())
    CosmeticLine(from.X, from.Y, x, y);
  else
    GeometricPath({TPointF{double(from.X), double(from.Y)}, TPointF{double(x), double(y)}}, false);
}

void TRasterCanvas::Polyline(std::span<const TPoint> points) {
  if (!PenVisible() || points.empty())
    return;
  if (Pen().IsCosmetic())
    CosmeticPath(points, false);
  else
    GeometricPath(ToF(points), false);
}

void TRasterCanvas::Polygon(std::span<const TPoint> points) {
  if (points.size() < 2)
    return;
  std::vector<std::vector<TPointF>> contour{ToF(points)};
  FSpans.clear();
  TFillRule rule = State().PolyFillMode == TPolyFillMode::pfWinding ? TFillRule::frWinding : TFillRule::frAlternate;
  RasterizePolygons(contour, rule, TRect{0, 0, FBitmap.Width(), FBitmap.Height()}, FSpans);
  BrushSpans(FSpans);
  if (!PenVisible())
    return;
  if (Pen().IsCosmetic())
    CosmeticPath(points, true);
  else
    GeometricPath(contour[0], true);
}

double TRasterCanvas::InsideInset() const {
  // An inside-frame pen keeps its whole width within the box.
  if (Pen().Style == TPenStyle::psInsideFrame && Pen().Width > 1)
    return (Pen().Width - 1) / 2.0;
  return 0;
}

void TRasterCanvas::FillAndStroke(const std::vector<TPointF>& path, const std::vector<TSpan>* cosmeticOutline,
                                  const std::vector<TSpan>* inside) {
  // Callers with exact interior spans pass them as inside. Outline spans are used only for an
  // undashed cosmetic pen; a dashed pen walks the rounded path so that the pattern applies.
  if (inside) {
    BrushSpans(*inside);
  } else {
    std::vector<std::vector<TPointF>> contour{path};
    FSpans.clear();
    RasterizePolygons(contour, TFillRule::frWinding, TRect{0, 0, FBitmap.Width(), FBitmap.Height()}, FSpans);
    BrushSpans(FSpans);
  }
  if (!PenVisible())
    return;
  if (!Pen().IsCosmetic()) {
    GeometricPath(path, true);
  } else if (cosmeticOutline && CosmeticDashes(Pen().Style).empty()) {
    SolidSpans(*cosmeticOutline, Pen().Color);
  } else {
    std::vector<TPoint> pts = Rounded(path);
    CosmeticPath(pts, true);
  }
}

void TRasterCanvas::Rectangle(const TRect& box) {
  TRect b = box.Normalized();
  if (!PenVisible()) {
    // Without a pen the brush covers one column and one row less than the box.
    FillRect(TRect{b.Left, b.Top, b.Right - 1, b.Bottom - 1});
    return;
  }
  double in = InsideInset();
  double l = b.Left + in, t = b.Top + in, r = b.Right - 1 - in, bt = b.Bottom - 1 - in;
  if (r < l || bt < t)
    return;
  std::vector<TPointF> path{{l, t}, {r, t}, {r, bt}, {l, bt}};
  if (Pen().IsCosmetic()) {
    // The outline takes the edge pixels; the brush fills what lies between.
    FillRect(TRect{b.Left + 1, b.Top + 1, b.Right - 1, b.Bottom - 1});
    std::vector<TPoint> pts{{b.Left, b.Top}, {b.Right - 1, b.Top}, {b.Right - 1, b.Bottom - 1}, {b.Left, b.Bottom - 1}};
    // A box one pixel wide or high shrinks to one segment drawn there and back, and the far end is
    // then painted in the pen colour.
    if (b.Width() == 1 || b.Height() == 1)
      pts.resize(2);
    CosmeticPath(pts, true);
    if (b.Width() == 1 || b.Height() == 1)
      Put(pts[1].X, pts[1].Y, Pen().Color);
    return;
  }
  FillAndStroke(path, nullptr, nullptr);
}

void TRasterCanvas::Ellipse(const TRect& box) {
  TRect b = box.Normalized();
  if (!PenVisible()) {
    FSpans.clear();
    EllipseSpans(b.Left, b.Top, b.Right - 2, b.Bottom - 2, FSpans, 0, FBitmap.Height() - 1);
    BrushSpans(FSpans);
    return;
  }
  double in = InsideInset();
  std::vector<TPointF> path;
  double l = b.Left + in, t = b.Top + in, r = b.Right - 1 - in, bt = b.Bottom - 1 - in;
  if (r < l || bt < t)
    return;
  // The path runs through pixel centres: a box from 0 to 10 gives l = 0, r = 9, centre 4.5 and
  // semi-axis 4.5.
  EllipsePath((l + r) / 2, (t + bt) / 2, (r - l) / 2, (bt - t) / 2, path);
  if (Pen().IsCosmetic()) {
    std::vector<TSpan> shape, outline, inside;
    // One row beyond the bitmap on each side keeps the outline test right.
    EllipseSpans(b.Left, b.Top, b.Right - 1, b.Bottom - 1, shape, -1, FBitmap.Height());
    SplitOutline(shape, outline, inside);
    FillAndStroke(path, &outline, &inside);
  } else {
    FillAndStroke(path, nullptr, nullptr);
  }
}

void TRasterCanvas::RoundRect(const TRect& box, int ellipseWidth, int ellipseHeight) {
  TRect b = box.Normalized();
  ellipseWidth = std::abs(ellipseWidth);
  ellipseHeight = std::abs(ellipseHeight);
  if (!PenVisible()) {
    FSpans.clear();
    RoundRectSpans(b.Left, b.Top, b.Right - 2, b.Bottom - 2, ellipseWidth, ellipseHeight, FSpans, 0,
                   FBitmap.Height() - 1);
    BrushSpans(FSpans);
    return;
  }
  double in = InsideInset();
  double l = b.Left + in, t = b.Top + in, r = b.Right - 1 - in, bt = b.Bottom - 1 - in;
  if (r < l || bt < t)
    return;
  std::vector<TPointF> path;
  // The corner radii run between pixel centres: an ellipse width of 9 gives rx = 4.
  RoundRectPath(l, t, r, bt, (ellipseWidth - 1) / 2.0, (ellipseHeight - 1) / 2.0, path);
  if (Pen().IsCosmetic()) {
    std::vector<TSpan> shape, outline, inside;
    RoundRectSpans(b.Left, b.Top, b.Right - 1, b.Bottom - 1, ellipseWidth, ellipseHeight, shape, -1,
                   FBitmap.Height());
    SplitOutline(shape, outline, inside);
    FillAndStroke(path, &outline, &inside);
  } else {
    FillAndStroke(path, nullptr, nullptr);
  }
}

namespace {

// Source pixel as premultiplied blue, green, red, alpha in 0..255 scale.
struct TPix {
  // Premultiplied, so filtering weighs colour by alpha and transparent pixels add nothing to their
  // neighbours.
  float B, G, R, A;
};

struct TTap {
  int Index;
  float Weight;
};

// Contributions of source samples to each destination sample along one axis:
// a box filter when shrinking, linear interpolation when enlarging.
std::vector<std::vector<TTap>> Taps(int srcLen, int dstLen, int from, int to) {
  // When shrinking, each destination sample covers [d·scale, (d+1)·scale) and each source pixel
  // weighs its overlap divided by scale. For 3 to 2, sample 0 gets 0.667 of pixel 0 and 0.333 of
  // pixel 1. When enlarging, the two nearest source pixels are blended linearly, with indices
  // clamped at the edges.
  std::vector<std::vector<TTap>> taps(size_t(to - from));
  double scale = double(srcLen) / dstLen;
  for (int d = from; d < to; ++d) {
    auto& t = taps[size_t(d - from)];
    if (scale > 1) {
      double a = d * scale, b = (d + 1) * scale;
      for (int s = int(std::floor(a)); s < int(std::ceil(b)); ++s) {
        double w = std::min(b, s + 1.0) - std::max(a, double(s));
        if (w > 0)
          t.push_back(TTap{std::clamp(s, 0, srcLen - 1), float(w / scale)});
      }
    } else {
      double c = (d + 0.5) * scale - 0.5;
      int s0 = int(std::floor(c));
      double f = c - s0;
      t.push_back(TTap{std::clamp(s0, 0, srcLen - 1), float(1 - f)});
      t.push_back(TTap{std::clamp(s0 + 1, 0, srcLen - 1), float(f)});
    }
  }
  return taps;
}

}  // namespace

void TRasterCanvas::StretchDraw(const TRect& dest, const TBitmap& bitmap, std::optional<TColor> transparent) {
  TRect d = dest.Normalized();
  if (d.IsEmpty() || bitmap.Empty())
    return;
  // Mirror when the destination was given right to left or bottom to top.
  bool flipX = dest.Right < dest.Left, flipY = dest.Bottom < dest.Top;
  TRect vis = d.Intersect(TRect{0, 0, FBitmap.Width(), FBitmap.Height()});
  if (vis.IsEmpty())
    return;
  int sw = bitmap.Width(), sh = bitmap.Height(), dw = d.Width(), dh = d.Height();
  auto src = [&](int x, int y) {
    TColor c = bitmap.GetPixel(x, y);
    float a = bitmap.GetAlpha(x, y);
    // A colour key forces alpha to 0 before premultiplying.
    if (transparent && c == *transparent)
      a = 0;
    float k = a / 255.0f;
    return TPix{GetBValue(c) * k, GetGValue(c) * k, GetRValue(c) * k, a};
  };
  auto blend = [&](int x, int y, const TPix& p) {
    // Source-over with premultiplied colour: the result is the source plus the destination scaled
    // by 1 − A/255, rounded. Nearly transparent samples and clipped pixels are skipped.
    if (p.A <= 0.5f || !Visible(x, y))
      return;
    uint8_t* q = FBitmap.ScanLine(y) + size_t(x) * 3;
    float keep = 1 - p.A / 255.0f;
    q[0] = uint8_t(std::clamp(p.B + q[0] * keep + 0.5f, 0.0f, 255.0f));
    q[1] = uint8_t(std::clamp(p.G + q[1] * keep + 0.5f, 0.0f, 255.0f));
    q[2] = uint8_t(std::clamp(p.R + q[2] * keep + 0.5f, 0.0f, 255.0f));
  };
  // Destination offsets inside d (mirrored as asked).
  auto dxOf = [&](int x) { return flipX ? d.Right - 1 - x : x - d.Left; };
  auto dyOf = [&](int y) { return flipY ? d.Bottom - 1 - y : y - d.Top; };
  if (State().StretchMode == TStretchMode::smNearest) {
    std::vector<int> sx(size_t(vis.Width()));
    for (int x = vis.Left; x < vis.Right; ++x)
      sx[size_t(x - vis.Left)] = int((2 * int64_t(dxOf(x)) + 1) * sw / (2 * int64_t(dw)));
    for (int y = vis.Top; y < vis.Bottom; ++y) {
      int sy = int((2 * int64_t(dyOf(y)) + 1) * sh / (2 * int64_t(dh)));
      for (int x = vis.Left; x < vis.Right; ++x)
        blend(x, y, src(sx[size_t(x - vis.Left)], sy));
    }
    return;
  }
  auto tx = Taps(sw, dw, 0, dw);
  auto ty = Taps(sh, dh, 0, dh);
  // Source rows resampled horizontally, kept while destination rows still
  // use them (taps move down monotonically, so few are alive at a time).
  std::map<int, std::vector<TPix>> rows;
  // Each cached row is resampled horizontally over the visible columns only.
  auto row = [&](int sy) -> const std::vector<TPix>& {
    auto [it, added] = rows.try_emplace(sy);
    if (added) {
      it->second.resize(size_t(vis.Width()));
      for (int x = vis.Left; x < vis.Right; ++x) {
        TPix acc{0, 0, 0, 0};
        for (const TTap& t : tx[size_t(dxOf(x))]) {
          TPix p = src(t.Index, sy);
          acc.B += p.B * t.Weight;
          acc.G += p.G * t.Weight;
          acc.R += p.R * t.Weight;
          acc.A += p.A * t.Weight;
        }
        it->second[size_t(x - vis.Left)] = acc;
      }
    }
    return it->second;
  };
  for (int y = vis.Top; y < vis.Bottom; ++y) {
    const auto& taps = ty[size_t(dyOf(y))];
    int lowest = sh;
    for (const TTap& t : taps)
      lowest = std::min(lowest, t.Index);
    // Rows above every tap of this row are done with (mirroring reverses the
    // order, so only drop them when not mirrored).
    if (!flipY)
      rows.erase(rows.begin(), rows.lower_bound(lowest));
    // Pointers into map values stay valid when row adds entries, because std::map does not move
    // its nodes.
    std::vector<const std::vector<TPix>*> used;
    for (const TTap& t : taps)
      used.push_back(&row(t.Index));
    for (int x = vis.Left; x < vis.Right; ++x) {
      TPix acc{0, 0, 0, 0};
      for (size_t k = 0; k < taps.size(); ++k) {
        const TTap& t = taps[k];
        const TPix& p = (*used[k])[size_t(x - vis.Left)];
        acc.B += p.B * t.Weight;
        acc.G += p.G * t.Weight;
        acc.R += p.R * t.Weight;
        acc.A += p.A * t.Weight;
      }
      blend(x, y, acc);
    }
  }
}

void TRasterCanvas::TextOutRun(int x, int y, const TFont& font, std::u16string_view text,
                               std::span<const int> advances, const TTextRunOptions& options) {
  // The background fill uses a temporary solid brush, restores the caller's brush, and runs even
  // for empty text.
  if (options.Opaque) {
    TBrush old = Brush();
    TBrush bk{TBrushStyle::bsSolid, State().BkColor};
    TCanvas::SetBrush(bk);
    FillRect(options.Rect.Normalized());
    TCanvas::SetBrush(old);
  }
  TGlyphRasterizer* glyphs = FGlyphs ? FGlyphs : GDefaultGlyphs ? GDefaultGlyphs : &FreeTypeGlyphRasterizer();
  if (text.empty())
    return;
  std::vector<TRect> clip;
  for (const TRect& r : FClip) {
    // Clipped text is further limited to the run's rectangle.
    TRect c = options.Clipped ? r.Intersect(options.Rect.Normalized()) : r;
    if (!c.IsEmpty())
      clip.push_back(c);
  }
  if (clip.empty())
    return;
  TGlyphRasterizer::TRun run;
  run.X = x;
  run.Y = y;
  run.Font = &font;
  run.Text = text;
  run.Advances = advances;
  run.Color = State().TextColor;
  run.HAlign = State().TextHAlign;
  run.VAlign = State().TextVAlign;
  run.Escapement = options.Escapement;
  run.GlyphIndices = options.GlyphIndices;
  run.Rtl = options.RtlReading;
  glyphs->DrawRun(FBitmap, clip, run);
}

bool TRasterCanvas::InvertRegion(const TRegion& region) {
  TRegion area = region;
  area.Combine(TRegion(Limit()), TRegionOp::roIntersect);
  if (const TRegion* clip = ClipRegion())
    area.Combine(*clip, TRegionOp::roIntersect);
  // The step follows the pixel size; only the three colour bytes are inverted as 255 − v.
  const int step = FBitmap.PixelFormat() == TPixelFormat::pf32bit ? 4 : 3;
  for (const TRect& r : area.Rects())
    for (int y = r.Top; y < r.Bottom; ++y) {
      uint8_t* row = FBitmap.ScanLine(y);
      for (int x = r.Left; x < r.Right; ++x)
        for (int c = 0; c < 3; ++c)
          row[size_t(x) * step + size_t(c)] = uint8_t(255 - row[size_t(x) * step + size_t(c)]);
    }
  return true;
}
