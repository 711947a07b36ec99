// XML spreadsheets: exact styles, cells and sheets, number and text
// escaping, sheet splitting and row breaks, and the page-at-a-time layout
// against one grid over the whole document.

#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "document/qdxClass.h"
#include "document/qdxMemoView.h"
#include "document/qdxReport.h"
#include "export/package/qdxOfficeOpen.h"
#include "export/qdxExportMatrix.h"
#include "export/table/qdxExportXML.h"
#include "tests/TestSupport.h"
#include "tests/export/ExportDoubles.h"

namespace {

// A box with Format gets a numeric display format using "." as decimal separator, so its text is
// tried as a number.
struct TBox {
  double Left, Top, Width, Height;
  std::u16string Text;
  std::string Format = {};  // numeric display format when set
};

// Defaults for one design page; the paper size 9 reappears as PaperSizeIndex in the sheet options.
struct TPageDef {
  std::vector<TBox> Boxes;
  std::string Name = "Page1";
  TqdxPrinterOrientation Orientation = poPortrait;
  int32_t PaperSize = 9;
  bool PrintOnPrevious = false;
};

// Runs the filter's calls over pages of text blocks (children of their
// page, placed as the export run places them), output to memory.
std::string Export(TqdxXMLExport& f, const std::vector<TPageDef>& defs, TqdxReport* report = nullptr,
                   const std::function<void()>& beforeFinish = {}) {
  // Views are added as children of a local page before StartPage, then the page is moved to 0,0;
  // the page and its views end after FinishPage. beforeFinish runs after the last page and before
  // Finish, so a test can set Terminated there. Progress is shown only when a report is given.
  TMemoryStream out;
  f.Stream = &out;
  f.Report = report;
  f.ShowProgress = report != nullptr;
  EXPECT_TRUE(f.Start());
  for (size_t i = 0; i < defs.size(); ++i) {
    TqdxReportPage page;
    page.Name = defs[i].Name;
    page.SetOrientation(defs[i].Orientation);
    page.SetPaperSize(defs[i].PaperSize);
    page.PrintOnPreviousPage = defs[i].PrintOnPrevious;
    page.LeftMargin = 10;
    page.TopMargin = 20;
    page.RightMargin = 30;
    page.BottomMargin = 40;
    std::vector<TqdxMemoView*> views;
    for (const TBox& b : defs[i].Boxes) {
      auto* m = static_cast<TqdxMemoView*>(page.AddChild(std::make_unique<TqdxMemoView>()));
      m->SetBounds(b.Left, b.Top, b.Width, b.Height);
      m->SetText(b.Text);
      if (!b.Format.empty()) {
        TqdxFormat& fmt = m->Formats().Add();
        fmt.Kind = fkNumeric;
        fmt.FormatStr = b.Format;
        fmt.DecimalSeparator = ".";
      }
      views.push_back(m);
    }
    f.StartPage(&page, static_cast<int>(i));
    page.SetLeft(0);
    page.SetTop(0);
    for (TqdxMemoView* v : views) f.ExportObject(v);
    f.FinishPage(&page, static_cast<int>(i));
  }
  if (beforeFinish) beforeFinish();
  f.Finish();
  // The stream is a local that ends on return, so the filter must not keep it.
  f.Stream = nullptr;
  return out.Data();
}

// count rows of one box each, 20 pixels high, below each other.
TPageDef Stack(int count, const std::string& name = "Page1", int first = 0) {
  // Boxes are 20 pixels high at 0, 20, 40 and so on, named "r" plus a letter; first shifts the
  // letters, wrapping after z, so Stack(3, "P", 25) gives rz, ra, rb.
  TPageDef p;
  p.Name = name;
  for (int i = 0; i < count; ++i)
    p.Boxes.push_back({0, 20.0 * i, 100, 20, u"r" + std::u16string(1, u'a' + static_cast<char16_t>((first + i) % 26))});
  return p;
}

// Overlapping occurrences count, as each search restarts one character past the last hit.
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Collects capture group 1 of every match in order, so each pattern passed needs a group.
std::vector<std::string> All(const std::string& s, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1].str());
  return out;
}

// Each worksheet's text, from its opening to its end.
std::vector<std::string> Sheets(const std::string& doc) {
  // Each sheet's text runs from its "<Worksheet " up to, not including, its "</Worksheet>".
  std::vector<std::string> out;
  for (size_t at = doc.find("<Worksheet "); at != std::string::npos; at = doc.find("<Worksheet ", at + 1))
    out.push_back(doc.substr(at, doc.find("</Worksheet>", at) - at));
  return out;
}

}  // namespace

// Own published properties come in declaration order. SetRowsCount switches Split to ssRowsCount
// for a positive count; a negative count is stored as 0 and resets Split to ssNotSplit.
TEST(SpreadsheetXml, PublishesItsOptionsInOrderAndRowsCountSelectsTheSplit) {
  TqdxXMLExport f(nullptr, true);
  std::vector<std::string> own;
  for (const auto& p : f.ClassInfo().OwnProperties()) own.push_back(p->Name());
  EXPECT_EQ(own, (std::vector<std::string>{"ExportStyles", "ExportPageBreaks", "OpenExcelAfterExport", "Wysiwyg",
                                           "Background", "Creator", "EmptyLines", "SuppressPageHeadersFooters",
                                           "OverwritePrompt", "RowsCount", "Split"}));
  EXPECT_EQ(f.Creator, "Quodex");
  EXPECT_EQ(f.Split, ssNotSplit);
  f.SetRowsCount(100);
  EXPECT_EQ(f.Split, ssRowsCount);
  f.SetRowsCount(-3);
  EXPECT_EQ(f.GetRowsCount(), 0);
  EXPECT_EQ(f.Split, ssNotSplit);
  EXPECT_EQ(f.GetDescription(), "Excel table (XML)");
}

// Title, author and creator are escaped; ">" in the creator becomes &gt; so the processing
// instruction is not closed early. Widths are pixels times 0.625 (100 gives 62.50, 60 gives
// 37.50), heights pixels divided by 1.376 (20 gives 14.53), and margins 10, 20, 30, 40 times
// 0.0375 give 0.38, 0.75, 1.13, 1.50.
TEST(SpreadsheetXml, ASmallReportExactly) {
  TqdxReport report;
  report.GetReportOptions()->Name = "T<1>";
  report.GetReportOptions()->Author = "A & B";
  report.GetEngineOptions()->NewSilentMode = simSilent;
  TqdxXMLExport f(nullptr, true);
  f.Creator = "me?>";
  TPageDef page;
  // The 40-pixel "big" box spans both rows and is written once with MergeDown 1, so the second row
  // starts at column 2. "1,234.50" becomes the Number 1234.50, and "%2.2n" maps to no
  // NumberFormat, so both styles look alike.
  page.Boxes = {{0, 0, 100, 40, u"big"}, {100, 0, 60, 20, u"x"}, {100, 20, 60, 20, u"1,234.50", "%2.2n"}};
  // Column and row counts are 3 for two columns and two rows, and each row closes with an empty
  // cell at index 3.
  const std::string doc = Export(f, {page}, &report);
  const std::string expected =
      "<?xml version=\"1.0\"?>\r\n"
      "<?mso-application progid=\"Excel.Sheet\"?>\r\n"
      "<?qd-application created=\"me?&gt;\"?>\r\n"
      "<?qd-application homesite=\"\"?>\r\n"
      "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n"
      " xmlns:o=\"urn:schemas-microsoft-com:office:office\"\r\n"
      " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"\r\n"
      " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"\r\n"
      " xmlns:html=\"http://www.w3.org/TR/REC-html40\">\r\n"
      "<DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">\r\n"
      "<Title>T&lt;1&gt;</Title>\r\n"
      "<Author>A &amp; B</Author>\r\n"
      "<Version>...</Version>\r\n"
      "</DocumentProperties>\r\n"
      "<ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">\r\n"
      "<ProtectStructure>False</ProtectStructure>\r\n"
      "<ProtectWindows>False</ProtectWindows>\r\n"
      "</ExcelWorkbook>\r\n"
      "<Styles>\r\n"
      "<Style ss:ID=\"s0\">\r\n"
      "<Font ss:FontName=\"Arial\" ss:Size=\"10\" ss:Color=\"#000000\"/>\r\n"
      "<Interior ss:Color=\"#ffffff\" ss:Pattern=\"Solid\"/>\r\n"
      "<Alignment ss:Horizontal=\"Left\" ss:Vertical=\"Top\" ss:WrapText=\"1\" />\r\n"
      "<Borders>\r\n"
      "</Borders>\r\n"
      "</Style>\r\n"
      "<Style ss:ID=\"s1\">\r\n"
      "<Font ss:FontName=\"Arial\" ss:Size=\"10\" ss:Color=\"#000000\"/>\r\n"
      "<Interior ss:Color=\"#ffffff\" ss:Pattern=\"Solid\"/>\r\n"
      "<Alignment ss:Horizontal=\"Left\" ss:Vertical=\"Top\" ss:WrapText=\"1\" />\r\n"
      "<Borders>\r\n"
      "</Borders>\r\n"
      "</Style>\r\n"
      "</Styles>\r\n"
      "<Worksheet ss:Name=\"Page1\">\r\n"
      "<Table ss:ExpandedColumnCount=\"3\" ss:ExpandedRowCount=\"3\"          x:FullColumns=\"1\" "
      "x:FullRows=\"1\">\r\n"
      "<Column ss:AutoFitWidth=\"0\" ss:Width=\"62.50\"/>\r\n"
      "<Column ss:AutoFitWidth=\"0\" ss:Width=\"37.50\"/>\r\n"
      "<Row ss:Height=\"14.53\">\r\n"
      "<Cell ss:Index=\"1\" ss:MergeDown=\"1\" ss:StyleID=\"s0\" >\r\n"
      "<Data ss:Type=\"String\">big</Data>\r\n"
      "</Cell>\r\n"
      "<Cell ss:Index=\"2\" ss:StyleID=\"s0\" >\r\n"
      "<Data ss:Type=\"String\">x</Data>\r\n"
      "</Cell>\r\n"
      "<Cell ss:Index=\"3\" />\r\n"
      "</Row>\r\n"
      "<Row ss:Height=\"14.53\">\r\n"
      "<Cell ss:Index=\"2\" ss:StyleID=\"s1\" >\r\n"
      "<Data ss:Type=\"Number\">1234.50</Data>\r\n"
      "</Cell>\r\n"
      "<Cell ss:Index=\"3\" />\r\n"
      "</Row>\r\n"
      "</Table>\r\n"
      "<WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">\r\n"
      "<PageSetup>\r\n"
      "<PageMargins x:Bottom=\"1.50\" x:Left=\"0.38\" x:Right=\"1.13\" x:Top=\"0.75\"/>\r\n"
      "</PageSetup>\r\n"
      "<Print>\r\n"
      "<ValidPrinterInfo/>\r\n"
      "<PaperSizeIndex>9</PaperSizeIndex>\r\n"
      "</Print>\r\n"
      "</WorksheetOptions>\r\n"
      "<PageBreaks xmlns=\"urn:schemas-microsoft-com:office:excel\">\r\n"
      "<RowBreaks>\r\n"
      "</RowBreaks>\r\n"
      "</PageBreaks>\r\n"
      "</Worksheet>\r\n"
      "</Workbook>\r\n";
  EXPECT_EQ(doc, expected);
}

TEST(SpreadsheetXml, CellTextKeepsTabsAndLineFeedsAndDropsWhatXmlForbids) {
  // Splitting "a\xEF\xBF\xBD" from "b" keeps b out of the hex escape, which would otherwise read
  // \xBDb as one escape. Tab and line feed become character references, CRLF a single &#10;, other
  // control characters and U+FFFE are dropped, pairs become one four-byte character, unpaired
  // halves U+FFFD.
  const std::pair<std::u16string, std::string> cases[] = {
      {u"a\tb", "a&#9;b"},
      {u"one\r\ntwo", "one&#10;two"},
      {u"x\x01\x0b\x1fy", "xy"},
      {u"<&\">'", "&lt;&amp;&quot;&gt;'"},
      {u"\u00e9\u0416\uD55C", "\xC3\xA9\xD0\x96\xED\x95\x9C"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {std::u16string(u"a") + char16_t(0xD800) + u"b",
       "a\xEF\xBF\xBD"
       "b"},
      {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
      {std::u16string(1, char16_t(0xFFFE)), ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qdxXMLCellText(in), out) << out;
}

// A number is written only when the trimmed text, with thousands separators removed and the
// decimal separator turned into ".", is a single number; a leading + is dropped and an exponent
// kept. An inner space or no-break space, a second sign or point, a unit, a line break or a lone E
// gives "", and the cell stays text.
TEST(SpreadsheetXml, NumbersOnlyWhenTheWholeCleanedTextIsOne) {
  TqdxFormat dot;
  dot.Kind = fkNumeric;
  dot.DecimalSeparator = ".";
  TqdxFormat comma;
  comma.Kind = fkNumeric;
  comma.DecimalSeparator = ",";
  // With no decimal separator set, as here, integer text still passes.
  TqdxFormat system;
  system.Kind = fkNumeric;
  struct TCase {
    std::u16string Text;
    const TqdxFormat* Format;
    std::string Expected;
  } cases[] = {
      {u"1,234.50", &dot, "1234.50"},
      {u" -7.5 ", &dot, "-7.5"},
      {u"+3", &dot, "3"},
      {u"1e3", &dot, "1e3"},
      {u"12", &system, "12"},
      // The decimal separator in use is never stripped as a thousands one.
      {u"1,50", &comma, "1.50"},
      {u"", &dot, ""},
      {u"-", &dot, ""},
      {u"1 234", &dot, ""},
      {u"1\u00a0234", &dot, ""},
      {u"1-2", &dot, ""},
      {u"1.2.3", &dot, ""},
      {u"12 pcs", &dot, ""},
      {u"1\r\n2", &dot, ""},
      {u"E", &dot, ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(qdxXMLNumberText(c.Text, *c.Format), c.Expected);
}

TEST(SpreadsheetXml, NumberFormatsAndStyleBlocks) {
  // "" and %2.2n give no format, %f gives that many decimals, %g optional decimals, %m and %n add
  // grouping. 0.00E+00 passes unchanged while #,##0.000 comes back with two decimals, and a
  // precision too large to read gives "0".
  const std::pair<const char*, const char*> formats[] = {
      {"", ""},
      {"%2.2n", ""},
      {"%2.3f", "0.000"},
      {"%2.0f", "0"},
      {"%g", "0.##"},
      {"%2.2m", "#,##0.00"},
      {"%2.1n", "#,##0.0"},
      {"0.00E+00", "0.00E+00"},
      {"#,##0.000", "#,##0.00"},
      {"%2.99999999999f", "0"},
  };
  for (auto [in, out] : formats) EXPECT_EQ(qdxXMLNumberFormat(in), out) << in;

  // Font colour 0x0000FF is written #ff0000, a clNone fill as solid white, and rotation 270 as
  // Rotate -90 with left alignment moved to Right. Dash-dot width 2 maps to Dot weight 3 and
  // square width 1 to Double weight 1; the format string is escaped.
  TqdxIEMStyle s;
  s.Font.SetName("A\"B");
  s.Font.SetSize(12);
  s.Font.SetStyle(qdxBit(fsBold) | qdxBit(fsUnderline) | qdxBit(fsStrikeOut));
  s.Font.SetColor(0x0000FF);
  s.Color = clNone;
  s.Rotation = 270;
  s.HAlign = haLeft;
  s.VAlign = vaTop;
  s.WordWrap = true;
  s.FrameSides = qdxBit(ftLeft) | qdxBit(ftBottom);
  s.LeftLine.Style = fsDashDot;
  s.LeftLine.Width = 2;
  s.LeftLine.Color = 0x00FF00;
  s.BottomLine.Style = fsSquare;
  s.BottomLine.Width = 1;
  s.BottomLine.Color = 0;
  s.DisplayFormat.Kind = fkNumeric;
  s.DisplayFormat.FormatStr = "<0.0E0>";
  EXPECT_EQ(qdxXMLStyleBlock(s, 4),
            "<Style ss:ID=\"s4\">\r\n"
            "<Font ss:FontName=\"A&quot;B\" ss:Size=\"12\" ss:Color=\"#ff0000\" ss:Bold=\"1\" ss:Underline=\"Single\" "
            "ss:StrikeThrough=\"1\"/>\r\n"
            "<Interior ss:Color=\"#ffffff\" ss:Pattern=\"Solid\"/>\r\n"
            "<Alignment ss:Horizontal=\"Right\" ss:Vertical=\"Top\" ss:WrapText=\"1\" ss:Rotate=\"-90\"/>\r\n"
            "<Borders>\r\n"
            "<Border ss:Position=\"Left\" ss:LineStyle=\"Dot\" ss:Weight=\"3\" ss:Color=\"#00ff00\" />\r\n"
            "<Border ss:Position=\"Bottom\" ss:LineStyle=\"Double\" ss:Weight=\"1\" ss:Color=\"#000000\" />\r\n"
            "</Borders>\r\n"
            "<NumberFormat ss:Format=\"&lt;0.0E0&gt;\"/>\r\n"
            "</Style>\r\n");
  // Turned text takes its alignment across.
  struct TAlign {
    int Rotation;
    TqdxHAlign H;
    TqdxVAlign V;
    const char* Expected;
  } aligns[] = {
      {90, haLeft, vaTop, "ss:Horizontal=\"Left\" ss:Vertical=\"Bottom\" ss:WrapText=\"0\" ss:Rotate=\"90\"/>"},
      {90, haBlock, vaBottom, "ss:Horizontal=\"Right\" ss:Vertical=\"Justify\" ss:WrapText=\"0\" ss:Rotate=\"90\"/>"},
      {270, haRight, vaCenter, "ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\" ss:WrapText=\"0\" ss:Rotate=\"-90\"/>"},
      {45, haCenter, vaBottom, "ss:Horizontal=\"Center\" ss:Vertical=\"Bottom\" ss:WrapText=\"0\" ss:Rotate=\"45\"/>"},
      {180, haBlock, vaCenter, "ss:Horizontal=\"Justify\" ss:Vertical=\"Center\" ss:WrapText=\"0\" />"},
  };
  // At 90 and 270 degrees horizontal and vertical alignment trade places, 45 keeps them, and 180
  // keeps them and writes no Rotate; WrapText is 0 in all these cases.
  for (const TAlign& a : aligns) {
    TqdxIEMStyle t;
    t.Rotation = a.Rotation;
    t.HAlign = a.H;
    t.VAlign = a.V;
    EXPECT_NE(qdxXMLStyleBlock(t, 0).find(a.Expected), std::string::npos) << a.Expected << "\n"
                                                                          << qdxXMLStyleBlock(t, 0);
  }
}

TEST(SpreadsheetXml, SheetNamesAreShortCleanAndUnique) {
  TqdxXMLSheetNames names;
  EXPECT_EQ(names.Make(u"Page1"), u"Page1");
  EXPECT_EQ(names.Make(u"page1"), u"page1 (2)");
  EXPECT_EQ(names.Make(u"a[b]:c*d?e/f\\g"), u"abcdefg");
  EXPECT_EQ(names.Make(u"'quoted'"), u"quoted");
  EXPECT_EQ(names.Make(u"[]"), u"Sheet");
  const std::u16string longName(40, u'x');
  EXPECT_EQ(names.Make(longName), std::u16string(31, u'x'));
  EXPECT_EQ(names.Make(longName), std::u16string(27, u'x') + u" (2)");
}

// 250 rows with RowsCount 100 give sheets of 100, 100 and 50 rows, each full one ending in one
// break at its row 100, the later sheets with generated names; the count 251 is one more than the
// 250 rows.
TEST(SpreadsheetXml, RowsCountMakesSheetsOfThatManyRowsEachEndingInABreak) {
  TqdxXMLExport f(nullptr, true);
  f.SetRowsCount(100);
  const std::string doc = Export(f, {Stack(250)});
  const std::vector<std::string> sheets = Sheets(doc);
  ASSERT_EQ(sheets.size(), 3u);
  EXPECT_EQ(All(doc, "<Worksheet ss:Name=\"([^\"]*)\""),
            (std::vector<std::string>{"Page1", "UnnamedPage_1", "UnnamedPage_2"}));
  const size_t rows[] = {100, 100, 50};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Count(sheets[i], "<Row ss:"), rows[i]) << i;
  EXPECT_EQ(All(sheets[0], "<Row>(\\d+)</Row>"), std::vector<std::string>{"100"});
  EXPECT_EQ(All(sheets[1], "<Row>(\\d+)</Row>"), std::vector<std::string>{"100"});
  EXPECT_TRUE(All(sheets[2], "<Row>(\\d+)</Row>").empty());
  // Every table announces the document's row count.
  EXPECT_EQ(All(doc, "ss:ExpandedRowCount=\"(\\d+)\""), std::vector<std::string>(3, "251"));

  // Exactly 200 rows: no empty third sheet.
  TqdxXMLExport g(nullptr, true);
  g.SetRowsCount(100);
  // With exactly 200 rows the second sheet ends the data, and no third sheet is started.
  EXPECT_EQ(Sheets(Export(g, {Stack(200)})).size(), 2u);
}

TEST(SpreadsheetXml, PageBreaksFollowPagesAlsoPastEmptyOnesAndRowsCountChunks) {
  // Pages of 3, 0 and 2 rows: the gap row between pages closes the previous
  // page, and the empty page adds no break of its own.
  TqdxXMLExport f(nullptr, true);
  // Three rows, a gap row, nothing for the empty page, then two rows make six, with the one break
  // after row 4, the gap row.
  const std::string doc = Export(f, {Stack(3), TPageDef{}, Stack(2)});
  EXPECT_EQ(All(doc, "<Row>(\\d+)</Row>"), std::vector<std::string>{"4"});
  EXPECT_EQ(Count(doc, "<Row ss:"), 6u);
  // A break per page, however many pages, and never on every row once the
  // chunk size is set without splitting.
  TqdxXMLExport g(nullptr, true);
  g.SetRowsCount(2);
  g.Split = ssNotSplit;
  // With Split set back to ssNotSplit, RowsCount 2 no longer starts sheets but places a break
  // every two rows: three pages of three rows with a gap row between each make 11 rows, giving
  // breaks at 2, 4, 6, 8 and 10.
  const std::string chunked = Export(g, {Stack(3), Stack(3), Stack(3)});
  EXPECT_EQ(Sheets(chunked).size(), 1u);
  EXPECT_EQ(All(chunked, "<Row>(\\d+)</Row>"), (std::vector<std::string>{"2", "4", "6", "8", "10"}));
  // Without EmptyLines there are no breaks, and the option stays as set.
  TqdxXMLExport h(nullptr, true);
  // Without EmptyLines no gap rows are written, five rows for five boxes, and no PageBreaks
  // element, while ExportPageBreaks keeps its value.
  h.EmptyLines = false;
  const std::string plain = Export(h, {Stack(3), Stack(2)});
  EXPECT_EQ(plain.find("<PageBreaks"), std::string::npos);
  EXPECT_TRUE(h.ExportPageBreaks);
  EXPECT_EQ(Count(plain, "<Row ss:"), 5u);
}

// a2 and c repeat the two design pages, and c prints on the previous page. ssRPages starts a sheet
// per page with unique names, ssPrintOnPrev keeps c on a2's sheet for three sheets, ssNotSplit
// makes one.
TEST(SpreadsheetXml, SplitByDesignPagesTakesEachPagesOrientationAndPaper) {
  TPageDef a = Stack(2, "First"), b = Stack(2, "Second"), a2 = Stack(1, "First"), c = Stack(1, "Second");
  b.Orientation = poLandscape;
  b.PaperSize = 8;
  c.PrintOnPrevious = true;
  struct TCase {
    TqdxSplitToSheet Split;
    std::vector<std::string> Names;
  } cases[] = {
      {ssRPages, {"First", "Second", "First (2)", "Second (2)"}},
      {ssPrintOnPrev, {"First", "Second", "First (2)"}},
      {ssNotSplit, {"First"}},
  };
  for (const TCase& k : cases) {
    TqdxXMLExport f(nullptr, true);
    f.Split = k.Split;
    const std::string doc = Export(f, {a, b, a2, c});
    EXPECT_EQ(All(doc, "<Worksheet ss:Name=\"([^\"]*)\""), k.Names) << k.Split;
    const std::vector<std::string> sheets = Sheets(doc);
    if (k.Split == ssNotSplit) {
      // Two design pages: no paper size for the one sheet.
      EXPECT_EQ(doc.find("<PaperSizeIndex>"), std::string::npos);
      continue;
    }
    ASSERT_GE(sheets.size(), 2u);
    EXPECT_EQ(sheets[0].find("Landscape"), std::string::npos);
    // The second sheet takes page b's landscape orientation and paper size 8; the first keeps
    // portrait and 9.
    EXPECT_NE(sheets[1].find("<Layout x:Orientation=\"Landscape\"/>"), std::string::npos);
    EXPECT_NE(sheets[1].find("<PaperSizeIndex>8</PaperSizeIndex>"), std::string::npos);
    EXPECT_NE(sheets[0].find("<PaperSizeIndex>9</PaperSizeIndex>"), std::string::npos);
    // The sheet's rows start with the page's content; the gap row before it
    // ends the previous sheet, with its break.
    EXPECT_EQ(Count(sheets[0], "<Row ss:"), 3u);
    EXPECT_EQ(All(sheets[0], "<Row>(\\d+)</Row>"), std::vector<std::string>{"3"});
  }
}

TEST(SpreadsheetXml, NoStylesWhenNotWantedAndCancellingClosesTheDocument) {
  TqdxXMLExport f(nullptr, true);
  // Without styles neither the Styles block nor any StyleID reference is written.
  f.ExportStyles = false;
  const std::string doc = Export(f, {Stack(2)});
  EXPECT_EQ(doc.find("<Styles>"), std::string::npos);
  EXPECT_EQ(doc.find("ss:StyleID"), std::string::npos);
  // A report without pages still gives a workbook with one (empty) sheet.
  TqdxXMLExport e(nullptr, true);
  const std::string empty = Export(e, {});
  EXPECT_NE(empty.find("<Worksheet ss:Name=\"UnnamedPage_0\">\r\n<Table ss:ExpandedColumnCount=\"0\" "
                       "ss:ExpandedRowCount=\"0\""),
            std::string::npos)
      << empty;

  TqdxReport report;
  report.GetEngineOptions()->NewSilentMode = simSilent;
  TqdxXMLExport g(nullptr, true);
  // Terminated is set only after every page went through the filter, yet the output ends after the
  // first page's two rows and its gap row, so rows are written during Finish, which stops at the
  // first page break once the flag is set.
  const std::string cut = Export(g, {Stack(2), Stack(2), Stack(2)}, &report, [&] { report.Terminated = true; });
  // Stopped at the first page break, with every element closed.
  EXPECT_EQ(Count(cut, "<Row ss:"), 3u);
  TTempDir dir;
  WriteWholeFile(dir / "cut.xml", cut);
  // Well-formed, with the rows written before the stop.
  TShellRun parsed = RunShell(
      "/usr/bin/python3 -c \"import sys, xml.etree.ElementTree as E; "
      "ns='{urn:schemas-microsoft-com:office:spreadsheet}'; "
      "print(sum(1 for r in E.parse(sys.argv[1]).iter(ns + 'Row') if r.get(ns + 'Height')))\" " +
      (dir / "cut.xml"));
  // The Python standard XML parser must read the cut file without error and find three Row
  // elements carrying a Height.
  EXPECT_EQ(parsed.Code, 0) << parsed.Output;
  EXPECT_EQ(parsed.Output, "3\n");
}

// The pages laid out one at a time give the rows and cells of one grid over
// the whole document.
TEST(SpreadsheetXml, PageAtATimeMatchesOneWholeDocumentGrid) {
  // Four pages, the third emptied; the 700-pixel "tall" box crosses many rows of its page.
  std::vector<TPageDef> pages;
  for (int p = 0; p < 4; ++p) {
    TPageDef s;
    s.Boxes = {{0, 0, 300, 30, u"head"},
               {10, 40, 90, 25, u"a" + std::u16string(1, u'0' + p)},
               {100, 40, 55.5, 700, u"tall"},
               {155.5, 70, 44.5, 20, u"b"}};
    if (p == 2) s.Boxes.clear();
    pages.push_back(s);
  }
  for (bool emptyLines : {true, false}) {
    SCOPED_TRACE(emptyLines);
    TqdxXMLExport f(nullptr, true);
    f.EmptyLines = emptyLines;
    const std::string doc = Export(f, pages);

    // The same objects in one matrix, Prepare once.
    TqdxIEMatrix m;
    // The matrix gets settings that make its grid match the export's, with KeepEmptyRows following
    // EmptyLines; each page's objects are added before its AddPage call, on pages whose top is
    // 0.5.
    m.ProgressWindow = false;
    m.MaxRowHeight = 562.784;
    m.MergeTolerance = 0.5;
    m.RichTextCells = true;
    m.StripHTMLTags = true;
    m.KeepEmptyRows = emptyLines;
    std::vector<std::unique_ptr<TqdxReportPage>> keep;
    for (const TPageDef& s : pages) {
      keep.push_back(std::make_unique<TqdxReportPage>());
      TqdxReportPage& page = *keep.back();
      page.SetTop(0.5);
      for (const TBox& b : s.Boxes) {
        auto* v = static_cast<TqdxMemoView*>(page.AddChild(std::make_unique<TqdxMemoView>()));
        v->SetBounds(b.Left, b.Top, b.Width, b.Height);
        v->SetText(b.Text);
        m.AddObject(*v);
      }
      m.AddPage(poPortrait, false, 0, 0, 0, 0, 0, 0, 0);
    }
    // Prepare lays out all pages as one grid, whose rows and cells are the expected result.
    m.Prepare();
    std::vector<std::string> heights, texts;
    for (int r = 0; r + 1 < m.RowCount(); ++r) {
      // Sheet heights are pixels divided by 1.376 with two decimals, so a 20-pixel row gives
      // 14.53.
      heights.push_back(qdxFloatText((m.RowPosition(r + 1) - m.RowPosition(r)) / 1.376, 2));
      for (int c = 0; c < m.ColumnCount(); ++c) {
        TqdxIEMObject* o = m.CellObject(c, r);
        // An object spanning several cells is found in each of them; Written marks it so its text
        // is listed once, at its first cell in row then column order, the order the sheet writes.
        if (o == nullptr || o->Written != 0) continue;
        o->Written = 1;
        // Each UTF-16 unit is narrowed to one char, which matches the written bytes only for ASCII
        // text such as the texts used here.
        texts.push_back(o->Lines.empty() ? std::string() : std::string(o->Lines[0].begin(), o->Lines[0].end()));
      }
    }
    EXPECT_EQ(All(doc, "<Row ss:Height=\"([0-9.]+)\""), heights);
    EXPECT_EQ(All(doc, "<Data ss:Type=\"String\">([^<]*)</Data>"), texts);
    // The export writes one sheet whose row and column counts equal the matrix's counts for the
    // whole document.
    EXPECT_EQ(All(doc, "ss:ExpandedRowCount=\"(\\d+)\""), std::vector<std::string>{std::to_string(m.RowCount())});
    EXPECT_EQ(All(doc, "ss:ExpandedColumnCount=\"(\\d+)\""), std::vector<std::string>{std::to_string(m.ColumnCount())});
  }
}
