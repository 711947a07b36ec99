// The Excel 97 export: value conversions, cell formats, the filter's
// options, the sheet converter on small matrices and the draft pool.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "document/qdxMemoView.h"
#include "document/qdxTypInfo.h"
#include "export/biff/qdxBIFF.h"
#include "export/biff/qdxBIFFConverter.h"
#include "export/biff/qdxBIFFDraftPool.h"
#include "export/biff/qdxBIFFStyles.h"
#include "export/biff/qdxExportBIFF.h"
#include "export/qdxExportMatrix.h"
#include "export/qdxIEMStyle.h"
#include "tests/TestSupport.h"
#include "tests/export/ExportDoubles.h"

#include <cstdlib>
#include <filesystem>

namespace {

// ---- numbers and dates ----

struct NumberCase {
  // Text as a cell shows it.
  std::u16string Text;
  // Decimal separator to read with; 0 means the system's separator.
  char16_t Separator;
  // Whether a number is expected at all; when false, Value is ignored.
  bool Converts;
  double Value;
};

// Parentheses mean negative, even without the closing one. A parenthesis after a digit makes the
// text not a number. Currency signs, spaces used as grouping and a trailing percent sign are
// skipped; the percent does not divide the value.
TEST(BiffValues, NumbersReadAsTheTextShowsThem) {
  const NumberCase cases[] = {
      {u"1 234,5", u',', true, 1234.5},
      {u"(12)", u'.', true, -12},
      {u"1.5E3", u'.', true, 1500},
      {u"-2,5e-2", u',', true, -0.025},
      {u"$ 1,234.56", u'.', true, 1234.56},
      {u"  -7.25 ", u'.', true, -7.25},  // the sign after the spaces counts
      {u"42", 0, true, 42},               // the system's separator
      {u"50%", u'.', true, 50},
      {u"$-5", u'.', true, -5},
      {u"none", u'.', false, 0},
      {u"12 pcs", u'.', false, 0},  // words and inner dashes are not part of a number
      {u"1-2", u'.', false, 0},
      {u"(12", u'.', true, -12},
      {u"1(2)", u'.', false, 0},
      {u"N/A", u'.', false, 0},
      {u"-", u'.', false, 0},
      {u"", u'.', false, 0},
      // Integer parts longer than any integer type stay exact enough.
      {u"123456789012345678901234567890", u'.', true, 1.2345678901234568e29},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
    // An empty optional means the text is not a number.
    std::optional<double> v = qdxBiffNumberValue(c.Text, c.Separator);
    ASSERT_EQ(v.has_value(), c.Converts);
    if (c.Converts) {
      // The tolerance is relative, 1e-12 of the expected value, so the 30-digit case may differ
      // only in its last places.
      EXPECT_NEAR(*v, c.Value, std::fabs(c.Value) * 1e-12);
    }
  }
}

// Values are day serials. For example, 61.5 is 2 days to the year's start, plus 31 for January and
// 28 for February, plus half a day. A time alone is a fraction of a day: 18:00 is 0.75. A
// two-digit year is read in the 2000s, giving 45292. An impossible day and a month/year pair are
// refused.
TEST(BiffValues, DatesAndTimes) {
  struct Case {
    std::u16string Text;
    bool Converts;
    double Value;
  } cases[] = {
      {u"25/12/2024", true, 45651},
      {u"25.12.2024", true, 45651},
      {u"30.12.1899", true, 0},
      {u"01.03.1900 12:00", true, 61.5},
      {u"18:00", true, 0.75},
      {u"6:30:00 PM", true, (18 * 3600 + 30 * 60) / 86400.0},
      {u"1.1.24", true, 45292},
      {u"31.02.2024", false, 0},
      {u"12/2024", false, 0},
      {u"tomorrow", false, 0},
      {u"", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Text.begin(), c.Text.end()));
    // An empty optional means the text is not a date.
    std::optional<double> v = qdxBiffDateValue(c.Text);
    ASSERT_EQ(v.has_value(), c.Converts);
    if (c.Converts) {
      EXPECT_NEAR(*v, c.Value, 1e-9);
    }
  }
}

TEST(BiffValues, CellTextDropsOneTrailingLineEndAndCarriageReturns) {
  // All carriage returns are removed, then only one trailing line end is dropped. So "a\r\n\r\n"
  // keeps one "\n".
  EXPECT_EQ(qdxBiffCellText(u"a\r\nb\r\n"), u"a\nb");
  EXPECT_EQ(qdxBiffCellText(u"a\r\n\r\n"), u"a\n");
  EXPECT_EQ(qdxBiffCellText(u"\r\n"), u"");
}

// ---- cell formats ----

TEST(BiffStyles, AlignmentAndRotation) {
  // Expected codes: horizontal 1 left, 2 center, 3 right, 5 block; vertical 0 top, 1 center, 2
  // bottom. At 90 degrees the vertical alignment flips (top gives 2, bottom gives 0). At 270
  // degrees the stored angle is 180 and left becomes 3. Negative angles add to 90, so -45 gives
  // 135. Turns past 360 wrap, so 450 acts as 90, and 180 gives 0.
  struct Case {
    TqdxHAlign H;
    TqdxVAlign V;
    int Rotation;
    int Horizontal, Vertical, TextRotation;
  } cases[] = {
      {haLeft, vaTop, 0, 1, 0, 0},       {haRight, vaBottom, 0, 3, 2, 0},  {haCenter, vaCenter, 0, 2, 1, 0},
      {haBlock, vaTop, 0, 5, 0, 0},      {haLeft, vaTop, 90, 1, 2, 90},    {haRight, vaBottom, 90, 3, 0, 90},
      {haLeft, vaTop, 270, 3, 0, 180},   {haBlock, vaCenter, 270, 2, 3, 180}, {haLeft, vaTop, 45, 1, 0, 45},
      {haLeft, vaTop, -45, 1, 0, 135},   {haLeft, vaTop, 180, 1, 0, 0},    {haLeft, vaTop, 450, 1, 2, 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Rotation);
    const TqdxBiffAlignment a = qdxBiffAlignment(c.H, c.V, c.Rotation);
    EXPECT_EQ(a.Horizontal, c.Horizontal);
    EXPECT_EQ(a.Vertical, c.Vertical);
    EXPECT_EQ(a.Rotation, c.TextRotation);
  }
}

TEST(BiffStyles, BorderStylesByLineStyleAndWidth) {
  struct Case {
    TqdxFrameStyle Style;
    double Width;
    int Expected;
  } cases[] = {
      {fsSolid, 0, 0},        {fsSolid, 1, 1},      {fsSolid, 2, 2},        {fsSolid, 3, 5},
      {fsDash, 1, 3},         {fsDash, 2, 8},       {fsDot, 3, 4},          {fsDashDot, 1, 9},
      {fsDashDot, 2, 10},     {fsDashDotDot, 1, 11}, {fsDashDotDot, 2, 12}, {fsDouble, 1, 6},
      {fsAltDot, 1, 7},       {fsSquare, 4, 1},
  };
  // Width 0 gives no border. Solid lines step from 1 to 2 to 5 as the width grows. Dashed styles
  // have separate codes at width 1 and width 2. An unmapped style such as fsSquare falls back to
  // 1.
  for (const Case& c : cases) EXPECT_EQ(qdxBiffBorderStyle(c.Style, c.Width), c.Expected) << int(c.Style) << " " << c.Width;
}

TEST(BiffStyles, IndentIsClampedAndSafeWithoutSpaceWidth) {
  // The indent converts millimetres to 96-dpi pixels and divides by the space width, then rounds.
  // 0.5 mm is 1.89 px, and 1.89 / 10 = 0.19 rounds to 0.
  EXPECT_EQ(qdxBiffIndent(0.5, 10), 0);
  EXPECT_EQ(qdxBiffIndent(10, 15), 3);  // 10 / 25.4 * 96 / 15 = 2.52
  EXPECT_EQ(qdxBiffIndent(100, 15), 7);  // 25 units: the widest indent, not a wrapped one
  // A zero space width yields 0 rather than dividing by zero.
  EXPECT_EQ(qdxBiffIndent(10, 0), 0);
}

// BuiltIn -1 means the custom format string in Text is used. An empty format string picks a
// built-in index by kind, and text gets 0. A format the code cannot read, such as "%2.xf" or "%q",
// is passed through as it is; a literal percent sign gets a backslash.
TEST(BiffStyles, NumberFormats) {
  struct Case {
    TqdxFormatKind Kind;
    std::string Format;
    int BuiltIn;
    std::u16string Text;
  } cases[] = {
      {fkNumeric, "", 2, u""},
      {fkDateTime, "", 22, u""},
      {fkText, "", 0, u""},
      {fkNumeric, "%2.2n", -1, u"#,##0.00"},
      {fkNumeric, "%2.2f", -1, u"0.00"},
      {fkNumeric, "%g", 0, u""},
      {fkNumeric, "%2.0f", -1, u"0"},
      {fkNumeric, "%2.2m", -1, u"$#,##0.00"},
      {fkNumeric, "%.3d", -1, u"#.###"},
      {fkNumeric, "%2.xf", -1, u"%2.xf"},
      {fkNumeric, "%q", -1, u"%q"},
      {fkNumeric, "0.0%", -1, u"0.0\\%"},
      {fkDateTime, "dd.mm.yyyy", -1, u"dd.mm.yyyy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Format);
    TqdxFormat f;
    f.Kind = c.Kind;
    f.FormatStr = c.Format;
    const TqdxBiffNumberFormat n = qdxBiffNumberFormat(f);
    EXPECT_EQ(n.BuiltIn, c.BuiltIn);
    EXPECT_EQ(n.Text, c.Text);
  }
}

TEST(BiffStyles, StyleIndexOutOfBoundsIsRefused) {
  TBiffWorkbook wb;
  // Three arguments: the workbook, the style count and 10. The count of 2 makes indexes 0 and 1
  // valid, as the calls below show.
  TqdxBiffStyles styles(wb, 2, 10);
  TqdxIEMStyle style;
  EXPECT_THROW(styles.GetXF(2, &style, true, false), std::out_of_range);
  EXPECT_THROW(styles.GetXF(-1, &style, true, false), std::out_of_range);
  const int a = styles.GetXF(1, &style, true, false);
  // Asking again with the same arguments returns the same XF index.
  EXPECT_EQ(styles.GetXF(1, &style, true, false), a);
  // Another reading order is another XF; a style without an object's style is XF 15.
  EXPECT_NE(styles.GetXF(1, &style, true, true), a);
  EXPECT_EQ(styles.CreateXF(nullptr, true, false), BiffDefaultXF);
}

TEST(BiffStyles, FillAndFont) {
  TBiffWorkbook wb;
  TqdxBiffStyles styles(wb, 1, 10);
  TqdxIEMStyle style;
  style.Color = 0x0000FF;
  style.Font.SetStyle(qdxBit(fsBold) | qdxBit(fsItalic));
  // A negative height is in pixels. 16 px is 12 points, stored as 12 * 20 = 240.
  style.Font.SetHeight(-16);
  const TBiffXF filled = wb.XFAt(styles.GetXF(0, &style, true, false));
  EXPECT_EQ(filled.Pattern, 1);
  EXPECT_EQ(wb.ColorAt(filled.PatternColor) & 0xFFFFFF, 0x0000FF);
  EXPECT_EQ(filled.PatternBgColor, 65);
  // A cell showing a picture gets no pattern.
  EXPECT_EQ(wb.XFAt(styles.GetXF(0, &style, false, false)).Pattern, 0);
  const TBiffFont font = wb.FontAt(filled.Font);
  EXPECT_EQ(font.Height, 240);  // 16 pixels at 96 dpi = 12 points
  EXPECT_EQ(font.Weight, 700);
  EXPECT_EQ(font.Options & TBiffFont::Italic, TBiffFont::Italic);
  style.BrushStyle = bsCross;
  TqdxBiffStyles hatched(wb, 1, 10);
  const TBiffXF cross = wb.XFAt(hatched.GetXF(0, &style, true, false));
  // With the cross brush the pattern is 15, and the fill colour moves into the pattern background
  // colour.
  EXPECT_EQ(cross.Pattern, 15);
  EXPECT_EQ(wb.ColorAt(cross.PatternBgColor) & 0xFFFFFF, 0x0000FF);
}

// ---- options ----

TEST(BiffExportOptions, PublishedInOrderWithTheirChecks) {
  TqdxBIFFExport f(nullptr, true);
  std::vector<std::string> names;
  // Property names in the order the class publishes them, inherited ones included.
  for (const TqdxPropInfo* p : f.ClassInfo().Properties()) names.push_back(p->Name());
  const std::vector<std::string> mine = {"OpenAfterExport", "OverwritePrompt", "SingleSheet", "DeleteEmptyRows",
                                         "RowHeightScale", "ChunkSize", "GridLines", "Inaccuracy", "FitPages",
                                         "Pictures", "Author", "Comment", "Keywords", "Revision", "AppName",
                                         "Subject", "Category", "Company", "Title", "Manager", "Password",
                                         "ParallelPages", "ExportFormulas"};
  // Every one of them once; the filter's own (from SingleSheet on) in this
  // order, after the two the base class already places.
  std::vector<std::string> tail;
  // Keeps only the filter's own names in the order found. A duplicate would lengthen tail, so the
  // equality below checks both order and single occurrence.
  for (const std::string& n : names)
    if (std::find(mine.begin() + 2, mine.end(), n) != mine.end()) tail.push_back(n);
  EXPECT_EQ(tail, std::vector<std::string>(mine.begin() + 2, mine.end()));
  for (const char* base : {"OpenAfterExport", "OverwritePrompt"})
    EXPECT_EQ(std::count(names.begin(), names.end(), base), 1) << base;

  EXPECT_EQ(f.GetRowHeightScale(), 1.0);
  // Zero and negative scales are refused, and the earlier value of 1.0 stays.
  EXPECT_THROW(f.SetRowHeightScale(0), EqdxPropertyError);
  EXPECT_THROW(f.SetRowHeightScale(-1), EqdxPropertyError);
  f.SetRowHeightScale(1.5);
  EXPECT_EQ(f.GetRowHeightScale(), 1.5);

  try {
    f.SetChunkSize(-1);
    ADD_FAILURE();
  } catch (const EqdxPropertyError& e) {
    EXPECT_STREQ(e.what(), "Chunk size must be a non negative integer value.");
  }
  // The refused -1 leaves the chunk size at its default of 0.
  EXPECT_EQ(f.GetChunkSize(), 0);

  f.SetPassword(std::u16string(255, u'p'));
  EXPECT_EQ(f.GetPassword().size(), 255u);
  try {
    f.SetPassword(std::u16string(256, u'p'));
    ADD_FAILURE();
  } catch (const EqdxPropertyError& e) {
    EXPECT_STREQ(e.what(),
                 "Attempting to set a password of 256 characters. The maximum allowed length of a password is 255 "
                 "characters.");
  }
  // The refused 256-character password leaves the 255-character one in place.
  EXPECT_EQ(f.GetPassword().size(), 255u);

  f.SetParallelPages(64);
  // 64 is accepted while -1 and 65 are refused, each with the value named in the message; 64
  // stays.
  for (int bad : {-1, 65}) {
    try {
      f.SetParallelPages(bad);
      ADD_FAILURE();
    } catch (const EqdxPropertyError& e) {
      EXPECT_EQ(std::string(e.what()), "Invalid value of ParallelPages property: " + std::to_string(bad));
    }
  }
  EXPECT_EQ(f.GetParallelPages(), 64);
}

TEST(BiffExportOptions, ChunksWithSingleSheetAreRefusedAtStart) {
  TqdxBIFFExport f(nullptr, true);
  f.SingleSheet = true;
  f.SetChunkSize(10);
  TMemoryStream out;
  // Setting a stream makes Start proceed far enough to check the option combination.
  f.Stream = &out;
  try {
    f.Start();
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "SingleSheet must be False when exporting to chunks");
  }
  // Without a file name and a stream nothing happens.
  TqdxBIFFExport g(nullptr, true);
  EXPECT_FALSE(g.Start());
}

// ---- the converter ----

class BiffConverterTest : public ::testing::Test {
 protected:
  // Creates a memo named Obj1, Obj2 and so on, with the given bounds and text. Views owns the
  // memos, and since Views is declared before M it is destroyed after the matrix.
  TqdxMemoView& Put(double left, double top, double width, double height, std::u16string text) {
    auto view = std::make_unique<TqdxMemoView>();
    TqdxMemoView& v = *view;
    v.Name = "Obj" + std::to_string(Views.size() + 1);
    v.SetBounds(left, top, width, height);
    v.SetText(text);
    Views.push_back(std::move(view));
    return v;
  }
  // The first call adds the views and prepares the matrix once. Later calls reuse it with new
  // options and clear Written so the objects are emitted again, as the page setup test needs. Each
  // sheet the converter finishes is passed to the sink and collected in Sheets.
  void Convert(TqdxBiffPageOptions o = {}) {
    if (!Prepared) {
      for (auto& v : Views) M.AddObject(*v);
      M.Prepare();
      Prepared = true;
    }
    for (int i = 0; i < M.ObjectCount(); ++i) M.ObjectAt(i)->Written = 0;
    o.Matrix = &M;
    o.Workbook = &WB;
    o.ZeroWidth = 7;
    o.SpaceWidth = 10;
    TqdxBiffConverter conv(o);
    conv.SetSink([this](std::unique_ptr<TBiffSheet> s) { Sheets.push_back(std::move(s)); });
    conv.AddGrid(M, false);
    conv.Finish();
    Errors = conv.Errors();
  }
  // Looks up the row, then scans its cells for the column. Returns nullptr if either is missing.
  const TBiffCell* CellAt(const TBiffSheet& s, int row, int col) {
    auto it = s.Rows().find(row);
    if (it == s.Rows().end()) return nullptr;
    for (const auto& c : it->second.Cells)
      if (c->Column == col) return c.get();
    return nullptr;
  }
  std::vector<std::unique_ptr<TqdxMemoView>> Views;
  TqdxIEMatrix M;
  TBiffWorkbook WB;
  std::vector<std::unique_ptr<TBiffSheet>> Sheets;
  std::vector<std::string> Errors;
  bool Prepared = false;
};

TEST_F(BiffConverterTest, MergedObjectGivesOneValueTwoBlanksAndOneRange) {
  // The row below splits 300 px into three 100-px columns. The wide memo therefore spans columns 0
  // to 2 and becomes one value, two blank cells with the same XF, and one merged range.
  Put(0, 0, 300, 20, u"wide");
  Put(0, 20, 100, 20, u"a");
  Put(100, 20, 100, 20, u"b");
  Put(200, 20, 100, 20, u"c");
  Convert();
  ASSERT_EQ(Sheets.size(), 1u);
  const TBiffSheet& s = *Sheets[0];
  EXPECT_EQ(s.Name, u"Page 0");
  auto* first = dynamic_cast<const TBiffTextCell*>(CellAt(s, 0, 0));
  ASSERT_NE(first, nullptr);
  for (int c : {1, 2}) {
    const TBiffCell* b = CellAt(s, 0, c);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(typeid(*b), typeid(TBiffCell));
    EXPECT_EQ(b->XF, first->XF);
  }
  ASSERT_EQ(s.MergedRanges().size(), 1u);
  // Ranges read first column, first row, last column, last row: columns 0 to 2 of row 0.
  EXPECT_EQ(s.MergedRanges()[0], (TBiffRect{0, 0, 2, 0}));
  EXPECT_EQ(s.Columns().size(), 3u);
  // Gridlines are on unless the options turn them off.
  EXPECT_TRUE(s.Window2.Options & TBiffWindow2::ShowGridLines);
}

TEST_F(BiffConverterTest, FormulasNumbersAndTexts) {
  Put(0, 0, 100, 20, u"=SUM(A2:A3)");
  // An unfinished formula stays text.
  Put(100, 0, 100, 20, u"=SUM(");
  auto& n = Put(200, 0, 100, 20, u"1 234,5");
  TqdxFormat& f = n.Formats().Add();
  f.Kind = fkNumeric;
  f.DecimalSeparator = ",";
  // A numeric format on text that is not a number still produces a text cell.
  auto& none = Put(300, 0, 100, 20, u"none");
  none.Formats().Add().Kind = fkNumeric;
  auto& d = Put(400, 0, 100, 20, u"25/12/2024");
  d.Formats().Add().Kind = fkDateTime;
  Convert();
  ASSERT_EQ(Sheets.size(), 1u);
  const TBiffSheet& s = *Sheets[0];
  EXPECT_NE(dynamic_cast<const TBiffFormulaCell*>(CellAt(s, 0, 0)), nullptr);
  EXPECT_NE(dynamic_cast<const TBiffTextCell*>(CellAt(s, 0, 1)), nullptr);
  auto* num = dynamic_cast<const TBiffNumberCell*>(CellAt(s, 0, 2));
  ASSERT_NE(num, nullptr);
  EXPECT_EQ(num->Value, 1234.5);
  EXPECT_NE(dynamic_cast<const TBiffTextCell*>(CellAt(s, 0, 3)), nullptr);
  auto* date = dynamic_cast<const TBiffNumberCell*>(CellAt(s, 0, 4));
  ASSERT_NE(date, nullptr);
  // The date text with a date format becomes the same serial as in the DatesAndTimes test.
  EXPECT_EQ(date->Value, 45651);
}

TEST_F(BiffConverterTest, FormulasOffAreTexts) {
  Put(0, 0, 100, 20, u"=SUM(A2:A3)");
  TqdxBiffPageOptions o;
  o.ExportFormulas = false;
  o.GridLines = false;
  Convert(o);
  ASSERT_EQ(Sheets.size(), 1u);
  EXPECT_NE(dynamic_cast<const TBiffTextCell*>(CellAt(*Sheets[0], 0, 0)), nullptr);
  EXPECT_FALSE(Sheets[0]->Window2.Options & TBiffWindow2::ShowGridLines);
}

TEST_F(BiffConverterTest, ColumnsPast255ContinueOnAnotherSheet) {
  // 300 columns of 20 px. Columns 0 to 254 fill the first sheet and the other 45 go to a second
  // sheet named with " (2)".
  for (int c = 0; c < 300; ++c) Put(c * 20.0, 0, 20, 20, u"c" + std::u16string(1, char16_t(u'0' + c % 10)));
  // This object covers columns 250 to 259 in row 1.
  Put(250 * 20.0, 20, 10 * 20.0, 20, u"across");  // a merged object crossing the limit
  Convert();
  ASSERT_EQ(Sheets.size(), 2u);
  EXPECT_EQ(Sheets[0]->Name, u"Page 0");
  EXPECT_EQ(Sheets[1]->Name, u"Page 0 (2)");
  int cells0 = 0, cells1 = 0;
  for (const auto& [r, row] : Sheets[0]->Rows())
    if (r == 0) cells0 = static_cast<int>(row.Cells.size());
  for (const auto& [r, row] : Sheets[1]->Rows())
    if (r == 0) cells1 = static_cast<int>(row.Cells.size());
  EXPECT_EQ(cells0, 255);
  EXPECT_EQ(cells1, 45);
  EXPECT_EQ(Sheets[0]->LastColumn(), 254);
  // The range stays on the sheet of its first cell, clamped to the last column.
  ASSERT_EQ(Sheets[0]->MergedRanges().size(), 1u);
  EXPECT_EQ(Sheets[0]->MergedRanges()[0], (TBiffRect{250, 1, 254, 1}));
  EXPECT_TRUE(Sheets[1]->MergedRanges().empty());
  // Column 4 of the second sheet is column 255 + 4 = 259, the last column the object covers.
  EXPECT_NE(CellAt(*Sheets[1], 1, 4), nullptr);  // a blank part of it
}

TEST_F(BiffConverterTest, LongTextIsCutAndNoted) {
  // 40000 characters exceed 32767, so the cell keeps the cut text and one error is noted.
  Put(0, 0, 100, 20, std::u16string(40000, u'x'));
  Convert();
  ASSERT_EQ(Sheets.size(), 1u);
  EXPECT_NE(dynamic_cast<const TBiffTextCell*>(CellAt(*Sheets[0], 0, 0)), nullptr);
  ASSERT_EQ(Errors.size(), 1u);
  EXPECT_NE(Errors[0].find("32767"), std::string::npos);
}

TEST_F(BiffConverterTest, AnEmptyGridIsAnEmptySheet) {
  Convert();
  ASSERT_EQ(Sheets.size(), 1u);
  EXPECT_EQ(Sheets[0]->Name, u"Page 0");
  // With no objects, one sheet is still produced, with no cells.
  EXPECT_EQ(Sheets[0]->CellCount(), 0);
}

TEST_F(BiffConverterTest, ChunksCutRowsIntoNamedSheets) {
  // 120 rows in chunks of 50 give sheets of 50, 50 and 20 rows. Row numbers restart in each chunk,
  // hence last rows 49 and 19.
  for (int r = 0; r < 120; ++r) Put(0, r * 20.0, 100, 20, u"r");
  Put(100, 40 * 20.0, 100, 20 * 20.0, u"tall");  // rows 40 to 59: crosses the first chunk's end
  TqdxBiffPageOptions o;
  o.ChunkSize = 50;
  Convert(o);
  ASSERT_EQ(Sheets.size(), 3u);
  EXPECT_EQ(Sheets[0]->Name, u"Page 0");
  EXPECT_EQ(Sheets[1]->Name, u"Page 1");
  EXPECT_EQ(Sheets[2]->Name, u"Page 2");
  EXPECT_EQ(Sheets[0]->LastRow(), 49);
  EXPECT_EQ(Sheets[2]->LastRow(), 19);
  ASSERT_EQ(Sheets[0]->MergedRanges().size(), 1u);
  // On the first sheet the range still reaches row 59, past the chunk's last row of 49.
  EXPECT_EQ(Sheets[0]->MergedRanges()[0], (TBiffRect{1, 40, 1, 59}));
  // The later chunk shows the rest of it as blank formatted cells.
  const TBiffCell* rest = CellAt(*Sheets[1], 0, 1);
  ASSERT_NE(rest, nullptr);
  EXPECT_EQ(typeid(*rest), typeid(TBiffCell));
}

TEST_F(BiffConverterTest, PageSetupWidthsHeightsAndFitting) {
  for (int c = 0; c < 10; ++c) Put(c * 200.0, 0, 200, 20, u"x");
  TqdxBiffPageOptions o;
  o.PageInfo.PaperWidth = 210;
  o.PageInfo.PaperHeight = 297;
  o.PageInfo.LeftMargin = o.PageInfo.RightMargin = 5;
  o.PageInfo.TopMargin = 10;
  o.PageInfo.Orientation = poLandscape;
  // The landscape orientation is expected to be stored as 0, and the page count becomes the number
  // of copies.
  o.PageInfo.PaperSize = 500;  // not a known paper: A4
  o.PageInfo.PageCount = 2;
  o.RowHeightScale = 2;
  Convert(o);
  o.FitPages = true;
  // The second call reuses the prepared matrix and adds a second sheet with fitting on.
  Convert(o);
  ASSERT_EQ(Sheets.size(), 2u);
  const TBiffSheet& plain = *Sheets[0];
  const TBiffSheet& fitted = *Sheets[1];
  EXPECT_EQ(plain.PageSetup.Orientation, 0);
  EXPECT_EQ(plain.PageSetup.PaperSize, 9);
  EXPECT_EQ(plain.PageSetup.Copies, 2);
  EXPECT_DOUBLE_EQ(plain.TopMargin, 10 / 25.4);
  ASSERT_EQ(plain.Columns().size(), 10u);
  // 200 pixels at 7 pixels per "0": 200 * 24576 / (7 * 72).
  EXPECT_EQ(plain.Columns()[0].Width, 9752);
  // Fitted: 2010 pixels (531.8 mm) onto 200 mm.
  EXPECT_EQ(fitted.Columns()[0].Width,
            static_cast<int>(std::nearbyint(200 * 24576 / (7 * 72.0) * 200 / (2010 * 25.4 / 96))));
  // 20 pixels are 300 twips, twice that with the scale; fitting the rows
  // leaves short pages alone.
  EXPECT_EQ(plain.Rows().at(0).Height, 600);
  EXPECT_EQ(fitted.Rows().at(0).Height, 600);
}

TEST_F(BiffConverterTest, RichTextGetsRuns) {
  auto& v = Put(0, 0, 200, 20, u"<b>bold</b> plain");
  v.AllowHTMLTags = true;
  // Only the first memo reads its tags as markup. Both texts are identical, but the cells get
  // different string indexes.
  Put(0, 20, 200, 20, u"<b>bold</b> plain");  // the same text without markup
  Convert();
  ASSERT_EQ(Sheets.size(), 1u);
  auto* rich = dynamic_cast<const TBiffTextCell*>(CellAt(*Sheets[0], 0, 0));
  auto* plain = dynamic_cast<const TBiffTextCell*>(CellAt(*Sheets[0], 1, 0));
  ASSERT_NE(rich, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_NE(rich->StringIndex, plain->StringIndex);
}

TEST_F(BiffConverterTest, ChunksThatDivideTheRowsAddNoEmptySheet) {
  for (int r = 0; r < 100; ++r) Put(0, r * 20.0, 100, 20, u"r");
  TqdxBiffPageOptions o;
  o.ChunkSize = 50;
  Convert(o);
  // 100 rows split evenly into two chunks of 50, and no third, empty sheet follows.
  ASSERT_EQ(Sheets.size(), 2u);
  EXPECT_EQ(Sheets[1]->LastRow(), 49);
}

// ---- the draft pool ----

TEST(BiffDraftPool, KeepsAWorkersErrorForItsDraft) {
  // Two workers run a function that throws for sheets 3 and 5. The exception is kept in the
  // draft's Error instead of escaping the pool.
  TqdxBiffDraftPool pool(2, [](TqdxBiffDraft& d) {
    const int n = d.Options.SheetNumber;
    if (n == 3 || n == 5) throw std::runtime_error("page " + std::to_string(n));
  });
  for (int i = 0; i < 8; ++i) {
    auto d = std::make_unique<TqdxBiffDraft>();
    d->Options.SheetNumber = i;
    pool.AddDraft(std::move(d));
  }
  std::vector<std::string> errors;
  // Takes drafts oldest first until the pool returns nullptr. The errors therefore come back in
  // sheet order.
  while (auto d = pool.TakeOldest(true)) {
    if (!d->Error) continue;
    try {
      std::rethrow_exception(d->Error);
    } catch (const std::exception& e) {
      errors.push_back(e.what());
    }
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"page 3", "page 5"}));
}

TEST(BiffDraftPool, GivesDraftsBackInOrderWithTheirErrors) {
  TqdxBiffDraftPool pool(3);
  EXPECT_EQ(pool.TakeOldest(true), nullptr);  // none handed over: at once
  // The vector is sized once and never grows, so the addresses handed to each matrix stay fixed.
  std::vector<TqdxMemoView> views(20);
  for (int i = 0; i < 20; ++i) {
    auto d = std::make_unique<TqdxBiffDraft>();
    d->Matrix = std::make_unique<TqdxIEMatrix>();
    views[static_cast<size_t>(i)].SetBounds(0, 0, 10 + i, 10);
    d->Matrix->AddObject(views[static_cast<size_t>(i)]);
    d->Options.SheetNumber = i;
    d->Options.Pictures = false;
    pool.AddDraft(std::move(d));
  }
  for (int i = 0; i < 20; ++i) {
    // Drafts come back in the order they were added, each marked done, with its matrix prepared
    // into columns.
    auto d = pool.TakeOldest(true);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Options.SheetNumber, i);
    EXPECT_TRUE(d->Done);
    EXPECT_FALSE(d->Error);
    EXPECT_GT(d->Matrix->ColumnCount(), 0);
  }
  EXPECT_EQ(pool.TakeOldest(true), nullptr);
}

// ---- the whole run ----

// A page that fails half-way (the fourth page's memo M); earlier pages may
// still wait in the worker pool when it does.
class TFailingBiff : public TqdxBIFFExport {
 public:
  TFailingBiff() : TqdxBIFFExport(nullptr, true) {}
  void ExportObject(TqdxComponent* obj) override {
    // The base export runs first, and then every fourth memo M throws. Each banded page has one M,
    // so the page at index 3 fails.
    TqdxBIFFExport::ExportObject(obj);
    if (obj->Name == "M" && ++FSeen == 4) throw std::runtime_error("broken object");
  }
  int FSeen = 0;
};

TEST(BiffRun, AFailingPageFailsTheRunAndKeepsNothing) {
  // Runs once without workers and once with two, so pages still queued in the pool must be
  // discarded as well.
  for (int workers : {0, 2}) {
    SCOPED_TRACE(workers);
    TTempDir dir;
    // The temp folder must exist so that is_empty can check that nothing is left behind in it.
    std::filesystem::create_directories(dir / "tmp");
    TBandedReport r(6);
    r.Report.GetEngineOptions()->TempDir = dir / "tmp";
    TFailingBiff f;
    f.SetShowDialog(false);
    f.ShowProgress = false;
    f.SetParallelPages(workers);
    f.SetFileName(dir / "out.xls");
    EXPECT_FALSE(r.Report.Export(&f));
    EXPECT_EQ(r.Report.Errors, std::vector<std::string>{"broken object"});
    // A failed run leaves no output file.
    EXPECT_FALSE(std::filesystem::exists(dir / "out.xls"));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "tmp"));
  }
}

}  // namespace
