// Point-typed figures, region, gradient, pixel, parallelogram and device
// bitmap records and the text records beyond ExtTextOut, in the PDF renderer.

#include "export/pdf/qdxEMFtoPDFExport.h"

#include "export/metafile/qdxEMFGradient.h"
#include "export/metafile/qdxEMFPolyDraw.h"
#include "export/metafile/qdxEMFRegionRecord.h"
#include "export/metafile/qdxEMFTextRecords.h"
#include "export/pdf/qdxExportPDFHelpers.h"
#include "export/pdf/qdxPDFDocument.h"

#include <algorithm>
#include <cmath>

using namespace Emf;

namespace {
enum : int { pmClose = 1, pmStroke = 2, pmFill = 4, pmContinue = 8 };
// More stripes than this show no difference on any page.
constexpr int MaxStripes = 256;
// Pieces a whole record's triangles may be cut into together.
constexpr size_t MaxGradientPieces = 1 << 16;
}  // namespace

// --- figures of typed points ---

void TEMFtoPDFExport::PolyDrawRecord() {
  const auto* r = Current<TEMRPolyDrawObj>();
  if (!r || !r->Valid() || r->Points().empty()) return;
  const TEMFPolyDraw figure = EMFPolyDrawPath(r->Points(), r->PointTypes(), DC->Data.CurrentPosition);
  if (figure.Path.empty()) return;
  if (figure.HasEnd) DC->Data.NextPosition = figure.End;
  // Lines and curves, stroked only, as the record draws them.
  BeginShape();
  PathOps(figure.Path);
  EndShape(pmStroke | pmContinue);
}

void TEMFtoPDFExport::DoPolyDraw() {
  TEMFAbstractExport::DoPolyDraw();
  PolyDrawRecord();
}
void TEMFtoPDFExport::DoPolyDraw16() {
  TEMFAbstractExport::DoPolyDraw16();
  PolyDrawRecord();
}

// --- text ---

void TEMFtoPDFExport::DoPolyTextOutW() {
  TEMFAbstractExport::DoPolyTextOutW();
  if (RecordOk())
    for (const auto& rec : EMFPolyTextStrings(*CurrentRecord(), true)) Text(*rec);
}
void TEMFtoPDFExport::DoPolyTextOutA() {
  TEMFAbstractExport::DoPolyTextOutA();
  if (RecordOk())
    for (const auto& rec : EMFPolyTextStrings(*CurrentRecord(), false)) Text(*rec);
}
void TEMFtoPDFExport::DoSmallTextOut() {
  TEMFAbstractExport::DoSmallTextOut();
  if (!RecordOk()) return;
  bool wide = true;
  if (const auto rec = EMFSmallTextAsExtText(*CurrentRecord(), wide)) Text(*rec);
}

// --- regions ---

void TEMFtoPDFExport::RegionRecord() {
  if (!RecordOk()) return;
  const TEMFRegionRecord region = ReadEMFRegionRecord(*CurrentRecord());
  if (!region.Valid || region.Rects.empty()) return;
  const bool invert = CurrentRecord()->Type() == EMR_INVERTRGN;
  const TEnhMetaObj* saved = DC->Data.Brush;
  if (region.HasBrush) {
    // A brush the record names but the table does not hold paints nothing.
    if (region.Brush >= ObjectTable.size() || !ObjectTable[region.Brush]) return;
    DC->Data.Brush = ObjectTable[region.Brush];
  }
  const int mode = invert ? pmFill : EffectiveMode(pmFill);
  if (mode & pmFill) {
    if (Path.Pending) PaintPath(0);
    WriteOp("q");
    // White in the difference blend mode turns every colour into its inverse.
    if (invert && FDoc && FDoc->CurrentPage()) WriteOp(FDoc->CurrentPage()->UseInvertingState() + " gs");
    const TXForm& x = DC->Data.XForm;
    const bool turned = !DC->IsIdentity() && (std::fabs(x.eM12) > 1e-6 || std::fabs(x.eM21) > 1e-6);
    for (const TRect& rc : region.Rects) {
      if (turned) {
        WriteOp(ToPdfPoint({rc.Left, rc.Top}) + " m");
        WriteOp(ToPdfPoint({rc.Right, rc.Top}) + " l");
        WriteOp(ToPdfPoint({rc.Right, rc.Bottom}) + " l");
        WriteOp(ToPdfPoint({rc.Left, rc.Bottom}) + " l");
        WriteOp("h");
      } else {
        WriteOp(ToPdfRect(rc) + " re");
      }
    }
    if (invert) {
      Path.Pending = false;
      FOut += "1 1 1 rg\r\n" + Path.Buffer + "f\r\n";
      Path.Buffer.clear();
    } else {
      PaintPath(pmFill);
    }
    WriteOp("Q");
  }
  DC->Data.Brush = saved;
}

void TEMFtoPDFExport::DoFillRgn() {
  TEMFAbstractExport::DoFillRgn();
  RegionRecord();
}
void TEMFtoPDFExport::DoFrameRgn() {
  TEMFAbstractExport::DoFrameRgn();
  RegionRecord();
}
void TEMFtoPDFExport::DoPaintRgn() {
  TEMFAbstractExport::DoPaintRgn();
  RegionRecord();
}
void TEMFtoPDFExport::DoInvertRgn() {
  TEMFAbstractExport::DoInvertRgn();
  RegionRecord();
}

// --- gradients ---

void TEMFtoPDFExport::FillFlat(const std::vector<TPointF>& points, uint32_t color, bool outline) {
  if (points.size() < 3) return;
  const std::string c = Color(color);
  std::string s = c + " rg\r\n";
  if (outline) s += c + " RG\r\n";
  for (size_t i = 0; i < points.size(); ++i)
    s += PointText(PdfPoint(points[i].X, points[i].Y)) + (i == 0 ? " m\r\n" : " l\r\n");
  FOut += s + (outline ? "b\r\n" : "h\r\nf\r\n");
}

void TEMFtoPDFExport::DoGradientFill() {
  TEMFAbstractExport::DoGradientFill();
  if (!RecordOk()) return;
  const TEMFGradient g = ReadEMFGradient(*CurrentRecord());
  if (!g.Valid || (g.Rects.empty() && g.Triangles.empty())) return;
  if (Path.Pending) PaintPath(0);
  WriteOp("q");
  for (const TEMFGradientRect& r : g.Rects) {
    // A stripe a device pixel wide at most; each stripe runs on to the far
    // edge, so that the next one covers it without a seam between them.
    const TPointF a = LogicalPointToDevice(r.From.P);
    const TPointF b = LogicalPointToDevice(r.Vertical ? TPoint{r.From.P.X, r.To.P.Y} : TPoint{r.To.P.X, r.From.P.Y});
    const double length = std::hypot(b.X - a.X, b.Y - a.Y);
    const double most = std::max(1.0, std::min(double(MaxStripes), double(MaxGradientPieces) / double(g.Rects.size())));
    const int count = std::isfinite(length) ? int(std::clamp(std::ceil(length), 1.0, most)) : 1;
    const std::vector<TEMFFlatPolygon> stripes = EMFGradientStripes(r, count);
    const TPointF end = r.Vertical ? TPointF{double(r.From.P.X), double(r.To.P.Y)}
                                   : TPointF{double(r.To.P.X), double(r.From.P.Y)};
    for (TEMFFlatPolygon s : stripes) {
      if (r.Vertical) s.Points[2].Y = s.Points[3].Y = end.Y;
      else s.Points[1].X = s.Points[2].X = end.X;
      FillFlat(s.Points, s.Color, false);
    }
  }
  // Triangles in pieces, each outlined half a device pixel wide in its own colour.
  if (!g.Triangles.empty()) FOut += "[] 0 d\r\n1 j\r\n" + Num((PointsPerPixelX + PointsPerPixelY) / 4) + " w\r\n";
  const size_t perTriangle = std::clamp<size_t>(MaxGradientPieces / std::max<size_t>(g.Triangles.size(), 1), 1, 256);
  for (const TEMFGradientTriangle& t : g.Triangles)
    for (const TEMFFlatPolygon& piece : EMFGradientTrianglePieces(t, int(perTriangle)))
      FillFlat(piece.Points, piece.Color, true);
  WriteOp("Q");
}

// --- pixels and bitmaps ---

void TEMFtoPDFExport::DoSetPixelV() {
  TEMFAbstractExport::DoSetPixelV();
  if (!RecordOk()) return;
  const TEnhMetaObj& r = *CurrentRecord();
  const TPoint p = r.PointL(SetPixelV::Pixel);
  const uint32_t color = r.U32(SetPixelV::Color) & 0xFFFFFF;
  if (!r.Valid()) return;
  // One device pixel at the point.
  const TPointF d = LogicalPointToDevice(p);
  const TPointF a = DevicePdfPoint(d), b = DevicePdfPoint(TPointF{d.X + 1, d.Y + 1});
  const double l = std::min(a.X, b.X), bo = std::min(a.Y, b.Y);
  if (Path.Pending) PaintPath(0);
  WriteOp("q");
  FOut += Color(color) + " rg\r\n" + Num(l) + " " + Num(bo) + " " + Num(std::fabs(b.X - a.X)) + " " +
          Num(std::fabs(b.Y - a.Y)) + " re\r\nf\r\n";
  WriteOp("Q");
}

void TEMFtoPDFExport::PlaceImageCorners(int index, const TPointF& o, const TPointF& a, const TPointF& b) {
  if (!FDoc || !FDoc->CurrentPage()) return;
  const std::string name = FDoc->CurrentPage()->UseImage(index);
  // The image's unit square: (0, 1) onto the top left corner o, (1, 1) onto
  // a and (0, 0) onto b.
  const TPointF po = DevicePdfPoint(o), pa = DevicePdfPoint(a), pb = DevicePdfPoint(b);
  if (Path.Pending) PaintPath(0);
  WriteOp("q");
  WriteOp(Num(pa.X - po.X) + " " + Num(pa.Y - po.Y) + " " + Num(po.X - pb.X) + " " + Num(po.Y - pb.Y) + " " +
          Num(pb.X) + " " + Num(pb.Y) + " cm");
  WriteOp(name + " Do");
  WriteOp("Q");
}

void TEMFtoPDFExport::DoSetDIBitsToDevice() {
  TEMFAbstractExport::DoSetDIBitsToDevice();
  if (const auto* r = Current<TEMRBitmap>()) DrawBitmap(*r, SRCCOPY);
}
void TEMFtoPDFExport::DoPLGBlt() {
  TEMFAbstractExport::DoPLGBlt();
  if (const auto* r = Current<TEMRBitmap>()) DrawBitmap(*r, SRCCOPY);
}
