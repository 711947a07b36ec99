// One metafile holding every record that the PDF renderer and the metafile
// player learnt late (arcs, chords and pies, point-typed figures, the text
// records beyond ExtTextOut, region fills, frames and inversions, gradient
// rectangles and triangles, parallelogram and device bitmap transfers,
// single pixels) and text turned by the world transform, drawn by every route a picture takes: the PDF renderer read
// back by pdftoppm (the metafile as it is, and as the player re-records it
// for a report), the SVG renderer read back by rsvg-convert, and the player on
// the raster canvas. The pictures must match in blocks of 8 x 8 pixels within
// the tolerance of the PDF page tests.

#include "tests/export/emf_test_support.h"

#include "export/graphic/qdxEMFtoSVGExport.h"
#include "export/graphic/qdxExportHelpers.h"
#include "platform/Bitmap.h"
#include "platform/BmpFile.h"
#include "platform/MetafileCanvas.h"
#include "platform/MetafilePlayer.h"
#include "platform/RasterCanvas.h"
#include "tests/ImageCompare.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace emftest;
using namespace Emf;

namespace {

constexpr int Width = 320, Height = 240;

// The records in rows with room between them, as shapes stand on a page.
std::string Picture() {
  TEmfBuilder b(Width, Height);
  // A black pen two pixels wide, an orange brush, a font of 18 pixels.
  b.Rec(EMR_CREATEPEN, {1, PS_SOLID, 2, 0, 0x000000}).Rec(EMR_SELECTOBJECT, {1});
  b.Rec(EMR_CREATEBRUSHINDIRECT, {2, BS_SOLID, 0x0080FF, 0}).Rec(EMR_SELECTOBJECT, {2});
  b.Rec(EMR_CREATEBRUSHINDIRECT, {4, BS_SOLID, 0x800000, 0});
  b.Raw(FontRecord(3, -18)).Rec(EMR_SELECTOBJECT, {3}).Rec(EMR_SETTEXTALIGN, {TA_BASELINE});
  b.Rec(EMR_SETBKMODE, {TRANSPARENT});
  // Arc, chord, pie, and an arc reached by a line.
  b.Rec(EMR_ARC, {8, 8, 56, 56, 56, 32, 32, 8});
  b.Rec(EMR_CHORD, {88, 8, 136, 56, 136, 32, 88, 32});
  b.Rec(EMR_PIE, {168, 8, 216, 56, 216, 32, 192, 8});
  b.Rec(EMR_MOVETOEX, {248, 56}).Rec(EMR_ARCTO, {256, 8, 304, 56, 304, 32, 280, 8});
  // Point-typed figures: a closed triangle and a line, then a curve (16-bit
  // points); regions filled with their brush and with the selected one.
  b.Raw(PolyDrawRecord({{8, 72}, {48, 72}, {28, 104}, {56, 104}, {56, 72}}, {6, 2, 3, 6, 2}));
  b.Raw(PolyDrawRecord({{88, 104}, {96, 72}, {120, 72}, {128, 104}, {136, 88}}, {6, 4, 4, 4, 2}, true));
  b.Raw(RegionRecord(EMR_FILLRGN, {{168, 72, 192, 88}, {168, 88, 184, 104}}, 4));
  b.Raw(RegionRecord(EMR_PAINTRGN, {{248, 72, 272, 104}}));
  // Text turned a quarter by the world transform, reading upwards.
  b.Rec(EMR_SAVEDC, {}).Floats(EMR_SETWORLDTRANSFORM, {0, -1, 1, 0, 304, 104});
  b.Raw(TextRecord(0, 0, u"Up", {12, 12})).Rec(EMR_RESTOREDC, {-1});
  // A region framed, a dark bar partly inverted (over a part nothing was
  // drawn on, the PDF and SVG readers have no backdrop to invert: white stays
  // white there), gradients across and downwards.
  b.Raw(RegionRecord(EMR_FRAMERGN, {{8, 136, 56, 168}}, 4, 4, 4));
  b.Raw(RegionRecord(EMR_FILLRGN, {{88, 140, 136, 160}}, 4));
  b.Raw(RegionRecord(EMR_INVERTRGN, {{96, 144, 120, 156}}));
  b.Raw(GradientRecord(0, {{168, 136, 0x0000FF}, {216, 160, 0xFF0000}}, {{0, 1}}));
  b.Raw(GradientRecord(1, {{248, 136, 0x00FFFF}, {296, 160, 0x004000}}, {{0, 1}}));
  // A triangle of three colours; a blue parallelogram transfer, a green
  // device transfer, one pixel; text: two strings of one record, 8-bit
  // strings, and characters without spacing.
  b.Raw(GradientRecord(2, {{8, 224, 0x0000FF}, {64, 224, 0x00FF00}, {36, 196, 0xFF0000}}, {{0, 1, 2}}));
  b.Raw(PlgBltRecord({88, 200}, {112, 200}, {88, 216}, 4, 3, 0xFF0000FF));
  b.Raw(DeviceBitsRecord(128, 200, 16, 16, 0xFF00C000));
  b.Rec(EMR_SETPIXELV, {152, 208, 0x0000FF});
  b.Raw(PolyTextRecord(true, {{168, 216, u"Ab", {12, 12}}, {200, 216, u"Cd", {12, 12}}}));
  b.Raw(PolyTextRecord(false, {{232, 216, u"Ef", {12, 10}}}));
  b.Raw(SmallTextRecord(264, 216, "Gh"));
  return b.Finish();
}

// The PDF renderer on a page the size of the picture (a pixel is 0.75 points),
// read back at 96 pixels per inch.
TGray ThroughPdf(const std::string& emf, const TTempDir& dir, const std::string& name) {
  TMemoryStream file;
  TqdxPDFDocument doc;
  doc.Options().Compressed = false;
  doc.SetFixedFileID(std::string(32, 'a'));
  doc.BeginDocument(file);
  TqdxPDFPage& page = doc.AddPage(Width * 0.75, Height * 0.75);
  std::string content;
  {
    TEMFtoPDFExport exp(emf, false, &doc, TEMFTargetRect{0, Height * 0.75, Width * 0.75, 0}, content);
    exp.PlayMetafile();
  }
  page.WriteRaw(content);
  doc.FinishPage();
  doc.EndDocument();
  WriteWholeFile(dir / (name + ".pdf"), file.Data());
  const TShellRun r =
      RunShell("pdftoppm -r 96 -singlefile '" + dir / (name + ".pdf") + "' '" + dir / name + "'");
  EXPECT_EQ(r.Code, 0) << r.Output;
  return ReadPPM(dir / (name + ".ppm"));
}

TGray ThroughSvg(const std::string& emf, const TTempDir& dir) {
  std::string svg;
  {
    TqdxSVGIdScope ids;
    TEMFtoSVGExport exp(emf, svg);
    exp.PlayMetafile();
  }
  WriteWholeFile(dir / "picture.svg", svg);
  const TShellRun r = RunShell("rsvg-convert -o '" + dir / "svg.png" + "' '" + dir / "picture.svg" + "'");
  EXPECT_EQ(r.Code, 0) << r.Output;
  return ReadPngGray(dir / "svg.png");
}

TEST(EmfThreeRenderers, EveryRouteDrawsTheSamePicture) {
  if (RunShell("command -v rsvg-convert && command -v pdftoppm").Code != 0)
    GTEST_SKIP() << "rsvg-convert or pdftoppm missing (scripts/bootstrap.sh --test installs them)";
  const std::string emf = Picture();
  TTempDir dir;

  TBitmap bitmap(Width, Height, TPixelFormat::pf24bit);
  bitmap.Fill(0xFFFFFF);
  TMetafilePlayResult played;
  {
    TRasterCanvas canvas(bitmap);
    played = PlayMetafile(emf, canvas, TRect{0, 0, Width, Height});
  }
  std::string why;
  for (const std::string& m : played.Messages) why += m + "\n";
  EXPECT_EQ(played.Skipped, 0) << why;
  EXPECT_TRUE(played.Complete) << why;
  const TGray raster = BitmapGray(bitmap);

  // A report's picture reaches the PDF renderer re-recorded by the player.
  TMetafileCanvas recorder(Width, Height);
  const TMetafilePlayResult replayed = PlayMetafile(emf, recorder, TRect{0, 0, Width, Height});
  EXPECT_EQ(replayed.Skipped, 0);
  const std::string rerecorded = recorder.Finish();

  const TGray pdf = ThroughPdf(emf, dir, "direct");
  const TGray report = ThroughPdf(rerecorded, dir, "report");
  const TGray svg = ThroughSvg(emf, dir);
  for (const TGray* g : {&pdf, &report, &svg}) {
    ASSERT_EQ(g->Width, Width);
    ASSERT_EQ(g->Height, Height);
  }
  // The picture is not blank: every route has drawn something.
  int ink = 0;
  for (int v : raster.V) ink += v < 128;
  EXPECT_GT(ink, Width * Height / 20);
  {
    SCOPED_TRACE("PDF against raster");
    ExpectAlike(Compare(pdf, raster));
  }
  {
    SCOPED_TRACE("PDF of the re-recorded picture against raster");
    ExpectAlike(Compare(report, raster));
  }
  {
    SCOPED_TRACE("SVG against raster");
    ExpectAlike(Compare(svg, raster));
  }
  {
    SCOPED_TRACE("SVG against PDF");
    ExpectAlike(Compare(svg, pdf));
  }
  if (std::getenv("QDX_KEEP_PICTURES")) {
    // For a look at the pictures: copies outside the temporary folder.
    RunShell("cp '" + dir / "direct.ppm" + "' '" + dir / "report.ppm" + "' '" + dir / "svg.png" + "' '" +
             std::string(std::getenv("QDX_KEEP_PICTURES")) + "'");
    TMemoryStream png;
    WriteBmp(png, bitmap);
    WriteWholeFile(std::string(std::getenv("QDX_KEEP_PICTURES")) + "/raster.bmp", png.Data());
  }
}

// Writes the picture as a seed of the metafile fuzz targets (tests/fuzz/
// emf_corpus and picture_corpus) when QDX_EMF_SEED_DIR names a folder.
TEST(EmfThreeRenderers, WriteSeed) {
  const char* dir = std::getenv("QDX_EMF_SEED_DIR");
  if (!dir) GTEST_SKIP() << "QDX_EMF_SEED_DIR not set";
  WriteWholeFile(std::string(dir) + "/seed_figures_regions_gradients.emf", Picture());
}

}  // namespace
