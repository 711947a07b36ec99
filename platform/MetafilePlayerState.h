#pragma once
// The metafile player's state and record handlers, shared by the files that
// implement them (MetafilePlayer.cpp: state, objects, clipping, lines,
// shapes, text and bitmaps; MetafilePlayerRecords.cpp: arcs, point-typed
// figures, regions, gradients and the other text and bitmap records). Not for
// use outside the player: PlayMetafile is its interface.

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/EmfFormat.h"
#include "platform/Font.h"
#include "platform/FontDesc.h"
#include "platform/MetafilePlayer.h"
#include "platform/Region.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace QdxEmfPlayer {

using namespace Emf;

// A 2 x 3 affine map in the row-vector convention of the format:
// x' = x M11 + y M21 + Dx, y' = x M12 + y M22 + Dy.
struct TXForm {
  double M11 = 1, M12 = 0, M21 = 0, M22 = 1, Dx = 0, Dy = 0;
};

// a, then b.
inline TXForm Then(const TXForm& a, const TXForm& b) {
  return TXForm{a.M11 * b.M11 + a.M12 * b.M21, a.M11 * b.M12 + a.M12 * b.M22,
                a.M21 * b.M11 + a.M22 * b.M21, a.M21 * b.M12 + a.M22 * b.M22,
                a.Dx * b.M11 + a.Dy * b.M21 + b.Dx, a.Dx * b.M12 + a.Dy * b.M22 + b.Dy};
}

inline TPointF Apply(const TXForm& m, double x, double y) {
  return TPointF{x * m.M11 + y * m.M21 + m.Dx, x * m.M12 + y * m.M22 + m.Dy};
}

// Far beyond any canvas, yet far from overflowing when canvases add to it.
constexpr double CoordLimit = 1 << 28;

inline int ToInt(double v) {
  if (!(v == v))
    return 0;
  return int(std::floor(std::clamp(v, -CoordLimit, CoordLimit) + 0.5));
}

inline TPoint Round(const TPointF& p) { return TPoint{ToInt(p.X), ToInt(p.Y)}; }

struct TPenObject {
  TPen Pen;
  bool Scaled = true;  // widths are logical units (a cosmetic pen is always one pixel)
};
using TObject = std::variant<std::monostate, TPenObject, TBrush, TFontDesc>;

struct TFigure {
  std::vector<TPointF> Points;  // destination pixels
  bool Closed = false;
};

struct TDc {
  uint32_t MapMode = MM_TEXT;
  TPoint WindowOrg, ViewportOrg;
  TPoint WindowExt{1, 1}, ViewportExt{1, 1};
  TXForm World;
  TPenObject Pen;
  TBrush Brush;
  TFontDesc Font;
  TColor BkColor = clWhiteRGB;
  TBkMode BkMode = TBkMode::bkOpaque;
  TColor TextColor = clBlackRGB;
  uint32_t TextAlign = 0;
  TPolyFillMode PolyFillMode = TPolyFillMode::pfAlternate;
  TStretchMode StretchMode = TStretchMode::smNearest;
  TPoint Position;
  bool Clockwise = false;  // the direction of arcs
  // Destination pixels; shared because saved states copy them unchanged.
  std::shared_ptr<const TRegion> Clip;
  std::shared_ptr<const TRegion> MetaClip;
};

constexpr size_t MaxSaveDepth = 1000;
constexpr size_t MaxFlatPoints = size_t(1) << 20;  // points one Bezier record may flatten into
constexpr size_t MaxPathPoints = size_t(1) << 22;  // points an open path may hold
constexpr int64_t MaxCropPixels = int64_t(1) << 24;  // pixels of a bitmap part cut out for drawing
constexpr int MaxFontHeight = 16384;
constexpr size_t MaxCachedFonts = 16;

class TPlayer {
public:
  TPlayer(TCanvas& target, const TRect& dest) : FTarget(target), FDest(dest) {}
  TMetafilePlayResult Play(std::string_view emf);

private:
  // --- result ---
  void Message(std::string text) {
    if (FResult.Messages.size() < TMetafilePlayResult::MaxMessages && FSeen.insert(text).second)
      FResult.Messages.push_back(std::move(text));
  }
  void Skip(const TEmfRecord& rec, const std::string& why) {
    ++FResult.Skipped;
    Message(RecordName(rec.Type) + ": " + why);
    FHandled = true;
  }

  // --- coordinates ---
  bool SetFrame(const TEmfHeader& h);
  TXForm PageToDest() const;
  TXForm Full() const { return Then(FDc.World, PageToDest()); }
  TPointF Map(TPoint p) const { return Apply(Full(), p.X, p.Y); }
  TPointF DeviceToDest(double x, double y) const {
    return TPointF{FDest.Left + (x - FFrameX) * FScaleX, FDest.Top + (y - FFrameY) * FScaleY};
  }
  bool AxisAligned() const {
    TXForm m = Full();
    return std::abs(m.M12) < 1e-9 && std::abs(m.M21) < 1e-9;
  }
  double ScaleX() const {
    TXForm m = Full();
    return std::hypot(m.M11, m.M12);
  }
  double ScaleY() const {
    TXForm m = Full();
    return std::hypot(m.M21, m.M22);
  }
  TRect MapRect(const TRect& r) const {
    TPoint a = Round(Map(TPoint{r.Left, r.Top})), b = Round(Map(TPoint{r.Right, r.Bottom}));
    return TRect{a.X, a.Y, b.X, b.Y};
  }

  // --- state onto the target ---
  void ApplyPen();
  void ApplyBrush(const TBrush& brush);
  void ApplyBackground();
  void ApplyClip();
  void SetClip(std::optional<TRegion> clip);
  const TFont* FontFor(const TFontDesc& desc);

  // --- geometry ---
  // Adds a figure to the open path, or draws it.
  void Shape(std::vector<TPointF> points, bool closed);
  void PathLineTo(const std::vector<TPointF>& points);
  void StrokeFigures(const std::vector<TFigure>& figures);
  void FillFigures(const std::vector<TFigure>& figures);
  // Where regions made from paths and turned rectangles may matter: every
  // clip ends inside the base clip, and no canvas is wider than 2^20 pixels.
  // Rasterizing a hostile path of far-away points costs no more than that.
  TRect RegionBounds() const {
    const TRect b = FBaseClip.Bounds();
    constexpr int Far = 1 << 20;
    return TRect{std::max(b.Left, -Far), std::max(b.Top, -Far), std::min(b.Right, Far), std::min(b.Bottom, Far)};
  }
  std::vector<TPointF> EllipsePoints(const TRect& box) const;
  std::vector<TPointF> RoundRectPoints(const TRect& box, int w, int h) const;
  void FlattenBezier(TPointF p0, TPointF p1, TPointF p2, TPointF p3, int maxSegments, std::vector<TPointF>& out) const;
  // False (with a message) when the open path would grow past its limit.
  bool PathRoom(const TEmfRecord& rec, size_t points);
  std::optional<TRegion> ReadRegion(TEmfReader& r, size_t offset, uint32_t cb);
  const TObject* Object(uint32_t index);
  std::optional<TBitmap> ReadDib(TEmfReader& r, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits, uint32_t cbBits,
                                 uint32_t usage, std::string& why);

  // --- records ---
  void Record(const TEmfRecord& rec);
  void PolyRecord(const TEmfRecord& rec, bool small);
  void PolyPolyRecord(const TEmfRecord& rec, bool small);
  void TextRecord(const TEmfRecord& rec, bool wide);
  void BitmapRecord(const TEmfRecord& rec);
  void ObjectRecord(const TEmfRecord& rec);
  void SelectRecord(const TEmfRecord& rec);
  void ClipRecord(const TEmfRecord& rec);
  void PathRecord(const TEmfRecord& rec);
  // MetafilePlayerRecords.cpp
  void ArcRecord(const TEmfRecord& rec);
  void PolyDrawRecord(const TEmfRecord& rec);
  void RegionRecord(const TEmfRecord& rec);
  void GradientRecord(const TEmfRecord& rec);
  void PolyTextRecord(const TEmfRecord& rec);
  void SmallTextRecord(const TEmfRecord& rec);
  void ParallelogramRecord(const TEmfRecord& rec);
  void DeviceBitsRecord(const TEmfRecord& rec);
  // The points of the box's ellipse from the radial through start to the one
  // through end in the context's arc direction, in destination pixels.
  std::vector<TPointF> ArcPoints(const TRect& box, TPoint start, TPoint end, TPointF& centre) const;
  // A region of logical rectangles in destination pixels.
  std::optional<TRegion> LogicalRegion(TEmfReader& r, size_t offset, uint32_t cb);
  // Fills a polygon of destination pixels in one colour; with a one-pixel
  // outline in that colour for pieces that meet others, so that a reader that
  // smooths edges shows no seam between them in a recording.
  void FillFlat(const std::vector<TPointF>& points, TColor color, bool outline);
  // Draws a bitmap (or a part of it) into a rectangle of destination pixels.
  void DrawDib(const TEmfRecord& rec, TRect target, TRect src, bool fromBottom, uint32_t offBmi, uint32_t cbBmi,
               uint32_t offBits, uint32_t cbBits, uint32_t usage, std::optional<TColor> transparent);

  TCanvas& FTarget;
  TRect FDest;
  TMetafilePlayResult FResult;
  std::set<std::string> FSeen;
  bool FHandled = false;

  double FFrameX = 0, FFrameY = 0;  // frame's top-left, reference device pixels
  double FScaleX = 1, FScaleY = 1;  // reference device pixels to destination pixels
  double FPixelsPerMmX = 96 / 25.4, FPixelsPerMmY = 96 / 25.4;
  TRegion FBaseClip;

  TDc FDc;
  std::vector<TDc> FSaved;
  std::vector<TObject> FObjects;
  bool FPathOpen = false;
  std::vector<TFigure> FPath;
  size_t FPathPoints = 0;
  std::vector<std::pair<TFontDesc, std::unique_ptr<TFont>>> FFonts;
};

}  // namespace QdxEmfPlayer
