// Arcs, chords and pies, point-typed figures, region records, gradient
// fills, the text records beyond ExtTextOut and the parallelogram and
// device bitmap transfers of the metafile player.

#include "platform/MetafilePlayerState.h"

#include <cstring>
#include <numbers>

namespace QdxEmfPlayer {

namespace {
// Caps the rectangles one region record may hold; LogicalRegion refuses any larger count before
// reserving memory for them.
constexpr size_t MaxRegionRects = 100000;
// Caps both the vertex count and the item count of a gradient record; a larger count skips the
// whole record.
constexpr uint32_t MaxGradientItems = 100000;
// Budget of flat pieces for one gradient record, shared among its items: each triangle gets
// MaxGradientPieces / nItems pieces (1 to 256), and each rectangle gets that many stripes up to
// MaxStripes.
constexpr size_t MaxGradientPieces = size_t(1) << 16;
constexpr int MaxStripes = 256;

// Writes v little-endian into four bytes that must already exist at at; for example, 0x11223344
// becomes the bytes 44 33 22 11.
void PutU32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Byte i of a packed colour, so i runs 0 to 2 over the three colour bytes.
int Channel(uint32_t c, int i) { return int((c >> (8 * i)) & 0xFF); }

// Interpolates each of the three low bytes linearly, with t clamped to 0..1; channels 0 and 255 at
// t = 0.5 give lround(127.5) = 128, and the top byte stays zero.
TColor Mix(uint32_t a, uint32_t b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  uint32_t c = 0;
  for (int i = 0; i < 3; ++i)
    c |= uint32_t(std::lround(Channel(a, i) + (Channel(b, i) - Channel(a, i)) * t)) << (8 * i);
  return c;
}
}  // namespace

// --- arcs ---

std::vector<TPointF> TPlayer::ArcPoints(const TRect& box, TPoint start, TPoint end, TPointF& centre) const {
  // Centre and radii come from the box in logical units; abs keeps the radii positive when the
  // box's edges are swapped.
  const double cx = (double(box.Left) + box.Right) / 2, cy = (double(box.Top) + box.Bottom) / 2;
  const double rx = std::abs(double(box.Right) - box.Left) / 2, ry = std::abs(double(box.Bottom) - box.Top) / 2;
  // Angles counter-clockwise on the y-down device, as the radials give them.
  const double as = std::atan2(cy - start.Y, start.X - cx), ae = std::atan2(cy - end.Y, end.X - cx);
  // Clockwise drawing forces a negative sweep and counter-clockwise drawing a positive one, and
  // equal radials make a full turn; with as = 0 and ae = pi/2, counter-clockwise sweeps pi/2 and
  // clockwise sweeps -3pi/2.
  double sweep = ae - as;
  const double turn = 2 * std::numbers::pi;
  if (FDc.Clockwise) {
    if (sweep > 0)
      sweep -= turn;
    if (sweep == 0)
      sweep = -turn;
  } else {
    if (sweep < 0)
      sweep += turn;
    if (sweep == 0)
      sweep = turn;
  }
  // Points are computed in logical space and only then mapped through Full(), so a rotated or
  // sheared transform turns the ellipse itself.
  const TXForm m = Full();
  centre = Apply(m, cx, cy);
  // Segment count follows the device size and the share of a turn swept, clamped to 4..256; radii
  // of 100 at scale 1 over a quarter turn give 200 / 2 * 0.25 = 25 segments. A non-finite size
  // falls back to 4.
  const double size = rx * ScaleX() + ry * ScaleY();
  const int n = std::isfinite(size) ? int(std::clamp(size / 2 * std::abs(sweep) / turn, 4.0, 256.0)) : 4;
  std::vector<TPointF> p;
  p.reserve(size_t(n) + 1);
  // n + 1 points run from the start angle to start + sweep, so the last point lies on the end
  // radial; y is subtracted because the angles count counter-clockwise on a y-down device.
  for (int i = 0; i <= n; ++i) {
    const double a = as + sweep * i / n;
    p.push_back(Apply(m, cx + rx * std::cos(a), cy - ry * std::sin(a)));
  }
  return p;
}

// Reads the box at 8 and the start and end radials at 24 and 32. Arc stays open, chord closes, and
// pie adds the centre before closing; any other type falls through to the ArcTo handling.
void TPlayer::ArcRecord(const TEmfRecord& rec) {
  TEmfReader r(rec.Bytes);
  const TRect box = r.RectL(8);
  const TPoint start = r.PointL(24), end = r.PointL(32);
  if (!r.Ok())
    return Skip(rec, "the record is too short for its fields");
  TPointF centre;
  std::vector<TPointF> points = ArcPoints(box, start, end, centre);
  switch (rec.Type) {
    case EMR_ARC:
      return Shape(std::move(points), false);
    case EMR_CHORD:
      return Shape(std::move(points), true);
    case EMR_PIE:
      points.push_back(centre);
      return Shape(std::move(points), true);
    default: break;
  }
  // ArcTo: a line from the current position to the arc, which ends where
  // the current position goes.
  const double cx = (double(box.Left) + box.Right) / 2, cy = (double(box.Top) + box.Bottom) / 2;
  // The arc's end in logical units, on the end radial's angle; it becomes the new current
  // position.
  const double a = std::atan2(cy - end.Y, end.X - cx);
  const double ex = cx + std::abs(double(box.Right) - box.Left) / 2 * std::cos(a);
  const double ey = cy - std::abs(double(box.Bottom) - box.Top) / 2 * std::sin(a);
  const TPoint last{ToInt(ex), ToInt(ey)};
  // In a path the arc's points join the open figure; outside a path the mapped current position is
  // put first, so the stroke draws the connecting line, and the target's own position follows the
  // arc's end.
  if (FPathOpen) {
    PathLineTo(points);
  } else {
    points.insert(points.begin(), Map(FDc.Position));
    Shape(std::move(points), false);
    const TPoint d = Round(Map(last));
    FTarget.MoveTo(d.X, d.Y);
  }
  // The current position is kept in logical units, rounded to whole numbers.
  FDc.Position = last;
}

// --- figures of typed points ---

void TPlayer::PolyDrawRecord(const TEmfRecord& rec) {
  // Points are 8 bytes, or 4 in the 16-bit form, and start at 28; one type byte per point follows
  // them. Both spans are checked in 64 bits so a huge count cannot wrap.
  TEmfReader r(rec.Bytes);
  const bool small = rec.Type == EMR_POLYDRAW16;
  const size_t item = small ? 4 : 8;
  const uint32_t count = r.U32(24);
  if (!r.Ok() || !r.Has(28, count, item) || !r.Has(28 + uint64_t(count) * item, count))
    return Skip(rec, "the points do not fit the record");
  // An empty figure changes nothing, not even the current position, and point(count - 1) is never
  // read.
  if (count == 0)
    return;
  // Type & 6 picks the kind: 6 moves, 4 is a Bezier point and 2 a line, while 0 ends the loop; bit
  // 1 closes the figure.
  constexpr uint8_t CloseFigure = 1, LineTo = 2, BezierTo = 4, MoveTo = 6;
  const size_t typesAt = 28 + size_t(count) * item;
  auto point = [&](uint32_t i) { return small ? r.PointS(28 + item * i) : r.PointL(28 + item * i); };
  // Up to 64 segments a curve, fewer when there are very many.
  const int segments = int(std::clamp<size_t>(MaxFlatPoints / std::max<size_t>(count / 3, 1), 1, 64));
  std::vector<TFigure> figures;
  std::vector<TPointF> pending;
  TPointF from = Map(FDc.Position);
  bool started = false;
  // Starts a figure only when none is open: the first one begins at the current position, and a
  // later one at the first point of the closed figure before it.
  auto open = [&] {
    if (figures.empty() || figures.back().Closed)
      figures.push_back(TFigure{{figures.empty() ? from : figures.back().Points.front()}, false});
  };
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t type = r.U8(typesAt + i);
    const uint8_t kind = type & MoveTo;
    const TPointF p = Map(point(i));
    if (kind == MoveTo) {
      pending.clear();
      figures.push_back(TFigure{{p}, false});
    } else if (kind == BezierTo) {
      if (!started)
        open();
      open();
      pending.push_back(p);
      // Every third Bezier point completes a curve, flattened from the figure's last point into
      // that figure.
      if (pending.size() == 3) {
        std::vector<TPointF>& pts = figures.back().Points;
        FlattenBezier(pts.back(), pending[0], pending[1], pending[2], segments, pts);
        pending.clear();
      }
    } else if (kind == LineTo && pending.empty()) {
      open();
      figures.back().Points.push_back(p);
    } else {
      // Figures read so far are still drawn or added to the path.
      break;  // an unknown type, or a line inside an unfinished curve
    }
    started = true;
    // Closing waits until no curve is half read.
    if ((type & CloseFigure) && pending.empty() && !figures.empty())
      figures.back().Closed = true;
  }
  // The current position becomes the record's last point in logical units.
  FDc.Position = point(count - 1);
  // Inside a path the figures are only collected, not drawn.
  if (FPathOpen) {
    FPath.insert(FPath.end(), figures.begin(), figures.end());
    return;
  }
  // Lines and curves, stroked only.
  StrokeFigures(figures);
  // Keeps the target's pen position in step with the player's.
  const TPoint d = Round(Map(FDc.Position));
  FTarget.MoveTo(d.X, d.Y);
}

// --- regions ---

std::optional<TRegion> TPlayer::LogicalRegion(TEmfReader& r, size_t offset, uint32_t cb) {
  // The RGNDATA at offset must fit in cb, its header must fit in cb, and count * 16 bytes of
  // rectangles must follow the header (checked in 64 bits). Any failure returns nullopt.
  if (!r.Has(offset, cb) || cb < RgnDataHeader::Size)
    return std::nullopt;
  const uint32_t headerSize = r.U32(offset + RgnDataHeader::dwSize);
  const uint32_t count = r.U32(offset + RgnDataHeader::nCount);
  if (headerSize < RgnDataHeader::Size || headerSize > cb || uint64_t(count) * 16 > cb - headerSize ||
      count > MaxRegionRects)
    return std::nullopt;
  // Without rotation or shear each rectangle maps to a rectangle, normalised because a mirrored
  // mapping swaps its edges. Otherwise the four mapped corners become polygons, joined with the
  // winding rule within RegionBounds().
  if (AxisAligned()) {
    std::vector<TRect> rects;
    rects.reserve(count);
    for (uint32_t i = 0; i < count; ++i)
      rects.push_back(MapRect(r.RectL(offset + headerSize + 16 * size_t(i))).Normalized());
    return TRegion(rects);
  }
  // Turned: each rectangle's corners as a polygon.
  std::vector<std::vector<TPointF>> polygons;
  for (uint32_t i = 0; i < count; ++i) {
    const TRect l = r.RectL(offset + headerSize + 16 * size_t(i));
    polygons.push_back({Map(TPoint{l.Left, l.Top}), Map(TPoint{l.Right, l.Top}), Map(TPoint{l.Right, l.Bottom}),
                        Map(TPoint{l.Left, l.Bottom})});
  }
  return TRegion::FromPolygons(polygons, TFillRule::frWinding, RegionBounds());
}

// Layout by type: FillRgn and FrameRgn hold a brush index at 28; FrameRgn also holds a width and
// height at 32 and 36 with region data at 40; the other region records keep their data at 28 and
// use the current brush.
void TPlayer::RegionRecord(const TEmfRecord& rec) {
  TEmfReader r(rec.Bytes);
  const bool withBrush = rec.Type == EMR_FILLRGN || rec.Type == EMR_FRAMERGN;
  const size_t dataAt = rec.Type == EMR_FRAMERGN ? 40 : withBrush ? 32 : 28;
  const uint32_t cb = r.U32(24);
  const uint32_t brushIndex = withBrush ? r.U32(28) : 0;
  const int32_t frameW = rec.Type == EMR_FRAMERGN ? r.I32(32) : 0, frameH = rec.Type == EMR_FRAMERGN ? r.I32(36) : 0;
  if (!r.Ok())
    return Skip(rec, "the record is too short for its fields");
  std::optional<TRegion> region = LogicalRegion(r, dataAt, cb);
  if (!region)
    return Skip(rec, "damaged region data");
  TBrush brush = FDc.Brush;
  if (withBrush) {
    const TObject* o = Object(brushIndex);
    if (!o || !std::holds_alternative<TBrush>(*o))
      return Skip(rec, "handle " + std::to_string(brushIndex) + " is not a brush");
    brush = std::get<TBrush>(*o);
  }
  if (rec.Type == EMR_FRAMERGN) {
    // The frame is what the region loses when shrunk by the brush size.
    const int w = std::clamp(ToInt(std::clamp(frameW, 1, 1 << 20) * ScaleX()), 1, 1 << 20);
    const int h = std::clamp(ToInt(std::clamp(frameH, 1, 1 << 20) * ScaleY()), 1, 1 << 20);
    // Inner keeps only the pixels that stay inside the region when moved w and h each way; the
    // difference leaves a band w wide at the sides and h tall at the top and bottom.
    TRegion inner = *region;
    for (const auto& [dx, dy] : {std::pair{w, 0}, std::pair{-w, 0}, std::pair{0, h}, std::pair{0, -h}}) {
      TRegion moved = *region;
      moved.Offset(dx, dy);
      inner.Combine(moved, TRegionOp::roIntersect);
    }
    region->Combine(inner, TRegionOp::roDifference);
  }
  // Cutting to the target's clip first lets an invisible region return early.
  if (const TRegion* clip = FTarget.ClipRegion())
    region->Combine(*clip, TRegionOp::roIntersect);
  if (region->IsEmpty())
    return;
  // A canvas without inversion counts the record as skipped.
  if (rec.Type == EMR_INVERTRGN) {
    if (!FTarget.InvertRegion(*region))
      Skip(rec, "this canvas cannot invert colours");
    return;
  }
  // Fills by clipping to the region and filling its bounds; ApplyClip afterwards puts the player's
  // own clip back.
  ApplyBackground();
  FTarget.SelectClipRgn(&*region);
  FTarget.FillRect(region->Bounds(), brush);
  ApplyClip();
}

// --- gradients ---

void TPlayer::FillFlat(const std::vector<TPointF>& points, TColor color, bool outline) {
  // A zero-width pen in the fill colour outlines a piece so that neighbouring triangles leave no
  // gap; stripes use no pen. The pen is set only when it differs from the target's.
  std::vector<TPoint> p(points.size());
  std::transform(points.begin(), points.end(), p.begin(), Round);
  TPen pen;
  pen.Style = outline ? TPenStyle::psSolid : TPenStyle::psClear;
  pen.Width = 0;
  pen.Color = color;
  if (!(pen == FTarget.Pen()))
    FTarget.SetPen(pen);
  ApplyBrush(TBrush{TBrushStyle::bsSolid, color});
  FTarget.Polygon(p);
}

// Vertices are 16 bytes from 36: x, y and four 16-bit channels. Items follow at 8 bytes for
// rectangles (modes 0 and 1) or 12 for triangles (mode 2).
void TPlayer::GradientRecord(const TEmfRecord& rec) {
  TEmfReader r(rec.Bytes);
  constexpr size_t VerAt = 36, VerSize = 16;
  const uint32_t nVer = r.U32(24), nItems = r.U32(28), mode = r.U32(32);
  if (!r.Ok())
    return Skip(rec, "the record is too short for its fields");
  if (nVer == 0 || nItems == 0 || nVer > MaxGradientItems || nItems > MaxGradientItems || mode > 2)
    return Skip(rec, "counts or mode out of range");
  const size_t itemAt = VerAt + size_t(nVer) * VerSize, itemSize = mode == 2 ? 12 : 8;
  if (!r.Has(VerAt, nVer, VerSize) || !r.Has(itemAt, nItems, itemSize))
    return Skip(rec, "the vertices do not fit the record");
  auto vertex = [&](uint32_t i) { return r.PointL(VerAt + size_t(i) * VerSize); };
  auto color = [&](uint32_t i) {
    const size_t at = VerAt + size_t(i) * VerSize + 8;
    // Keeps the high byte of the first three 16-bit channels, packed into bytes 0 to 2.
    return uint32_t(r.U8(at + 1)) | (uint32_t(r.U8(at + 3)) << 8) | (uint32_t(r.U8(at + 5)) << 16);  // high bytes
  };
  ApplyBackground();
  if (FPathOpen)
    return Skip(rec, "gradients in a path are not supported");
  const TXForm m = Full();
  auto map = [&](double x, double y) { return Apply(m, x, y); };
  for (uint32_t k = 0; k < nItems; ++k) {
    const size_t at = itemAt + size_t(k) * itemSize;
    if (mode == 2) {
      const uint32_t v[3] = {r.U32(at), r.U32(at + 4), r.U32(at + 8)};
      // An item naming a missing vertex is passed over without a message.
      if (v[0] >= nVer || v[1] >= nVer || v[2] >= nVer)
        continue;
      // Flat pieces, n x n of them, each in the colour of its middle; more
      // pieces for corners of more different colours.
      int spread = 0;
      for (int i = 0; i < 3; ++i)
        for (uint32_t a : v)
          for (uint32_t b : v)
            spread = std::max(spread, std::abs(Channel(color(a), i) - Channel(color(b), i)));
      const size_t most = std::clamp<size_t>(MaxGradientPieces / nItems, 1, 256);
      int n = std::clamp((spread + 15) / 16, 1, 16);
      while (n > 1 && size_t(n) * n > most)
        --n;
      const TPoint p[3] = {vertex(v[0]), vertex(v[1]), vertex(v[2])};
      // Barycentric mapping: u weighs the second corner, w the third and the rest the first.
      auto point = [&](double u, double w) {
        const double z = 1 - u - w;
        return map(p[0].X * z + p[1].X * u + p[2].X * w, p[0].Y * z + p[1].Y * u + p[2].Y * w);
      };
      auto shade = [&](double u, double w) {
        const double z = 1 - u - w;
        uint32_t c = 0;
        for (int i = 0; i < 3; ++i) {
          const double x = Channel(color(v[0]), i) * z + Channel(color(v[1]), i) * u + Channel(color(v[2]), i) * w;
          c |= uint32_t(std::clamp<long>(std::lround(x), 0, 255)) << (8 * i);
        }
        return TColor(c);
      };
      const double s = 1.0 / n;
      // Rows of upright pieces, with the inverted pieces between them, tile the triangle in n * n
      // pieces; each piece takes the colour at its centroid.
      for (int i = 0; i < n; ++i)
        for (int j = 0; i + j < n; ++j) {
          const double u = i * s, w = j * s;
          FillFlat({point(u, w), point(u + s, w), point(u, w + s)}, shade(u + s / 3, w + s / 3), true);
          if (i + j + 1 < n)
            FillFlat({point(u + s, w), point(u + s, w + s), point(u, w + s)}, shade(u + 2 * s / 3, w + 2 * s / 3),
                     true);
        }
      continue;
    }
    // Vertex indices of the upper-left and lower-right corners; mode 0 varies the colour along x
    // and mode 1 along y.
    const uint32_t ul = r.U32(at), lr = r.U32(at + 4);
    if (ul >= nVer || lr >= nVer)
      continue;
    const TPoint a = vertex(ul), b = vertex(lr);
    const bool vertical = mode == 1;
    // A stripe a destination pixel wide at most.
    const TPointF e0 = map(a.X, a.Y), e1 = vertical ? map(a.X, b.Y) : map(b.X, a.Y);
    // One stripe per device pixel along the gradient's axis; a length of 100.3 gives 101 stripes,
    // within 1..most, or 1 when the length is not finite.
    const double length = std::hypot(e1.X - e0.X, e1.Y - e0.Y);
    const double most = std::max(1.0, std::min(double(MaxStripes), double(MaxGradientPieces) / nItems));
    const int count = std::isfinite(length) ? int(std::clamp(std::ceil(length), 1.0, most)) : 1;
    // Each stripe runs on to the far edge and the next one covers the rest:
    // no seam between them wherever the stripes are drawn.
    for (int i = 0; i < count; ++i) {
      const double f0 = double(i) / count;
      const TColor c = Mix(color(ul), color(lr), (i + 0.5) / count);
      if (vertical) {
        const double y0 = a.Y + (double(b.Y) - a.Y) * f0;
        FillFlat({map(a.X, y0), map(b.X, y0), map(b.X, b.Y), map(a.X, b.Y)}, c, false);
      } else {
        const double x0 = a.X + (double(b.X) - a.X) * f0;
        FillFlat({map(x0, a.Y), map(b.X, a.Y), map(b.X, b.Y), map(x0, b.Y)}, c, false);
      }
    }
  }
}

// --- text ---

void TPlayer::PolyTextRecord(const TEmfRecord& rec) {
  // The count is at 36 and the 40-byte string entries start at 40.
  TEmfReader r(rec.Bytes);
  constexpr size_t Count = 36, Texts = 40, TextSize = 40;
  const uint32_t n = r.U32(Count);
  if (!r.Ok() || !r.Has(Texts, n, TextSize))
    return Skip(rec, "the strings do not fit the record");
  const bool wide = rec.Type == EMR_POLYTEXTOUTW;
  // Each string as an ExtTextOut record of its own: the shared fields stay,
  // the string's take the place of the first one's, offsets stay relative to
  // the record.
  int skipped = FResult.Skipped;
  for (uint32_t i = 0; i < n; ++i) {
    std::string b(rec.Bytes);
    PutU32(b, 0, wide ? EMR_EXTTEXTOUTW : EMR_EXTTEXTOUTA);
    std::memmove(&b[ExtTextOut::Reference], rec.Bytes.data() + Texts + size_t(i) * TextSize, TextSize);
    TextRecord(TEmfRecord{wide ? EMR_EXTTEXTOUTW : EMR_EXTTEXTOUTA, rec.Offset, b}, wide);
  }
  // One record counts once, however many of its strings were refused.
  if (FResult.Skipped > skipped)
    FResult.Skipped = skipped + 1;
}

// Fields: the reference point at 8 and 12, the character count at 16 and options at 20, then 12
// bytes from 24 copied into GraphicsMode and the fields after it, an optional rectangle at 36 and
// the text at 36 or 52. One-byte characters play as 8-bit text.
void TPlayer::SmallTextRecord(const TEmfRecord& rec) {
  TEmfReader r(rec.Bytes);
  constexpr uint32_t NoRect = 0x100, SmallChars = 0x200;
  const int32_t x = r.I32(8), y = r.I32(12);
  const uint32_t n = r.U32(16), options = r.U32(20);
  const size_t textAt = (options & NoRect) ? 36 : 52;
  const bool small = (options & SmallChars) != 0;
  if (!r.Ok() || !r.Has(textAt, n, small ? 1 : 2))
    return Skip(rec, "the text does not fit the record");
  // As an ExtTextOut record without spacing.
  std::string b(ExtTextOut::Size, '\0');
  const uint32_t type = small ? EMR_EXTTEXTOUTA : EMR_EXTTEXTOUTW;
  PutU32(b, 0, type);
  std::memcpy(&b[ExtTextOut::GraphicsMode], rec.Bytes.data() + 24, 12);
  PutU32(b, ExtTextOut::Reference, uint32_t(x));
  PutU32(b, ExtTextOut::Reference + 4, uint32_t(y));
  PutU32(b, ExtTextOut::nChars, n);
  PutU32(b, ExtTextOut::offString, ExtTextOut::Size);
  // The small-record flags and ETO_GLYPH_INDEX are cleared, so the text plays as characters.
  PutU32(b, ExtTextOut::Options, options & ~(NoRect | SmallChars | ETO_GLYPH_INDEX));
  if (!(options & NoRect))
    std::memcpy(&b[ExtTextOut::Rectangle], rec.Bytes.data() + 36, 16);
  // The characters go straight after the fixed part, and the record is padded to a multiple of 4
  // with its size written at 4; a wide string of 5 characters adds 10 bytes and then pads.
  b.append(rec.Bytes.substr(textAt, size_t(n) * (small ? 1 : 2)));
  b.resize((b.size() + 3) / 4 * 4, '\0');
  PutU32(b, 4, uint32_t(b.size()));
  TextRecord(TEmfRecord{type, rec.Offset, b}, !small);
}

// --- bitmaps ---

void TPlayer::ParallelogramRecord(const TEmfRecord& rec) {
  // Three destination points at 24, 32 and 40, four source fields at 48 to 60 and the bitmap
  // fields at 92 to 108.
  TEmfReader r(rec.Bytes);
  const TPoint p0 = r.PointL(24), p1 = r.PointL(32), p2 = r.PointL(40);
  const TRect src{r.I32(48), r.I32(52), r.I32(56), r.I32(60)};
  const uint32_t usage = r.U32(92), offBmi = r.U32(96), cbBmi = r.U32(100), offBits = r.U32(104),
                 cbBits = r.U32(108);
  if (!r.Ok())
    return Skip(rec, "the record is too short for its fields");
  const TPointF o = Map(p0), a = Map(p1), b = Map(p2);
  // The canvas draws bitmaps into upright rectangles only.
  if (std::abs(a.Y - o.Y) > 0.5 || std::abs(b.X - o.X) > 0.5 || a.X < o.X || b.Y < o.Y)
    return Skip(rec, "a turned or mirrored parallelogram is not supported");
  const TPoint lt = Round(o), rb = Round(TPointF{a.X, b.Y});
  DrawDib(rec, TRect{lt.X, lt.Y, rb.X, rb.Y}, src, false, offBmi, cbBmi, offBits, cbBits, usage, std::nullopt);
}

// Positive biHeight means rows stored bottom-up. The far corner adds src's Right and Bottom to x
// and y in 64 bits and clamps the result to the 32-bit range before mapping.
void TPlayer::DeviceBitsRecord(const TEmfRecord& rec) {
  TEmfReader r(rec.Bytes);
  const int32_t x = r.I32(24), y = r.I32(28);
  const TRect src{r.I32(32), r.I32(36), r.I32(40), r.I32(44)};
  const uint32_t offBmi = r.U32(48), cbBmi = r.U32(52), offBits = r.U32(56), cbBits = r.U32(60), usage = r.U32(64);
  if (!r.Ok())
    return Skip(rec, "the record is too short for its fields");
  TEmfReader info(rec.Bytes);
  const bool fromBottom = info.I32(size_t(offBmi) + BitmapInfoHeader::biHeight) > 0;
  auto corner = [&](int64_t px, int64_t py) {
    return Round(Map(TPoint{int(std::clamp<int64_t>(px, INT32_MIN, INT32_MAX)),
                            int(std::clamp<int64_t>(py, INT32_MIN, INT32_MAX))}));
  };
  const TPoint a = corner(x, y), b = corner(int64_t(x) + src.Right, int64_t(y) + src.Bottom);
  DrawDib(rec, TRect{a.X, a.Y, b.X, b.Y}, src, fromBottom, offBmi, cbBmi, offBits, cbBits, usage, std::nullopt);
}

}  // namespace QdxEmfPlayer
