/*
 * Plays an enhanced metafile held in a byte string onto a TCanvas, scaled so that the picture's
 * frame fills a destination rectangle. PlayMetafile makes a TPlayer, whose Play reads the header,
 * fixes the scale from it, sizes the object table, saves the target's state and sets a base clip,
 * then passes each record to Record. Record and its handlers keep a copy of the recording device
 * context in FDc (mapping, world transform, pen, brush, font, clip, current position) and draw on
 * FTarget. Between BEGINPATH and ENDPATH, drawing records collect figures in FPath instead; the
 * path records then fill, stroke or clip with them. Each record is counted as played or skipped,
 * and the target's state is restored at the end.
 */
#include "platform/MetafilePlayer.h"
#include "platform/MetafilePlayerState.h"

#include "platform/BmpFile.h"
#include "platform/CodePage.h"
#include "platform/CodePageConv.h"
#include "platform/EmfFormat.h"
#include "platform/Font.h"
#include "platform/TextMeasure.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <set>
#include <variant>

using namespace Emf;

namespace QdxEmfPlayer {

// --- coordinates ---

bool TPlayer::SetFrame(const TEmfHeader& h) {
  // Pixels per millimetre for one axis. It falls back to 96 ppi (about 3.78) when either size is
  // zero or negative, or when the quotient is not finite.
  auto ratio = [](double px, double mm, double fallback) {
    double v = mm > 0 && px > 0 ? px / mm : 0;
    return std::isfinite(v) && v > 0 ? v : fallback;
  };
  // The micrometre size is used when it is nonzero, because it is finer than the whole
  // millimetres. For example, 1920 pixels over 508000 micrometres gives 3.7795 pixels per
  // millimetre.
  FPixelsPerMmX = ratio(h.DeviceCx, h.MicrometersCx ? h.MicrometersCx / 1000.0 : h.MillimetersCx, 96 / 25.4);
  FPixelsPerMmY = ratio(h.DeviceCy, h.MicrometersCy ? h.MicrometersCy / 1000.0 : h.MillimetersCy, 96 / 25.4);
  // The frame in whole reference pixels: the writer derived it from whole
  // pixels, so rounding gives them back exactly.
  double l = std::round(h.Frame.Left * FPixelsPerMmX / 100), r = std::round(h.Frame.Right * FPixelsPerMmX / 100);
  // The frame is in hundredths of a millimetre. A right edge of 10583 times 3.7795 / 100 gives
  // 399.99, which rounds to 400.
  double t = std::round(h.Frame.Top * FPixelsPerMmY / 100), b = std::round(h.Frame.Bottom * FPixelsPerMmY / 100);
  // The negated test also rejects an empty or inverted frame.
  if (!(r > l && b > t)) {
    // No usable frame: the bounds (inclusive pixels) stand in for it.
    l = h.Bounds.Left, t = h.Bounds.Top, r = double(h.Bounds.Right) + 1, b = double(h.Bounds.Bottom) + 1;
    if (!(r > l && b > t))
      return false;
    Message("the header has no frame; its bounds are used");
  }
  FFrameX = l;
  FFrameY = t;
  // Reference pixels to destination pixels. A 400-pixel frame drawn into a destination 200 wide
  // gives 0.5; an inverted destination gives a negative scale.
  FScaleX = (double(FDest.Right) - FDest.Left) / (r - l);
  FScaleY = (double(FDest.Bottom) - FDest.Top) / (b - t);
  return true;
}

// Combines the page mapping (window to viewport, in units chosen by the map mode) with the step
// from the frame to the destination. MM_TEXT and unknown modes stay one to one.
TXForm TPlayer::PageToDest() const {
  double sx = 1, sy = 1;
  auto fixed = [&](double mmPerUnit, bool yUp) {
    // Fixed modes give a set size to each logical unit, and y grows upward in them. MM_LOMETRIC
    // gives 0.1 * 3.78 = 0.378 pixels per unit, with y scaled by -0.378.
    sx = mmPerUnit * FPixelsPerMmX;
    sy = (yUp ? -1 : 1) * mmPerUnit * FPixelsPerMmY;
  };
  switch (FDc.MapMode) {
    case MM_LOMETRIC: fixed(0.1, true); break;
    case MM_HIMETRIC: fixed(0.01, true); break;
    case MM_LOENGLISH: fixed(0.254, true); break;
    case MM_HIENGLISH: fixed(0.0254, true); break;
    case MM_TWIPS: fixed(25.4 / 1440, true); break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      // Record refuses zero extents, so the scalable modes divide by extents that some record
      // actually set.
      sx = double(FDc.ViewportExt.X) / FDc.WindowExt.X;
      sy = double(FDc.ViewportExt.Y) / FDc.WindowExt.Y;
      if (FDc.MapMode == MM_ISOTROPIC) {
        // Isotropic keeps each axis's sign but uses the smaller magnitude for both. Window 100 x
        // 100 and viewport 200 x -50 give 0.5 and -0.5.
        double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    default: break;
  }
  // The translation carries the window origin onto the viewport origin: x' = sx * x +
  // ViewportOrg.X - WindowOrg.X * sx.
  TXForm page{sx, 0, 0, sy, FDc.ViewportOrg.X - FDc.WindowOrg.X * sx, FDc.ViewportOrg.Y - FDc.WindowOrg.Y * sy};
  // Moves the frame's top-left corner (FFrameX, FFrameY) onto the destination's top-left corner
  // and scales by FScaleX and FScaleY.
  TXForm device{FScaleX, 0, 0, FScaleY, FDest.Left - FFrameX * FScaleX, FDest.Top - FFrameY * FScaleY};
  // The page mapping is applied first and the device step second; Then takes its arguments in that
  // order here and for world transforms.
  return Then(page, device);
}

// --- state onto the target ---

void TPlayer::ApplyPen() {
  // Pens marked as scaled carry widths and dashes in logical units. These are scaled by the mean
  // of the two axis scales.
  TPen pen = FDc.Pen.Pen;
  if (FDc.Pen.Scaled && pen.Style != TPenStyle::psClear) {
    double s = (ScaleX() + ScaleY()) / 2;
    if (s != 1) {
      // Zero and negative values pass through. Any positive width stays at least one pixel and at
      // most 100000: width 8 at s = 0.25 gives 2, and width 1 at s = 0.1 gives 1.
      auto scale = [&](int v) { return v <= 0 ? v : std::clamp(ToInt(v * s), 1, 100000); };
      pen.Width = scale(pen.Width);
      for (int& d : pen.Dashes)
        d = scale(d);
    }
  }
  // Pen, brush and background are changed on the target only when they differ from what it already
  // has, so repeated drawing with the same state sets nothing new.
  if (!(pen == FTarget.Pen()))
    FTarget.SetPen(pen);
}

void TPlayer::ApplyBrush(const TBrush& brush) {
  if (!(brush == FTarget.Brush()))
    FTarget.SetBrush(brush);
}

void TPlayer::ApplyBackground() {
  if (FTarget.State().BkColor != FDc.BkColor)
    FTarget.SetBkColor(FDc.BkColor);
  if (FTarget.State().BkMode != FDc.BkMode)
    FTarget.SetBkMode(FDc.BkMode);
  if (FTarget.State().PolyFillMode != FDc.PolyFillMode)
    FTarget.SetPolyFillMode(FDc.PolyFillMode);
}

// The target's clip is always the base clip, intersected with the meta clip and the current clip.
// Playback therefore never draws outside the destination, or outside the clip the target had when
// Play began. Every change to FDc's clips must call this.
void TPlayer::ApplyClip() {
  TRegion clip = FBaseClip;
  if (FDc.MetaClip)
    clip.Combine(*FDc.MetaClip, TRegionOp::roIntersect);
  if (FDc.Clip)
    clip.Combine(*FDc.Clip, TRegionOp::roIntersect);
  FTarget.SelectClipRgn(&clip);
}

void TPlayer::SetClip(std::optional<TRegion> clip) {
  // Clips are kept as shared const regions. SAVEDC copies of FDc then share a region instead of
  // copying it. An empty optional means no clip of the metafile's own.
  FDc.Clip = clip ? std::make_shared<const TRegion>(std::move(*clip)) : nullptr;
  ApplyClip();
}

// Linear search of the cache by description. When the cache is full it is emptied completely
// before a new font is added. A pointer returned earlier is therefore invalid after a call that
// empties the cache.
const TFont* TPlayer::FontFor(const TFontDesc& desc) {
  for (auto& [d, font] : FFonts)
    if (d == desc)
      return font.get();
  if (FFonts.size() >= MaxCachedFonts)
    FFonts.clear();
  // Building a TFont can throw. The reason goes to the messages and the caller skips its record on
  // nullptr.
  try {
    FFonts.emplace_back(desc, std::make_unique<TFont>(desc));
    return FFonts.back().second.get();
  } catch (const std::exception& e) {
    Message(std::string("no font for text: ") + e.what());
    return nullptr;
  }
}

// --- geometry ---

bool TPlayer::PathRoom(const TEmfRecord& rec, size_t points) {
  // Keeps a budget of points for the open path. A record that would pass MaxPathPoints is skipped
  // and leaves the count unchanged.
  if (FPathPoints + points <= MaxPathPoints) {
    FPathPoints += points;
    return true;
  }
  Skip(rec, "the path grows too large");
  return false;
}

// Points arrive already mapped to destination pixels. In an open path they are kept unrounded as
// one figure. Otherwise they are rounded and drawn: closed figures as a polygon filled with the DC
// brush, open ones as a polyline with the brush left as it is.
void TPlayer::Shape(std::vector<TPointF> points, bool closed) {
  if (FPathOpen) {
    FPath.push_back(TFigure{std::move(points), closed});
    return;
  }
  std::vector<TPoint> p(points.size());
  std::transform(points.begin(), points.end(), p.begin(), Round);
  ApplyPen();
  ApplyBackground();
  if (closed) {
    ApplyBrush(FDc.Brush);
    FTarget.Polygon(p);
  } else {
    FTarget.Polyline(p);
  }
}

// Lines in a path continue the last figure. If there is none, or the last one is closed, a new
// figure starts at the current position.
void TPlayer::PathLineTo(const std::vector<TPointF>& points) {
  if (FPath.empty() || FPath.back().Closed)
    FPath.push_back(TFigure{{Map(FDc.Position)}, false});
  FPath.back().Points.insert(FPath.back().Points.end(), points.begin(), points.end());
}

void TPlayer::StrokeFigures(const std::vector<TFigure>& figures) {
  ApplyPen();
  ApplyBackground();
  // A clear brush, so that closed figures are outlined and not filled.
  ApplyBrush(TBrush{TBrushStyle::bsClear, clWhiteRGB});
  for (const TFigure& f : figures) {
    std::vector<TPoint> p(f.Points.size());
    std::transform(f.Points.begin(), f.Points.end(), p.begin(), Round);
    if (f.Closed)
      FTarget.Polygon(p);
    else
      FTarget.Polyline(p);
  }
}

// Fills all figures as one area, so overlaps and holes follow the DC's fill mode. Figures of fewer
// than three points enclose nothing and are dropped.
void TPlayer::FillFigures(const std::vector<TFigure>& figures) {
  std::vector<std::vector<TPointF>> contours;
  for (const TFigure& f : figures)
    if (f.Points.size() >= 3)
      contours.push_back(f.Points);
  if (contours.empty())
    return;
  TRegion area = TRegion::FromPolygons(
      contours, FDc.PolyFillMode == TPolyFillMode::pfWinding ? TFillRule::frWinding : TFillRule::frAlternate,
      RegionBounds());
  if (const TRegion* clip = FTarget.ClipRegion())
    area.Combine(*clip, TRegionOp::roIntersect);
  if (area.IsEmpty())
    return;
  ApplyBackground();
  ApplyBrush(FDc.Brush);
  // The area is selected as the clip and its bounding box is filled, so the clip cuts the fill to
  // shape. ApplyClip then brings back the normal clip; without that step, later drawing would stay
  // confined to this area.
  FTarget.SelectClipRgn(&area);
  FTarget.FillRect(area.Bounds());
  ApplyClip();
}

// Samples the ellipse in logical coordinates and maps each point through Full, so turned or
// sheared transforms get a true outline. The point count is half the mapped radii sum, from 16 to
// 256: radii of 100 and 100 at scale 1 give 100 points.
std::vector<TPointF> TPlayer::EllipsePoints(const TRect& box) const {
  double cx = (double(box.Left) + box.Right) / 2, cy = (double(box.Top) + box.Bottom) / 2;
  double rx = (double(box.Right) - box.Left) / 2, ry = (double(box.Bottom) - box.Top) / 2;
  TXForm m = Full();
  double size = (std::abs(rx) * ScaleX() + std::abs(ry) * ScaleY());
  int n = std::clamp(int(size / 2), 16, 256);
  std::vector<TPointF> p;
  for (int i = 0; i < n; ++i) {
    double a = 2 * std::numbers::pi * i / n;
    p.push_back(Apply(m, cx + rx * std::cos(a), cy + ry * std::sin(a)));
  }
  return p;
}

std::vector<TPointF> TPlayer::RoundRectPoints(const TRect& box, int w, int h) const {
  TRect b = box.Normalized();
  // Corner radii are half the ellipse width and height given, but never more than half the box.
  double rx = std::min(std::abs(w) / 2.0, b.Width() / 2.0), ry = std::min(std::abs(h) / 2.0, b.Height() / 2.0);
  TXForm m = Full();
  std::vector<TPointF> p;
  const double corners[4][3] = {{b.Right - rx, b.Top + ry, -0.5}, {b.Left + rx, b.Top + ry, 0.0},
                                {b.Left + rx, b.Bottom - ry, 0.5}, {b.Right - rx, b.Bottom - ry, 1.0}};
  // Each corner contributes 9 points spread over a quarter turn (i / 16 of pi), 36 in all, each
  // mapped through Full.
  for (const auto& c : corners)
    for (int i = 0; i <= 8; ++i) {
      double a = std::numbers::pi * (c[2] + i / 16.0);
      p.push_back(Apply(m, c[0] + rx * std::cos(a + std::numbers::pi), c[1] + ry * std::sin(a + std::numbers::pi)));
    }
  return p;
}

void TPlayer::FlattenBezier(TPointF p0, TPointF p1, TPointF p2, TPointF p3, int maxSegments,
                            std::vector<TPointF>& out) const {
  // The control polygon's length bounds the curve's length. About one segment per 4 units is used,
  // from 1 to maxSegments: a length of 100 gives 25. A length that is not finite gives a single
  // chord.
  double length = std::hypot(p1.X - p0.X, p1.Y - p0.Y) + std::hypot(p2.X - p1.X, p2.Y - p1.Y) +
                  std::hypot(p3.X - p2.X, p3.Y - p2.Y);
  int n = std::isfinite(length) ? int(std::clamp(length / 4, 1.0, double(maxSegments))) : 1;
  // Appends the points for t = 1/n up to 1, leaving out p0, which the caller already has in out.
  for (int i = 1; i <= n; ++i) {
    double t = double(i) / n, u = 1 - t;
    double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
    out.push_back(TPointF{a * p0.X + b * p1.X + c * p2.X + d * p3.X, a * p0.Y + b * p1.Y + c * p2.Y + d * p3.Y});
  }
}

std::optional<TRegion> TPlayer::ReadRegion(TEmfReader& r, size_t offset, uint32_t cb) {
  // The region data is a header followed by count rectangles of 16 bytes each. The header size
  // must lie within cb, and the rectangles must fit the rest; the product is taken in 64 bits so a
  // huge count cannot wrap.
  if (!r.Has(offset, cb) || cb < RgnDataHeader::Size)
    return std::nullopt;
  uint32_t headerSize = r.U32(offset + RgnDataHeader::dwSize);
  uint32_t count = r.U32(offset + RgnDataHeader::nCount);
  if (headerSize < RgnDataHeader::Size || headerSize > cb || uint64_t(count) * 16 > cb - headerSize)
    return std::nullopt;
  std::vector<TRect> rects;
  rects.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    TRect d = r.RectL(offset + headerSize + 16 * size_t(i));
    // Region rectangles are in the recording device's pixels, so they go through DeviceToDest and
    // not the logical mapping. They are normalised because a flipped scale swaps their edges.
    TPoint a = Round(DeviceToDest(d.Left, d.Top)), b = Round(DeviceToDest(d.Right, d.Bottom));
    rects.push_back(TRect{a.X, a.Y, b.X, b.Y}.Normalized());
  }
  return TRegion(rects);
}

// Stock pens are zero-width and marked as not scaled, so they keep their width at any scale.
TObject StockPen(TPenStyle style, TColor color) {
  TPen pen;
  pen.Style = style;
  pen.Width = 0;
  pen.Color = color;
  return TPenObject{pen, false};
}

const TObject* TPlayer::Object(uint32_t index) {
  // Indexed by stock number with the top bit cleared, in the format's numbering: brushes 0 to 5,
  // pens 6 to 8, fonts 10 to 14 and 16 to 17, the DC brush 18 and the DC pen 19. The empty entries
  // cannot be selected.
  static const TObject stock[] = {
      TBrush{TBrushStyle::bsSolid, clWhiteRGB},
      TBrush{TBrushStyle::bsSolid, RGBColor(0xC0, 0xC0, 0xC0)},
      TBrush{TBrushStyle::bsSolid, RGBColor(0x80, 0x80, 0x80)},
      TBrush{TBrushStyle::bsSolid, RGBColor(0x40, 0x40, 0x40)},
      TBrush{TBrushStyle::bsSolid, clBlackRGB},
      TBrush{TBrushStyle::bsClear, clWhiteRGB},
      StockPen(TPenStyle::psSolid, clWhiteRGB),
      StockPen(TPenStyle::psSolid, clBlackRGB),
      StockPen(TPenStyle::psClear, clBlackRGB),
      TObject{},
      TFontDesc{}, TFontDesc{}, TFontDesc{}, TFontDesc{}, TFontDesc{},
      TObject{},  // the default palette
      TFontDesc{}, TFontDesc{},
      TBrush{TBrushStyle::bsSolid, clWhiteRGB},                        // DC brush
      StockPen(TPenStyle::psSolid, clBlackRGB),                          // DC pen
  };
  if (index & StockObject) {
    uint32_t n = index & ~StockObject;
    return n < std::size(stock) ? &stock[n] : nullptr;
  }
  // Slot 0 of the handle table is reserved, so it and indexes past the table give nullptr.
  return index > 0 && index < FObjects.size() ? &FObjects[index] : nullptr;
}

std::optional<TBitmap> TPlayer::ReadDib(TEmfReader& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                                        uint32_t cbBits, uint32_t usage, std::string& why) {
  // Only colours given directly as RGB can be read; bitmaps whose colour table holds palette
  // indexes are refused.
  if (usage != DIB_RGB_COLORS) {
    why = "palette-index bitmaps are not supported";
    return std::nullopt;
  }
  if (cbBmi < 12 || !r.Has(offBmi, cbBmi) || !r.Has(offBits, cbBits)) {
    why = "the bitmap lies outside the record";
    return std::nullopt;
  }
  // Read through the BMP reader, which checks every size in the bitmap itself.
  std::string file = "BM";
  // Writes a 14-byte BMP file header in front of the record's info and bits: "BM", the total size,
  // a reserved zero and the offset of the bits. For cbBmi 40 and cbBits 1200 this gives a size of
  // 1254 and an offset of 54.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      file.push_back(char((v >> (8 * i)) & 0xFF));
  };
  u32(uint32_t(14 + uint64_t(cbBmi) + cbBits));
  u32(0);
  u32(14 + cbBmi);
  file.append(r.Sub(offBmi, cbBmi));
  file.append(r.Sub(offBits, cbBits));
  try {
    TMemoryStream stream(std::move(file));
    return ReadBmp(stream);
  } catch (const std::exception& e) {
    why = std::string("bad bitmap: ") + e.what();
    return std::nullopt;
  }
}

// --- records ---

TMetafilePlayResult TPlayer::Play(std::string_view emf) {
  // The first record must parse as a header. Otherwise every record is counted as skipped and
  // nothing is drawn.
  TEmfRecordList list = EnumerateEmfRecords(emf);
  std::optional<TEmfHeader> header;
  if (!list.Records.empty())
    header = ParseEmfHeader(list.Records[0].Bytes);
  if (!header) {
    Message(list.Records.empty() ? list.Error : "the header record is damaged");
    FResult.Skipped = int(list.Records.size());
    return FResult;
  }
  if (!SetFrame(*header)) {
    Message("the header has neither frame nor bounds");
    FResult.Skipped = int(list.Records.size());
    return FResult;
  }
  // At least one slot, so that index 0 always exists and stays reserved.
  FObjects.resize(std::max<size_t>(header->Handles, 1));

  // The target's state is saved here and restored after the last record, so clip, pen and the rest
  // are as they were before playback.
  int depth = FTarget.SaveDC();
  // The base clip is the destination rectangle, narrowed by any clip the target already had.
  FBaseClip = TRegion(FDest.Normalized());
  if (const TRegion* clip = FTarget.ClipRegion())
    FBaseClip.Combine(*clip, TRegionOp::roIntersect);
  ApplyClip();
  for (const TEmfRecord& rec : list.Records) {
    // Each record counts once. Unhandled types count as skipped. Handled records count as played
    // only when the handler left the skipped count unchanged, so a Skip is never also counted as
    // played.
    FHandled = false;
    int skipped = FResult.Skipped;
    Record(rec);
    if (!FHandled) {
      ++FResult.Skipped;
      Message(RecordName(rec.Type) + " is not supported");
    } else if (FResult.Skipped == skipped) {
      ++FResult.Played;
    }
  }
  FTarget.RestoreDC(depth);
  // Complete only when the enumeration ran to the end without an error.
  if (list.Error.empty())
    FResult.Complete = true;
  else
    Message(list.Error);
  return FResult;
}

void TPlayer::Record(const TEmfRecord& rec) {
  TEmfReader r(rec.Bytes);
  constexpr size_t F = FirstField;
  // valueOf reads the single 32-bit value most attribute records carry. It reports a short record
  // and returns false when the read fails.
  auto tooShort = [&] { Skip(rec, "the record is too short for its fields"); };
  auto valueOf = [&](uint32_t& v) {
    v = r.U32(F);
    if (!r.Ok())
      tooShort();
    return r.Ok();
  };
  uint32_t v = 0;
  // Cleared again only by the default case, so every listed type counts as handled, even when its
  // handler skips.
  FHandled = true;
  // An open path takes at most about as many points as the record's bytes
  // allow (curves flatten further, within their own limit).
  if (FPathOpen && !PathRoom(rec, rec.Type == EMR_POLYBEZIER16 || rec.Type == EMR_POLYBEZIERTO16 ||
                                           rec.Type == EMR_POLYBEZIER || rec.Type == EMR_POLYBEZIERTO ||
                                           rec.Type == EMR_POLYDRAW || rec.Type == EMR_POLYDRAW16
                                       ? MaxFlatPoints / 4
                                       : rec.Bytes.size() / 4 + 256))
    return;
  switch (rec.Type) {
    case EMR_HEADER:
    case EMR_EOF:
    case EMR_GDICOMMENT:
    case EMR_SETMITERLIMIT:
    case EMR_SETBRUSHORGEX:
    case EMR_SETMAPPERFLAGS:
    case EMR_SETICMMODE:
    case EMR_SETLAYOUT:
    case EMR_REALIZEPALETTE:
    case EMR_SELECTPALETTE:
    case EMR_CREATEPALETTE:
    case EMR_SETPALETTEENTRIES:
    case EMR_SETCOLORADJUSTMENT:
    case EMR_FLATTENPATH:  // paths are kept flat already
      return;
    case EMR_SETARCDIRECTION:
      // Only 2 means clockwise; any other value means counterclockwise.
      if (valueOf(v))
        FDc.Clockwise = v == 2;  // AD_CLOCKWISE
      return;
    case EMR_SETROP2:
      // Only a message: the drawing continues as an ordinary pen copy.
      if (valueOf(v) && v != 13)  // R2_COPYPEN
        Message("mix modes other than copying the pen are drawn as copying");
      return;

    // --- attributes ---
    case EMR_SETMAPMODE:
      // A mode out of range is skipped and the previous mode stays.
      if (valueOf(v)) {
        if (v >= MM_TEXT && v <= MM_ANISOTROPIC)
          FDc.MapMode = v;
        else
          Skip(rec, "unknown mapping mode " + std::to_string(v));
      }
      return;
    case EMR_SETWINDOWEXTEX:
    case EMR_SETVIEWPORTEXTEX: {
      TPoint ext = r.PointL(F);
      if (!r.Ok())
        return tooShort();
      // A zero extent would divide by zero in PageToDest, so it is refused and the old extent
      // stays.
      if (ext.X == 0 || ext.Y == 0)
        return Skip(rec, "an extent of 0");
      // Extents only count in the two scalable modes; elsewhere they are
      // remembered for when one is chosen.
      (rec.Type == EMR_SETWINDOWEXTEX ? FDc.WindowExt : FDc.ViewportExt) = ext;
      return;
    }
    case EMR_SETWINDOWORGEX:
    case EMR_SETVIEWPORTORGEX: {
      TPoint org = r.PointL(F);
      if (!r.Ok())
        return tooShort();
      (rec.Type == EMR_SETWINDOWORGEX ? FDc.WindowOrg : FDc.ViewportOrg) = org;
      return;
    }
    case EMR_SCALEVIEWPORTEXTEX:
    case EMR_SCALEWINDOWEXTEX: {
      int32_t xn = r.I32(ScaleExt::xNum), xd = r.I32(ScaleExt::xDenom), yn = r.I32(ScaleExt::yNum),
              yd = r.I32(ScaleExt::yDenom);
      if (!r.Ok())
        return tooShort();
      // Outside the scalable modes the record changes nothing but still counts as played.
      if (FDc.MapMode != MM_ISOTROPIC && FDc.MapMode != MM_ANISOTROPIC)
        return;
      TPoint& ext = rec.Type == EMR_SCALEWINDOWEXTEX ? FDc.WindowExt : FDc.ViewportExt;
      if (xd == 0 || yd == 0)
        return Skip(rec, "a denominator of 0");
      // Computed in 64 bits: an extent of 1000 scaled by 3/2 gives 1500. Results of zero, or
      // beyond 32 bits, are refused so that later divisions stay valid.
      int64_t x = int64_t(ext.X) * xn / xd, y = int64_t(ext.Y) * yn / yd;
      if (x == 0 || y == 0 || std::abs(x) > INT32_MAX || std::abs(y) > INT32_MAX)
        return Skip(rec, "the extent would leave the valid range");
      ext = TPoint{int(x), int(y)};
      return;
    }
    case EMR_SETWORLDTRANSFORM:
    case EMR_MODIFYWORLDTRANSFORM: {
      // Six 32-bit floats. For MODIFYWORLDTRANSFORM the mode follows them.
      TXForm x{r.F32(F), r.F32(F + 4), r.F32(F + 8), r.F32(F + 12), r.F32(F + 16), r.F32(F + 20)};
      uint32_t mode = rec.Type == EMR_SETWORLDTRANSFORM ? MWT_SET : r.U32(ModifyWorldTransform::Mode);
      if (!r.Ok())
        return tooShort();
      // Reset to identity whatever the six values hold.
      if (mode == MWT_IDENTITY) {
        FDc.World = TXForm{};
        return;
      }
      // Every element must be finite and at most 1e9 in size, and the determinant must exceed
      // 1e-12, so that the transform can be inverted.
      for (double d : {x.M11, x.M12, x.M21, x.M22, x.Dx, x.Dy})
        if (!std::isfinite(d) || std::abs(d) > 1e9)
          return Skip(rec, "a transform out of range");
      if (std::abs(x.M11 * x.M22 - x.M12 * x.M21) < 1e-12)
        return Skip(rec, "a transform that cannot be inverted");
      // Left multiplication puts the new transform before the current one; right multiplication
      // puts it after.
      if (mode == MWT_LEFTMULTIPLY)
        FDc.World = Then(x, FDc.World);
      else if (mode == MWT_RIGHTMULTIPLY)
        FDc.World = Then(FDc.World, x);
      else if (mode == MWT_SET)
        FDc.World = x;
      else
        Skip(rec, "unknown mode " + std::to_string(mode));
      return;
    }
    case EMR_SETBKMODE:
      if (valueOf(v))
        FDc.BkMode = v == TRANSPARENT ? TBkMode::bkTransparent : TBkMode::bkOpaque;
      return;
    case EMR_SETBKCOLOR:
      if (valueOf(v))
        FDc.BkColor = v & 0xFFFFFF;
      return;
    case EMR_SETTEXTCOLOR:
      if (valueOf(v))
        FDc.TextColor = v & 0xFFFFFF;
      return;
    case EMR_SETTEXTALIGN:
      if (valueOf(v))
        FDc.TextAlign = v;
      return;
    case EMR_SETPOLYFILLMODE:
      if (valueOf(v))
        FDc.PolyFillMode = v == WINDING ? TPolyFillMode::pfWinding : TPolyFillMode::pfAlternate;
      return;
    case EMR_SETSTRETCHBLTMODE:
      if (valueOf(v))
        FDc.StretchMode = v == HALFTONE ? TStretchMode::smHalftone : TStretchMode::smNearest;
      return;
    case EMR_SAVEDC:
      // The depth is bounded by MaxSaveDepth. The whole FDc is copied; clip regions are shared
      // through their pointers.
      if (FSaved.size() >= MaxSaveDepth)
        return Skip(rec, "too many saved states");
      FSaved.push_back(FDc);
      return;
    case EMR_RESTOREDC: {
      int32_t n = r.I32(F);
      if (!r.Ok())
        return tooShort();
      int64_t depth = int64_t(FSaved.size());
      // Negative levels count back from the newest state: with 3 saved, -1 gives 3 and -3 gives 1.
      // Zero and any level out of range are skipped.
      int64_t target = n < 0 ? depth + n + 1 : n;
      if (target < 1 || target > depth)
        return Skip(rec, "no saved state " + std::to_string(n));
      // The chosen state becomes current and it and every later state are dropped. Its clip may
      // differ, so it is sent to the target.
      FDc = std::move(FSaved[size_t(target - 1)]);
      FSaved.resize(size_t(target - 1));
      ApplyClip();
      return;
    }

    // --- objects ---
    case EMR_CREATEPEN:
    case EMR_EXTCREATEPEN:
    case EMR_CREATEBRUSHINDIRECT:
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATEMONOBRUSH:
    case EMR_EXTCREATEFONTINDIRECTW:
      return ObjectRecord(rec);
    case EMR_SELECTOBJECT:
    case EMR_DELETEOBJECT:
      return SelectRecord(rec);

    // --- clipping ---
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT:
    case EMR_EXTSELECTCLIPRGN:
    case EMR_OFFSETCLIPRGN:
    case EMR_SETMETARGN:
      return ClipRecord(rec);

    // --- drawing ---
    case EMR_MOVETOEX: {
      // The current position stays in logical units and is mapped each time it is used, so a later
      // change of mapping moves it too.
      TPoint p = r.PointL(F);
      if (!r.Ok())
        return tooShort();
      FDc.Position = p;
      TPoint d = Round(Map(p));
      // In a path a move starts a new open figure. Outside a path only the target's position
      // moves.
      if (FPathOpen)
        FPath.push_back(TFigure{{Map(p)}, false});
      else
        FTarget.MoveTo(d.X, d.Y);
      return;
    }
    case EMR_LINETO: {
      TPoint p = r.PointL(F);
      if (!r.Ok())
        return tooShort();
      if (FPathOpen) {
        PathLineTo({Map(p)});
      } else {
        // The line runs from the current logical position, mapped now, to the new point.
        TPoint from = Round(Map(FDc.Position)), to = Round(Map(p));
        ApplyPen();
        ApplyBackground();
        // A move restarts the dash pattern, so it is made only when needed.
        if (!(FTarget.State().Position == from))
          FTarget.MoveTo(from.X, from.Y);
        FTarget.LineTo(to.X, to.Y);
      }
      FDc.Position = p;
      return;
    }
    case EMR_RECTANGLE:
    case EMR_ELLIPSE:
    case EMR_ROUNDRECT: {
      TRect box = r.RectL(F);
      TPoint corner = rec.Type == EMR_ROUNDRECT ? r.PointL(RoundRect::Corner) : TPoint{};
      if (!r.Ok())
        return tooShort();
      // When no path is open and the mapping keeps axes aligned, the canvas's own primitives draw.
      // Round corner sizes are scaled per axis.
      if (!FPathOpen && AxisAligned()) {
        TRect d = MapRect(box);
        ApplyPen();
        ApplyBrush(FDc.Brush);
        ApplyBackground();
        if (rec.Type == EMR_RECTANGLE)
          FTarget.Rectangle(d);
        else if (rec.Type == EMR_ELLIPSE)
          FTarget.Ellipse(d);
        else
          FTarget.RoundRect(d, ToInt(corner.X * ScaleX()), ToInt(corner.Y * ScaleY()));
        return;
      }
      // Turned or in a path: as a polygon.
      if (rec.Type == EMR_RECTANGLE)
        Shape({Map(TPoint{box.Left, box.Top}), Map(TPoint{box.Right, box.Top}), Map(TPoint{box.Right, box.Bottom}),
               Map(TPoint{box.Left, box.Bottom})},
              true);
      else if (rec.Type == EMR_ELLIPSE)
        Shape(EllipsePoints(box), true);
      else
        Shape(RoundRectPoints(box, corner.X, corner.Y), true);
      return;
    }
    case EMR_POLYLINE16:
    case EMR_POLYGON16:
    case EMR_POLYBEZIER16:
    case EMR_POLYLINETO16:
    case EMR_POLYBEZIERTO16:
      return PolyRecord(rec, true);
    case EMR_POLYLINE:
    case EMR_POLYGON:
    case EMR_POLYBEZIER:
    case EMR_POLYLINETO:
    case EMR_POLYBEZIERTO:
      return PolyRecord(rec, false);
    case EMR_POLYPOLYLINE16:
    case EMR_POLYPOLYGON16:
      return PolyPolyRecord(rec, true);
    case EMR_POLYPOLYLINE:
    case EMR_POLYPOLYGON:
      return PolyPolyRecord(rec, false);
    case EMR_SETPIXELV: {
      TPoint p = r.PointL(SetPixelV::Pixel);
      uint32_t color = r.U32(SetPixelV::Color);
      if (!r.Ok())
        return tooShort();
      // One destination pixel in the record's colour, with the colour's high byte dropped; pen and
      // brush are not used.
      TPoint d = Round(Map(p));
      FTarget.FillRect(TRect{d.X, d.Y, d.X + 1, d.Y + 1}, TBrush{TBrushStyle::bsSolid, color & 0xFFFFFF});
      return;
    }
    case EMR_FILLRGN:
    case EMR_PAINTRGN:
    case EMR_FRAMERGN:
    case EMR_INVERTRGN:
      return RegionRecord(rec);
    case EMR_ARC:
    case EMR_ARCTO:
    case EMR_CHORD:
    case EMR_PIE:
      return ArcRecord(rec);
    case EMR_POLYDRAW:
    case EMR_POLYDRAW16:
      return PolyDrawRecord(rec);
    case EMR_GRADIENTFILL:
      return GradientRecord(rec);
    case EMR_POLYTEXTOUTW:
    case EMR_POLYTEXTOUTA:
      return PolyTextRecord(rec);
    case EMR_SMALLTEXTOUT:
      return SmallTextRecord(rec);
    case EMR_PLGBLT:
      return ParallelogramRecord(rec);
    case EMR_SETDIBITSTODEVICE:
      return DeviceBitsRecord(rec);
    case EMR_BEGINPATH:
    case EMR_ENDPATH:
    case EMR_ABORTPATH:
    case EMR_CLOSEFIGURE:
    case EMR_FILLPATH:
    case EMR_STROKEPATH:
    case EMR_STROKEANDFILLPATH:
    case EMR_SELECTCLIPPATH:
      return PathRecord(rec);
    case EMR_EXTTEXTOUTW:
    case EMR_EXTTEXTOUTA:
      return TextRecord(rec, rec.Type == EMR_EXTTEXTOUTW);
    case EMR_STRETCHDIBITS:
    case EMR_BITBLT:
    case EMR_STRETCHBLT:
    case EMR_TRANSPARENTBLT:
      return BitmapRecord(rec);
    default:
      FHandled = false;
      return;
  }
}

// Builds a pen, brush or font from the record and stores it at the record's handle. The reader's
// failure is checked once after all fields, so a short record is skipped before anything is
// stored.
void TPlayer::ObjectRecord(const TEmfRecord& rec) {
  TEmfReader r(rec.Bytes);
  uint32_t index = r.U32(FirstField);
  TObject object;
  switch (rec.Type) {
    case EMR_CREATEPEN: {
      uint32_t style = r.U32(CreatePen::Style);
      int32_t width = r.I32(CreatePen::WidthX);
      uint32_t color = r.U32(CreatePen::Color);
      TPen pen;
      uint32_t s = style & PS_STYLE_MASK;
      // Styles in range map directly; others become solid. The width is clamped to 0 through
      // 100000, and these pens are marked as scaled since their width is in logical units.
      pen.Style = s <= PS_INSIDEFRAME ? TPenStyle(s) : TPenStyle::psSolid;
      pen.Width = std::clamp(width, 0, 100000);
      pen.Color = color & 0xFFFFFF;
      object = TPenObject{pen, true};
      break;
    }
    case EMR_EXTCREATEPEN: {
      uint32_t style = r.U32(ExtCreatePen::PenStyle);
      uint32_t width = r.U32(ExtCreatePen::Width);
      uint32_t brushStyle = r.U32(ExtCreatePen::BrushStyle);
      uint32_t color = r.U32(ExtCreatePen::Color);
      uint32_t entries = r.U32(ExtCreatePen::NumStyleEntries);
      TPen pen;
      uint32_t s = style & PS_STYLE_MASK;
      // Alternate-dot pens are drawn as dotted. A pen whose brush style is BS_NULL draws nothing.
      pen.Style = s <= PS_USERSTYLE ? TPenStyle(s) : s == PS_ALTERNATE ? TPenStyle::psDot : TPenStyle::psSolid;
      if (brushStyle == BS_NULL)
        pen.Style = TPenStyle::psClear;
      pen.Color = color & 0xFFFFFF;
      bool geometric = (style & PS_TYPE_MASK) == PS_GEOMETRIC;
      pen.Geometric = geometric;
      // Cosmetic pens are one pixel whatever the width field says; geometric widths are capped at
      // 100000.
      pen.Width = geometric ? int(std::min<uint32_t>(width, 100000)) : 1;
      uint32_t cap = style & PS_ENDCAP_MASK, join = style & PS_JOIN_MASK;
      pen.EndCap = cap == PS_ENDCAP_SQUARE ? TPenEndCap::pecSquare
                   : cap == PS_ENDCAP_FLAT ? TPenEndCap::pecFlat
                                           : TPenEndCap::pecRound;
      pen.Join = join == PS_JOIN_BEVEL ? TPenJoin::pjBevel : join == PS_JOIN_MITER ? TPenJoin::pjMiter : TPenJoin::pjRound;
      if (pen.Style == TPenStyle::psUserStyle) {
        // A user style must give 1 to 16 dash lengths that fit the record; each length is capped
        // at 100000.
        if (!r.Has(ExtCreatePen::StyleEntries, entries, 4) || entries == 0 || entries > 16)
          return Skip(rec, "a damaged dash pattern");
        for (uint32_t i = 0; i < entries; ++i)
          pen.Dashes.push_back(int(std::min<uint32_t>(r.U32(ExtCreatePen::StyleEntries + 4 * size_t(i)), 100000)));
        if (!geometric) {
          // A cosmetic pen with its own dashes: one-pixel wide.
          pen.Geometric = true;
          pen.Width = 1;
        }
      }
      // Scaling follows the style field. A cosmetic pen with user dashes is widened to a geometric
      // one-pixel pen above but is still not scaled.
      object = TPenObject{pen, geometric};
      break;
    }
    case EMR_CREATEBRUSHINDIRECT: {
      uint32_t style = r.U32(CreateBrush::Style);
      uint32_t color = r.U32(CreateBrush::Color);
      uint32_t hatch = r.U32(CreateBrush::Hatch);
      // Hatch styles map by their offset from bsHorizontal. Other styles are drawn solid, with a
      // message only when the fields were read.
      TBrush brush{TBrushStyle::bsSolid, color & 0xFFFFFF};
      if (style == BS_NULL)
        brush.Style = TBrushStyle::bsClear;
      else if (style == BS_HATCHED && hatch <= HS_DIAGCROSS)
        brush.Style = TBrushStyle(int(TBrushStyle::bsHorizontal) + int(hatch));
      else if (style != BS_SOLID && r.Ok())
        Message(RecordName(rec.Type) + ": brush style " + std::to_string(style) + " is drawn solid");
      object = brush;
      break;
    }
    case EMR_CREATEDIBPATTERNBRUSHPT:
    case EMR_CREATEMONOBRUSH: {
      // Patterns are drawn in their average colour.
      std::string why;
      // Monochrome brushes carry RGB colours, so their usage is taken as RGB whatever the record
      // holds.
      std::optional<TBitmap> bitmap =
          ReadDib(r, r.U32(CreateDibPatternBrush::offBmi), r.U32(CreateDibPatternBrush::cbBmi),
                  r.U32(CreateDibPatternBrush::offBits), r.U32(CreateDibPatternBrush::cbBits),
                  rec.Type == EMR_CREATEMONOBRUSH ? DIB_RGB_COLORS : r.U32(CreateDibPatternBrush::Usage), why);
      if (!r.Ok())
        return Skip(rec, "the record is too short for its fields");
      // Mid grey is used when the bitmap cannot be read.
      TColor average = RGBColor(0x80, 0x80, 0x80);
      if (bitmap) {
        // A sample of at most 64 x 64 pixels is plenty for an average.
        uint64_t sum[3] = {0, 0, 0}, n = 0;
        // Steps sample about 64 pixels a row and column: a 640-pixel row is read every 10 pixels.
        int stepX = std::max(1, bitmap->Width() / 64), stepY = std::max(1, bitmap->Height() / 64);
        for (int y = 0; y < bitmap->Height(); y += stepY)
          for (int x = 0; x < bitmap->Width(); x += stepX, ++n) {
            TColor c = bitmap->GetPixel(x, y);
            sum[0] += GetRValue(c), sum[1] += GetGValue(c), sum[2] += GetBValue(c);
          }
        average = RGBColor(uint8_t(sum[0] / n), uint8_t(sum[1] / n), uint8_t(sum[2] / n));
      }
      Message(RecordName(rec.Type) + ": pattern brushes are drawn in their average colour");
      object = TBrush{TBrushStyle::bsSolid, average};
      break;
    }
    case EMR_EXTCREATEFONTINDIRECTW: {
      TFontDesc font;
      font.Height = r.I32(Font::Height);
      font.Escapement = r.I32(Font::Escapement);
      font.Orientation = r.I32(Font::Orientation);
      // Weight is clamped to 0 through 1000. The face name is cut at its first NUL; without one
      // the whole field is kept.
      font.Weight = std::clamp(r.I32(Font::Weight), 0, 1000);
      font.Italic = r.U8(Font::Italic) != 0;
      font.Underline = r.U8(Font::Underline) != 0;
      font.StrikeOut = r.U8(Font::StrikeOut) != 0;
      font.CharSet = r.U8(Font::CharSet);
      std::u16string face = r.Utf16(Font::FaceName, Font::FaceNameChars);
      face.resize(std::min(face.find(u'\0'), face.size()));
      font.FaceName = Utf16ToUtf8(face);
      object = font;
      break;
    }
  }
  if (!r.Ok())
    return Skip(rec, "the record is too short for its fields");
  if (index == 0 || index >= FObjects.size())
    return Skip(rec, "handle " + std::to_string(index) + " is outside the handle table");
  // Only slots 1 to the header's handle count can hold objects; anything else is skipped.
  FObjects[index] = std::move(object);
}

void TPlayer::SelectRecord(const TEmfRecord& rec) {
  TEmfReader r(rec.Bytes);
  uint32_t index = r.U32(FirstField);
  if (!r.Ok())
    return Skip(rec, "the record is too short for its fields");
  // Deleting a stock handle or an index out of range is skipped. The slot is emptied, but a copy
  // already selected into FDc stays in use.
  if (rec.Type == EMR_DELETEOBJECT) {
    // What is selected stays selected: the context holds its own copy.
    if (index == 0 || index >= FObjects.size() || (index & StockObject))
      return Skip(rec, "handle " + std::to_string(index) + " is outside the handle table");
    FObjects[index] = TObject{};
    return;
  }
  const TObject* o = Object(index);
  // An empty slot or an unknown stock number is skipped. The message shows the number without its
  // top bit and marks stock handles.
  if (!o || std::holds_alternative<std::monostate>(*o))
    return Skip(rec, "handle " + std::to_string(index & ~StockObject) + ((index & StockObject) ? " (stock)" : "") +
                         " holds no object");
  if (auto pen = std::get_if<TPenObject>(o))
    FDc.Pen = *pen;
  else if (auto brush = std::get_if<TBrush>(o))
    FDc.Brush = *brush;
  else if (auto font = std::get_if<TFontDesc>(o))
    FDc.Font = *font;
}

void TPlayer::ClipRecord(const TEmfRecord& rec) {
  TEmfReader r(rec.Bytes);
  // When the metafile has no clip of its own, combining starts from the whole base clip. Excluding
  // a rectangle then removes it from the full destination.
  auto everything = [&] { return FBaseClip; };
  switch (rec.Type) {
    case EMR_INTERSECTCLIPRECT:
    case EMR_EXCLUDECLIPRECT: {
      TRect logical = r.RectL(FirstField);
      if (!r.Ok())
        return Skip(rec, "the record is too short for its fields");
      TRegion area;
      // Axis-aligned mappings clip to the mapped rectangle. Otherwise the four mapped corners
      // become a polygonal region.
      if (AxisAligned()) {
        area = TRegion(MapRect(logical).Normalized());
      } else {
        std::vector<TPointF> corners{Map(TPoint{logical.Left, logical.Top}), Map(TPoint{logical.Right, logical.Top}),
                                     Map(TPoint{logical.Right, logical.Bottom}),
                                     Map(TPoint{logical.Left, logical.Bottom})};
        area = TRegion::FromPolygons(std::span(&corners, 1), TFillRule::frAlternate, RegionBounds());
      }
      TRegion clip = FDc.Clip ? *FDc.Clip : everything();
      clip.Combine(area, rec.Type == EMR_INTERSECTCLIPRECT ? TRegionOp::roIntersect : TRegionOp::roDifference);
      return SetClip(std::move(clip));
    }
    case EMR_EXTSELECTCLIPRGN: {
      uint32_t cb = r.U32(ExtSelectClipRgn::cbRgnData);
      uint32_t mode = r.U32(ExtSelectClipRgn::Mode);
      if (!r.Ok())
        return Skip(rec, "the record is too short for its fields");
      if (mode < RGN_AND || mode > RGN_COPY)
        return Skip(rec, "unknown region mode " + std::to_string(mode));
      // A zero size with RGN_COPY clears the clip; any other mode needs a region to combine with.
      if (cb == 0) {
        if (mode != RGN_COPY)
          return Skip(rec, "no region to combine");
        return SetClip(std::nullopt);
      }
      std::optional<TRegion> region = ReadRegion(r, ExtSelectClipRgn::RgnData, cb);
      if (!region)
        return Skip(rec, "damaged region data");
      TRegion clip = FDc.Clip ? *FDc.Clip : everything();
      // Indexed by mode - RGN_AND, following the format's order: and, or, xor, diff, copy.
      const TRegionOp ops[] = {TRegionOp::roIntersect, TRegionOp::roUnion, TRegionOp::roXor, TRegionOp::roDifference,
                               TRegionOp::roCopy};
      clip.Combine(*region, ops[mode - RGN_AND]);
      return SetClip(std::move(clip));
    }
    case EMR_OFFSETCLIPRGN: {
      TPoint offset = r.PointL(FirstField);
      if (!r.Ok())
        return Skip(rec, "the record is too short for its fields");
      // With no clip there is nothing to move.
      if (!FDc.Clip)
        return;
      // The logical offset becomes a pixel offset by mapping it and the origin and taking the
      // difference, so only the scale applies: (10, 4) at scale 0.5 moves the clip by (5, 2).
      TPointF o = Map(offset), z = Map(TPoint{0, 0});
      TRegion clip = *FDc.Clip;
      clip.Offset(ToInt(o.X - z.X), ToInt(o.Y - z.Y));
      return SetClip(std::move(clip));
    }
    case EMR_SETMETARGN: {
      // The clip so far becomes a fixed limit and the clip starts afresh.
      if (FDc.Clip) {
        TRegion meta = FDc.MetaClip ? *FDc.MetaClip : everything();
        meta.Combine(*FDc.Clip, TRegionOp::roIntersect);
        FDc.MetaClip = std::make_shared<const TRegion>(std::move(meta));
      }
      return SetClip(std::nullopt);
    }
  }
}

// Handles the single-list line, polygon and Bézier records, in 16-bit (4-byte) or 32-bit (8-byte)
// points.
void TPlayer::PolyRecord(const TEmfRecord& rec, bool small) {
  TEmfReader r(rec.Bytes);
  uint32_t count = r.U32(Poly::Count);
  size_t item = small ? 4 : 8;
  if (!r.Has(Poly::Points, count, item))
    return Skip(rec, "the points do not fit the record");
  std::vector<TPointF> pts;
  pts.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    size_t at = Poly::Points + item * i;
    pts.push_back(Map(small ? r.PointS(at) : r.PointL(at)));
  }
  // The last logical point becomes the current position after the ...To forms; with no points the
  // position stays.
  TPoint last = count ? (small ? r.PointS(Poly::Points + item * (count - 1)) : r.PointL(Poly::Points + item * (count - 1)))
                      : FDc.Position;
  uint32_t type = rec.Type;
  bool bezier = type == EMR_POLYBEZIER16 || type == EMR_POLYBEZIER || type == EMR_POLYBEZIERTO16 ||
                type == EMR_POLYBEZIERTO;
  bool to = type == EMR_POLYLINETO16 || type == EMR_POLYLINETO || type == EMR_POLYBEZIERTO16 ||
            type == EMR_POLYBEZIERTO;
  if (bezier) {
    // From the current position (the ...To forms) or the first point, three
    // points per curve.
    TPointF start = to ? Map(FDc.Position) : (pts.empty() ? TPointF{} : pts[0]);
    size_t first = to ? 0 : 1;
    // A plain Bézier needs its first point as start and then triples. Seven points make two
    // curves; six are skipped as incomplete.
    if (!to && pts.empty())
      return;
    if ((pts.size() - first) % 3 != 0)
      return Skip(rec, "the points do not make whole curves");
    std::vector<TPointF> flat{start};
    // Up to 64 segments a curve, fewer when there are very many curves, so
    // that no record flattens into more than MaxFlatPoints.
    size_t curves = (pts.size() - first) / 3;
    // With 200 curves and MaxFlatPoints of 4096, each curve would get 20 segments.
    int segments = int(std::clamp<size_t>(MaxFlatPoints / std::max<size_t>(curves, 1), 1, 64));
    for (size_t i = first; i + 2 < pts.size(); i += 3)
      FlattenBezier(flat.back(), pts[i], pts[i + 1], pts[i + 2], segments, flat);
    pts = std::move(flat);
  } else if (to) {
    // Line ...To forms start from the current position.
    pts.insert(pts.begin(), Map(FDc.Position));
  }
  if (to) {
    FDc.Position = last;
    if (FPathOpen) {
      // In a path the start point is dropped again, because PathLineTo continues from the figure's
      // end or starts it at the current position itself.
      pts.erase(pts.begin());
      PathLineTo(pts);
      return;
    }
  }
  if (pts.empty())
    return;
  Shape(std::move(pts), type == EMR_POLYGON16 || type == EMR_POLYGON);
  // After a ...To form the target's position is set to the end. A following LINETO from there then
  // needs no move, which would restart the dash pattern.
  if (to && !FPathOpen) {
    TPoint end = Round(Map(last));
    FTarget.MoveTo(end.X, end.Y);
  }
}

void TPlayer::PolyPolyRecord(const TEmfRecord& rec, bool small) {
  TEmfReader r(rec.Bytes);
  uint32_t polys = r.U32(PolyPoly::nPolys);
  uint32_t count = r.U32(PolyPoly::Count);
  size_t item = small ? 4 : 8;
  // Both the per-polygon counts and the points must fit the record, and the counts, summed in 64
  // bits, must equal the total.
  if (!r.Has(PolyPoly::PolyCounts, polys, 4))
    return Skip(rec, "the polygon counts do not fit the record");
  size_t pointsAt = PolyPoly::PolyCounts + 4 * size_t(polys);
  if (!r.Has(pointsAt, count, item))
    return Skip(rec, "the points do not fit the record");
  uint64_t total = 0;
  for (uint32_t i = 0; i < polys; ++i)
    total += r.U32(PolyPoly::PolyCounts + 4 * size_t(i));
  if (total != count)
    return Skip(rec, "the polygon counts do not add up to the points");
  bool closed = rec.Type == EMR_POLYPOLYGON16 || rec.Type == EMR_POLYPOLYGON;
  std::vector<TFigure> figures;
  size_t at = pointsAt;
  for (uint32_t i = 0; i < polys; ++i) {
    TFigure f{{}, closed};
    uint32_t n = r.U32(PolyPoly::PolyCounts + 4 * size_t(i));
    for (uint32_t k = 0; k < n; ++k, at += item)
      f.Points.push_back(Map(small ? r.PointS(at) : r.PointL(at)));
    figures.push_back(std::move(f));
  }
  if (FPathOpen) {
    FPath.insert(FPath.end(), figures.begin(), figures.end());
    return;
  }
  // Open polylines and a lone polygon go through Shape one by one. Several polygons fill as one
  // area under the fill mode and are then outlined.
  if (!closed || figures.size() == 1) {
    for (TFigure& f : figures)
      Shape(std::move(f.Points), closed);
    return;
  }
  // Several polygons fill as one area under the fill mode, then get outlined.
  FillFigures(figures);
  StrokeFigures(figures);
}

void TPlayer::PathRecord(const TEmfRecord& rec) {
  TEmfReader r(rec.Bytes);
  switch (rec.Type) {
    // A new path discards any earlier one. ENDPATH closes the path but keeps its figures for the
    // record that uses them.
    case EMR_BEGINPATH:
      FPathOpen = true;
      FPath.clear();
      FPathPoints = 0;
      return;
    case EMR_ENDPATH:
      FPathOpen = false;
      return;
    case EMR_ABORTPATH:
      FPathOpen = false;
      FPath.clear();
      FPathPoints = 0;
      return;
    case EMR_CLOSEFIGURE:
      // Only the last figure is closed. A later line then starts a fresh figure at the current
      // position.
      if (!FPath.empty())
        FPath.back().Closed = true;
      return;
    default: break;
  }
  // Filling, stroking or clipping: the path is used up.
  if (FPathOpen)
    return Skip(rec, "the path is still open");
  // The figures are moved out and the path is emptied, so a second fill or stroke finds nothing.
  std::vector<TFigure> path = std::move(FPath);
  FPath.clear();
  FPathPoints = 0;
  if (rec.Type == EMR_FILLPATH || rec.Type == EMR_STROKEANDFILLPATH) {
    FillFigures(path);
  }
  if (rec.Type == EMR_STROKEPATH || rec.Type == EMR_STROKEANDFILLPATH) {
    // Filling closes every figure, so the outline is also drawn closed to match the filled edges.
    if (rec.Type == EMR_STROKEANDFILLPATH)
      for (TFigure& f : path)
        f.Closed = true;
    StrokeFigures(path);
  }
  if (rec.Type == EMR_SELECTCLIPPATH) {
    uint32_t mode = r.U32(FirstField);
    if (!r.Ok())
      return Skip(rec, "the record is too short for its fields");
    if (mode < RGN_AND || mode > RGN_COPY)
      return Skip(rec, "unknown region mode " + std::to_string(mode));
    std::vector<std::vector<TPointF>> contours;
    for (const TFigure& f : path)
      contours.push_back(f.Points);
    // Every figure counts toward the clip region, with the DC's fill mode deciding overlaps.
    TRegion area = TRegion::FromPolygons(
        contours, FDc.PolyFillMode == TPolyFillMode::pfWinding ? TFillRule::frWinding : TFillRule::frAlternate,
        RegionBounds());
    TRegion clip = FDc.Clip ? *FDc.Clip : FBaseClip;
    const TRegionOp ops[] = {TRegionOp::roIntersect, TRegionOp::roUnion, TRegionOp::roXor, TRegionOp::roDifference,
                             TRegionOp::roCopy};
    clip.Combine(area, ops[mode - RGN_AND]);
    SetClip(std::move(clip));
  }
}

// The record's flag for right-to-left reading (the run's paragraph direction).
constexpr uint32_t EtoRtlReading = 0x80;

// Draws one run of text. It needs the string, and the optional spacing array when given, to fit
// the record. With ETO_PDY the spacing holds x and y pairs, of which only x is used.
void TPlayer::TextRecord(const TEmfRecord& rec, bool wide) {
  namespace E = ExtTextOut;
  TEmfReader r(rec.Bytes);
  TPoint reference = r.PointL(E::Reference);
  uint32_t chars = r.U32(E::nChars);
  uint32_t offString = r.U32(E::offString);
  uint32_t options = r.U32(E::Options);
  TRect rect = r.RectL(E::Rectangle);
  uint32_t offDx = r.U32(E::offDx);
  if (!r.Ok())
    return Skip(rec, "the record is too short for its fields");
  if (!r.Has(offString, chars, wide ? 2 : 1))
    return Skip(rec, "the text does not fit the record");
  bool pdy = options & ETO_PDY;
  bool hasDx = offDx != 0;
  if (hasDx && !r.Has(offDx, chars, pdy ? 8 : 4))
    return Skip(rec, "the spacing does not fit the record");
  if (FPathOpen)
    return Skip(rec, "text in a path is not supported");

  // Narrow text is decoded as Windows code page 1252.
  std::u16string text = wide ? r.Utf16(offString, chars) : CodePageToUtf16(r.Sub(offString, chars), 1252);
  std::vector<int64_t> dx(text.size(), 0);
  for (size_t i = 0; hasDx && i < text.size() && i < chars; ++i)
    dx[i] = r.I32(offDx + (pdy ? 8 : 4) * i);

  TFontDesc desc = FDc.Font;
  double sx = ScaleX(), sy = ScaleY();
  // The font height is scaled by the y scale. A zero height is taken as 16 logical units of
  // character height (negative), so it scales too. The result is clamped to MaxFontHeight.
  if (sy != 1)
    desc.Height = desc.Height == 0 ? -ToInt(16 * sy) : ToInt(desc.Height * sy);
  desc.Height = std::clamp(desc.Height, -MaxFontHeight, MaxFontHeight);
  const TFont* font = text.empty() ? nullptr : FontFor(desc);
  if (!text.empty() && !font)
    return Skip(rec, "no font");
  if (!hasDx && !text.empty()) {
    // Without a spacing array the font's own advances are measured. Glyph indices cannot be
    // measured that way, so such runs are skipped.
    if (options & ETO_GLYPH_INDEX)
      return Skip(rec, "glyph indices without spacing");
    // The font's own advances, measured in logical units.
    TFontDesc logical = FDc.Font;
    const TFont* measuring = FontFor(logical);
    if (!measuring)
      return Skip(rec, "no font");
    std::vector<int32_t> extents;
    TextPartialExtents(*measuring, text, extents);
    for (size_t i = 0; i < text.size() && i < extents.size(); ++i)
      dx[i] = extents[i] - (i ? extents[i - 1] : 0);
    // Fetched again, because the lookup for the measuring font can empty the cache and so
    // invalidate the earlier pointer.
    font = FontFor(desc);
    if (!font)
      return Skip(rec, "no font");
  }
  // Advances in destination pixels, rounded along the run so that no error
  // accumulates.
  std::vector<int> advances(text.size());
  // Rounding the running sum keeps the run's total length. For advances of 7, 7, 7 at scale 0.35,
  // the sums 2.45, 4.9 and 7.35 give 2, 5 and 7, so the advances are 2, 3 and 2. Rounding each on
  // its own would give 2, 2, 2 and lose a pixel.
  int64_t sum = 0, prev = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    sum += dx[i];
    int64_t at = ToInt(double(sum) * sx);
    advances[i] = int(at - prev);
    prev = at;
  }
  // With TA_UPDATECP the text starts at the current position, which then moves by the run's
  // logical length. It moves forward when aligned left, back when aligned right, and not at all
  // when centred.
  bool updateCp = FDc.TextAlign & TA_UPDATECP;
  TPoint ref = Round(Map(updateCp ? FDc.Position : reference));
  if (updateCp) {
    uint32_t h = FDc.TextAlign & TA_HMASK;
    int64_t x = FDc.Position.X + (h == TA_RIGHT ? -sum : h == TA_CENTER ? 0 : sum);
    FDc.Position.X = int(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX));
  }
  TTextRunOptions run;
  run.Opaque = options & ETO_OPAQUE;
  run.Clipped = options & ETO_CLIPPED;
  run.Rect = MapRect(rect).Normalized();
  run.Escapement = desc.Escapement;
  const TXForm& w = FDc.World;
  if (w.M11 != 1 || w.M12 != 0 || w.M21 != 0 || w.M22 != 1) {
    // A turned world transform turns the baseline, and the text with it; the
    // page mapping alone (a mirrored extent) leaves text upright.
    auto angle = [&](const TXForm& m) {
      TPointF o = Apply(m, reference.X, reference.Y), x = Apply(m, double(reference.X) + 1, reference.Y);
      return std::atan2(x.Y - o.Y, x.X - o.X);
    };
    // The difference between the baseline angles of the full transform and of the page mapping, in
    // tenths of a degree. It is taken from the font's escapement and kept within 3600.
    double turn = (angle(Full()) - angle(PageToDest())) * 1800 / std::numbers::pi;
    if (std::isfinite(turn))
      run.Escapement = int(std::lround(std::fmod(desc.Escapement - turn, 3600.0)));
  }
  run.GlyphIndices = options & ETO_GLYPH_INDEX;
  run.RtlReading = options & EtoRtlReading;
  uint32_t h = FDc.TextAlign & TA_HMASK, v = FDc.TextAlign & TA_VMASK;
  FTarget.SetTextAlign(h == TA_CENTER ? TTextHAlign::taCenter : h == TA_RIGHT ? TTextHAlign::taRight : TTextHAlign::taLeft,
                       v == TA_BASELINE ? TTextVAlign::taBaseline
                       : v == TA_BOTTOM ? TTextVAlign::taBottom
                                        : TTextVAlign::taTop);
  if (FTarget.State().TextColor != FDc.TextColor)
    FTarget.SetTextColor(FDc.TextColor);
  ApplyBackground();
  // Empty text with ETO_OPAQUE only fills the rectangle with the background colour.
  if (text.empty()) {
    if (run.Opaque)
      FTarget.FillRect(run.Rect, TBrush{TBrushStyle::bsSolid, FDc.BkColor});
    return;
  }
  FTarget.TextOutRun(ref.X, ref.Y, *font, text, advances, run);
}

void TPlayer::BitmapRecord(const TEmfRecord& rec) {
  TEmfReader r(rec.Bytes);
  TRect dest;
  TRect src;
  uint32_t rop, offBmi, cbBmi, offBits, cbBits, usage;
  std::optional<TColor> transparent;
  // For StretchDIBits a positive biHeight marks a bottom-up bitmap, so the source y is counted
  // from the last row.
  bool fromBottom = false;  // source y counted from the last row (bottom-up bitmaps of StretchDIBits)
  if (rec.Type == EMR_STRETCHDIBITS) {
    namespace S = StretchDIBits;
    dest = TRect{r.I32(S::xDest), r.I32(S::yDest), r.I32(S::cxDest), r.I32(S::cyDest)};
    src = TRect{r.I32(S::xSrc), r.I32(S::ySrc), r.I32(S::cxSrc), r.I32(S::cySrc)};
    rop = r.U32(S::Rop);
    offBmi = r.U32(S::offBmiSrc), cbBmi = r.U32(S::cbBmiSrc), offBits = r.U32(S::offBitsSrc),
    cbBits = r.U32(S::cbBitsSrc), usage = r.U32(S::UsageSrc);
    TEmfReader info(rec.Bytes);
    fromBottom = info.I32(size_t(offBmi) + BitmapInfoHeader::biHeight) > 0;
  } else {
    dest = TRect{r.I32(Blt::xDest), r.I32(Blt::yDest), r.I32(Blt::cxDest), r.I32(Blt::cyDest)};
    rop = r.U32(Blt::Rop);
    offBmi = r.U32(Blt::offBmiSrc), cbBmi = r.U32(Blt::cbBmiSrc), offBits = r.U32(Blt::offBitsSrc),
    cbBits = r.U32(Blt::cbBitsSrc), usage = r.U32(Blt::UsageSrc);
    // BitBlt has no source size; it copies a block the size of the destination.
    src = rec.Type == EMR_BITBLT ? TRect{r.I32(Blt::xSrc), r.I32(Blt::ySrc), dest.Right, dest.Bottom}
                                 : TRect{r.I32(Blt::xSrc), r.I32(Blt::ySrc), r.I32(Blt::cxSrc), r.I32(Blt::cySrc)};
    if (rec.Type == EMR_TRANSPARENTBLT) {
      // In TransparentBlt this field holds the colour to leave out, so the drawing itself is a
      // plain copy.
      transparent = rop & 0xFFFFFF;
      rop = SRCCOPY;
    }
  }
  if (!r.Ok())
    return Skip(rec, "the record is too short for its fields");
  // dest and src hold x, y, width, height here.
  auto corner = [&](int64_t x, int64_t y) {
    return Round(Map(TPoint{int(std::clamp<int64_t>(x, INT32_MIN, INT32_MAX)),
                            int(std::clamp<int64_t>(y, INT32_MIN, INT32_MAX))}));
  };
  TPoint a = corner(dest.Left, dest.Top), b = corner(int64_t(dest.Left) + dest.Right, int64_t(dest.Top) + dest.Bottom);
  TRect target{a.X, a.Y, b.X, b.Y};
  // Without a bitmap only pattern copy (the DC brush) and the black and white fills can be drawn;
  // other raster operations are skipped.
  if (cbBmi == 0) {
    // No source: a pattern fill or a fixed colour.
    if (rop == PATCOPY) {
      ApplyBackground();
      FTarget.FillRect(target.Normalized(), FDc.Brush);
    } else if (rop == BLACKNESS || rop == WHITENESS) {
      FTarget.FillRect(target.Normalized(), TBrush{TBrushStyle::bsSolid, rop == BLACKNESS ? clBlackRGB : clWhiteRGB});
    } else {
      Skip(rec, "raster operation " + std::to_string(rop) + " is not supported");
    }
    return;
  }
  if (rop != SRCCOPY)
    return Skip(rec, "raster operation " + std::to_string(rop) + " is not supported");
  DrawDib(rec, target, src, fromBottom, offBmi, cbBmi, offBits, cbBits, usage, transparent);
}

void TPlayer::DrawDib(const TEmfRecord& rec, TRect target, TRect src, bool fromBottom, uint32_t offBmi, uint32_t cbBmi,
                      uint32_t offBits, uint32_t cbBits, uint32_t usage, std::optional<TColor> transparent) {
  TEmfReader r(rec.Bytes);
  std::string why;
  std::optional<TBitmap> bitmap = ReadDib(r, offBmi, cbBmi, offBits, cbBits, usage, why);
  if (!bitmap)
    return Skip(rec, why);
  // The part of the bitmap the record names.
  int64_t sx = src.Left, sw = src.Right, sh = src.Bottom;
  // Bottom-up source rows are counted from the bottom. Height 100, ySrc 10 and cySrc 20 give a top
  // row of 70.
  int64_t sy = fromBottom ? int64_t(bitmap->Height()) - src.Top - sh : src.Top;
  // A negative source size is normalised by moving the origin back by its length.
  if (sw < 0)
    sx += sw, sw = -sw;
  if (sh < 0)
    sy += sh, sh = -sh;
  // The source is clipped to the bitmap. A part that lies wholly outside draws nothing, yet the
  // record still counts as played.
  int64_t x0 = std::max<int64_t>(sx, 0), y0 = std::max<int64_t>(sy, 0);
  int64_t x1 = std::min<int64_t>(sx + sw, bitmap->Width()), y1 = std::min<int64_t>(sy + sh, bitmap->Height());
  if (x1 <= x0 || y1 <= y0)
    return;
  // Only a part of the bitmap is wanted, so it is copied pixel by pixel with its alpha. The part
  // is limited to MaxCropPixels, and its format is 32-bit when the source is, otherwise 24-bit.
  if (x0 != 0 || y0 != 0 || x1 != bitmap->Width() || y1 != bitmap->Height()) {
    if ((x1 - x0) * (y1 - y0) > MaxCropPixels)
      return Skip(rec, "the part of the bitmap is too large");
    TPixelFormat format = bitmap->PixelFormat() == TPixelFormat::pf32bit ? TPixelFormat::pf32bit : TPixelFormat::pf24bit;
    TBitmap part(int(x1 - x0), int(y1 - y0), format);
    for (int y = 0; y < part.Height(); ++y)
      for (int x = 0; x < part.Width(); ++x)
        part.SetPixel(x, y, bitmap->GetPixel(int(x0) + x, int(y0) + y), bitmap->GetAlpha(int(x0) + x, int(y0) + y));
    bitmap = std::move(part);
  }
  if (FTarget.State().StretchMode != FDc.StretchMode)
    FTarget.SetStretchMode(FDc.StretchMode);
  FTarget.StretchDraw(target, *bitmap, transparent);
}

}  // namespace QdxEmfPlayer

// Each call uses a fresh player, so no state carries over from one metafile to the next.
TMetafilePlayResult PlayMetafile(std::string_view emf, TCanvas& target, const TRect& dest) {
  QdxEmfPlayer::TPlayer player(target, dest);
  return player.Play(emf);
}
