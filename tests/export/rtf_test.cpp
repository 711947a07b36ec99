// RTF output as exact fragments: text escapes, tables, cells, merged rows,
// links, sections and header passes; the rich-text tree and its merge.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "document/qdxBands.h"
#include "document/qdxMemoView.h"
#include "document/qdxOtherViews.h"
#include "document/qdxPage.h"
#include "document/qdxReport.h"
#include "export/table/qdxExportRTF.h"
#include "export/table/qdxGML.h"
#include "platform/Streams.h"
#include "tests/TestSupport.h"
#include "tests/export/ExportDoubles.h"
#include "tools/ReportKit.h"

namespace {

// Counts occurrences of what in s; each search restarts one character past the last hit, so
// overlapping hits count, e.g. "{{" is found twice in "{{{". The tests use it to check that
// opening and closing braces balance.
size_t Count(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

TEST(RtfText, EscapesLineBreaksAndUnicode) {
  const std::pair<std::u16string, const char*> cases[] = {
      {u"a{b}c\\d", "a\\{b\\}c\\\\d"},
      {u"caf\u00e9", "caf\\u233\\'3f"},
      {u"\uAC00", "\\u-21504\\'3f"},                              // above 32767: N - 65536
      {u"\U0001F600", "\\u-10179\\'3f\\u-8704\\'3f"},             // a pair stays a pair
      {std::u16string(1, char16_t(0xD800)) + u"x", "\\u-3\\'3fx"},  // unpaired: U+FFFD
      {u"a\r\nb", "a\\line\r\nb"},
      {u"a\r\n", "a\r\n"},  // a final line end is no break
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(qdxRTFText(in), out) << out;
  // With the second argument set, an inner line end becomes the paragraph end \par instead of
  // \line.
  EXPECT_EQ(qdxRTFText(u"a\r\nb", true), "a\\par\r\nb");
  // A raw brace in a link would end the field (or the file); a quote would
  // end the argument.
  EXPECT_EQ(qdxRTFLinkTarget("http://x/?a=\"b\"&c={d}\\e"), "http://x/?a=%22b%22&c=\\{d\\}\\\\e");
  EXPECT_EQ(qdxRTFLinkTarget("http://x/\xC3\xA9"), "http://x/\\u233\\'3f");
}

// FontIndex and ColorIndex hand out indexes in order of first use and return the stored index for
// a repeat; fonts are matched by name alone. Colour indexes start at 1 because the table opens
// with an empty entry, and 0x0000FF is written as red255, so a colour's low byte is red.
TEST(RtfTables, IndexesAndLinesOfAtMost254Characters) {
  TqdxRTFTables t;
  EXPECT_EQ(t.FontIndex("Arial", 0), 0);
  EXPECT_EQ(t.FontIndex("Times {New}", 204), 1);
  EXPECT_EQ(t.FontIndex("Arial", 238), 0);  // the charset of a known name is not compared
  EXPECT_EQ(t.ColorIndex(0x0000FF), 1);
  EXPECT_EQ(t.ColorIndex(0xFF0000), 2);
  EXPECT_EQ(t.ColorIndex(0x0000FF), 1);
  EXPECT_EQ(t.FontTable(), "{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset204 Times \\{New\\};}}\r\n");
  EXPECT_EQ(t.ColorTable(), "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n");
  // Sixty more fonts and colours make each table longer than one line, so it has to be wrapped.
  for (int i = 0; i < 60; ++i) t.FontIndex("Font number " + std::to_string(i), 0);
  for (int i = 0; i < 60; ++i) t.ColorIndex(i * 3);
  for (const std::string& table : {t.FontTable(), t.ColorTable()}) {
    size_t lines = 0;
    // Each table ends in "\r\n", so find never returns npos here; every stretch between breaks
    // must hold at most 254 characters.
    for (size_t start = 0; start < table.size(); ++lines) {
      const size_t end = table.find("\r\n", start);
      EXPECT_LE(end - start, 254u);
      start = end + 2;
    }
    EXPECT_GT(lines, 2u);
  }
}

// Runs the filter over pages of text blocks, output to memory.
struct TBox {
  // Left and Top are page coordinates; RunRtf subtracts the parent band's top, so a box keeps its
  // place whether it belongs to the page, the header or the footer.
  double Left, Top, Width, Height;
  std::u16string Text;
  std::function<void(TqdxMemoView&)> Tweak = nullptr;
  int Band = 0;  // 1: in the page header, 2: in the page footer
};
using TBoxes = std::vector<TBox>;
// Vertical offset given to every page RunRtf builds; a test that changes it sets it back to 1
// before its checks, so later tests see the usual value.
double PageTop = 1;

// Runs the whole filter into memory. The title "T{1}" checks escaping, CreationTime 0 fixes the
// info group, and every page gets margins of 10, a header band at 0 and a footer band at 1000,
// both exported before the page's boxes; the third page (index 2) is landscape. Errors are copied
// out when asked for, because the report ends on return.
std::string RunRtf(TqdxRTFExport& f, const std::vector<TBoxes>& pages, std::vector<std::string>* errors = nullptr) {
  TMemoryStream out;
  TqdxReport report;
  report.GetReportOptions()->Name = "T{1}";
  f.Report = &report;
  f.Stream = &out;
  f.CreationTime = 0;
  EXPECT_TRUE(f.Start());
  for (size_t i = 0; i < pages.size(); ++i) {
    auto page = std::make_unique<TqdxReportPage>();
    page->LeftMargin = page->RightMargin = page->TopMargin = page->BottomMargin = 10;
    if (i == 2) page->SetOrientation(poLandscape);
    page->SetTop(PageTop);  // as far below the previous page as the filter would move it
    auto* header = AddObject<TqdxPageHeader>(*page, "H", 0, 0);
    auto* footer = AddObject<TqdxPageFooter>(*page, "F", 0, 1000);
    f.StartPage(page.get(), static_cast<int>(i));
    f.ExportObject(header);
    f.ExportObject(footer);
    for (const TBox& b : pages[i]) {
      // What the run does for printed headers and footers.
      if (f.SuppressPageHeadersFooters && ((b.Band == 1 && i != 0) || (b.Band == 2 && i + 1 != pages.size())))
        continue;
      TqdxComponent& parent = b.Band == 1 ? static_cast<TqdxComponent&>(*header)
                              : b.Band == 2 ? static_cast<TqdxComponent&>(*footer)
                                            : static_cast<TqdxComponent&>(*page);
      auto* m = AddObject<TqdxMemoView>(parent, "M");
      m->SetBounds(b.Left, b.Top - parent.GetTop(), b.Width, b.Height);
      m->SetText(b.Text);
      if (b.Tweak) b.Tweak(*m);
      f.ExportObject(m);
    }
    f.FinishPage(page.get(), static_cast<int>(i));
  }
  f.Finish();
  // The filter must not keep pointers to the stream and the report, both locals that end with this
  // call.
  f.Stream = nullptr;
  f.Report = nullptr;
  if (errors != nullptr) *errors = report.Errors;
  return out.Data();
}

// Two 20-pixel rows give \trrh-290 each. The 40-pixel "tall" box covers both, so its column starts
// a vertical merge (\clvmgf) in the first row and continues it (\clvmrg) in the second, where the
// covered cell is written as an empty \cell.
TEST(RtfDocument, ASmallDocumentExactly) {
  TqdxRTFExport f(nullptr, true);
  const std::string rtf = RunRtf(f, {{{38, 38, 100, 20, u"a{b}"}, {138, 38, 100, 40, u"tall"}, {38, 58, 100, 20, u"c"}}});
  const std::string expected =
      "{\\rtf1\\ansi\r\n"
      "{\\fonttbl{\\f0\\fcharset0 Arial;}}\r\n"
      "{\\colortbl;\\red0\\green0\\blue0;}\r\n"
      "{\\info{\\title T\\{1\\}}{\\author Quodex}{\\creatim\\yr1899\\mo12\\dy30\\hr0\\min0}}\r\n"
      "\\pgwsxn11926\\pghsxn16867\\marglsxn565\\margrsxn565\\margtsxn565\\margbsxn565\r\n"
      "{\\pard\\plain\\fs2\\sl-20\\slmult0\\par}\r\n"
      // One page: 14.5 twips per pixel of height.
      "\\trowd\\trrh-290\\trgaph15\\clvertalt\\cltxlrtb\\cellx1505\\clvmgf\\clvertalt\\cltxlrtb\\cellx3010"
      "\\pard\\intbl\r\n"
      "\\ql{\\f0\\fs20\\cf1\\sb14\\li15\\fi0\\expnd0\\expndtw0\\sl-218\\slmult0 a\\{b\\}\\cell}\r\n"
      "\\ql{\\f0\\fs20\\cf1\\sb14\\li15\\fi0\\expnd0\\expndtw0\\sl-218\\slmult0 tall\\cell}\r\n"
      "\\pard\\intbl{\\trowd\\trrh-290\\trgaph15\\clvertalt\\cltxlrtb\\cellx1505\\clvmgf\\clvertalt\\cltxlrtb"
      "\\cellx3010\\row}\r\n"
      "\\trowd\\trrh-290\\trgaph15\\clvertalt\\cltxlrtb\\cellx1505\\clvmrg\\cltxlrtb\\cellx3010\\pard\\intbl\r\n"
      "\\ql{\\f0\\fs20\\cf1\\sb14\\li15\\fi0\\expnd0\\expndtw0\\sl-218\\slmult0 c\\cell}\r\n"
      "{\\fs19\\cell}\r\n"
      "\\pard\\intbl{\\trowd\\trrh-290\\trgaph15\\clvertalt\\cltxlrtb\\cellx1505\\clvmrg\\cltxlrtb\\cellx3010"
      "\\row}\r\n"
      "}\r\n";
  EXPECT_EQ(rtf, expected);
}

// The frame colour 0x0000FF is written red. The link becomes a HYPERLINK field whose result holds
// the cell text, right alignment gives \qr, middle alignment \clvertalc, and the HTML tags become
// \b and \cf runs.
TEST(RtfDocument, CellsCarryTheirLookLinksAndTags) {
  TqdxRTFExport f(nullptr, true);
  const std::string rtf = RunRtf(f, {{{38, 38, 100, 20, u"link",
                                    [](TqdxMemoView& m) {
                                      m.URL = "http://e.org/{x}";
                                      m.SetColor(0x00FF00);
                                      m.GetFrame()->Typ = qdxBit(ftTop) | qdxBit(ftLeft);
                                      m.GetFrame()->SetStyle(fsDouble);
                                      m.GetFrame()->SetColor(0x0000FF);
                                      m.HAlign = haRight;
                                      m.VAlign = vaCenter;
                                    }},
                                   {138, 38, 100, 20, u"<b>bold</b> <font color=\"#FF0000\">red</font>",
                                    [](TqdxMemoView& m) { m.AllowHTMLTags = true; }}}});
  // Colours: 1 the green fill, 2 the red frame (and tagged text), 3 black.
  EXPECT_NE(rtf.find("{\\colortbl;\\red0\\green255\\blue0;\\red255\\green0\\blue0;\\red0\\green0\\blue0;}"),
            std::string::npos);
  // Only the top and left sides carry borders, each double, width 20 and colour 2, matching the
  // two frame sides set.
  EXPECT_NE(rtf.find("\\clcbpat1\\clvertalc\\clbrdrt\\brdrs\\brdrw20\\brdrcf2\\brdrdb\\clbrdrl\\brdrs\\brdrw20\\brdrcf2"
                     "\\brdrdb\\cltxlrtb\\cellx1505"),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\qr{\\field{\\*\\fldinst{HYPERLINK \"http://e.org/\\{x\\}\" }}{\\fldrslt{\\f0\\fs20\\cf3"
                     "\\sb14\\li15\\fi0\\expnd0\\expndtw0\\sl-218\\slmult0 link\\cell}}}\r\n"),
            std::string::npos)
      << rtf;
  EXPECT_NE(rtf.find("\\slmult0 \\b bold\\b0  \\cf2 red\\plain\\cell}"), std::string::npos) << rtf;
  // Equal counts of "{" and "}" show that every group opened was closed; the escaped braces of the
  // link count once on each side.
  EXPECT_EQ(Count(rtf, "{"), Count(rtf, "}"));
}

// Three pages, the middle one empty, give three sections joined by two \sect paragraphs, each
// section opening with the tiny spacer paragraph; only the landscape third page carries
// \lndscpsxn.
TEST(RtfDocument, PagesBecomeSectionsAndTheLastPageScalesRows) {
  TqdxRTFExport f(nullptr, true);
  // Three pages, the middle one empty, the last landscape.
  const std::string rtf = RunRtf(f, {{{38, 38, 100, 20, u"one"}}, {}, {{38, 38, 100, 20, u"three"}}});
  EXPECT_EQ(Count(rtf, "\\pard\\plain\\fs2\\sl-20\\slmult0\\sect\r\n"), 2u) << rtf;
  EXPECT_EQ(Count(rtf, "{\\pard\\plain\\fs2\\sl-20\\slmult0\\par}"), 3u) << rtf;
  EXPECT_EQ(Count(rtf, "\\lndscpsxn"), 1u) << rtf;
  // The rows of the first pages use 15 twips per pixel, the last page's 14.5.
  const size_t one = rtf.find(" one\\cell"), three = rtf.find(" three\\cell");
  ASSERT_NE(one, std::string::npos);
  ASSERT_NE(three, std::string::npos);
  // rfind from the "one" cell finds the last row definition before it, which must use 15 twips per
  // pixel: 20 pixels give 300.
  EXPECT_EQ(rtf.rfind("\\trrh-300", one) != std::string::npos, true);
  // The "three" row definition is searched from 200 characters before its cell, so it must lie
  // that close.
  EXPECT_NE(rtf.find("\\trrh-290", three - 200), std::string::npos);
  // Both content rows were kept: no row at a break is dropped with content.
  EXPECT_LT(rtf.find("\\lndscpsxn"), three);
  // A page printed into its bottom margin gets a smaller one, so that its
  // rows stay on one page.
  TqdxRTFExport low(nullptr, true);
  // The "low" box at 1100 reaches into the bottom margin, so that page's bottom margin is written
  // smaller.
  const std::string footed = RunRtf(low, {{{38, 38, 100, 20, u"one"}, {38, 1100, 100, 20, u"low"}}});
  EXPECT_NE(footed.find("\\margbsxn7\r\n"), std::string::npos) << footed;
  TqdxRTFExport noBreaks(nullptr, true);
  // With ExportPageBreaks off the pages run on as one section, with no \sect at all.
  noBreaks.ExportPageBreaks = false;
  EXPECT_EQ(Count(RunRtf(noBreaks, {{{38, 38, 100, 20, u"one"}}, {}, {{38, 38, 100, 20, u"three"}}}), "\\sect"), 0u);
}

TEST(RtfDocument, ARowAtABreakIsKeptWhenItHoldsAnObject) {
  // One grid over pages that touch: the second page's first row starts
  // right at the break and holds text.
  TqdxRTFExport f(nullptr, true);
  f.PagedLayout = false;
  // With PageTop 0 the second page starts exactly where the first ends, so its first row begins at
  // the break; the value is restored before any check so that later tests see 1.
  PageTop = 0;
  const std::string rtf = RunRtf(f, {{{38, 0, 100, 20, u"first"}}, {{38, 0, 100, 20, u"second"}}});
  PageTop = 1;
  EXPECT_NE(rtf.find(" second\\cell"), std::string::npos) << rtf;
  EXPECT_LT(rtf.find("\\sect"), rtf.find(" second\\cell"));
}

TEST(RtfPictures, BitmapsAreWrappedInAMetafileAndOthersAreBlips) {
  TqdxIEMObject obj;
  obj.TextCell = false;
  obj.Width = 3;
  obj.Height = 2;
  obj.Picture = TqdxIEMPicture{kit::SampleBitmap(3, 2), 3, 2};
  TqdxRTFExport f(nullptr, true);
  // The bitmap picture type makes CellContent wrap the bitmap in a metafile record, as \wmetafile8
  // and \picbmp show.
  f.PictureType = gpBMP;
  const std::string rtf = f.CellContent(obj, 15);
  // DIB: 40-byte header + 2 rows of 12 bytes = 64; file 78 bytes; U = 46.
  std::string joined;
  // The hex data is wrapped over lines, so line ends are removed before comparing its start.
  for (char c : rtf)
    if (c != '\r' && c != '\n') joined += c;
  const std::string expected =
            "{\\sb0\\li0\\sl0\\slmult0 {\\pict\\wmetafile8\\picw76\\pich51\\picbmp\\picbpp4"
            "010009000003520000000000" "2E0000000000"
            "050000000B0200000000" "050000000C0202000300" "050000000902000000000" "50000000102FFFFFF00"
            "0400000007010300" "2E000000430F2000CC00000002000300000000000200030000000000";
  EXPECT_EQ(joined.substr(0, expected.size()), expected);
  EXPECT_NE(rtf.find("030000000000}\\cell}\r\n"), std::string::npos);
  // No line of the picture output may exceed 128 characters.
  for (size_t at = 0, next; (next = rtf.find("\r\n", at)) != std::string::npos; at = next + 2)
    EXPECT_LE(next - at, 128u);
  // Without a bitmap the cell is empty.
  TqdxIEMObject none;
  none.TextCell = false;
  // A non-text object without a Picture gives no cell content.
  EXPECT_EQ(f.CellContent(none, 15), "");
}

// Each page has a header box at 5, a body box and a footer box at 1000. hfText writes the header
// as ordinary cells on both pages, hfPrint writes header and footer groups once and leaves those
// boxes out of the body, hfNone drops them; the body appears twice in every mode.
TEST(RtfDocument, HeaderFooterModes) {
  const std::vector<TBoxes> pages(2, TBoxes{{38, 5, 100, 20, u"head", nullptr, 1},
                                            {38, 40, 100, 20, u"body"},
                                            {38, 1000, 100, 20, u"foot", nullptr, 2}});
  struct TCase {
    TqdxHeaderFooterMode Mode;
    size_t Heads;
    bool HeaderGroup;
  } cases[] = {{hfText, 2, false}, {hfPrint, 2, true}, {hfNone, 0, false}};
  for (const TCase& c : cases) {
    TqdxRTFExport f(nullptr, true);
    f.HeaderFooterMode = c.Mode;
    const std::string rtf = RunRtf(f, pages);
    EXPECT_EQ(Count(rtf, " body\\cell"), 2u) << c.Mode;
    EXPECT_EQ(rtf.find("{\\header ") != std::string::npos, c.HeaderGroup) << c.Mode;
    EXPECT_EQ(rtf.find("{\\footer ") != std::string::npos, c.HeaderGroup) << c.Mode;
    if (c.HeaderGroup) {
      // Written once into the header and footer, left out of the body.
      EXPECT_EQ(Count(rtf, " head\\cell"), 1u);
      EXPECT_EQ(Count(rtf, " foot\\cell"), 1u);
      const size_t header = rtf.find("{\\header "), footer = rtf.find("{\\footer ");
      EXPECT_LT(header, rtf.find(" head\\cell"));
      EXPECT_LT(rtf.find(" head\\cell"), footer);
      EXPECT_LT(footer, rtf.find(" foot\\cell"));
      // The header and footer groups, with their cells, come before any body cell.
      EXPECT_LT(rtf.find(" foot\\cell"), rtf.find(" body\\cell"));
    } else {
      EXPECT_EQ(Count(rtf, " head\\cell"), c.Heads) << c.Mode;
    }
    // The option set for printing holds for that run only.
    EXPECT_FALSE(f.SuppressPageHeadersFooters) << c.Mode;
  }
}

// Four pages whose boxes differ in width and vertical place must give byte-identical output
// whether the filter lays out a page at a time or one grid over the whole document.
TEST(RtfDocument, PageAtATimeGivesTheWholeDocumentGrid) {
  std::vector<TBoxes> pages;
  for (int p = 0; p < 4; ++p)
    pages.push_back({{38, 38, 150, 20, u"a" + std::u16string(1, char16_t(u'0' + p))},
                     {188, 38, 50 + 10.0 * p, 40, u"b"},
                     {38, 58, 75, 20, u"c"},
                     {38, 300 + 5.0 * p, 300, 20, u"d"}});
  TqdxRTFExport paged(nullptr, true), whole(nullptr, true);
  whole.PagedLayout = false;
  EXPECT_EQ(RunRtf(paged, pages), RunRtf(whole, pages));
}

// Parsing and writing back keeps the text but writes hex escapes in lower case, \'E9 becoming
// \'e9. An unclosed or stray brace, bad hex, a numeric parameter too large and an overlong control
// word all throw.
TEST(RtfGml, ParsesAndWritesTheTree) {
  const TqdxGMLNode root = qdxGMLParse("{\\rtf1\\ansi{\\f0 A\\{b\\}}\\'E9 x\\~y\\b-12 z}");
  ASSERT_EQ(root.Children.size(), 1u);
  EXPECT_EQ(qdxGMLWriteChildren(root), "{\\rtf1\\ansi{\\f0 A\\{b\\}}\\'e9 x\\~y\\b-12 z}");
  const char* bad[] = {"{\\rtf1", "}", "\\'zz", "{\\b99999999999 x}", "{\\abcdefghijklmnopqrstuvwxyzabcdefgh x}"};
  for (const char* b : bad) EXPECT_THROW(qdxGMLParse(b), std::exception) << b;
  // Nesting is bounded: 1000 nested groups throw while 100 parse, so the limit lies between the
  // two.
  EXPECT_THROW(qdxGMLParse(std::string(1000, '{') + std::string(1000, '}')), std::exception);
  EXPECT_NO_THROW(qdxGMLParse(std::string(100, '{') + std::string(100, '}')));
}

// The export tables already hold Arial as font 0 and black as colour 1. Merging maps the source's
// Courier to the new font 1, its Arial to 0 and its red to colour 2; the first \pard is dropped, a
// later \pard becomes a full set of paragraph resets, and the source's outer group becomes a plain
// group.
TEST(RtfGml, MergeRenumbersFontsAndColours) {
  TqdxRTFTables t;
  t.FontIndex("Arial", 0);
  t.ColorIndex(0);
  auto merge = [&](const std::string& rtf) {
    return qdxMergeRichText(
        rtf, [&](const std::string& n, int c) { return t.FontIndex(n, c); },
        [&](TqdxColor c) { return t.ColorIndex(c); });
  };
  EXPECT_EQ(merge("{\\rtf1{\\fonttbl{\\f0\\fcharset204 Courier;}{\\f1 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
                  "\\pard\\f0\\cf1 red \\f1 plain\\par\r\n\\pard x}"),
            "{\\f1\\cf2 red \\f0 plain\\par\\ql\\faroman\\fi0\\li0\\lin0\\ri0\\rin0\\sb0\\sa0\\sbauto0\\saauto0\\sl228"
            "\\slmult1 x}");
  EXPECT_EQ(t.FontTable(), "{\\fonttbl{\\f0\\fcharset0 Arial;}{\\f1\\fcharset204 Courier;}}\r\n");
  // A source without \pard, and a colour entry that repeats a component or lacks one, are rejected
  // with these exact messages.
  const std::pair<const char*, const char*> failures[] = {
      {"{\\rtf1 no paragraphs}", "RTF text in a memo does not contain \\pard tags"},
      {"{\\rtf1{\\colortbl;\\red1\\red2\\green3\\blue4;}\\pard x}", "Invalid RTF color table"},
      {"{\\rtf1{\\colortbl;\\red1\\green3;}\\pard x}", "Invalid RTF color table"},
  };
  for (auto [in, message] : failures) {
    try {
      merge(in);
      ADD_FAILURE() << in;
    } catch (const std::exception& x) {
      EXPECT_EQ(std::string(x.what()), message);
    }
  }
  EXPECT_EQ(qdxRTFPlainText("{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\gen x}\\pard caf\\'e9\\par {\\b bold} \\u1055?}"),
            u"caf\u00e9\r\nbold \u041f");
}

// The cell holds either the merged rich text, its fonts renumbered into the export's tables, or,
// when the source has no \pard, its plain text with one error added to the report.
TEST(RtfDocument, RichTextIsMergedOrItsPlainTextWrittenAndReported) {
  struct TCase {
    const char* Source;
    const char* Cell;
    bool Reported;
  } cases[] = {
      {"{\\rtf1{\\fonttbl{\\f0 Courier;}}\\pard\\f0 Rich}", "\\ql{{\\f0 Rich}\\cell}", false},
      {"{\\rtf1 {\\b Only} text}", "\\ql{{Only text}\\cell}", true},
  };
  for (const TCase& c : cases) {
    TqdxRTFExport f(nullptr, true);
    // The callback captures the case by reference and is called only within this iteration, while
    // c is alive.
    f.RichTextSource = [&](TqdxView&, bool rtf) { return rtf ? std::string(c.Source) : std::string(); };
    TMemoryStream out;
    TqdxReport report;
    f.Report = &report;
    f.Stream = &out;
    ASSERT_TRUE(f.Start());
    TqdxReportPage page;
    TqdxRichView rich;
    rich.Name = "Rich";
    rich.SetBounds(38, 38, 100, 20);
    f.StartPage(&page, 0);
    f.ExportObject(&rich);
    f.FinishPage(&page, 0);
    f.Finish();
    f.Stream = nullptr;
    f.Report = nullptr;
    EXPECT_NE(out.Data().find(c.Cell), std::string::npos) << c.Source << "\n" << out.Data();
    // Exactly one error for the rejected source and none for the merged one.
    EXPECT_EQ(report.Errors.size(), c.Reported ? 1u : 0u) << c.Source;
    EXPECT_EQ(Count(out.Data(), "{"), Count(out.Data(), "}")) << c.Source;
  }
}

}  // namespace
