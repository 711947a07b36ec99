// The metafile to SVG renderer: one record gives one element with its
// attributes and class; clips, patterns, paths, text and bitmaps; hostile
// metafiles still give well-formed markup.

#include "export/graphic/qdxEMFtoSVGExport.h"
#include "export/graphic/qdxExportHelpers.h"
#include "tests/TestSupport.h"
#include "tests/export/emf_test_support.h"

#include <gtest/gtest.h>

#include "platform/MetafilePlayer.h"
#include "platform/PngFile.h"
#include "platform/RasterCanvas.h"

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

using namespace Emf;
using emftest::TEmfBuilder;

namespace {

struct TSvg {
  std::string Out;
  std::vector<std::string> Errors;
};

// Formatted and BarcodeMode are set before PlayMetafile. The errors are copied out because the
// exporter goes away with this call.
TSvg PlaySvg(const std::string& emf, bool formatted = false, bool barcode = false) {
  TSvg r;
  TEMFtoSVGExport exp(emf, r.Out);
  exp.Formatted = formatted;
  exp.BarcodeMode = barcode;
  exp.PlayMetafile();
  r.Errors = exp.Errors;
  return r;
}

// The drawing between the opening element and the style block.
std::string Body(const std::string& svg) {
  // The body starts after the first '>', which ends the opening svg tag. It stops at the style
  // block or, when there is none as in embedded playing, at the last </svg>.
  const size_t a = svg.find('>') + 1;
  size_t b = svg.find("<style");
  if (b == std::string::npos) b = svg.rfind("</svg>");
  return svg.substr(a, b - a);
}

// The rule of a class in the style block: its text between the braces.
std::string Rule(const std::string& svg, const std::string& cls) {
  // Searching for ".s1{" cannot match ".s10{" because the brace must follow directly. For ".s0{"
  // found at 100, the rule text starts at 100 + 2 + 2 = 104. A missing class returns a readable
  // marker, so comparisons against it fail.
  const size_t at = svg.find("." + cls + "{");
  if (at == std::string::npos) return "(no rule " + cls + ")";
  const size_t open = at + cls.size() + 2;
  return svg.substr(open, svg.find('}', open) - open);
}

// Every url(#id) has its element; no number text that is not a number.
std::string CheckMarkup(const std::string& svg) {
  // Numbers sit in attribute values; picture data is left out of the check.
  static const std::regex dataRe("base64,[^\"]*");
  // This matches a whole word nan or inf, in any case, inside a quoted value. Base64 picture data
  // is cut out first, because it can hold those letters by chance.
  static const std::regex badRe("\"[^\"<>]*\\b(nan|inf)\\b[^\"<>]*\"", std::regex::icase);
  if (std::regex_search(std::regex_replace(svg, dataRe, "base64,"), badRe)) return "nan/inf";
  // Every id in the document is collected. Then the first url(#id) with no such id is returned,
  // and an empty result means all references resolve.
  std::set<std::string> ids;
  static const std::regex idRe("id=\"([^\"]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), idRe); it != std::sregex_iterator(); ++it)
    ids.insert((*it)[1]);
  static const std::regex urlRe("url\\(#([^)]+)\\)");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), urlRe); it != std::sregex_iterator(); ++it)
    if (!ids.count((*it)[1])) return "undefined " + (*it)[1].str();
  return {};
}

// The poly record has zero bounds, the point count, and then the points. They are 16-bit pairs
// when Is16BitPoly says so, otherwise 32-bit; in 16-bit form, negative values wrap in the cast.
std::string PolyRecord(uint32_t type, std::initializer_list<TPoint> pts) {
  TEmfWriter w;
  size_t at = w.BeginRecord(type);
  w.RectL(TRect{0, 0, 0, 0});
  w.U32(uint32_t(pts.size()));
  const bool is16 = TEnhMetaObj::Is16BitPoly(type);
  for (const TPoint& p : pts) {
    if (is16) {
      w.U16(uint16_t(p.X));
      w.U16(uint16_t(p.Y));
    } else {
      w.I32(p.X);
      w.I32(p.Y);
    }
  }
  w.EndRecord(at);
  return w.Bytes();
}

// The pen record holds the handle, style, width, a second width field left at 0, and the colour.
std::string Pen(uint32_t handle, uint32_t style, int width, uint32_t color) {
  TEmfWriter w;
  size_t at = w.BeginRecord(EMR_CREATEPEN);
  w.U32(handle);
  w.U32(style);
  w.I32(width);
  w.I32(0);
  w.U32(color);
  w.EndRecord(at);
  return w.Bytes();
}

// This is the rule for the default pen and brush, as the first test shows in full.
constexpr const char* DefaultShape =
    "fill:white;fill-rule:evenodd;stroke:black;stroke-width:1;stroke-linecap:butt;stroke-linejoin:miter;"
    "stroke-miterlimit:4;stroke-dasharray:none;";

}  // namespace

// The size comes from the builder (100 x 50). The rectangle 10,20,40,60 becomes x 10, y 20, width
// 30, height 40. Its style goes in a CDATA block after the drawing.
TEST(SvgRenderer, StandAloneDocumentHasNamespacesAndItsOwnStyleBlock) {
  TEmfBuilder b(100, 50);
  b.Rec(EMR_RECTANGLE, {10, 20, 40, 60});
  const TSvg r = PlaySvg(b.Finish());
  EXPECT_EQ(r.Out,
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" "
            "height=\"50\"><rect class=\"s0\" x=\"10\" y=\"20\" width=\"30\" height=\"40\"/>"
            "<style type=\"text/css\"><![CDATA[.s0{" +
                std::string(DefaultShape) + "}]]></style></svg>");
  EXPECT_TRUE(r.Errors.empty());
}

// The default builder is 100 high. A MoveToEx followed by a LineTo gives one line element.
TEST(SvgRenderer, FormattedEndsEveryElementWithCrLf) {
  TEmfBuilder b;
  b.Rec(EMR_MOVETOEX, {1, 2}).Rec(EMR_LINETO, {3, 4});
  const TSvg r = PlaySvg(b.Finish(), true);
  EXPECT_NE(r.Out.find("height=\"100\">\r\n<line class=\"s0\" x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\"/>\r\n"),
            std::string::npos)
      << r.Out;
  EXPECT_EQ(r.Out.substr(r.Out.size() - 8), "</svg>\r\n");
}

// One record, one element (the class's rule is checked separately).
struct TRecordCase {
  const char* Name;
  std::string Records;
  std::string Element;
};

class SvgRecord : public ::testing::TestWithParam<TRecordCase> {};

// Besides matching the expected element, every case must leave no nan, inf or dangling url
// reference.
TEST_P(SvgRecord, WritesItsElement) {
  TEmfBuilder b;
  b.Raw(GetParam().Records);
  const TSvg r = PlaySvg(b.Finish());
  EXPECT_EQ(Body(r.Out), GetParam().Element) << r.Out;
  EXPECT_EQ(CheckMarkup(r.Out), "");
}

namespace {
// Only the builder's Body is returned, so records can be joined and passed to Raw for another
// builder.
std::string R(uint32_t type, std::initializer_list<int32_t> f) {
  TEmfBuilder b;
  b.Rec(type, f);
  return b.Body;
}
// A bit block transfer without a source bitmap: bounds, destination and
// raster operation, then the source fields (origin, transform, colour,
// usage, bitmap offsets and sizes), all zero.
std::string BltRecord(int32_t rop) {
  return R(EMR_BITBLT, {0, 0, 0, 0, 1, 2, 3, 4, rop, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
}
}  // namespace

// Reversed corners still give x 10 and width 30. The round-rect corner 8 x 6 becomes rx 4 and ry
// 3. PolyPolygon packs each 16-bit point into one field with x in the low half, so 0x00020001 is
// 1,2. The arcs run on a 0..20 box from 20,10 to 10,0 as one cubic, where 4.477 = 10 - 10 x
// 0.5523. Pie adds a line to the centre, Chord only closes, and ArcTo first draws a line from the
// current point.
INSTANTIATE_TEST_SUITE_P(
    Records, SvgRecord,
    ::testing::Values(
        TRecordCase{"Rectangle", R(EMR_RECTANGLE, {40, 60, 10, 20}),
                    "<rect class=\"s0\" x=\"10\" y=\"20\" width=\"30\" height=\"40\"/>"},
        TRecordCase{"RoundRect", R(EMR_ROUNDRECT, {10, 20, 40, 60, 8, 6}),
                    "<rect class=\"s0\" x=\"10\" y=\"20\" width=\"30\" height=\"40\" rx=\"4\" ry=\"3\"/>"},
        TRecordCase{"Ellipse", R(EMR_ELLIPSE, {10, 20, 40, 60}),
                    "<ellipse class=\"s0\" cx=\"25\" cy=\"40\" rx=\"15\" ry=\"20\"/>"},
        TRecordCase{"Polygon", PolyRecord(EMR_POLYGON16, {{1, 2}, {3, 4}, {5, 6}}),
                    "<polygon class=\"s0\" points=\"1,2 3,4 5,6\"/>"},
        TRecordCase{"Polyline", PolyRecord(EMR_POLYLINE, {{1, 2}, {3, 4}}),
                    "<polyline class=\"s0\" points=\"1,2 3,4\"/>"},
        TRecordCase{"PolylineTo", R(EMR_MOVETOEX, {7, 8}) + PolyRecord(EMR_POLYLINETO16, {{1, 2}, {3, 4}}),
                    "<path class=\"s0\" d=\"M 7,8 L 1,2 3,4\"/>"},
        TRecordCase{"PolyBezier", PolyRecord(EMR_POLYBEZIER16, {{0, 0}, {10, 10}, {20, 10}, {30, 0}}),
                    "<path class=\"s0\" d=\"M 0,0 C 10,10 20,10 30,0\"/>"},
        TRecordCase{"PolyBezierTo", R(EMR_MOVETOEX, {5, 5}) + PolyRecord(EMR_POLYBEZIERTO, {{10, 10}, {20, 10}, {30, 0}}),
                    "<path class=\"s0\" d=\"M 5,5 C 10,10 20,10 30,0\"/>"},
        TRecordCase{"PolyPolygon", R(EMR_POLYPOLYGON16, {0, 0, 0, 0, 2, 6, 3, 3, 0x00020001, 0x00040003, 0x00060005,
                                                         0x000B000A, 0x000D000C, 0x000F000E}),
                    "<path class=\"s0\" d=\"M 1,2 3,4 5,6 Z M 10,11 12,13 14,15 Z\"/>"},
        TRecordCase{"PolyPolyline", R(EMR_POLYPOLYLINE16, {0, 0, 0, 0, 1, 2, 2, 0x00020001, 0x00040003}),
                    "<path class=\"s0\" d=\"M 1,2 3,4\"/>"},
        TRecordCase{"SetPixelV", R(EMR_SETPIXELV, {4, 5, 0x0000FF}),
                    "<rect fill=\"red\" x=\"4\" y=\"5\" width=\"1\" height=\"1\"/>"},
        TRecordCase{"Pie", R(EMR_PIE, {0, 0, 20, 20, 20, 10, 10, 0}),
                    "<path class=\"s0\" d=\"M 20,10 C 20,4.477 15.523,0 10,0 L 10,10 Z\"/>"},
        TRecordCase{"Chord", R(EMR_CHORD, {0, 0, 20, 20, 20, 10, 10, 0}),
                    "<path class=\"s0\" d=\"M 20,10 C 20,4.477 15.523,0 10,0 Z\"/>"},
        TRecordCase{"Arc", R(EMR_ARC, {0, 0, 20, 20, 20, 10, 10, 0}),
                    "<path class=\"s0\" d=\"M 20,10 C 20,4.477 15.523,0 10,0\"/>"},
        TRecordCase{"ArcTo", R(EMR_MOVETOEX, {30, 30}) + R(EMR_ARCTO, {0, 0, 20, 20, 20, 10, 10, 0}),
                    "<path class=\"s0\" d=\"M 30,30 L 20,10 C 20,4.477 15.523,0 10,0\"/>"},
        TRecordCase{"AngleArc", R(EMR_MOVETOEX, {0, 10}) + [] {
                      // AngleArc: centre 10,10, radius 10, start 0 and sweep 90 degrees, giving
                      // the same quarter arc after a line from 0,10.
                      TEmfWriter w;
                      size_t at = w.BeginRecord(EMR_ANGLEARC);
                      w.I32(10);
                      w.I32(10);
                      w.U32(10);
                      w.F32(0);
                      w.F32(90);
                      w.EndRecord(at);
                      return w.Bytes();
                    }(),
                    "<path class=\"s0\" d=\"M 0,10 L 20,10 C 20,4.477 15.523,0 10,0\"/>"},
        TRecordCase{"PolyDraw", [] {
                      TEmfWriter w;
                      size_t at = w.BeginRecord(EMR_POLYDRAW16);
                      w.RectL(TRect{0, 0, 0, 0});
                      w.U32(6);
                      for (int v : {0, 0, 10, 0, 10, 10, 20, 10, 20, 0, 30, 0}) w.U16(uint16_t(v));
                      // The point types are moveto, lineto with close, three bezier points, and
                      // lineto. They give M, L with Z, one C and a final L. Pad4 fills the six
                      // type bytes out to a four-byte boundary.
                      for (int t : {6, 3, 4, 4, 4, 2}) w.U8(uint8_t(t));
                      w.Pad4();
                      w.EndRecord(at);
                      return w.Bytes();
                    }(),
                    "<path class=\"s0\" d=\"M 0,0 L 10,0 Z  C 10,10 20,10 20,0 L 30,0\"/>"},
        TRecordCase{"BlacknessBlt", BltRecord(int32_t(BLACKNESS)),
                    "<rect class=\"s0\" x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>"},
        TRecordCase{"NoOperationBlt", BltRecord(0x00AA0029), ""},
        TRecordCase{"UnsupportedRop", BltRecord(0x00BB0226),
                    "<!--  Unsupported dwRop: 12255782 -->"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Dashes scale with width: a width-2 dash pen gives 12 4, and a width-1 dash-dot-dot pen gives 6 2
// 2 2 2 2. A null pen leaves out every stroke property, and WINDING gives nonzero. The colour
// 0x123456 is written as #563412. A pen with no cap or join flags gets round caps and joins. A
// stock object is selected by setting the high bit on its index.
TEST(SvgRenderer, ClassRulesFollowPenAndBrush) {
  struct TCase {
    std::string Records;
    uint32_t Type;
    std::string Rule;
  } cases[] = {
      {Pen(1, PS_DASH | PS_ENDCAP_ROUND | PS_JOIN_BEVEL, 2, 0x0000FF) + R(EMR_SELECTOBJECT, {1}) +
           R(EMR_CREATEBRUSHINDIRECT, {2, int32_t(BS_NULL), 0, 0}) + R(EMR_SELECTOBJECT, {2}),
       EMR_RECTANGLE,
       "fill:none;stroke:red;stroke-width:2;stroke-linecap:round;stroke-linejoin:bevel;stroke-miterlimit:4;"
       "stroke-dasharray:12 4;"},
      {Pen(1, PS_NULL, 1, 0) + R(EMR_SELECTOBJECT, {1}) + R(EMR_CREATEBRUSHINDIRECT, {2, int32_t(BS_SOLID), 0xC0C0C0, 0}) +
           R(EMR_SELECTOBJECT, {2}) + R(EMR_SETPOLYFILLMODE, {int32_t(WINDING)}),
       EMR_ELLIPSE, "fill:silver;fill-rule:nonzero;stroke:none;"},
      {Pen(1, PS_DASHDOTDOT, 1, 0x123456) + R(EMR_SELECTOBJECT, {1}) + R(EMR_SELECTOBJECT, {int32_t(0x80000000 | NULL_BRUSH)}),
       EMR_RECTANGLE,
       "fill:none;stroke:#563412;stroke-width:1;stroke-linecap:round;stroke-linejoin:round;stroke-miterlimit:4;"
       "stroke-dasharray:6 2 2 2 2 2;"},
  };
  for (const TCase& c : cases) {
    TEmfBuilder b;
    b.Raw(c.Records).Rec(c.Type, {1, 1, 5, 5});
    const TSvg r = PlaySvg(b.Finish());
    EXPECT_EQ(Rule(r.Out, "s0"), c.Rule) << r.Out;
  }
}

// The fifty lines use one pen, so all of them share class s0 and no second class is written.
TEST(SvgRenderer, StrokesWithTheSamePenShareOneClass) {
  TEmfBuilder b;
  b.Raw(Pen(1, PS_SOLID, 3, 0x00FF00)).Rec(EMR_SELECTOBJECT, {1});
  for (int i = 0; i < 50; ++i) b.Rec(EMR_MOVETOEX, {0, i}).Rec(EMR_LINETO, {50, i});
  const TSvg r = PlaySvg(b.Finish());
  EXPECT_EQ(r.Out.find("class=\"s1\""), std::string::npos);
  size_t n = 0;
  for (size_t at = 0; (at = r.Out.find("<line class=\"s0\"", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 50u);
}

// MM_LOMETRIC units are a tenth of a millimetre, which is one device pixel here. Y points up, so
// -250 is written as 250 and no unit suffix appears.
TEST(SvgRenderer, MetricMappingWritesDevicePixelsWithoutUnits) {
  TEmfBuilder b;  // 10 device pixels a millimetre
  b.Rec(EMR_SETMAPMODE, {int32_t(MM_LOMETRIC)}).Rec(EMR_MOVETOEX, {0, 0}).Rec(EMR_LINETO, {125, -250});
  b.Raw(PolyRecord(EMR_POLYGON, {{0, 0}, {125, 0}, {125, -125}}));
  const TSvg r = PlaySvg(b.Finish());
  EXPECT_NE(r.Out.find("x2=\"125\" y2=\"250\""), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("points=\"0,0 125,0 125,125\""), std::string::npos) << r.Out;
  EXPECT_EQ(r.Out.find("mm"), std::string::npos);
  EXPECT_EQ(r.Out.find("pt\""), std::string::npos);
}

// In barcode mode, the third and fourth points of a four-point polygon move 0.001 to the right. A
// three-point polygon is left as it is.
TEST(SvgRenderer, BarcodeModeWidensFourPointPolygons) {
  TEmfBuilder b;
  b.Raw(PolyRecord(EMR_POLYGON16, {{1, 0}, {2, 0}, {2, 9}, {1, 9}}));
  b.Raw(PolyRecord(EMR_POLYGON16, {{1, 0}, {2, 0}, {2, 9}}));
  const TSvg r = PlaySvg(b.Finish(), false, true);
  EXPECT_NE(r.Out.find("points=\"1,0 2,0 2.001,9 1.001,9\""), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("points=\"1,0 2,0 2,9\""), std::string::npos) << r.Out;
}

// Everything between BEGINPATH and ENDPATH goes into one d attribute. That includes the rectangle
// as four corners with Z, and the ellipse, which starts at its right middle point 2,1. Only the
// painting record decides fill and stroke, and exactly one path element is written.
TEST(SvgRenderer, PathRecordsCollectPathDataUntilPainted) {
  struct TCase {
    uint32_t Paint;
    std::string Rule;
  } cases[] = {{EMR_STROKEPATH, "fill:none;stroke:black;"},
               {EMR_FILLPATH, "fill:white;fill-rule:evenodd;stroke:none;"},
               {EMR_STROKEANDFILLPATH, "fill:white;fill-rule:evenodd;stroke:black;"}};
  for (const TCase& c : cases) {
    TEmfBuilder b;
    b.Rec(EMR_BEGINPATH, {}).Rec(EMR_MOVETOEX, {1, 1}).Rec(EMR_LINETO, {5, 1});
    b.Raw(PolyRecord(EMR_POLYBEZIERTO16, {{6, 2}, {6, 4}, {5, 5}}));
    b.Rec(EMR_CLOSEFIGURE, {}).Rec(EMR_RECTANGLE, {10, 10, 20, 20}).Rec(EMR_ELLIPSE, {0, 0, 2, 2});
    b.Rec(EMR_ENDPATH, {}).Rec(c.Paint, {0, 0, 0, 0});
    const TSvg r = PlaySvg(b.Finish());
    const std::string body = Body(r.Out);
    EXPECT_EQ(body.rfind("<path class=\"s0\" d=\" M 1,1 L 5,1 C 6,2 6,4 5,5 Z  M 10,10 20,10 20,20 10,20 Z M 2,1 C ", 0),
              0u)
        << body;
    EXPECT_EQ(body.find("<path", 1), std::string::npos) << body;
    EXPECT_EQ(Rule(r.Out, "s0").rfind(c.Rule, 0), 0u) << Rule(r.Out, "s0");
  }
}

// ABORTPATH drops what was collected, so the later STROKEPATH has nothing to paint.
TEST(SvgRenderer, EmptyPathPaintsNothingAndAbortPathForgets) {
  TEmfBuilder b;
  b.Rec(EMR_BEGINPATH, {}).Rec(EMR_MOVETOEX, {1, 1}).Rec(EMR_LINETO, {5, 1}).Rec(EMR_ABORTPATH, {});
  b.Rec(EMR_STROKEPATH, {0, 0, 0, 0});
  EXPECT_EQ(Body(PlaySvg(b.Finish()).Out), "");
}

// The diagonal cross hatch becomes one pattern, rotated 45 degrees, holding two red lines. Both
// rectangles share class s0, whose fill points to the pattern, so the pattern is written once. The
// expected ids count from SVGUID0 while this id scope is alive.
TEST(SvgRenderer, HatchedBrushWritesItsPatternOnce) {
  TEmfBuilder b;
  b.Rec(EMR_CREATEBRUSHINDIRECT, {1, int32_t(BS_HATCHED), 0x0000FF, int32_t(HS_DIAGCROSS)}).Rec(EMR_SELECTOBJECT, {1});
  b.Rec(EMR_SETBKMODE, {int32_t(TRANSPARENT)});
  b.Rec(EMR_RECTANGLE, {0, 0, 10, 10}).Rec(EMR_RECTANGLE, {20, 0, 30, 10});
  TqdxSVGIdScope ids;
  const TSvg r = PlaySvg(b.Finish());
  EXPECT_EQ(Body(r.Out),
            "<defs><pattern id=\"SVGUID0\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\" "
            "patternTransform=\"rotate(45)\"><line x2=\"6\" stroke=\"red\" stroke-width=\"1.4\"/><line y2=\"6\" "
            "stroke=\"red\" stroke-width=\"1.4\"/></pattern></defs>"
            "<rect class=\"s0\" x=\"0\" y=\"0\" width=\"10\" height=\"10\"/>"
            "<rect class=\"s0\" x=\"20\" y=\"0\" width=\"10\" height=\"10\"/>");
  EXPECT_EQ(Rule(r.Out, "s0").rfind("fill:url(#SVGUID0);fill-rule:evenodd;", 0), 0u);
  EXPECT_EQ(CheckMarkup(r.Out), "");
}

// The intersect writes a clip path of 10..50. Excluding x 10..20 from it leaves x 20..50, which is
// the second clip path. RESTOREDC -1 brings back the unclipped state, and the last rectangle
// reuses class s0 without writing a new clip path.
TEST(SvgRenderer, ClipChangesWriteClipPathsAndRestoreBringsTheOldOneBack) {
  TEmfBuilder b;
  b.Rec(EMR_RECTANGLE, {0, 0, 5, 5});
  b.Rec(EMR_SAVEDC, {});
  b.Rec(EMR_INTERSECTCLIPRECT, {10, 10, 50, 50});
  b.Rec(EMR_RECTANGLE, {0, 0, 6, 6});
  b.Rec(EMR_EXCLUDECLIPRECT, {10, 10, 20, 50});
  b.Rec(EMR_RECTANGLE, {0, 0, 7, 7});
  b.Rec(EMR_RESTOREDC, {-1});
  b.Rec(EMR_RECTANGLE, {0, 0, 8, 8});
  TqdxSVGIdScope ids;
  const TSvg r = PlaySvg(b.Finish());
  EXPECT_EQ(Body(r.Out),
            "<rect class=\"s0\" x=\"0\" y=\"0\" width=\"5\" height=\"5\"/>"
            "<defs><clipPath id=\"SVGUID0\"><path d=\"M 10,10 H 50 V 50 H 10 Z\"/></clipPath></defs>"
            "<rect class=\"s1\" x=\"0\" y=\"0\" width=\"6\" height=\"6\"/>"
            "<defs><clipPath id=\"SVGUID1\"><path d=\"M 20,10 H 50 V 50 H 20 Z\"/></clipPath></defs>"
            "<rect class=\"s2\" x=\"0\" y=\"0\" width=\"7\" height=\"7\"/>"
            "<rect class=\"s0\" x=\"0\" y=\"0\" width=\"8\" height=\"8\"/>");
  EXPECT_NE(Rule(r.Out, "s1").find("clip-path:url(#SVGUID0);"), std::string::npos);
  EXPECT_NE(Rule(r.Out, "s2").find("clip-path:url(#SVGUID1);"), std::string::npos);
}

// The path clip is written as a new clip path that is itself clipped by the rectangle clip in
// force. Nesting the two gives their intersection, and the path is filled with the even-odd rule.
TEST(SvgRenderer, SelectClipPathClipsInsideTheClipInForce) {
  TEmfBuilder b;
  b.Rec(EMR_INTERSECTCLIPRECT, {0, 0, 50, 50});
  b.Rec(EMR_BEGINPATH, {}).Rec(EMR_RECTANGLE, {10, 10, 20, 20}).Rec(EMR_ENDPATH, {});
  b.Rec(EMR_SELECTCLIPPATH, {int32_t(RGN_AND)});
  b.Rec(EMR_RECTANGLE, {0, 0, 30, 30});
  TqdxSVGIdScope ids;
  const TSvg r = PlaySvg(b.Finish());
  EXPECT_NE(r.Out.find("<defs><clipPath id=\"SVGUID1\" clip-path=\"url(#SVGUID0)\"><path d=\" M 10,10 20,10 20,20 "
                       "10,20 Z\" clip-rule=\"evenodd\"/></clipPath></defs><rect class=\"s0\""),
            std::string::npos)
      << r.Out;
  EXPECT_NE(Rule(r.Out, "s0").find("clip-path:url(#SVGUID1);"), std::string::npos);
}

// Height -20 gives font-size 20px, and 0x0000FF gives red. Each character's x adds the previous
// advances: 10, 10 + 7 = 17, 17 + 5 = 22. The last advance, 9, has no character after it.
TEST(SvgRenderer, TextIsPlacedAtTheRecordsAdvances) {
  TEmfBuilder b;
  b.Raw(emftest::FontRecord(1, -20, 0, "Arial", true)).Rec(EMR_SELECTOBJECT, {1});
  b.Rec(EMR_SETTEXTCOLOR, {0x0000FF}).Rec(EMR_SETTEXTALIGN, {int32_t(TA_BASELINE)});
  b.Raw(emftest::TextRecord(10, 30, u"A b", {7, 5, 9}));
  const TSvg r = PlaySvg(b.Finish());
  EXPECT_EQ(Body(r.Out), "<text class=\"s0\" x=\"10 17 22\" y=\"30\">A b</text>");
  EXPECT_EQ(Rule(r.Out, "s0"),
            "fill:red;fill-rule:evenodd;stroke:none;text-anchor:start;dominant-baseline:auto;font-family:\"Arial\";"
            "font-size:20px;font-weight:400;font-style:normal;text-decoration:underline;");
}

// For height 20, top alignment gives y = 30 + 0.9 x 20 = 48, and bottom gives 26. With two
// advances of 10, right alignment starts at 10 - 20 = -10 and centre at 10 - 10 = 0. An escapement
// of 900 rotates by -90 degrees about the reference point. In the escaping case, the characters at
// 18 and 19 are dropped, so x jumps from 17 to 20.
TEST(SvgRenderer, TextAlignmentEscapementAndEscaping) {
  struct TCase {
    uint32_t Align;
    int Escapement;
    std::u16string Text;
    std::vector<int32_t> Dx;
    std::string Element;
  } cases[] = {
      // Top alignment moves the baseline down by 0.9 of the height.
      {TA_TOP, 0, u"x", {10}, "<text class=\"s0\" x=\"10\" y=\"48\">x</text>"},
      {TA_BOTTOM, 0, u"x", {10}, "<text class=\"s0\" x=\"10\" y=\"26\">x</text>"},
      // Right and centre alignment start the characters before the point.
      {TA_RIGHT | TA_BASELINE, 0, u"ab", {10, 10}, "<text class=\"s0\" x=\"-10 0\" y=\"30\">ab</text>"},
      {TA_CENTER | TA_BASELINE, 0, u"ab", {10, 10}, "<text class=\"s0\" x=\"0 10\" y=\"30\">ab</text>"},
      {TA_BASELINE, 900, u"x", {10},
       "<text class=\"s0\" x=\"10\" y=\"30\" transform=\"rotate(-90 10 30)\">x</text>"},
      // Leading, trailing and repeated spaces survive; markup characters are
      // escaped; characters XML forbids are left out with their advance.
      {TA_BASELINE, 0, u" a  <&\"'\x01\uFFFF ", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
       "<text class=\"s0\" x=\"10 11 12 13 14 15 16 17 20\" y=\"30\">&#160;a &#160;&lt;&amp;&quot;&apos;&#160;</text>"},
      // Without advances the anchor does the alignment.
      {TA_RIGHT | TA_BASELINE, 0, u"ab", {}, "<text class=\"s0\" x=\"10\" y=\"30\">ab</text>"},
  };
  for (const TCase& c : cases) {
    TEmfBuilder b;
    b.Raw(emftest::FontRecord(1, -20, c.Escapement)).Rec(EMR_SELECTOBJECT, {1});
    b.Rec(EMR_SETTEXTALIGN, {int32_t(c.Align)});
    std::string rec = emftest::TextRecord(10, 30, c.Text, c.Dx);
    // Zeroing the four bytes at offDx leaves the record with no advances.
    if (c.Dx.empty()) std::fill(rec.begin() + ExtTextOut::offDx, rec.begin() + ExtTextOut::offDx + 4, '\0');
    b.Raw(rec);
    const TSvg r = PlaySvg(b.Finish());
    EXPECT_EQ(Body(r.Out), c.Element);
  }
}

// With ETO_OPAQUE and no characters, only the background rectangle is written, filled with the
// background colour 0x00FFFF, which is yellow.
TEST(SvgRenderer, OpaqueEmptyTextWritesOnlyItsBackground) {
  TEmfBuilder b;
  b.Rec(EMR_SETBKCOLOR, {0x00FFFF});
  std::string rec = emftest::TextRecord(10, 30, u"", {}, ETO_OPAQUE);
  std::fill(rec.begin() + ExtTextOut::offDx, rec.begin() + ExtTextOut::offDx + 4, '\0');
  // The opaque rectangle: 5, 6, 25, 16.
  for (int i = 0; i < 4; ++i) {
    const int v[] = {5, 6, 25, 16};
    // The four values are stored little-endian into the record's bytes from 56, one int32 each.
    for (int k = 0; k < 4; ++k) rec[56 + size_t(i) * 4 + size_t(k)] = char((v[i] >> (8 * k)) & 0xFF);
  }
  b.Raw(rec);
  const TSvg r = PlaySvg(b.Finish());
  EXPECT_EQ(Body(r.Out), "<rect class=\"s0\" x=\"5\" y=\"6\" width=\"20\" height=\"10\"/>");
  EXPECT_EQ(Rule(r.Out, "s0"), "fill:yellow;fill-rule:evenodd;stroke:none;");
}

TEST(SvgRenderer, PolyTextOutAndSmallTextOutWriteText) {
  TEmfBuilder b;
  b.Rec(EMR_SETTEXTALIGN, {int32_t(TA_BASELINE)});
  {
    // Two strings "ab" at (1,2) and "c" at (3,4).
    TEmfWriter w;
    size_t at = w.BeginRecord(EMR_POLYTEXTOUTW);
    w.RectL(TRect{0, 0, 0, 0});
    w.U32(GM_COMPATIBLE);
    w.F32(1);
    w.F32(1);
    w.U32(2);
    // The strings start after a 40-byte fixed part and two 40-byte text entries, at 120. "ab" is
    // at 120 and "c" at 124. The advances start at 128: 5 and 6 belong to "ab", and 7 at 136
    // belongs to "c". So "ab" gets x 1 and 1 + 5 = 6.
    const uint32_t strings = 40 + 2 * 40;
    auto text = [&](int x, int y, uint32_t n, uint32_t off, uint32_t dx) {
      w.I32(x), w.I32(y), w.U32(n), w.U32(off), w.U32(0), w.RectL(TRect{0, 0, 0, 0}), w.U32(dx);
    };
    text(1, 2, 2, strings, strings + 8);
    text(3, 4, 1, strings + 4, strings + 16);
    for (char16_t c : {u'a', u'b', u'c', u'\0'}) w.U16(c);
    for (int32_t d : {5, 6, 7}) w.I32(d);
    w.EndRecord(at);
    b.Raw(w.Bytes());
  }
  {
    TEmfWriter w;
    size_t at = w.BeginRecord(EMR_SMALLTEXTOUT);
    // SmallTextOut carries its two characters as single bytes, written out as "hi".
    w.I32(8), w.I32(9), w.U32(2), w.U32(0x300), w.U32(GM_COMPATIBLE), w.F32(1), w.F32(1);
    w.U8('h'), w.U8('i');
    w.Pad4();
    w.EndRecord(at);
    b.Raw(w.Bytes());
  }
  const TSvg r = PlaySvg(b.Finish());
  EXPECT_NE(r.Out.find("x=\"1 6\" y=\"2\">ab</text>"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find("x=\"3\" y=\"4\">c</text>"), std::string::npos) << r.Out;
  EXPECT_NE(r.Out.find(">hi</text>"), std::string::npos) << r.Out;
}

// Each bitmap record gives one PNG image, placed at the record's destination rectangle and
// stretched without keeping the aspect ratio. In the second blend, a constant alpha of 128 of 255
// gives opacity 0.502.
TEST(SvgRenderer, BitmapsBecomeEmbeddedPngImages) {
  TEmfBuilder b;
  b.Raw(emftest::BitmapRecord(EMR_STRETCHDIBITS, 10, 20, 30, 40, 2, 2, 0xFF0000FF, SRCCOPY));
  b.Raw(emftest::BitmapRecord(EMR_ALPHABLEND, 0, 0, 5, 5, 1, 1, 0x80000080, 0x01FF0000));
  b.Raw(emftest::BitmapRecord(EMR_ALPHABLEND, 0, 0, 5, 5, 1, 1, 0x80000080, 0x01800000));
  const TSvg r = PlaySvg(b.Finish());
  const std::string body = Body(r.Out);
  const std::string head = "<image x=\"10\" y=\"20\" width=\"30\" height=\"40\" preserveAspectRatio=\"none\" "
                           "image-rendering=\"optimizeSpeed\" xlink:href=\"data:image/png;base64,iVBORw0KGgo";
  EXPECT_EQ(body.rfind(head, 0), 0u) << body;
  EXPECT_NE(body.find("opacity=\"0.502\""), std::string::npos) << body;
  size_t n = 0;
  for (size_t at = 0; (at = body.find("<image ", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 3u);
}

TEST(SvgRenderer, RegionAndGradientRecordsAreDrawn) {
  // The region record holds its bounds and data size. FillRgn adds a brush handle, and FrameRgn
  // adds the brush and a 2 x 2 frame. The region data is a 32-byte header for one 16-byte
  // rectangle, then the rectangle 10..20.
  auto region = [](uint32_t type, bool brush, bool frame) {
    TEmfWriter w;
    size_t at = w.BeginRecord(type);
    w.RectL(TRect{0, 0, 0, 0});
    w.U32(32 + 16);
    if (brush) w.U32(1);
    if (frame) w.I32(2), w.I32(2);
    w.U32(32), w.U32(1), w.U32(1), w.U32(16), w.RectL(TRect{10, 10, 20, 20});
    w.RectL(TRect{10, 10, 20, 20});
    w.EndRecord(at);
    return w.Bytes();
  };
  TEmfBuilder b;
  b.Rec(EMR_CREATEBRUSHINDIRECT, {1, int32_t(BS_SOLID), 0x00FF00, 0});
  b.Raw(region(EMR_FILLRGN, true, false));
  b.Raw(region(EMR_FRAMERGN, true, true));
  b.Raw(region(EMR_PAINTRGN, false, false));
  // FillRgn and FrameRgn use brush 1, which is lime, without selecting it. PaintRgn uses the
  // selected brush, still the white default, as class s1. InvertRgn becomes white with a
  // difference blend.
  b.Raw(region(EMR_INVERTRGN, false, false));
  {
    TEmfWriter w;
    size_t at = w.BeginRecord(EMR_GRADIENTFILL);
    w.RectL(TRect{0, 0, 0, 0});
    // There are two vertices and one rectangle, in horizontal mode. The vertices are red at 0,0
    // and blue at 40,10, so the linear gradient runs from x 0 to 40.
    w.U32(2), w.U32(1), w.U32(0);
    w.I32(0), w.I32(0), w.U16(0xFF00), w.U16(0), w.U16(0), w.U16(0);
    w.I32(40), w.I32(10), w.U16(0), w.U16(0), w.U16(0xFF00), w.U16(0);
    w.U32(0), w.U32(1);
    w.EndRecord(at);
    b.Raw(w.Bytes());
  }
  TqdxSVGIdScope ids;
  const TSvg r = PlaySvg(b.Finish());
  EXPECT_EQ(Body(r.Out),
            "<path class=\"s0\" d=\"M 10,10 20,10 20,20 10,20 Z\"/>"
            // The frame: four bands two pixels wide.
            "<path class=\"s0\" d=\"M 10,10 20,10 20,12 10,12 Z M 10,12 12,12 12,18 10,18 Z M 18,12 20,12 20,18 "
            "18,18 Z M 10,18 20,18 20,20 10,20 Z\"/>"
            "<path class=\"s1\" d=\"M 10,10 20,10 20,20 10,20 Z\"/>"
            "<path fill=\"white\" style=\"mix-blend-mode:difference\" d=\"M 10,10 20,10 20,20 10,20 Z\"/>"
            "<defs><linearGradient id=\"SVGUID0\" gradientUnits=\"userSpaceOnUse\" x1=\"0\" y1=\"0\" x2=\"40\" "
            "y2=\"0\"><stop offset=\"0\" stop-color=\"red\"/><stop offset=\"1\" stop-color=\"blue\"/></linearGradient>"
            "</defs><path fill=\"url(#SVGUID0)\" d=\"M 0,0 40,0 40,10 0,10 Z\"/>");
  EXPECT_EQ(Rule(r.Out, "s0"), "fill:lime;fill-rule:evenodd;stroke:none;");
  EXPECT_EQ(Rule(r.Out, "s1"), "fill:white;fill-rule:evenodd;stroke:none;");
}

// Embedded playing writes an svg placed at 12.5, 7 with no namespaces or style block. Its classes
// go into the shared collection: that already holds one style, so the rectangle gets s1 and the
// count becomes 2.
TEST(SvgRenderer, EmbeddedPlayingUsesTheExportsCollection) {
  TEmfBuilder b;
  b.Rec(EMR_RECTANGLE, {0, 0, 5, 5});
  TqdxCSS css;
  TqdxCSSStyle first;
  first.Add("color", "red");
  css.Add(first);
  std::string out;
  const std::string emf = b.Finish();
  TEMFtoSVGExport exp(emf, out);
  exp.Formatted = false;
  exp.Embed(&css, 12.5, 7);
  exp.PlayMetafile();
  EXPECT_EQ(out, "<svg x=\"12.5\" y=\"7\" width=\"100\" height=\"100\"><rect class=\"s1\" x=\"0\" y=\"0\" width=\"5\" "
                 "height=\"5\"/></svg>");
  EXPECT_EQ(css.Count(), 2);
}

// Finish(false) leaves out the end record, yet the style block and closing tag are still written.
TEST(SvgRenderer, MetafileWithoutEndStillClosesItsElement) {
  TEmfBuilder b;
  b.Rec(EMR_RECTANGLE, {0, 0, 5, 5});
  const TSvg r = PlaySvg(b.Finish(false));
  EXPECT_EQ(r.Out.substr(r.Out.size() - 6), "</svg>");
  EXPECT_NE(r.Out.find("<style"), std::string::npos);
}

// Folders that are absent are skipped. Output that is not empty is saved, so one xmllint call at
// the end checks every file.
TEST(SvgRenderer, DamagedAndFuzzedMetafilesGiveWellFormedMarkup) {
  TTempDir dir;
  std::vector<std::string> files;
  int n = 0;
  for (const char* folder : {"tests/fuzz/emf_crashes", "tests/fuzz/emf_corpus"}) {
    const std::filesystem::path root = std::filesystem::path(QDX_SOURCE_DIR) / folder;
    if (!std::filesystem::exists(root)) continue;
    for (const auto& e : std::filesystem::directory_iterator(root)) {
      const TSvg r = PlaySvg(ReadWholeFile(e.path().string()), true);
      EXPECT_EQ(CheckMarkup(r.Out), "") << e.path();
      if (r.Out.empty()) continue;
      const std::string name = dir / ("f" + std::to_string(n++) + ".svg");
      WriteWholeFile(name, r.Out);
      files.push_back(name);
    }
  }
  // Truncated copies of a rich metafile stop anywhere inside a record.
  TEmfBuilder b;
  b.Raw(emftest::FontRecord(1, -20)).Rec(EMR_SELECTOBJECT, {1}).Raw(emftest::TextRecord(1, 2, u"abc", {1, 2, 3}));
  b.Rec(EMR_INTERSECTCLIPRECT, {0, 0, 9, 9}).Raw(emftest::BitmapRecord(EMR_STRETCHDIBITS, 1, 1, 3, 3, 2, 2, 0, SRCCOPY));
  const std::string whole = b.Finish();
  // Cutting from 8 in steps of 13 makes the ends fall at many offsets inside records.
  for (size_t cut = 8; cut < whole.size(); cut += 13) {
    const TSvg r = PlaySvg(whole.substr(0, cut), true);
    EXPECT_EQ(CheckMarkup(r.Out), "");
    if (r.Out.empty()) continue;
    const std::string name = dir / ("f" + std::to_string(n++) + ".svg");
    WriteWholeFile(name, r.Out);
    files.push_back(name);
  }
  ASSERT_FALSE(files.empty());
  std::string cmd = "xmllint --noout";
  // Each name is quoted so the shell passes it as one argument.
  for (const std::string& f : files) cmd += " '" + f + "'";
  const TShellRun run = RunShell(cmd + " 2>&1");
  EXPECT_EQ(run.Code, 0) << run.Output;
}

// A drawing recorded as the views record themselves, drawn by a browser from
// the SVG and by the raster player from the metafile: alike in blocks of
// 8 x 8 pixels (text is smoothed differently, hatches may start elsewhere).
TEST(SvgRenderer, BrowserDrawsRecordedDrawingsLikeTheRasterPlayer) {
  // The drawing is recorded through the metafile canvas. The raster player draws the reference
  // PNG, and headless Chromium screenshots the SVG at the same size.
  constexpr int W = 320, H = 240;
  TMetafileCanvas mc(W, H);
  TPen pen;
  pen.Width = 3;
  pen.Color = 0x0000C0;
  pen.Geometric = true;
  pen.EndCap = TPenEndCap::pecFlat;
  pen.Join = TPenJoin::pjMiter;
  mc.SetPen(pen);
  mc.SetBrush(TBrush{TBrushStyle::bsSolid, 0x80FF80});
  mc.Rectangle(10, 10, 110, 70);
  mc.Ellipse(130, 10, 230, 90);
  mc.RoundRect(TRect{240, 10, 310, 80}, 20, 20);
  pen.Width = 1;
  pen.Geometric = false;
  pen.Color = 0;
  mc.SetPen(pen);
  mc.SetBrush(TBrush{TBrushStyle::bsCross, 0xFF0000});
  mc.SetBkMode(TBkMode::bkTransparent);
  const TPoint tri[] = {{20, 200}, {100, 100}, {150, 220}};
  mc.Polygon(tri);
  mc.SaveDC();
  mc.IntersectClipRect(TRect{170, 100, 240, 160});
  mc.SetBrush(TBrush{TBrushStyle::bsSolid, 0x00A0FF});
  mc.Ellipse(150, 90, 280, 200);
  mc.RestoreDC();
  const TPoint line[] = {{250, 100}, {310, 130}, {250, 160}, {310, 230}};
  mc.Polyline(line);
  TBitmap bmp(4, 4);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) bmp.SetPixel(x, y, (x + y) % 2 ? 0xFFFFFF : 0x000000);
  mc.StretchDraw(TRect{170, 180, 234, 212}, bmp);
  const std::string emf = mc.Finish();

  TBitmap ref(W, H);
  ref.Fill(0xFFFFFF);
  {
    TRasterCanvas rc(ref);
    PlayMetafile(emf, rc, TRect{0, 0, W, H});
  }
  TTempDir dir;
  {
    TFileStream png(dir / "ref.png", TFileMode::fmCreate);
    WritePng(png, ref);
  }
  const TSvg r = PlaySvg(emf, true);
  WriteWholeFile(dir / "drawing.svg", r.Out);
  ASSERT_EQ(RunShell("xmllint --noout " + dir / "drawing.svg").Code, 0);
  const TShellRun shot =
      RunShell("chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir=" + dir / "profile" +
               " --window-size=" + std::to_string(W) + "," + std::to_string(H) + " --screenshot=" + dir / "shot.png" +
               " file://" + dir / "drawing.svg" + " 2>&1");
  ASSERT_TRUE(std::filesystem::exists(dir / "shot.png")) << shot.Output;
  WriteWholeFile(dir / "cmp.py", R"(import sys
from PIL import Image
a = Image.open(sys.argv[1]).convert('L').load()
b = Image.open(sys.argv[2]).convert('L').load()
w, h, k = int(sys.argv[3]), int(sys.argv[4]), 8
total = over = n = 0
for by in range(h // k):
    for bx in range(w // k):
        d = abs(sum(a[x, y] - b[x, y] for y in range(by * k, by * k + k) for x in range(bx * k, bx * k + k))) / (k * k)
        total += d; n += 1; over += d > 32
print('%.3f %.4f' % (total / n, over / n))
)");
  const TShellRun cmp = RunShell("/usr/bin/python3 " + dir / "cmp.py" + " " + dir / "shot.png" + " " + dir / "ref.png" +
                                 " " + std::to_string(W) + " " + std::to_string(H) + " 2>&1");
  ASSERT_EQ(cmp.Code, 0) << cmp.Output;
  // The defaults make the checks fail if the output cannot be parsed. The mean block difference
  // must stay under 3, and the blocks over 32 under 2%.
  double mean = 255, over = 1;
  std::istringstream(cmp.Output) >> mean >> over;
  EXPECT_LT(mean, 3) << cmp.Output;
  EXPECT_LT(over, 0.02) << cmp.Output;
}

// The text is written as text, not as part of the path. The path comes after it with the next
// class, s1.
TEST(SvgRenderer, TextInsideAPathIsWrittenAndLeavesThePathAlone) {
  for (bool inPath : {false, true}) {
    TEmfBuilder b;
    b.Rec(EMR_SETTEXTALIGN, {int32_t(TA_BASELINE)});
    if (inPath) b.Rec(EMR_BEGINPATH, {}).Rec(EMR_MOVETOEX, {1, 1}).Rec(EMR_LINETO, {9, 1});
    b.Raw(emftest::TextRecord(5, 6, u"t", {4}));
    if (inPath) b.Rec(EMR_ENDPATH, {}).Rec(EMR_STROKEPATH, {0, 0, 0, 0});
    const std::string body = Body(PlaySvg(b.Finish()).Out);
    EXPECT_EQ(body, std::string("<text class=\"s0\" x=\"5\" y=\"6\">t</text>") +
                        (inPath ? "<path class=\"s1\" d=\" M 1,1 L 9,1\"/>" : ""));
  }
}
