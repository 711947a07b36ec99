#pragma once
// Plays an enhanced metafile into one nested SVG element: shapes become
// rect, ellipse, polygon, polyline and path elements, clips become clip
// paths, bitmaps become embedded PNG images and text becomes text elements.
// Every drawn element gets a CSS class made from the drawing state; the
// classes go into the export's CSS collection when the picture is played
// inside an SVG or HTML export (embedded), else into an own collection that
// is written as a style block before the closing tag.
//
// Coordinates are device pixels of the metafile's reference device, relative
// to its frame, written without a unit: the interpreter has already turned
// the metric mapping modes into pixels, and SVG readers refuse units inside
// "points" and "d".

#include "export/metafile/qdxEMFAbstractExport.h"
#include "export/metafile/qdxEMFPath.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TqdxCSS;

// The drawing state of a metafile plus the clip path and hatch pattern in
// force: saved and restored with the rest of the context by SaveDC and
// RestoreDC, so a restore brings back the clip of its time.
class TSVGDeviceContext : public TDeviceContext {
public:
  std::string ClipID;
  std::string PatternID;
  void Reset() override {
    TDeviceContext::Reset();
    ClipID.clear();
    PatternID.clear();
  }
  void Assign(const TDeviceContext& other) override;
};

// A CSS rule under construction: property and value pairs in order.
using TSVGStyleProps = std::vector<std::pair<std::string, std::string>>;

class TEMFtoSVGExport : public TEMFAbstractExport {
public:
  // The markup is appended to out (UTF-8). Formatted (of the base) puts CR LF
  // after each element; set it before playing.
  TEMFtoSVGExport(std::string_view metafile, std::string& out);
  ~TEMFtoSVGExport() override;

  // Plays inside an export: classes go into css (not owned; may be null, then
  // the renderer keeps its own and still writes no style block), the element
  // is placed at offsetX, offsetY of the page.
  void Embed(TqdxCSS* css, double offsetX, double offsetY);

  // The path data collected since the last BeginPath.
  std::string PathText;
  bool Embedded = false;
  TqdxCSS* CSS = nullptr;
  double OffsetX = 0, OffsetY = 0;
  // Every stroke gets the miter join.
  bool ForceMiterJoin = false;
  // Polygons and polylines of exactly four points are widened by 0.001 on
  // their right side, so that thin bars are not lost by readers.
  bool BarcodeMode = false;

  // Number text as the markup writes it: fixed with at most `decimals`
  // decimals, trailing zeros and period dropped; not-a-number and infinities
  // become 0 and huge values are clamped, so the output stays readable.
  static std::string Num(double v, int decimals = 3);
  // "#rrggbb" (or a standard colour name) for a COLORREF.
  static std::string ColorText(uint32_t color);
  // Base64 with the standard alphabet and padding.
  static std::string Base64(std::string_view bytes);

  // Roles of an element class: fill, stroke, text, opaque text background.
  enum : int { roleFill = 1, roleStroke = 2, roleText = 4, roleBack = 8 };

protected:
  void Comment(const std::string& text) override;
  void CreateDeviceContext() override;
  TFontDesc CreateFontFromDC() override;
  void BeforePlay() override;
  void AfterPlay() override;

  void DoHeader() override;
  void DoEoF() override;
  void DoAbortPath() override;
  void DoBeginPath() override;
  void DoCloseFigure() override;
  void DoFillPath() override;
  void DoStrokeAndFillPath() override;
  void DoStrokePath() override;
  void DoMoveToEx() override;
  void DoLineTo() override;
  void DoRectangle() override;
  void DoRoundRect() override;
  void DoEllipse() override;
  void DoArc() override;
  void DoArcTo() override;
  void DoChord() override;
  void DoPie() override;
  void DoAngleArc() override;
  void DoPolygon() override;
  void DoPolygon16() override;
  void DoPolyline() override;
  void DoPolyline16() override;
  void DoPolylineTo() override;
  void DoPolylineTo16() override;
  void DoPolyBezier() override;
  void DoPolyBezier16() override;
  void DoPolyBezierTo() override;
  void DoPolyBezierTo16() override;
  void DoPolyPolygon() override;
  void DoPolyPolygon16() override;
  void DoPolyPolyline() override;
  void DoPolyPolyline16() override;
  void DoPolyDraw() override;
  void DoPolyDraw16() override;
  void DoSetPixelV() override;
  void DoExtTextOutW() override;
  void DoExtTextOutA() override;
  void DoPolyTextOutW() override;
  void DoPolyTextOutA() override;
  void DoSmallTextOut() override;
  void DoBitBlt() override;
  void DoStretchBlt() override;
  void DoStretchDIBits() override;
  void DoMaskBlt() override;
  void DoAlphaBlend() override;
  void DoTransparentBlt() override;
  void DoSetDIBitsToDevice() override;
  void DoPLGBlt() override;
  void DoGradientFill() override;
  void DoFillRgn() override;
  void DoFrameRgn() override;
  void DoPaintRgn() override;
  void DoInvertRgn() override;
  void DoExtSelectClipRgn() override;
  void DoIntersectClipRect() override;
  void DoExcludeClipRect() override;
  void DoOffsetClipRgn() override;
  void DoSetMetaRgn() override;
  void DoSelectClipPath() override;

  TSVGDeviceContext& SvgDC() const { return static_cast<TSVGDeviceContext&>(*DC); }

  // Writes one element (CR LF after it when Formatted).
  void WriteLine(std::string_view text);
  // The class of an element drawn with the given roles (adds it to the
  // collection; writes the hatch pattern first for hatched brushes). anchor
  // overrides the text anchor of the alignment.
  std::string ElementClass(int roles, const char* anchor = nullptr);
  // A mapped point "x,y".
  std::string Point(const TPoint& p) const;
  std::string PointF(const TPointF& p) const { return Num(p.X) + "," + Num(p.Y); }
  // The x, y, width and height attributes of a logical rectangle.
  std::string RectAttrs(const TRect& r) const;
  std::string PointList(const std::vector<TPoint>& pts, size_t from = 0, bool barcode = false) const;
  bool InPath() const;

private:
  std::string AddClass(TSVGStyleProps props);
  std::string NewID();
  std::string HatchPattern();
  void PaintPath(int roles);
  std::string CornersPath(const TRect& r) const;
  std::string ArcPathData(double cx, double cy, double rx, double ry, double startDeg, double sweepDeg,
                          const char* first) const;
  std::string RoundRectPathData(const TRect& box, double rx, double ry) const;
  // Path data of logical commands; close is what a closing command writes.
  std::string PathData(const TEMFPath& path, const char* close) const;
  void PolyRecord(int kind);
  void PolyPolyRecord(bool close);
  void PolyDrawRecord();
  void ArcRecord(int kind);
  void WriteClip();
  void WritePathClip(const std::string& path, bool intersect);
  void Text(const TEMRExtTextOutWObj& rec, bool wide);
  void Bitmap(const TEMRBitmap& rec, uint32_t rop);
  void RegionRecord(int kind);
  void WriteStyleBlock();

  std::string& FOut;
  size_t FStartSize = 0;
  // Own classes (not embedded, or embedded without a collection).
  std::unique_ptr<TqdxCSS> FOwn;
  // Hatch patterns written, by hatch, colour and background.
  std::map<uint64_t, std::string> FPatterns;
  bool FOpened = false;
  bool FClosed = false;
};
