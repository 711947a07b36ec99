/*
 * Plays an enhanced metafile's records into PDF content-stream operators appended to the caller's
 * string, inside a target rectangle of the page. Each record handler first lets the base player
 * update the device context, then emits operators; WriteOp routes every line, holding
 * path-construction operators in Path.Buffer while a path is pending so that PaintPath can write
 * colour, width and dash operators before flushing the path and its painting operator.
 * Graphics-state levels stay balanced: BeforePlay opens an outer "q" clipped to the target,
 * SaveDC, RestoreDC and region clips open and close nested levels counted in SaveDepth, and
 * CloseAll and AfterPlay close whatever remains. Logical coordinates go through the device
 * context's mapping, then the points-per-pixel factors set by the first header, then Sane. Bitmaps
 * become document images and text is shown through the document's fonts.
 */
#include "export/pdf/qdxEMFtoPDFExport.h"

#include "export/metafile/qdxEMFArc.h"
#include "export/pdf/qdxExportPDFHelpers.h"
#include "export/pdf/qdxPDFDocument.h"
#include "export/pdf/qdxPDFFont.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

using namespace Emf;

namespace {
// Path-painting flags combined into one mode; pmContinue makes EndShape start a new subpath at the
// pen's next position once the shape is painted.
enum : int { pmClose = 1, pmStroke = 2, pmFill = 4, pmContinue = 8 };
// Coordinates are kept inside what every PDF reader takes.
constexpr double MaxCoordinate = 1e7;
// Beyond this the drawing is not worth a page: playing stops.
constexpr size_t MaxContentBytes = size_t(64) << 20;

// Non-finite values become 0 and the rest are clamped, so 3e9 becomes 1e7; one broken record
// cannot put an unreadable number into the content.
double Sane(double v) {
  if (!std::isfinite(v)) return 0;
  return std::clamp(v, -MaxCoordinate, MaxCoordinate);
}

}  // namespace

// --- rotation ---

void TRotation2D::Set(double cx, double cy, double angle) {
  // E and F are the translation that keeps (cx, cy) fixed under the rotation; with cx = cy = 0, as
  // Text uses it, both are 0 and the matrix is a pure rotation.
  CX = cx;
  CY = cy;
  Cos = std::cos(angle);
  Sin = std::sin(angle);
  E = cx - cx * Cos + cy * Sin;
  F = cy - cx * Sin - cy * Cos;
}

// The six numbers of a "cm" matrix: [cos sin -sin cos E F].
std::string TRotation2D::Matrix() const {
  return FloatToPdf(Cos) + " " + FloatToPdf(Sin) + " " + FloatToPdf(-Sin) + " " + FloatToPdf(Cos) + " " +
         FloatToPdf(E) + " " + FloatToPdf(F);
}

// The inverse rotation about (CX, CY), so a page point can be given in the rotated system Matrix
// sets up: at 90° about the origin, (1, 0) becomes (0, -1), and the matrix takes (0, -1) back to
// (1, 0).
TPointF TRotation2D::Rotate(const TPointF& p) const {
  return TPointF{(p.X - CX) * Cos + (p.Y - CY) * Sin + CX, -(p.X - CX) * Sin + (p.Y - CY) * Cos + CY};
}

// --- renderer ---

TEMFtoPDFExport::TEMFtoPDFExport(std::string_view metafile, bool pdfA, TqdxPDFDocument* doc,
                                 const TEMFTargetRect& target, std::string& out)
    : TEMFAbstractExport(metafile), FOut(out), FDoc(doc), FTarget(target), FPdfA(pdfA) {}

// Three decimals in compact form, after Sane has bounded the value.
std::string TEMFtoPDFExport::Num(double v) { return FloatToPdfCompact(Sane(v), 3); }

// The low byte is red, the next green, the next blue, each scaled to 0..1; ColorNone is written as
// black.
std::string TEMFtoPDFExport::Color(uint32_t c) {
  if (c == TDeviceContext::ColorNone) return "0 0 0";
  // Drawings repeat one colour record after record (gradient stripes change
  // it only every few lines): the last text is kept.
  thread_local bool known = false;
  // The cache is per thread, so exports running on different threads never share it; callers
  // receive a copy of the text.
  thread_local uint32_t last = 0;
  thread_local std::string text;
  if (!known || c != last) {
    text = Num((c & 0xFF) / 255.0) + " " + Num(((c >> 8) & 0xFF) / 255.0) + " " + Num(((c >> 16) & 0xFF) / 255.0);
    last = c;
    known = true;
  }
  return text;
}

// A "%" line is a PDF comment, ignored by readers; empty text writes nothing.
void TEMFtoPDFExport::Comment(const std::string& text) {
  if (!text.empty()) FOut += "%--" + text + "\r\n";
}

// Contexts are PDF ones so each can record whether it has opened a region clip level
// (RegionClipOpen).
void TEMFtoPDFExport::CreateDeviceContext() { DC = new TPDFDeviceContext; }

void TEMFtoPDFExport::WriteOp(std::string_view line) {
  // Every record of a drawing passes here, several times: no copies.
  const size_t at = line.find_last_of(' ');
  // The operator is the last space-separated token: "10 20 m" gives "m", and a bare "q" gives "q".
  const std::string_view op = at == std::string_view::npos ? line : line.substr(at + 1);
  const bool pathOp = op == "m" || op == "l" || op == "c" || op == "v" || op == "re" || op == "h" || op == "W" ||
                      op == "W*";
  // A move or rectangle starts a pending path; until PaintPath, construction operators collect in
  // Path.Buffer, because PDF allows no state operators inside a path object and styles are only
  // known when it is painted.
  if (op == "m" || op == "re") Path.Pending = true;
  // The limit counts both the written content and the buffered path, measured before this line is
  // added.
  if (FOut.size() + Path.Buffer.size() > MaxContentBytes) Stop("the drawing is too large for a page");
  if (Path.Pending && pathOp) {
    Path.Buffer.append(line).append("\r\n");
    return;
  }
  // Only "q" and "Q" lines passing here are counted; BeforePlay's outer level is written straight
  // into FOut and stays outside SaveDepth.
  if (line == "q") ++SaveDepth;
  if (line == "Q") {
    // Never more "Q" than the metafile opened.
    if (SaveDepth <= 0) return;
    --SaveDepth;
  }
  FOut.append(line).append("\r\n");
}

// Device y grows downward and PDF y upward: device (10, 20) with 0.75 points per pixel, target
// left 100 and top 500 gives (107.5, 485).
TPointF TEMFtoPDFExport::DevicePdfPoint(const TPointF& dev) const {
  return TPointF{Sane(dev.X * PointsPerPixelX + FTarget.Left), Sane(FTarget.Top - dev.Y * PointsPerPixelY)};
}

TPointF TEMFtoPDFExport::PdfPoint(double x, double y) const { return DevicePdfPoint(LogicalToDevice(x, y)); }

// Min and max keep width and height positive even when the mapping flips an axis; the text is
// "left bottom width height", as "re" and PlaceImage expect.
std::string TEMFtoPDFExport::ToPdfRect(const TRect& r) const {
  const TPointF a = PdfPoint(r.Left, r.Top), b = PdfPoint(r.Right, r.Bottom);
  const double left = std::min(a.X, b.X), bottom = std::min(a.Y, b.Y);
  return Num(left) + " " + Num(bottom) + " " + Num(std::max(a.X, b.X) - left) + " " + Num(std::max(a.Y, b.Y) - bottom);
}

// A logical length through ScaleXY, then the mean of the two points-per-pixel factors, so pens and
// font sizes stay one number under unequal scaling.
double TEMFtoPDFExport::ToPdfLength(double v) const {
  return Sane(ScaleXY(v) * (PointsPerPixelX + PointsPerPixelY) / 2);
}

// While the metafile's path bracket is open (PathOpen), shapes join that path and no level is
// saved; otherwise each shape gets its own level so its styles end with it.
void TEMFtoPDFExport::BeginShape() {
  if (!DC->Data.PathOpen) WriteOp("q");
}

// Inside a path bracket the shape stays pending for a later fill or stroke record. Otherwise it is
// painted and its level closed; with pmContinue the move after "Q" becomes a new pending path, so
// a following "To" record continues from it instead of writing its own move.
void TEMFtoPDFExport::EndShape(int mode) {
  if (DC->Data.PathOpen) return;
  PaintPath(EffectiveMode(mode), false);
  WriteOp("Q");
  if (mode & pmContinue) WriteOp(ToPdfPoint(DC->Data.NextPosition) + " m");
}

// Stroke needs a pen other than PS_NULL, fill a brush that is drawn, and close a stroke: pmClose |
// pmStroke | pmFill with a null pen and a solid brush gives pmFill alone.
int TEMFtoPDFExport::EffectiveMode(int mode) const {
  int result = 0;
  if ((mode & pmStroke) && (DC->PenStyle() & PS_STYLE_MASK) != PS_NULL) result |= pmStroke;
  const uint32_t brush = DC->BrushStyle();
  if ((mode & pmFill) && !IgnoreBrush && brush != BS_NULL && brush != 7 && brush != 8 && brush != 9) result |= pmFill;
  if ((mode & pmClose) && (result & pmStroke)) result |= pmClose;
  return result;
}

// Dashes are six pen widths and dots two: with w = 1.5, d is "9" and t is "3", so PS_DOT gives "3
// 9". A single value means dash and gap of equal length; an empty array is a solid line.
std::string TEMFtoPDFExport::DashPattern(uint32_t style, double w) {
  const std::string d = FloatToPdfCompact(6 * w, 3), t = FloatToPdfCompact(2 * w, 3);
  switch (style & PS_STYLE_MASK) {
    case PS_SOLID:
    case PS_NULL:
    case PS_INSIDEFRAME: return "";
    case PS_DASH: return d;
    case PS_DOT: return t + " " + d;
    case PS_DASHDOT: return d + " " + d + " " + t + " " + d;
    case PS_DASHDOTDOT: return d + " " + d + " " + t + " " + d + " " + t + " " + d;
    case PS_ALTERNATE: return t + " " + t;
    default: return d + " " + t;
  }
}

void TEMFtoPDFExport::Hatch() {
  // Hatch lines of the brush over the target, clipped by the path (already
  // set as clip by the caller), 8 device pixels apart as the raster draws them.
  const double step = 8 * PointsPerPixelX, stepY = 8 * PointsPerPixelY;
  // A zero, negative or NaN scale fails these tests and draws nothing.
  if (!(step > 0) || !(stepY > 0)) return;
  const double l = FTarget.Left, r = FTarget.Right, b = FTarget.Bottom, t = FTarget.Top;
  const uint32_t h = DC->BrushHatch();
  // A runaway target would give millions of lines.
  if ((r - l) / step > 2000 || (t - b) / stepY > 2000) return;
  WriteOp(Color(DC->BrushColor()) + " RG");
  // At most one device pixel wide: dividing by ScaleXY(1) cancels the scale whenever it is 1 or
  // more.
  WriteOp(Num(ToPdfLength(1) / std::max(1.0, ScaleXY(1))) + " w");
  WriteOp("[] 0 d");
  // Hatch lines go straight into FOut, not through WriteOp, so none is taken for a pending path;
  // PaintPath has already emptied the buffer.
  auto line = [&](double x0, double y0, double x1, double y1) {
    FOut += Num(x0) + " " + Num(y0) + " m\r\n" + Num(x1) + " " + Num(y1) + " l\r\n";
  };
  // Back diagonals start inside the target and must run past its right edge by this much to reach
  // its lower right corner.
  const double diag = (t - b) + (r - l);
  if (h == HS_HORIZONTAL || h == HS_CROSS)
    for (double y = t - stepY / 2; y > b; y -= stepY) line(l, y, r, y);
  if (h == HS_VERTICAL || h == HS_CROSS)
    for (double x = l + step / 2; x < r; x += step) line(x, b, x, t);
  if (h == HS_FDIAGONAL || h == HS_DIAGCROSS)
    for (double x = l - (t - b); x < r; x += step) line(x, t, x + (t - b), b);
  if (h == HS_BDIAGONAL || h == HS_DIAGCROSS)
    for (double x = l; x < r + diag; x += step) line(x, t, x - (t - b), b);
  // One "S" strokes every hatch line together.
  WriteOp("S");
}

void TEMFtoPDFExport::PaintPath(int mode, bool useBkColor) {
  // Indexed by the mode bits: 0 ends the path unpainted, 2 strokes, 3 closes and strokes, 4 fills,
  // 6 fills and strokes, 7 closes, fills and strokes; close without stroke (1, 5) has no operator.
  static const char* const ops[] = {"n", nullptr, "S", "s", "f", nullptr, "B", "b"};
  if (mode < 0 || mode > 7 || !ops[mode]) throw std::runtime_error("Invalid Patch Painting");
  // Cleared even when nothing is buffered, so a stale flag cannot capture later operators.
  Path.Pending = false;
  if (Path.Buffer.empty()) return;  // nothing to paint: no operator without a path
  const bool alternate = DC->Data.PolyFillMode == ALTERNATE;
  const bool hatched = (mode & pmFill) && !useBkColor && DC->BrushStyle() == BS_HATCHED;
  if (hatched) {
    // The hatch needs the path as a clip and again for the outline.
    const std::string path = Path.Buffer;
    Path.Buffer.clear();
    // An opaque background fills the shape under the hatch with the background colour.
    if (DC->Data.BkMode == OPAQUE) {
      FOut += Color(DC->Data.BkColor) + " rg\r\n" + path + (alternate ? "f*" : "f") + "\r\n";
    }
    WriteOp("q");
    FOut += path + (alternate ? "W* n" : "W n") + "\r\n";
    Hatch();
    WriteOp("Q");
    // The hatch replaces the fill; if a stroke is left, the path is put back so the code below
    // writes it with the pen.
    mode &= ~pmFill;
    if (!(mode & pmStroke)) return;
    Path.Buffer = path;
  }
  if (mode & pmFill) WriteOp(Color(useBkColor ? DC->Data.BkColor : DC->BrushColor()) + " rg");
  if (mode & pmStroke) {
    const double w = ToPdfLength(DC->PenWidth());
    const uint32_t style = DC->PenStyle();
    WriteOp("[" + DashPattern(style, w) + "] 0 d");
    WriteOp(Color(DC->PenColor()) + " RG");
    WriteOp(Num(w) + " w");
    float miter;
    // The MiterLimit field's four bytes are first read as a float; if that is not finite and at
    // least 1, the field's integer value is used instead, and anything outside 1..1000 becomes 10.
    std::memcpy(&miter, &DC->Data.MiterLimit, 4);
    double m = std::isfinite(miter) && miter >= 1 ? miter : double(DC->Data.MiterLimit);
    if (m < 1 || m > 1000) m = 10;
    WriteOp(Num(m) + " M");
    const uint32_t cap = style & PS_ENDCAP_MASK, join = style & PS_JOIN_MASK;
    // SquareCapsOnly and MiterJoinsOnly override the pen's cap and join styles.
    WriteOp(SquareCapsOnly ? "2 J" : cap == PS_ENDCAP_ROUND ? "1 J" : cap == PS_ENDCAP_SQUARE ? "2 J" : "0 J");
    WriteOp(MiterJoinsOnly ? "0 j" : join == PS_JOIN_ROUND ? "1 j" : join == PS_JOIN_BEVEL ? "2 j" : "0 j");
  }
  // Styles first, then the buffered path, then its painting operator.
  Path.Flush(FOut);
  std::string op = ops[mode];
  // Under the ALTERNATE fill rule every filling operator takes its even-odd form: "f*", "B*",
  // "b*".
  if ((op == "f" || op == "B" || op == "b") && alternate) op += "*";
  WriteOp(op);
}

// PDF coordinates with bottom below top; the outline starts on the bottom edge and goes round
// counter-clockwise, each corner a cubic curve with its control points half a radius from the
// corner. The two spaces before "c" still leave "c" as the last token for WriteOp.
void TEMFtoPDFExport::RoundRectPath(double left, double top, double right, double bottom, double rx, double ry) {
  auto p = [](double x, double y) { return Num(x) + " " + Num(y); };
  WriteOp(p(left + rx, bottom) + " m");
  WriteOp(p(right - rx, bottom) + " l");
  WriteOp(p(right - rx / 2, bottom) + " " + p(right, bottom + ry / 2) + " " + p(right, bottom + ry) + "  c");
  WriteOp(p(right, top - ry) + " l");
  WriteOp(p(right, top - ry / 2) + " " + p(right - rx / 2, top) + " " + p(right - rx, top) + "  c");
  WriteOp(p(left + rx, top) + " l");
  WriteOp(p(left + rx / 2, top) + " " + p(left, top - ry / 2) + " " + p(left, top - ry) + "  c");
  WriteOp(p(left, bottom + ry) + " l");
  WriteOp(p(left, bottom + ry / 2) + " " + p(left + rx / 2, bottom) + " " + p(left + rx, bottom) + "  c");
}

void TEMFtoPDFExport::ArcPath(double cx, double cy, double rx, double ry, double start, double sweep, bool move) {
  // A zero or non-finite sweep draws nothing; move selects whether the arc starts with a move or a
  // line from the current point.
  if (!std::isfinite(start) || !std::isfinite(sweep) || sweep == 0) return;
  TEMFPath path;
  AppendEMFArc(path, TEMFArc{cx, cy, rx, ry, start, sweep}, move ? TEMFPathCommand::Move : TEMFPathCommand::Line);
  PathOps(path);
}

void TEMFtoPDFExport::PathOps(const TEMFPath& path) {
  // Each command's points are logical and go through the full mapping to the page.
  auto P = [&](const TPointF& p) { return PointText(PdfPoint(p.X, p.Y)); };
  for (const TEMFPathCommand& c : path) {
    switch (c.Kind) {
      case TEMFPathCommand::Move: WriteOp(P(c.P[0]) + " m"); break;
      case TEMFPathCommand::Line: WriteOp(P(c.P[0]) + " l"); break;
      case TEMFPathCommand::Curve: WriteOp(P(c.P[0]) + " " + P(c.P[1]) + " " + P(c.P[2]) + " c"); break;
      case TEMFPathCommand::Close: WriteOp("h"); break;
    }
  }
}

// --- start, end, saving ---

void TEMFtoPDFExport::BeforePlay() {
  // The outer level and its clip to the target go straight into FOut, so no "Q" record can close
  // them; AfterPlay writes the matching "Q".
  const double w = FTarget.Right - FTarget.Left, h = FTarget.Top - FTarget.Bottom;
  FOut += "q\r\n" + Num(std::min(FTarget.Left, FTarget.Right)) + " " + Num(std::min(FTarget.Top, FTarget.Bottom)) +
          " " + Num(std::fabs(w)) + " " + Num(std::fabs(h)) + " re\r\nW* n\r\n";
}

void TEMFtoPDFExport::CloseAll() {
  // Both DoEoF and AfterPlay call this; FClosed makes only the first one write anything.
  if (FClosed) return;
  FClosed = true;
  // A pending path is ended with "n", unpainted.
  if (Path.Pending) PaintPath(0);
  Path.Buffer.clear();
  Path.Pending = false;
  // The current context's region clip level is the innermost one, so it is closed before the saved
  // levels.
  if (PdfDC().RegionClipOpen) {
    PdfDC().RegionClipOpen = false;
    WriteOp("Q");
  }
  while (SaveDepth > 0) WriteOp("Q");
}

void TEMFtoPDFExport::AfterPlay() {
  // A metafile without its end record must not leave states open for the
  // rest of the page.
  CloseAll();
  FOut += "Q\r\n";
}

void TEMFtoPDFExport::DoHeader() {
  // Only the first header record resets SaveDepth and sets the scale; a target 400 points wide
  // over a frame 800 pixels wide gives 0.5 points per pixel.
  const bool first = !HeaderPlayed;
  TEMFAbstractExport::DoHeader();
  if (!first) return;
  SaveDepth = 0;
  if (FrameWidthPx > 0 && FrameHeightPx > 0) {
    PointsPerPixelX = (FTarget.Right - FTarget.Left) / FrameWidthPx;
    PointsPerPixelY = (FTarget.Top - FTarget.Bottom) / FrameHeightPx;
  }
}

void TEMFtoPDFExport::DoEoF() {
  TEMFAbstractExport::DoEoF();
  CloseAll();
}

void TEMFtoPDFExport::DoSaveDC() {
  // "q" is written only when the base player really pushed a context, so levels and contexts stay
  // in step.
  const size_t before = DCList.size();
  TEMFAbstractExport::DoSaveDC();
  if (DCList.size() > before) WriteOp("q");
}

void TEMFtoPDFExport::DoRestoreDC() {
  // Each context the restore frees closes its region clip, then its level.
  TEnhMetaObj peek(RecordBytes());
  const int32_t n = peek.I32(FirstField);
  if (peek.Valid() && n < 0) {
    const size_t levels = size_t(std::min<int64_t>(-int64_t(n), int64_t(DCList.size())));
    for (size_t i = 0; i < levels; ++i) {
      // Index 0 is the current context; after that the saved ones from the most recent back.
      auto* freed = static_cast<TPDFDeviceContext*>(i == 0 ? DC : DCList[DCList.size() - i]);
      if (freed->RegionClipOpen) {
        freed->RegionClipOpen = false;
        WriteOp("Q");
      }
      WriteOp("Q");
    }
  }
  TEMFAbstractExport::DoRestoreDC();
}

// --- shapes ---

void TEMFtoPDFExport::DoRectangle() {
  TEMFAbstractExport::DoRectangle();
  if (!RecordOk()) return;
  const TRect box = CurrentRecord()->RectL(FirstField);
  BeginShape();
  // A transform with rotation or shear terms cannot be drawn with "re".
  const TXForm& x = DC->Data.XForm;
  if (!DC->IsIdentity() && (std::fabs(x.eM12) > 1e-6 || std::fabs(x.eM21) > 1e-6)) {
    // Turned by the world transform: the corners, not an upright rectangle.
    WriteOp(ToPdfPoint({box.Left, box.Top}) + " m");
    WriteOp(ToPdfPoint({box.Right, box.Top}) + " l");
    WriteOp(ToPdfPoint({box.Right, box.Bottom}) + " l");
    WriteOp(ToPdfPoint({box.Left, box.Bottom}) + " l");
    WriteOp("h");
  } else {
    WriteOp(ToPdfRect(box) + " re");
  }
  EndShape(pmStroke | pmFill);
}

void TEMFtoPDFExport::DoEllipse() {
  TEMFAbstractExport::DoEllipse();
  if (!RecordOk()) return;
  const TRect box = CurrentRecord()->RectL(FirstField);
  // The ellipse is the rounded rectangle whose corner radii are half the box, built directly in
  // PDF coordinates.
  const TPointF a = PdfPoint(box.Left, box.Top), b = PdfPoint(box.Right, box.Bottom);
  const double l = std::min(a.X, b.X), r = std::max(a.X, b.X), bo = std::min(a.Y, b.Y), t = std::max(a.Y, b.Y);
  BeginShape();
  RoundRectPath(l, t, r, bo, (r - l) / 2, (t - bo) / 2);
  EndShape(pmStroke | pmFill);
}

void TEMFtoPDFExport::DoRoundRect() {
  TEMFAbstractExport::DoRoundRect();
  if (!RecordOk()) return;
  const TRect box = CurrentRecord()->RectL(RoundRect::Box);
  const TPoint corner = CurrentRecord()->PointL(RoundRect::Corner);
  const TPointF a = PdfPoint(box.Left, box.Top), b = PdfPoint(box.Right, box.Bottom);
  const double l = std::min(a.X, b.X), r = std::max(a.X, b.X), bo = std::min(a.Y, b.Y), t = std::max(a.Y, b.Y);
  // Corners larger than the box would turn the outline inside out.
  const double rx = std::min(ToPdfLength(std::abs(double(corner.X))) / 2, (r - l) / 2);
  const double ry = std::min(ToPdfLength(std::abs(double(corner.Y))) / 2, (t - bo) / 2);
  BeginShape();
  RoundRectPath(l, t, r, bo, rx, ry);
  EndShape(pmStroke | pmFill);
}

void TEMFtoPDFExport::ArcRecord(int mode, bool pieLines) {
  if (!RecordOk()) return;
  const TEnhMetaObj& r = *CurrentRecord();
  // Box and radial points are read first; Valid then tells whether those reads stayed inside the
  // record.
  const TRect box = r.RectL(8);
  const TPoint s = r.PointL(24), e = r.PointL(32);
  if (!r.Valid()) return;
  const TEMFArc arc = EMFArcFromRadials(box, s, e, DC->Data.ArcDirection == 2);
  BeginShape();
  if (r.Type() == EMR_ARCTO) {
    // A line from the current position to the arc's start, then the arc.
    if (!Path.Pending) WriteOp(ToPdfPoint(DC->Data.CurrentPosition) + " m");
    ArcPath(arc.CX, arc.CY, arc.RX, arc.RY, arc.Start, arc.Sweep, false);
  } else {
    ArcPath(arc.CX, arc.CY, arc.RX, arc.RY, arc.Start, arc.Sweep, true);
  }
  // A pie adds a line back to the centre before closing; a chord closes straight across.
  if (pieLines) WriteOp(PointText(PdfPoint(arc.CX, arc.CY)) + " l");
  if (mode & pmClose) WriteOp("h");
  EndShape(mode);
}

void TEMFtoPDFExport::DoArcTo() {
  TEMFAbstractExport::DoArcTo();
  ArcRecord(pmStroke | pmContinue, false);
}

void TEMFtoPDFExport::DoPie() {
  TEMFAbstractExport::DoPie();
  ArcRecord(pmClose | pmStroke | pmFill, true);
}

void TEMFtoPDFExport::DoChord() {
  TEMFAbstractExport::DoChord();
  ArcRecord(pmClose | pmStroke | pmFill, false);
}

void TEMFtoPDFExport::DoArc() {
  TEMFAbstractExport::DoArc();
  ArcRecord(pmStroke, false);
}

void TEMFtoPDFExport::DoAngleArc() {
  TEMFAbstractExport::DoAngleArc();
  if (!RecordOk()) return;
  const TEnhMetaObj& r = *CurrentRecord();
  // The radius is unsigned and the angles are floats; the arc always starts with a move.
  const TPoint c = r.PointL(8);
  const double radius = r.U32(16);
  const double start = r.F32(20), sweep = r.F32(24);
  if (!r.Valid()) return;
  BeginShape();
  ArcPath(c.X, c.Y, radius, radius, start, sweep, true);
  EndShape(pmStroke);
}

void TEMFtoPDFExport::Poly(int mode, bool close, bool fromCurrent) {
  if (!RecordOk()) return;
  std::vector<TPoint> pts = CurrentRecord()->PolyPoints();
  // The "To" forms need one point, as they start from the current position; the others need two.
  if (!CurrentRecord()->Valid() || pts.size() < (fromCurrent ? 1u : 2u)) return;
  BeginShape();
  if (fromCurrent) {
    // A path must start with a move: from the current point.
    if (!Path.Pending) WriteOp(ToPdfPoint(DC->Data.CurrentPosition) + " m");
  } else {
    WriteOp(ToPdfPoint(pts[0]) + " m");
  }
  // In the "To" forms every record point is a line target, the first one included.
  for (size_t i = fromCurrent ? 0 : 1; i < pts.size(); ++i) WriteOp(ToPdfPoint(pts[i]) + " l");
  if (close) WriteOp("h");
  EndShape(mode);
}

// Polygons close, stroke and fill; polylines only stroke; the "To" forms continue from the current
// position and leave a pending move at the next one.
void TEMFtoPDFExport::DoPolygon() { TEMFAbstractExport::DoPolygon(); Poly(pmStroke | pmFill, true, false); }
void TEMFtoPDFExport::DoPolygon16() { TEMFAbstractExport::DoPolygon16(); Poly(pmStroke | pmFill, true, false); }
void TEMFtoPDFExport::DoPolyline() { TEMFAbstractExport::DoPolyline(); Poly(pmStroke, false, false); }
void TEMFtoPDFExport::DoPolyline16() { TEMFAbstractExport::DoPolyline16(); Poly(pmStroke, false, false); }
void TEMFtoPDFExport::DoPolylineTo() { TEMFAbstractExport::DoPolylineTo(); Poly(pmStroke | pmContinue, false, true); }
void TEMFtoPDFExport::DoPolylineTo16() {
  TEMFAbstractExport::DoPolylineTo16();
  Poly(pmStroke | pmContinue, false, true);
}

void TEMFtoPDFExport::Polys(const std::vector<uint32_t>& counts, const std::vector<TPoint>& points, bool close) {
  if (counts.empty()) return;
  BeginShape();
  size_t at = 0;
  // Each count opens a subpath with a move; a count of zero adds nothing and is not closed.
  for (uint32_t n : counts) {
    for (uint32_t i = 0; i < n; ++i) WriteOp(ToPdfPoint(points[at + i]) + (i == 0 ? " m" : " l"));
    if (close && n > 0) WriteOp("h");
    at += n;
  }
  EndShape(close ? pmStroke | pmFill : pmStroke);
}

void TEMFtoPDFExport::DoPolyPolygon() {
  TEMFAbstractExport::DoPolyPolygon();
  if (const auto* r = Current<TEMRPolyPolygonObj>(); r && r->Valid()) Polys(r->Counts(), r->Points(), true);
}
void TEMFtoPDFExport::DoPolyPolygon16() {
  TEMFAbstractExport::DoPolyPolygon16();
  if (const auto* r = Current<TEMRPolyPolygon16Obj>(); r && r->Valid()) Polys(r->Counts(), r->Points(), true);
}
void TEMFtoPDFExport::DoPolyPolyline() {
  TEMFAbstractExport::DoPolyPolyline();
  if (const auto* r = Current<TEMRPolyPolygon16Obj>(); r && r->Valid()) Polys(r->Counts(), r->Points(), false);
}
void TEMFtoPDFExport::DoPolyPolyline16() {
  TEMFAbstractExport::DoPolyPolyline16();
  if (const auto* r = Current<TEMRPolyPolygon16Obj>(); r && r->Valid()) Polys(r->Counts(), r->Points(), false);
}

// While at least two points remain: when exactly two or four remain, a pair is written as a "v"
// curve, whose first control point is the current point; otherwise three points make a "c". Seven
// points give c, v, v; one leftover point is dropped.
void TEMFtoPDFExport::Bezier(const std::vector<TPoint>& points, size_t from) {
  size_t i = from;
  while (points.size() - i > 1) {
    const size_t left = points.size() - i;
    if (left == 2 || left == 4) {
      WriteOp(ToPdfPoint(points[i]) + " " + ToPdfPoint(points[i + 1]) + " v");
      i += 2;
    } else {
      WriteOp(ToPdfPoint(points[i]) + " " + ToPdfPoint(points[i + 1]) + " " + ToPdfPoint(points[i + 2]) + " c");
      i += 3;
    }
  }
}

void TEMFtoPDFExport::DoPolyBezier() {
  TEMFAbstractExport::DoPolyBezier();
  if (!RecordOk()) return;
  std::vector<TPoint> pts = CurrentRecord()->PolyPoints();
  if (pts.size() < 2) return;
  BeginShape();
  // The first point is the start; the rest are curve points.
  WriteOp(ToPdfPoint(pts[0]) + " m");
  Bezier(pts, 1);
  EndShape(pmStroke);
}
void TEMFtoPDFExport::DoPolyBezier16() {
  TEMFAbstractExport::DoPolyBezier16();
  if (!RecordOk()) return;
  std::vector<TPoint> pts = CurrentRecord()->PolyPoints();
  if (pts.size() < 2) return;
  BeginShape();
  WriteOp(ToPdfPoint(pts[0]) + " m");
  Bezier(pts, 1);
  EndShape(pmStroke);
}
void TEMFtoPDFExport::DoPolyBezierTo() {
  TEMFAbstractExport::DoPolyBezierTo();
  if (!RecordOk()) return;
  std::vector<TPoint> pts = CurrentRecord()->PolyPoints();
  if (pts.size() < 2) return;
  BeginShape();
  // From the current position unless a pending path already supplies the start.
  if (!Path.Pending) WriteOp(ToPdfPoint(DC->Data.CurrentPosition) + " m");
  Bezier(pts, 0);
  EndShape(pmStroke | pmContinue);
}
void TEMFtoPDFExport::DoPolyBezierTo16() {
  TEMFAbstractExport::DoPolyBezierTo16();
  if (!RecordOk()) return;
  std::vector<TPoint> pts = CurrentRecord()->PolyPoints();
  if (pts.size() < 2) return;
  BeginShape();
  if (!Path.Pending) WriteOp(ToPdfPoint(DC->Data.CurrentPosition) + " m");
  Bezier(pts, 0);
  EndShape(pmStroke | pmContinue);
}

void TEMFtoPDFExport::DoMoveToEx() {
  TEMFAbstractExport::DoMoveToEx();
  // The move becomes a pending path, so a following line, curve or arc continues from it.
  if (RecordOk()) WriteOp(ToPdfPoint(DC->Data.NextPosition) + " m");
}

void TEMFtoPDFExport::DoLineTo() {
  TEMFAbstractExport::DoLineTo();
  if (!RecordOk()) return;
  BeginShape();
  if (!Path.Pending) WriteOp(ToPdfPoint(DC->Data.CurrentPosition) + " m");
  WriteOp(ToPdfPoint(DC->Data.NextPosition) + " l");
  EndShape(pmStroke | pmContinue);
}

void TEMFtoPDFExport::DoCloseFigure() {
  TEMFAbstractExport::DoCloseFigure();
  // Only a pending path is closed; with none, "h" would have no subpath.
  if (Path.Pending) WriteOp("h");
}

// --- paths and clipping ---

void TEMFtoPDFExport::DoFillPath() {
  TEMFAbstractExport::DoFillPath();
  // Paints whatever the path bracket collected, with the pen and brush current at this record.
  PaintPath(EffectiveMode(pmFill));
}
void TEMFtoPDFExport::DoStrokePath() {
  TEMFAbstractExport::DoStrokePath();
  PaintPath(EffectiveMode(pmStroke));
}
void TEMFtoPDFExport::DoStrokeAndFillPath() {
  TEMFAbstractExport::DoStrokeAndFillPath();
  PaintPath(EffectiveMode(pmStroke | pmFill));
}

void TEMFtoPDFExport::DoSelectClipPath() {
  TEMFAbstractExport::DoSelectClipPath();
  // With no pending path the clip is left unchanged.
  if (!Path.Pending) return;
  // "W" is buffered with the path and PaintPath's "n" ends it, which makes the path the clip of
  // the current level.
  WriteOp(DC->Data.PolyFillMode == ALTERNATE ? "W*" : "W");
  PaintPath(0);
}

void TEMFtoPDFExport::WriteRegionClip() {
  TPDFDeviceContext& dc = PdfDC();
  // The path of a pending move is not part of the clip.
  if (Path.Pending) PaintPath(0);
  // A new region replaces the old one: PDF clips only shrink within a level, so the context's clip
  // level is closed and a fresh one opened.
  if (dc.RegionClipOpen) WriteOp("Q");
  else dc.RegionClipOpen = true;
  WriteOp("q");
  // Without a region the fresh level leaves only the outer clips.
  if (!dc.Data.HasClipRgn) return;
  std::vector<TRect> rects = dc.Data.ClipRgn.Rects();
  if (rects.empty()) {
    // An empty clip region shows nothing.
    rects.push_back(TRect{0, 0, 0, 0});
  }
  // Too many rectangles: the level stays open with no region clip.
  if (rects.size() > 10000) return;
  for (const TRect& r : rects) {
    // Region rectangles are device pixels relative to the frame origin, so they skip the logical
    // mapping.
    const TPointF a = DevicePdfPoint(TPointF{double(r.Left) - dc.Data.FrameOrigin.X, double(r.Top) - dc.Data.FrameOrigin.Y});
    const TPointF b =
        DevicePdfPoint(TPointF{double(r.Right) - dc.Data.FrameOrigin.X, double(r.Bottom) - dc.Data.FrameOrigin.Y});
    const double l = std::min(a.X, b.X), bo = std::min(a.Y, b.Y);
    WriteOp(Num(l) + " " + Num(bo) + " " + Num(std::max(a.X, b.X) - l) + " " + Num(std::max(a.Y, b.Y) - bo) + " re");
  }
  WriteOp(dc.Data.PolyFillMode == ALTERNATE ? "W*" : "W");
  PaintPath(0);
}

void TEMFtoPDFExport::DoExtSelectClipRgn() {
  TEMFAbstractExport::DoExtSelectClipRgn();
  if (RecordOk()) WriteRegionClip();
}
void TEMFtoPDFExport::DoIntersectClipRect() {
  TEMFAbstractExport::DoIntersectClipRect();
  if (RecordOk()) WriteRegionClip();
}
void TEMFtoPDFExport::DoExcludeClipRect() {
  TEMFAbstractExport::DoExcludeClipRect();
  if (RecordOk() && DC->Data.HasClipRgn) WriteRegionClip();
}
void TEMFtoPDFExport::DoOffsetClipRgn() {
  TEMFAbstractExport::DoOffsetClipRgn();
  if (RecordOk() && DC->Data.HasClipRgn) WriteRegionClip();
}
void TEMFtoPDFExport::DoSetMetaRgn() {
  TEMFAbstractExport::DoSetMetaRgn();
  if (PdfDC().RegionClipOpen) WriteRegionClip();
}

// --- bitmaps ---

void TEMFtoPDFExport::PlaceImage(int index, const std::string& rect) {
  // Without a document or page there is nowhere to register the image.
  if (!FDoc || !FDoc->CurrentPage()) return;
  const std::string name = FDoc->CurrentPage()->UseImage(index);
  // rect: left bottom width height
  double v[4] = {0, 0, 0, 0};
  size_t at = 0;
  // The "left bottom width height" text from ToPdfRect is parsed back into numbers.
  for (int i = 0; i < 4; ++i) {
    const size_t end = rect.find(' ', at);
    v[i] = std::strtod(rect.substr(at, end - at).c_str(), nullptr);
    at = end == std::string::npos ? rect.size() : end + 1;
  }
  if (Path.Pending) PaintPath(0);
  WriteOp("q");
  // The image fills the unit square, so "10 20 100 50" becomes "100 0 0 50 10 20 cm".
  WriteOp(Num(v[2]) + " 0 0 " + Num(v[3]) + " " + Num(v[0]) + " " + Num(v[1]) + " cm");
  WriteOp(name + " Do");
  WriteOp("Q");
}

void TEMFtoPDFExport::DrawBitmap(const TEMRBitmap& rec, uint32_t rop) {
  if (!rec.Valid()) return;
  const TRect d = rec.Dest();
  // The destination's Right and Bottom hold an extent: Left 10 with 50 gives 60, summed in 64 bits
  // and clamped to the int32 range.
  const TRect box{d.Left, d.Top, int(std::clamp<int64_t>(int64_t(d.Left) + d.Right, INT32_MIN, INT32_MAX)),
                  int(std::clamp<int64_t>(int64_t(d.Top) + d.Bottom, INT32_MIN, INT32_MAX))};
  const std::string rect = ToPdfRect(box);
  // Solid fills go straight into FOut as one rectangle inside their own level.
  auto fill = [&](const std::string& color) {
    if (Path.Pending) PaintPath(0);
    WriteOp("q");
    WriteOp(color + " rg");
    FOut += rect + " re\r\nf\r\n";
    WriteOp("Q");
  };
  const bool alphaBlend = rec.Type() == EMR_ALPHABLEND;
  const bool transparent = rec.Type() == EMR_TRANSPARENTBLT;
  // AlphaBlend accepts only these two values; any other leaves a comment and draws nothing.
  if (alphaBlend && rop != 0x01FF0000 && rop != 0x00FF0000) {
    Comment(" Unsupported dwRop: " + std::to_string(rop));
    return;
  }
  if (!alphaBlend && !transparent) {
    // Of the plain blits, the first four raster operations draw the image, the next draws nothing,
    // three fill, and any other leaves a comment.
    switch (rop) {
      case 0x00CC0020:
      case 0x00660046:
      case 0x008800C6:
      case 0x00EE0086: break;
      case 0x00AA0029: return;
      case PATCOPY:
        // The rectangle is painted through PaintPath so hatching, background and fill rule apply
        // as for shapes.
        if (EffectiveMode(pmFill) & pmFill) {
          if (Path.Pending) PaintPath(0);
          WriteOp("q");
          WriteOp(rect + " re");
          PaintPath(pmFill);
          WriteOp("Q");
        }
        return;
      case BLACKNESS: fill("0 0 0"); return;
      case WHITENESS: fill("1 1 1"); return;
      default: Comment(" Unsupported dwRop: " + std::to_string(rop)); return;
    }
  }
  const TEMFDib& dib = rec.Dib();
  if (!dib.Valid() || !FDoc || !FDoc->CurrentPage()) return;
  TqdxPDFPixels pixels;
  pixels.Width = dib.Width;
  pixels.Height = dib.Height;
  pixels.RGB = dib.RGB;
  // Straight colour is v·255/a, rounded: v = 64, a = 128 gives (16320 + 64) / 128 = 128; capped at
  // 255, and black where a is 0.
  if (alphaBlend && !dib.Alpha.empty() && (rop >> 24) == 1) {
    // Premultiplied colours back to straight ones.
    pixels.Alpha = dib.Alpha;
    for (size_t i = 0; i < pixels.Alpha.size(); ++i) {
      const unsigned a = uint8_t(pixels.Alpha[i]);
      for (int c = 0; c < 3; ++c) {
        const unsigned v = uint8_t(pixels.RGB[i * 3 + size_t(c)]);
        pixels.RGB[i * 3 + size_t(c)] = char(a == 0 ? 0 : std::min(255u, (v * 255 + a / 2) / a));
      }
    }
  } else if (transparent) {
    // The transparent colour becomes a mask.
    pixels.Alpha.assign(size_t(dib.Width) * dib.Height, char(255));
    // The colour comes from the low three bytes of rop, red lowest; every exactly matching pixel
    // gets alpha 0.
    const uint8_t r = rop & 0xFF, g = (rop >> 8) & 0xFF, b = (rop >> 16) & 0xFF;
    for (size_t i = 0; i < pixels.Alpha.size(); ++i)
      if (uint8_t(pixels.RGB[i * 3]) == r && uint8_t(pixels.RGB[i * 3 + 1]) == g && uint8_t(pixels.RGB[i * 3 + 2]) == b)
        pixels.Alpha[i] = 0;
  }
  // The JPEG quality is passed only for images without a mask.
  const int index = FDoc->AddImage(pixels, pixels.Alpha.empty() ? JpegQuality : -1);
  const TXForm& xf = DC->Data.XForm;
  const bool turned = !DC->IsIdentity() && (std::fabs(xf.eM12) > 1e-6 || std::fabs(xf.eM21) > 1e-6);
  // The three points of the record give the parallelogram's corners.
  if (rec.Type() == EMR_PLGBLT) {
    PlaceImageCorners(index, LogicalPointToDevice(rec.PointL(24)), LogicalPointToDevice(rec.PointL(32)),
                      LogicalPointToDevice(rec.PointL(40)));
  } else if (turned) {
    // Turned by the world transform: the corners, not an upright rectangle.
    PlaceImageCorners(index, LogicalPointToDevice({box.Left, box.Top}), LogicalPointToDevice({box.Right, box.Top}),
                      LogicalPointToDevice({box.Left, box.Bottom}));
  } else {
    PlaceImage(index, rect);
  }
}

void TEMFtoPDFExport::DoBitBlt() {
  TEMFAbstractExport::DoBitBlt();
  // Each blit hands its record and raster operation to DrawBitmap.
  if (const auto* r = Current<TEMRBitmap>()) DrawBitmap(*r, r->Rop());
}
void TEMFtoPDFExport::DoStretchBlt() {
  TEMFAbstractExport::DoStretchBlt();
  if (const auto* r = Current<TEMRBitmap>()) DrawBitmap(*r, r->Rop());
}
void TEMFtoPDFExport::DoMaskBlt() {
  TEMFAbstractExport::DoMaskBlt();
  if (const auto* r = Current<TEMRBitmap>()) DrawBitmap(*r, r->Rop());
}
void TEMFtoPDFExport::DoStretchDIBits() {
  TEMFAbstractExport::DoStretchDIBits();
  if (const auto* r = Current<TEMRBitmap>()) DrawBitmap(*r, r->Rop());
}
void TEMFtoPDFExport::DoAlphaBlend() {
  TEMFAbstractExport::DoAlphaBlend();
  if (const auto* r = Current<TEMRBitmap>()) DrawBitmap(*r, r->Rop());
}
void TEMFtoPDFExport::DoTransparentBlt() {
  TEMFAbstractExport::DoTransparentBlt();
  if (const auto* r = Current<TEMRBitmap>()) DrawBitmap(*r, r->Rop());
}

// --- text ---

void TEMFtoPDFExport::DoExtTextOutW() {
  TEMFAbstractExport::DoExtTextOutW();
  // Both text records are read through the same record type and drawn by Text.
  if (const auto* r = Current<TEMRExtTextOutWObj>(); r && r->Valid()) Text(*r);
}
void TEMFtoPDFExport::DoExtTextOutA() {
  TEMFAbstractExport::DoExtTextOutA();
  if (const auto* r = Current<TEMRExtTextOutWObj>(); r && r->Valid()) Text(*r);
}

void TEMFtoPDFExport::Text(const TEMRExtTextOutWObj& rec) {
  const TDeviceContextData& d = DC->Data;
  const uint8_t charset = DC->FontCharSet();
  // Any of these marks makes the run right-to-left.
  const bool rtl = (rec.Options() & 0x80) || (d.TextAlign & 0x100) || (d.Layout & 1) || charset == 177 || charset == 178;
  const bool glyphIds = (rec.Options() & ETO_GLYPH_INDEX) != 0;
  // Glyph ids stand in the order they are drawn, so right-to-left ones are
  // turned back into reading order; characters are kept in reading order
  // (as the recorder writes them) and are ordered by the shaping below.
  std::u16string text = RecordText(rec, glyphIds, rtl && glyphIds);
  // Glyphs the character map does not reach are drawn by their ids.
  const bool glyphMode = glyphIds && !rtl && text.find(u'\uFFFD') != std::u16string::npos;
  // The raw record text then carries glyph ids, drawn as they are.
  if (glyphMode) text = rec.Text();
  if (text.empty() || !FDoc) return;
  // A pending path is ended before the text's own level opens.
  if (Path.Pending) PaintPath(0);
  WriteOp("q");
  // The opaque rectangle is painted with the background colour, not the brush.
  if (rec.Options() & ETO_OPAQUE) {
    WriteOp(ToPdfRect(rec.Rectangle()) + " re");
    PaintPath(pmFill, true);
  }
  // The clip lasts until the closing "Q" of this text.
  if (rec.Options() & ETO_CLIPPED) {
    WriteOp(ToPdfRect(rec.Rectangle()) + " re");
    WriteOp(d.PolyFillMode == ALTERNATE ? "W*" : "W");
    PaintPath(0);
  }
  TFontDesc desc = CreateFontFromDC();
  TqdxPDFFont& font = TqdxPDFFont::Use(*FDoc, desc, [this](const std::string& m) { Error(m); });
  const double h = DC->FontHeight();
  // A size that rounds to nothing would divide by zero in the spacing.
  const double size = std::max(1.0, std::nearbyint(ToPdfLength(h)));
  const double width = double(rec.TextWidth());
  // The escapement turns the text from the baseline; a turned world transform
  // turns the baseline itself.
  const double esc = DC->FontEscapementRadians();
  // The angle is the escapement minus the world transform's turn of the baseline, measured by
  // mapping one logical unit along x with and without XForm.
  double a = esc;
  if (!DC->IsIdentity()) {
    // The page mapping alone (a mirrored extent) leaves text upright.
    auto baseline = [&] {
      const TPointF o = LogicalToDevice(rec.Reference().X, rec.Reference().Y);
      const TPointF x = LogicalToDevice(double(rec.Reference().X) + 1, rec.Reference().Y);
      return std::atan2(x.Y - o.Y, x.X - o.X);
    };
    const double turned = baseline();
    const TXForm world = DC->Data.XForm;
    // XForm is replaced only for the second measure and put back at once; the device context must
    // hold the real transform afterwards.
    DC->Data.XForm = TXForm{};
    const double upright = baseline();
    DC->Data.XForm = world;
    if (std::isfinite(turned - upright)) a -= turned - upright;
  }
  const TEMFHAlign ha = DC->HAlign();
  const TEMFVAlign va = DC->VAlign();
  // Fractions of the width: left 0, right -1, centre -0.5; top and bottom shift by 0.92 of the
  // font height and the baseline not at all.
  const double hf = ha == TEMFHAlign::Left ? 0 : ha == TEMFHAlign::Right ? -1 : -0.5;
  const double vf = va == TEMFVAlign::Top ? 0.92 : va == TEMFVAlign::Bottom ? -0.92 : 0;
  TPoint ref = rec.Reference();
  // With TA_UPDATECP the text starts at the current position instead of the record's reference.
  if (d.TextAlign & TA_UPDATECP) ref = d.CurrentPosition;
  // The alignment moves the start in logical units; the world transform
  // then turns that offset along with the reference point.
  const double x = ref.X + width * hf * std::cos(esc) + h * vf * std::sin(esc);
  const double y = ref.Y - width * hf * std::sin(esc) + h * vf * std::cos(esc);
  TPointF start = PdfPoint(x, y);
  // "cm" turns the coordinate system about the origin; the start is turned back so "Td" still
  // lands on the same page point.
  if (a != 0) {
    Rotation.Set(0, 0, a);
    WriteOp(Rotation.Matrix() + " cm");
    start = Rotation.Rotate(start);
  }
  WriteOp("BT");
  WriteOp(font.Name() + " " + Num(size) + " Tf");
  WriteOp("[] 0 d");
  WriteOp(Color(d.TextColor) + " rg");
  WriteOp(PointText(start) + " Td");
  // The paragraph direction: the run's own right-to-left reading, or the
  // device context's right-to-left alignment.
  const bool rtlReading = (rec.Options() & 0x80) || (d.TextAlign & 0x100);
  TRemapedString line = font.RemapString(text, rtlReading, glyphMode);
  // Italic simulation replaces the text matrix at the start point.
  if (font.ItalicSimulated()) WriteOp(font.ItalicSimulation(start.X, start.Y) + " Tm");
  const bool bold = font.BoldSimulated();
  // Either simulation operators now, ended after "ET", or emboldening carried on the line for
  // ShowGlyphs.
  if (bold) WriteOp(font.BoldSimulation(size, d.TextColor));
  else line.Embolden = TqdxPDFFont::Emboldening(size, d.TextColor);
  const std::vector<int32_t> dx = rec.Advances();
  // The record's spacing is per character: glyphs that are not one per
  // character in order (reordered, joined) keep their own advances.
  if (rtl || !line.Small || dx.size() != line.Widths.size() || line.Glyphs.empty() || !line.InOrder) {
    WriteOp(TqdxPDFFont::ShowGlyphs(line, Num(size)));
  } else if (!line.Pieces.empty()) {
    // Glyphs of several fonts keep the record's spacing the same way.
    const double f = ToPdfLength(1) * 1000 / size;
    WriteOp(TqdxPDFFont::ShowGlyphs(line, Num(size), [&](size_t k) {
      const double own = line.Widths[k] < 0 ? 0 : line.Widths[k];
      return std::nearbyint(own - dx[k] * f);
    }));
  } else {
    // After each glyph, the difference between its own advance and the
    // record's spacing, so the text runs the record's width.
    const double f = ToPdfLength(1) * 1000 / size;
    // Each glyph id is four hex digits in one string; an adjustment follows every glyph but the
    // last, omitted when zero or non-finite and clamped to ±1e6.
    std::string s = "[<";
    static constexpr char Digits[] = "0123456789ABCDEF";
    for (size_t k = 0; k < line.Glyphs.size(); ++k) {
      const unsigned g = line.Glyphs[k];
      const char hex[4] = {Digits[(g >> 12) & 15], Digits[(g >> 8) & 15], Digits[(g >> 4) & 15], Digits[g & 15]};
      s.append(hex, 4);
      if (k + 1 < line.Glyphs.size()) {
        const double own = line.Widths[k] < 0 ? 0 : line.Widths[k];
        const double n = std::nearbyint(own - dx[k] * f);
        if (std::isfinite(n) && n != 0) s += ">" + FloatToPdfCompact(std::clamp(n, -1e6, 1e6), 0) + "<";
      }
    }
    WriteOp(s + ">] TJ");
  }
  WriteOp("ET");
  if (bold) WriteOp(TqdxPDFFont::BoldSimulationEnd());
  if (DC->FontUnderline() || DC->FontStrikeOut()) {
    // The rules run the record's text width from the start point, in the possibly turned system:
    // at size 12 the underline is 0.855 wide 1.5 below the baseline, the strike-out 0.4275 wide
    // 3.48 above.
    const double len = ToPdfLength(width);
    WriteOp("[] 0 d");
    WriteOp(Color(d.TextColor) + " RG");
    auto rule = [&](double w, double dy) {
      WriteOp(Num(w) + " w");
      FOut += PointText({start.X, start.Y + dy}) + " m\r\n" + PointText({start.X + len, start.Y + dy}) + " l\r\nS\r\n";
    };
    if (DC->FontUnderline()) rule(0.07125 * size, -0.125 * size);
    if (DC->FontStrikeOut()) rule(0.035625 * size, 0.29 * size);
  }
  // Closes the text's level, ending its clip, rotation and colours.
  WriteOp("Q");
}
