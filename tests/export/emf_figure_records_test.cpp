// The figure, region, gradient, pixel, bitmap and text records beyond the
// plain shapes, played into PDF content: each gives exactly the operators
// expected, damaged forms are refused safely.

#include "tests/export/emf_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace emftest;
using namespace Emf;

namespace {

// Pen 1 (a blue pen two pixels wide) and brush 2 (solid green) selected.
TEmfBuilder Drawing() {
  TEmfBuilder b;
  b.Rec(EMR_CREATEPEN, {1, PS_SOLID, 2, 0, 0xFF0000})
      .Rec(EMR_SELECTOBJECT, {1})
      .Rec(EMR_CREATEBRUSHINDIRECT, {2, BS_SOLID, 0x00FF00, 0})
      .Rec(EMR_SELECTOBJECT, {2});
  return b;
}

std::string Records(uint32_t type, std::initializer_list<int32_t> fields) {
  TEmfBuilder b;
  b.Rec(type, fields);
  return b.Body;
}

// A 16-pixel Arial selected, text on its baseline.
std::string Font() {
  return FontRecord(3, -16) + Records(EMR_SELECTOBJECT, {3}) + Records(EMR_SETTEXTALIGN, {TA_BASELINE});
}

// The content a record adds to the page: after the drawing's opening clip
// and before its closing "Q".
std::string RecordContent(const std::string& emf) {
  const std::string content = Play(emf).Content;
  const std::string open = "q\r\n0 0 75 75 re\r\nW* n\r\n";
  if (content.rfind(open, 0) != 0 || content.size() < open.size() + 3) return "unexpected: " + content;
  return content.substr(open.size(), content.size() - open.size() - 3);
}

struct TCase {
  const char* Name;
  std::string Records;
  std::string Content;
};

std::vector<TCase> Cases() {
  const std::string stroke = "[] 0 d\r\n0 0 1 RG\r\n1.5 w\r\n4 M\r\n1 J\r\n1 j\r\n";
  // The current position after a figure, left as a move that nothing paints.
  auto next = [](const char* at) { return std::string(at) + " m\r\nn\r\n"; };
  // Black 12-point text of the selected font at a point.
  auto text = [](const char* at, const char* show) {
    return "q\r\nBT\r\n/F0 12 Tf\r\n[] 0 d\r\n0 0 0 rg\r\n" + std::string(at) + " Td\r\n" + show + "\r\nET\r\nQ\r\n";
  };
  return {
      // Move, line closed, a curve, a line; the current position ends at
      // the last point.
      {"PolyDraw", PolyDrawRecord({{0, 0}, {20, 0}, {20, 20}, {40, 20}, {40, 0}, {60, 0}}, {6, 3, 4, 4, 4, 2}),
       "q\r\n" + stroke + "0 75 m\r\n15 75 l\r\nh\r\n15 60 30 60 30 75 c\r\n45 75 l\r\nS\r\nQ\r\n" + next("45 75")},
      {"PolyDraw16WithoutMoveStartsAtCurrentPosition", PolyDrawRecord({{20, 20}}, {2}, true),
       "q\r\n" + stroke + "0 75 m\r\n15 60 l\r\nS\r\nQ\r\n" + next("15 60")},
      // A curve cut short by a line: the line and the rest are not drawn.
      {"PolyDrawCurveCutShort", PolyDrawRecord({{0, 0}, {20, 0}, {20, 20}, {40, 40}}, {6, 4, 4, 2}),
       "q\r\n" + stroke + "0 75 m\r\nS\r\nQ\r\n" + next("30 45")},
      {"FillRgnWithItsBrush",
       Records(EMR_CREATEBRUSHINDIRECT, {3, BS_SOLID, 0x0000FF, 0}) + RegionRecord(EMR_FILLRGN, {{10, 10, 30, 20}}, 3),
       "q\r\n1 0 0 rg\r\n7.5 60 15 7.5 re\r\nf*\r\nQ\r\n"},
      {"PaintRgnWithTheSelectedBrush", RegionRecord(EMR_PAINTRGN, {{10, 10, 30, 20}, {10, 20, 20, 30}}),
       "q\r\n0 1 0 rg\r\n7.5 60 15 7.5 re\r\n7.5 52.5 7.5 7.5 re\r\nf*\r\nQ\r\n"},
      // Bands two pixels wide along the square's border.
      {"FrameRgn", RegionRecord(EMR_FRAMERGN, {{10, 10, 30, 30}}, 2, 2, 2),
       "q\r\n0 1 0 rg\r\n7.5 66 15 1.5 re\r\n7.5 54 1.5 12 re\r\n21 54 1.5 12 re\r\n7.5 52.5 15 1.5 re\r\nf*\r\nQ\r\n"},
      {"InvertRgnInTheDifferenceBlendMode", RegionRecord(EMR_INVERTRGN, {{10, 10, 30, 20}}),
       "q\r\n/GSInv gs\r\n1 1 1 rg\r\n7.5 60 15 7.5 re\r\nf\r\nQ\r\n"},
      {"FillRgnWithoutSuchBrushPaintsNothing", RegionRecord(EMR_FILLRGN, {{10, 10, 30, 20}}, 9), ""},
      // Four device pixels across: four stripes, each running on to the far edge.
      {"GradientRectHorizontal", GradientRecord(0, {{0, 0, 0x000000}, {4, 2, 0xFFFFFF}}, {{0, 1}}),
       "q\r\n0.125 0.125 0.125 rg\r\n0 75 m\r\n3 75 l\r\n3 73.5 l\r\n0 73.5 l\r\nh\r\nf\r\n"
       "0.376 0.376 0.376 rg\r\n0.75 75 m\r\n3 75 l\r\n3 73.5 l\r\n0.75 73.5 l\r\nh\r\nf\r\n"
       "0.624 0.624 0.624 rg\r\n1.5 75 m\r\n3 75 l\r\n3 73.5 l\r\n1.5 73.5 l\r\nh\r\nf\r\n"
       "0.875 0.875 0.875 rg\r\n2.25 75 m\r\n3 75 l\r\n3 73.5 l\r\n2.25 73.5 l\r\nh\r\nf\r\nQ\r\n"},
      {"GradientRectVertical", GradientRecord(1, {{0, 0, 0x0000FF}, {4, 2, 0xFF0000}}, {{0, 1}}),
       "q\r\n0.749 0 0.251 rg\r\n0 75 m\r\n3 75 l\r\n3 73.5 l\r\n0 73.5 l\r\nh\r\nf\r\n"
       "0.251 0 0.749 rg\r\n0 74.25 m\r\n3 74.25 l\r\n3 73.5 l\r\n0 73.5 l\r\nh\r\nf\r\nQ\r\n"},
      // One colour: the triangle itself, outlined half a pixel wide in its
      // colour like every piece, so that pieces and triangles meet without seams.
      {"GradientTriangleOfOneColour", GradientRecord(2, {{0, 0, 0x0000FF}, {40, 0, 0x0000FF}, {0, 40, 0x0000FF}}, {{0, 1, 2}}),
       "q\r\n[] 0 d\r\n1 j\r\n0.375 w\r\n1 0 0 rg\r\n1 0 0 RG\r\n0 75 m\r\n30 75 l\r\n0 45 l\r\nb\r\nQ\r\n"},
      // A spread of 32 in one channel: two by two pieces, each in the colour of its middle.
      {"GradientTriangleCut", GradientRecord(2, {{0, 0, 0x000000}, {40, 0, 0x000020}, {0, 40, 0x000000}}, {{0, 1, 2}}),
       "q\r\n[] 0 d\r\n1 j\r\n0.375 w\r\n"
       "0.02 0 0 rg\r\n0.02 0 0 RG\r\n0 75 m\r\n15 75 l\r\n0 60 l\r\nb\r\n"
       "0.043 0 0 rg\r\n0.043 0 0 RG\r\n15 75 m\r\n15 60 l\r\n0 60 l\r\nb\r\n"
       "0.02 0 0 rg\r\n0.02 0 0 RG\r\n0 60 m\r\n15 60 l\r\n0 45 l\r\nb\r\n"
       "0.082 0 0 rg\r\n0.082 0 0 RG\r\n15 75 m\r\n30 75 l\r\n15 60 l\r\nb\r\nQ\r\n"},
      {"GradientItemNamingNoVertexIsLeftOut", GradientRecord(0, {{0, 0, 0}, {4, 2, 0}}, {{0, 7}}), ""},
      {"SetPixelV", Records(EMR_SETPIXELV, {4, 8, 0x0000FF}), "q\r\n1 0 0 rg\r\n3 68.25 0.75 0.75 re\r\nf\r\nQ\r\n"},
      {"SetDIBitsToDevice", DeviceBitsRecord(10, 20, 2, 2, 0xFF0000FF),
       "q\r\n1.5 0 0 1.5 7.5 58.5 cm\r\n/Im0 Do\r\nQ\r\n"},
      // A parallelogram leaning right: the image's unit square onto its corners.
      {"PLGBlt", PlgBltRecord({10, 10}, {30, 10}, {20, 30}, 2, 2, 0xFF0000FF),
       "q\r\n15 0 -7.5 15 15 52.5 cm\r\n/Im0 Do\r\nQ\r\n"},
      {"ArcToFromCurrentPosition", Records(EMR_MOVETOEX, {40, 40}) + Records(EMR_ARCTO, {0, 0, 20, 20, 20, 10, 10, 0}),
       "q\r\n" + stroke + "30 45 m\r\n15 67.5 l\r\n15 71.642 11.642 75 7.5 75 c\r\nS\r\nQ\r\n" + next("7.5 75")},
      // Each string at its own point with its own spacing.
      {"PolyTextOutW", Font() + PolyTextRecord(true, {{10, 20, u"ab", {10, 10}}, {10, 50, u"c", {10}}}),
       text("7.5 60", "[<0044>-69<0045>] TJ") + text("7.5 37.5", "[<0046>] TJ")},
      {"PolyTextOutA", Font() + PolyTextRecord(false, {{10, 20, u"ab", {10, 10}}}),
       text("7.5 60", "[<0044>-69<0045>] TJ")},
      // Without spacing the font's own advances hold.
      {"SmallTextOut", Font() + SmallTextRecord(10, 20, "hi"), text("7.5 60", "<004B004C> Tj")},
      // A quarter turn of the world: the text runs upwards from its point.
      {"TextTurnsWithTheWorld",
       Font() + [] {
         TEmfBuilder b;
         b.Floats(EMR_SETWORLDTRANSFORM, {0, -1, 1, 0, 0, 100});
         return b.Body;
       }() + TextRecord(20, 30, u"ab", {10, 10}),
       "q\r\n0.00 1.00 -1.00 0.00 0.00 0.00 cm\r\nBT\r\n/F0 12 Tf\r\n[] 0 d\r\n0 0 0 rg\r\n15 -22.5 Td\r\n"
       "[<0044>-69<0045>] TJ\r\nET\r\nQ\r\n"},
  };
}

class EmfFigureRecord : public ::testing::TestWithParam<TCase> {};

TEST_P(EmfFigureRecord, WritesExactlyItsOperators) {
  const TCase& c = GetParam();
  TEmfBuilder b = Drawing();
  b.Raw(c.Records);
  const std::string emf = b.Finish();
  const std::string all = Play(emf).Content;
  // The setup records draw nothing: what follows the drawing's clip is the record's.
  EXPECT_EQ(RecordContent(emf), c.Content) << all;
  EXPECT_EQ(CheckContent(all), "") << all;
}

INSTANTIATE_TEST_SUITE_P(Records, EmfFigureRecord, ::testing::ValuesIn(Cases()),
                         [](const auto& info) { return std::string(info.param.Name); });

// Counts that point past the record or overflow when multiplied, and offsets
// outside it: nothing is drawn and nothing is read outside the record (the
// sanitizer build checks the reads).
TEST(EmfFigureRecords, DamagedFormsDrawNothing) {
  auto patched = [](std::string rec, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) rec[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return rec;
  };
  const std::string polyDraw = PolyDrawRecord({{0, 0}, {20, 0}}, {6, 2});
  const std::string region = RegionRecord(EMR_FILLRGN, {{10, 10, 30, 20}}, 2);
  const std::string gradient = GradientRecord(2, {{0, 0, 0}, {40, 0, 0}, {0, 40, 0}}, {{0, 1, 2}});
  const std::string polyText = PolyTextRecord(true, {{10, 20, u"ab", {10, 10}}});
  const std::string plg = PlgBltRecord({10, 10}, {30, 10}, {10, 30}, 2, 2, 0xFF0000FF);
  const std::string bits = DeviceBitsRecord(10, 20, 2, 2, 0xFF0000FF);
  struct {
    const char* Name;
    std::string Record;
  } cases[] = {
      {"PolyDrawCountPastRecord", patched(polyDraw, 24, 0x10000000)},
      {"PolyDrawCountOverflowing", patched(polyDraw, 24, 0xFFFFFFFF)},
      {"RegionSizePastRecord", patched(region, 24, 0xFFFFFFF0)},
      {"RegionRectCountPastData", patched(region, 32 + 8, 0x10000000)},
      {"RegionHeaderSizePastData", patched(region, 32, 0x7FFFFFFF)},
      {"GradientVerticesPastRecord", patched(gradient, 24, 90000)},
      {"GradientCountsOverflowing", patched(patched(gradient, 24, 0xFFFFFFFF), 28, 0xFFFFFFFF)},
      {"GradientUnknownMode", patched(gradient, 32, 7)},
      {"PolyTextCountPastRecord", patched(polyText, 36, 0x7FFFFFFF)},
      {"PolyTextStringPastRecord", patched(polyText, 48, 0x10000000)},
      {"PolyTextSpacingPastRecord", patched(polyText, 76, 0xFFFFFFF0)},
      {"SmallTextCountPastRecord", patched(SmallTextRecord(10, 20, "hi"), 16, 0x7FFFFFFF)},
      {"PLGBltBitmapPastRecord", patched(plg, 104, 0xFFFFFF00)},
      {"PLGBltInfoSizePastRecord", patched(plg, 100, 0x7FFFFFFF)},
      {"DeviceBitsPastRecord", patched(bits, 56, 0xFFFFFF00)},
  };
  for (const auto& c : cases) {
    TEmfBuilder b = Drawing();
    b.Raw(Font()).Raw(c.Record);
    const std::string emf = b.Finish();
    const TPlayed p = Play(emf);
    EXPECT_EQ(RecordContent(emf), "") << c.Name;
    EXPECT_EQ(CheckContent(p.Content), "") << c.Name << "\n" << p.Content;
  }
}

}  // namespace
