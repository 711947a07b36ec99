// HTML tables: markup pieces, style rules and cell text as exact fragments;
// whole runs over small reports held in memory (spans, page anchors and
// links, one file per page, the frameset, hostile texts and links, failing
// destinations), and the page-at-a-time layout against one grid prepared at
// once.

#include <gtest/gtest.h>

#include <filesystem>

#include "document/qdxMemoView.h"
#include "document/qdxShapeView.h"
#include "export/qdxExportMatrix.h"
#include "export/table/qdxExportHTML.h"
#include "platform/Streams.h"
#include "tests/TestSupport.h"
#include "tests/export/ExportDoubles.h"

namespace fs = std::filesystem;

namespace {

// qdxHTMLEscape makes entities of <, >, & and " but keeps the apostrophe and drops the control
// byte. qdxHTMLPathLink turns backslashes into slashes and percent-encodes space, ", #, ?, %, the
// colon and UTF-8 bytes, so "javascript:x" loses its scheme. qdxCSSString writes ", \, < and > as
// hex escapes ended by a space. qdxHTMLScriptLink flags javascript, vbscript and data links
// despite leading spaces, case or an inner tab.
TEST(HtmlTableMarkup, EscapesPathLinksCssStringsAndScriptLinks) {
  const std::pair<const char*, const char*> escapes[] = {
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&quot;c'"},
      {"x\x01y", "xy"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
  };
  for (auto [in, out] : escapes) EXPECT_EQ(qdxHTMLEscape(in), out) << in;
  const std::pair<const char*, const char*> paths[] = {
      {"my report.files/img0.png", "my%20report.files/img0.png"},
      {"a\\b\"c#d?e%f.html", "a/b%22c%23d%3Fe%25f.html"},
      {"\xC3\xA9.files/", "%C3%A9.files/"},
      {"javascript:x", "javascript%3Ax"},
  };
  for (auto [in, out] : paths) EXPECT_EQ(qdxHTMLPathLink(in), out) << in;
  EXPECT_EQ(qdxCSSString("Arial"), "\"Arial\"");
  EXPECT_EQ(qdxCSSString("a\"b\\c</style>"), "\"a\\22 b\\5c c\\3c /style\\3e \"");
  for (const char* bad :
       {"javascript:alert(1)", "  JavaScript:x", "java\tscript:x", "vbscript:msgbox", "data:text/html,x"})
    EXPECT_TRUE(qdxHTMLScriptLink(bad)) << bad;
  for (const char* good : {"https://example.org/?a=1&b=2", "#anchor", "@3", "javascript-notes.html", "mailto:a@b"})
    EXPECT_FALSE(qdxHTMLScriptLink(good)) << good;
}

// Colours keep red in the low byte: font colour 0x0000FF is written #ff0000, and the top line's
// 0xFF0000 as #0000ff. Size 10 gives 13px, haBlock gives Justify, and GapY gives only padding-top.
// The double line of width 1 is 3px, and unlined sides get 0px.
TEST(HtmlTableMarkup, StyleRules) {
  TqdxIEMStyle s;
  s.Font.SetName("Arial");
  s.Font.SetSize(10);
  s.Font.SetColor(0x0000FF);
  s.Font.SetStyle(qdxBit(fsBold) | qdxBit(fsUnderline) | qdxBit(fsStrikeOut));
  s.Color = 0x00FF00;
  s.HAlign = haBlock;
  s.VAlign = vaTop;
  s.GapX = 2;
  s.GapY = 3;
  s.ParagraphGap = 1.5;
  s.FrameSides = qdxBit(ftLeft) | qdxBit(ftTop);
  s.LeftLine.Width = 1;
  s.LeftLine.Style = fsSolid;
  s.LeftLine.Color = 0;
  s.TopLine.Width = 1;
  s.TopLine.Style = fsDouble;
  s.TopLine.Color = 0xFF0000;
  EXPECT_EQ(qdxHTMLStyleCSS(s),
            " font-family: \"Arial\";\r\n"
            " font-size: 13px;\r\n"
            " color: #ff0000; font-weight: bold; font-style: normal; text-decoration: underline line-through;\r\n"
            " background-color: #00ff00;\r\n"
            "  text-indent: 1.50px;\r\n"
            " border-left-color:#000000; border-left-style: solid; border-left-width: 1px; border-right-width: 0px;"
            " border-top-color:#0000ff; border-top-style: double; border-top-width: 3px; border-bottom-width: 0px;\r\n"
            " text-align: Justify; vertical-align: Top;\r\n"
            " padding-top: 3px;\r\n"
            " padding-left: 2px;\r\n"
            " padding-right: 2px;\r\n");
  // Border styles and widths: a thin line is at least one pixel.
  const std::tuple<TqdxFrameStyle, double, const char*> borders[] = {
      {fsDash, 1, "dashed; border-left-width: 1px;"},   {fsDashDot, 2, "dashed; border-left-width: 2px;"},
      {fsDot, 0.3, "dotted; border-left-width: 1px;"},  {fsSquare, 1, "dotted; border-left-width: 1px;"},
      {fsAltDot, 1, "double; border-left-width: 1px;"}, {fsDouble, 2, "double; border-left-width: 6px;"},
  };
  // Dash-dot is written as dashed, square as dotted, and alternate dots as double. A width of 0.3
  // is raised to 1px, and a double line of 2 becomes 6px. Without a colour the background is
  // transparent.
  for (auto [style, width, text] : borders) {
    TqdxIEMStyle b;
    b.FrameSides = qdxBit(ftLeft);
    b.LeftLine.Style = style;
    b.LeftLine.Width = width;
    EXPECT_NE(qdxHTMLStyleCSS(b).find(std::string("border-left-style: ") + text), std::string::npos) << text;
    EXPECT_NE(qdxHTMLStyleCSS(b).find(" background-color: transparent;"), std::string::npos);
  }
}

// Lines join with <br>, or become <p> elements when there is a paragraph gap; a trailing empty
// line and lines of spaces give nothing. Tags are rebuilt rather than copied: b inside i nests the
// other way, strike becomes s, and a font colour becomes a span with lower-case hex. A tag open at
// a line end closes there and reopens on the next line. UTF-16 text comes out as UTF-8.
TEST(HtmlTableMarkup, CellTextRunsAndLines) {
  struct TCase {
    std::vector<std::u16string> Lines;
    double Gap;
    const char* Html;
  };
  const TCase cases[] = {
      {{u"a < b & \"c\""}, 0, "a &lt; b &amp; &quot;c&quot;"},
      {{u"one", u"two"}, 0, "one<br>two"},
      {{u"one", u"two"}, 2, "<p>one</p><p>two</p>"},
      {{u"one", u""}, 0, "one"},
      {{u"<b>bold</b> & <i>it</i>"}, 0, "<b>bold</b> &amp; <i>it</i>"},
      {{u"<b><i>x</i></b><u>y</u><strike>z</strike>"}, 0, "<i><b>x</b></i><u>y</u><s>z</s>"},
      {{u"H<sub>2</sub>O x<sup>2</sup>"}, 0, "H<sub>2</sub>O x<sup>2</sup>"},
      {{u"<b>across", u"lines</b> end"}, 0, "<b>across</b><br><b>lines</b> end"},
      {{u"<font color=\"#FF0000\">red</font>"}, 0, "<span style=\"color:#ff0000\">red</span>"},
      {{u"\x00e9t\x00e9 \xd55c"}, 0, "\xC3\xA9t\xC3\xA9 \xED\x95\x9C"},
      {{u"  ", u" "}, 0, ""},
  };
  for (const TCase& c : cases) {
    TqdxIEMObject obj;
    obj.Lines = c.Lines;
    TqdxIEMStyle style;
    style.ParagraphGap = c.Gap;
    EXPECT_EQ(qdxHTMLCellText(obj, &style), c.Html) << c.Html;
  }
}

// Reports held in memory: pages of text blocks in a band, exported into a
// temporary folder.
class HtmlTableRun : public ::testing::Test {
 protected:
  // The report name "Run" becomes the document's title.
  HtmlTableRun() : Pages(&Report) {
    Report.PreviewPages = &Pages;
    Report.GetEngineOptions()->NewSilentMode = simSilent;
    Report.GetReportOptions()->Name = "Run";
  }
  TqdxComponent& NewPage() {
    auto page = std::make_unique<TqdxReportPage>();
    page->Name = "Page" + std::to_string(Pages.Pages.size() + 1);
    auto* band = AddObject<TqdxMasterData>(*page, "D", 0, 0);
    band->SetBounds(0, 0, 700, 1000);
    Pages.Pages.push_back(std::move(page));
    return *band;
  }
  // Unlike the HTML5 fixture, Put takes UTF-16 text as it is.
  TqdxMemoView& Put(TqdxComponent& band, double l, double t, double w, double h, const char16_t* text) {
    auto* m = AddObject<TqdxMemoView>(band, "M" + std::to_string(++Count), l, t);
    m->SetBounds(l, t, w, h);
    m->SetText(text);
    return *m;
  }
  bool Run(TqdxHTMLExport& f, const std::string& name = "r.html") {
    f.SetFileName(Dir / name);
    f.ShowProgress = false;
    return Report.Export(&f);
  }
  // The table part of a document: from the first anchor to the end.
  static std::string Body(const std::string& doc) { return doc.substr(doc.find("<a name=\"PageN1\">")); }

  TTempDir Dir;
  TqdxReport Report;
  TMemoryPages Pages;
  int Count = 0;
};

// The table is 100 wide, with no column or row for the 20 pixels to the left and the 10 above. A
// first row of 1 pixel carries the column widths. The text's row is 19px, and its cell has class
// s0 with the text escaped.
TEST_F(HtmlTableRun, OneTextBlockIsOneCellOfOneTable) {
  Put(NewPage(), 20, 10, 100, 20, u"Hello <world>");
  TqdxHTMLExport f(nullptr, true);
  ASSERT_TRUE(Run(f)) << Report.Errors.at(0);
  const std::string doc = ReadWholeFile(Dir / "r.html");
  EXPECT_EQ(doc.substr(0, 65), "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n");
  EXPECT_NE(doc.find("<title>Run</title>\r\n<style type=\"text/css\"><!-- \r\n.page_break {page-break-before: "
                     "always;}\r\n.s0 {\r\n font-family: \"Arial\";"),
            std::string::npos)
      << doc;
  EXPECT_EQ(Body(doc),
            "<a name=\"PageN1\"></a>\r\n"
            "<table width=\"100\" border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n"
            "<tr style=\"height: 1px\"><td width=\"100\"/></tr>\r\n"
            "<tr style=\"height:19px\"><td class=\"s0\">Hello &lt;world&gt;</td></tr>\r\n"
            "</table>\r\n"
            "</body></html>\r\n");
}

// Column edges come from the blocks' sides: 0, 100, 200 and 250 give widths of 100, 100 and 50. So
// the 200 by 60 block spans two columns and the rows of r1 to r3. A text of spaces becomes &nbsp;
// at 1px, and a cell with nothing in it becomes <td/>. Without FixedWidth the table has no width,
// and without ExportStyles there are no classes.
TEST_F(HtmlTableRun, SpansCoverTheirCells) {
  TqdxComponent& band = NewPage();
  Put(band, 0, 0, 200, 60, u"big");
  Put(band, 200, 0, 50, 20, u"r1");
  Put(band, 200, 20, 50, 20, u"r2");
  Put(band, 200, 40, 50, 20, u"r3");
  Put(band, 0, 60, 100, 20, u"  ");
  Put(band, 100, 60, 100, 20, u"x");
  TqdxHTMLExport f(nullptr, true);
  f.ExportStyles = false;
  f.FixedWidth = false;
  ASSERT_TRUE(Run(f));
  EXPECT_EQ(Body(ReadWholeFile(Dir / "r.html")),
            "<a name=\"PageN1\"></a>\r\n"
            "<table border=\"0\" cellspacing=\"0\" cellpadding=\"0\">\r\n"
            "<tr style=\"height: 1px\"><td width=\"100\"/><td width=\"100\"/><td width=\"50\"/></tr>\r\n"
            "<tr style=\"height:19px\"><td colspan=\"2\" rowspan=\"3\">big</td><td>r1</td></tr>\r\n"
            "<tr style=\"height:19px\"><td>r2</td></tr>\r\n"
            "<tr style=\"height:19px\"><td>r3</td></tr>\r\n"
            "<tr style=\"height:19px\"><td style=\"font-size:1px\">&nbsp;</td><td>x</td><td/></tr>\r\n"
            "</table>\r\n"
            "</body></html>\r\n");
}

// Three pages, the middle one empty: every page keeps its anchor and break,
// links to pages land on them, and the page-at-a-time layout writes the
// table that one grid over the whole report gives.
TEST_F(HtmlTableRun, PagesBreaksAnchorsAndPageLinks) {
  // Page 1's link becomes #PageN3, with URLTarget written as the target. Its row ends in an empty
  // cell for the column from 100 to 150 that page 3's "web" block adds.
  Put(NewPage(), 0, 10, 100, 20, u"first").URL = "@3";
  NewPage();
  TqdxComponent& third = NewPage();
  Put(third, 0, 10, 100, 20, u"third");
  Put(third, 100, 10, 50, 20, u"web").URL = "https://example.org/?a=1&b=\"2\"";
  TqdxHTMLExport f(nullptr, true);
  f.ExportStyles = false;
  f.URLTarget = "_blank";
  ASSERT_TRUE(Run(f));
  const std::string paged = Body(ReadWholeFile(Dir / "r.html"));
  EXPECT_NE(paged.find("<td><a href=\"#PageN3\" target=\"_blank\">first</a></td><td/>"), std::string::npos)
      << paged;
  EXPECT_NE(paged.find("<a href=\"https://example.org/?a=1&amp;b=&quot;2&quot;\" target=\"_blank\">web</a>"),
            std::string::npos);
  // The row that ends page 1 passes the empty page's break as well.
  EXPECT_NE(paged.find("</table>\r\n<a name=\"PageN2\"></a>\r\n<a name=\"PageN3\"></a>\r\n<table width=\"150\" "
                       "border=\"0\" cellspacing=\"0\" cellpadding=\"0\" class=\"page_break\">"),
            std::string::npos)
      << paged;
  // Page 3's table comes last, and the body ends right after it.
  EXPECT_TRUE(paged.ends_with("</td></tr>\r\n</table>\r\n</body></html>\r\n")) << paged;
  // With PagedLayout off, one grid spans the whole report, and the body must match byte for byte.
  f.PagedLayout = false;
  ASSERT_TRUE(Run(f, "whole.html"));
  EXPECT_EQ(Body(ReadWholeFile(Dir / "whole.html")), paged);
}

// Pages with p of 3 and 8 stay empty. The rest hold 4 to 6 rows, shifted 30 to the right on odd p.
// On row 1 the second block is 50 high, so it overlaps the next row. The whole files, head
// included, must match between the two layouts, and every page keeps its anchor.
TEST_F(HtmlTableRun, PagedLayoutMatchesOneGridOverManyPages) {
  for (int p = 0; p < 12; ++p) {
    TqdxComponent& band = NewPage();
    if (p % 5 == 3) continue;  // pages without objects
    for (int r = 0; r < 4 + p % 3; ++r) {
      Put(band, 10 + 30 * (p % 2), 15 + 25 * r, 120, 25, u"cell");
      Put(band, 130 + 30 * (p % 2), 15 + 25 * r, 60 + r, 25 + 25 * (r == 1), u"x\ny");
    }
  }
  TqdxHTMLExport f(nullptr, true);
  ASSERT_TRUE(Run(f));
  f.PagedLayout = false;
  ASSERT_TRUE(Run(f, "whole.html"));
  const std::string paged = ReadWholeFile(Dir / "r.html");
  EXPECT_EQ(paged, ReadWholeFile(Dir / "whole.html"));
  for (int p = 1; p <= 12; ++p)
    EXPECT_NE(paged.find("<a name=\"PageN" + std::to_string(p) + "\">"), std::string::npos) << p;
}

// In file-per-page mode nothing is written under the given name. The folder "my report.files"
// holds 1.html, 2.html and img0.png, "@2" becomes 2.html, and the 30 by 20 ellipse becomes a 31 by
// 21 picture.
TEST_F(HtmlTableRun, MultipageWritesAFilePerPageWithItsOwnBackground) {
  Put(NewPage(), 0, 10, 100, 20, u"one").URL = "@2";
  auto* shape = AddObject<TqdxShapeView>(NewPage(), "S", 0, 40);
  shape->SetBounds(0, 40, 30, 20);
  shape->Shape = skEllipse;
  TqdxHTMLExport f(nullptr, true);
  f.Multipage = true;
  ASSERT_TRUE(Run(f, "my report.html"));
  EXPECT_FALSE(fs::exists(Dir / "my report.html"));
  const std::string one = ReadWholeFile(Dir / "my report.files/1.html");
  EXPECT_NE(one.find("<a href=\"2.html\">one</a>"), std::string::npos) << one;
  const std::string two = ReadWholeFile(Dir / "my report.files/2.html");
  EXPECT_NE(two.find("<img src=\"img0.png\" width=\"31\" height=\"21\" alt=\"\">"), std::string::npos) << two;
  EXPECT_TRUE(fs::exists(Dir / "my report.files/img0.png"));
  // The same in one file: the picture is linked through the encoded folder.
  f.Multipage = false;
  ASSERT_TRUE(Run(f, "my report.html"));
  EXPECT_NE(ReadWholeFile(Dir / "my report.html").find("<img src=\"my%20report.files/img0.png\""), std::string::npos);
}

// Where pictures and page files go and how the pages link them, for each
// combination of folder options.
TEST_F(HtmlTableRun, PictureAndPageFilePlaces) {
  auto* shape = AddObject<TqdxShapeView>(NewPage(), "S", 0, 40);
  shape->SetBounds(0, 40, 30, 20);
  shape->Shape = skEllipse;
  struct TCase {
    bool SameFolder, Multipage, Navigator, AbsLinks;
    const char* Page;     // the file holding the table
    const char* Src;      // the picture's link in it (absolute ones below the folder)
    const char* Picture;  // the picture file
  };
  const TCase cases[] = {
      {true, false, false, false, "a.html", "a.img0.png", "a.img0.png"},
      {false, false, false, true, "b.html", "/b.files/img0.png", "b.files/img0.png"},
      {false, false, true, false, "c.files/main.html", "img0.png", "c.files/img0.png"},
      {true, false, true, false, "d.main.html", "d.img0.png", "d.img0.png"},
      {true, true, false, false, "e.1.html", "e.img0.png", "e.img0.png"},
      {false, true, true, true, "f.files/1.html", "img0.png", "f.files/img0.png"},
  };
  // A letter per case keeps each case's files apart.
  char name = 'a';
  for (const TCase& c : cases) {
    const std::string base(1, name++);
    TqdxHTMLExport f(nullptr, true);
    f.PicsInSameFolder = c.SameFolder;
    f.Multipage = c.Multipage;
    f.Navigator = c.Navigator;
    f.AbsLinks = c.AbsLinks;
    ASSERT_TRUE(Run(f, base + ".html")) << base;
    // Absolute expectations start with a slash and get the temporary folder's encoded path put in
    // front.
    const std::string src = (c.Src[0] == '/' ? qdxHTMLPathLink(Dir.Path().string()) : "") + c.Src;
    EXPECT_NE(ReadWholeFile(Dir / c.Page).find("<img src=\"" + src + "\""), std::string::npos) << base;
    EXPECT_TRUE(fs::exists(Dir / c.Picture)) << base;
  }
  // With the navigator in the same folder, the frameset loads d.nav.html, whose script holds the
  // "d." prefix of the page files.
  EXPECT_NE(ReadWholeFile(Dir / "d.html").find("src=\"d.nav.html\""), std::string::npos);
  EXPECT_NE(ReadWholeFile(Dir / "d.nav.html").find("var qdPrefix = \"d.\";"), std::string::npos);
}

// The memo named _pagebackground sits on the page, not in the band. With Background on, each page
// file gets its own picture, numbered by page, as its body background.
TEST_F(HtmlTableRun, EveryPageFileKeepsItsOwnBackground) {
  for (TqdxColor color : {0x0000FF, 0x00FF00}) {
    TqdxComponent& band = NewPage();
    Put(band, 0, 10, 100, 20, u"text");
    auto* background = AddObject<TqdxMemoView>(*band.Parent(), "_pagebackground", 0, 0);
    background->SetBounds(0, 0, 40, 30);
    background->SetColor(color);
  }
  TqdxHTMLExport f(nullptr, true);
  f.Multipage = true;
  f.Background = true;
  ASSERT_TRUE(Run(f));
  for (int p = 1; p <= 2; ++p) {
    const std::string n = std::to_string(p);
    EXPECT_NE(ReadWholeFile(Dir / ("r.files/" + n + ".html")).find("<body background=\"backgrnd" + n + ".png\""),
              std::string::npos)
        << p;
    EXPECT_TRUE(fs::exists(Dir / ("r.files/backgrnd" + n + ".png"))) << p;
  }
}

// r.html becomes a frameset of a navigation frame and a main frame, loading r.files/nav.html and
// r.files/main.html. The script holds the page count and the report name with its dot
// percent-encoded. main.html holds both pages, and the folder holds exactly these four entries.
TEST_F(HtmlTableRun, NavigatorWritesFramesetNavigatorAndMain) {
  Put(NewPage(), 0, 10, 100, 20, u"one");
  Put(NewPage(), 0, 10, 100, 20, u"two");
  TqdxHTMLExport f(nullptr, true);
  f.Navigator = true;
  ASSERT_TRUE(Run(f));
  const std::string frames = ReadWholeFile(Dir / "r.html");
  EXPECT_NE(frames.find("<frame name=\"topFrame\" src=\"r.files/nav.html\" noresize scrolling=\"no\">\r\n"
                        "<frame name=\"mainFrame\" src=\"r.files/main.html\">"),
            std::string::npos)
      << frames;
  const std::string nav = ReadWholeFile(Dir / "r.files/nav.html");
  EXPECT_NE(nav.find("var qdPgCnt = 2;"), std::string::npos);
  EXPECT_NE(nav.find("var qdRepName = \"r%2Ehtml\";"), std::string::npos) << nav;
  EXPECT_NE(ReadWholeFile(Dir / "r.files/main.html").find(">two</td>"), std::string::npos);
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(Dir.Path()))
    files.push_back(fs::relative(e.path(), Dir.Path()).string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"r.files", "r.files/main.html", "r.files/nav.html", "r.html"}));
  // With a file per page the main frame opens page 1, and the stored options
  // stay as set.
  f.Multipage = true;
  ASSERT_TRUE(Run(f, "m.html"));
  EXPECT_NE(ReadWholeFile(Dir / "m.html").find("src=\"m.files/1.html\">"), std::string::npos);
  EXPECT_TRUE(fs::exists(Dir / "m.files/2.html"));
}

// The name is escaped in the title, and the script text is escaped in its cell. The javascript and
// data links, whatever their case or leading space, leave plain text. A quote in a link becomes
// &quot;, the font name yields no "</style><", and URLTarget is written inside quotes as given.
TEST_F(HtmlTableRun, HostileTextsLinksAndNamesStayInert) {
  Report.GetReportOptions()->Name = "</title><script>alert(1)</script>";
  TqdxComponent& band = NewPage();
  Put(band, 0, 0, 100, 20, u"<script>alert(2)</script>");
  Put(band, 0, 20, 100, 20, u"js").URL = "javascript:alert(3)";
  Put(band, 0, 40, 100, 20, u"dq").URL = "x\" onmouseover=\"alert(4)";
  Put(band, 0, 60, 100, 20, u"data").URL = " DATA:text/html,<script>alert(5)</script>";
  TqdxMemoView& font = Put(band, 0, 80, 100, 20, u"font");
  font.GetFont()->SetName("x\"; } </style><script>alert(6)</script>");
  TqdxHTMLExport f(nullptr, true);
  f.URLTarget = "_top onclick=alert(7)";
  ASSERT_TRUE(Run(f));
  const std::string doc = ReadWholeFile(Dir / "r.html");
  EXPECT_EQ(doc.find("<script"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("</style><"), std::string::npos);
  EXPECT_NE(doc.find("<title>&lt;/title&gt;&lt;script&gt;alert(1)&lt;/script&gt;</title>"), std::string::npos);
  EXPECT_NE(doc.find("<td class=\"s0\">js</td>"), std::string::npos) << doc;
  EXPECT_NE(doc.find("<td class=\"s0\">data</td>"), std::string::npos);
  EXPECT_NE(doc.find("<a href=\"x&quot; onmouseover=&quot;alert(4)\" target=\"_top onclick=alert(7)\">dq</a>"),
            std::string::npos);
}

TEST_F(HtmlTableRun, BadDestinationsFailNamingTheFileAndLeaveNothing) {
  Put(NewPage(), 0, 10, 100, 20, u"one");
  auto* shape = AddObject<TqdxShapeView>(NewPage(), "S", 0, 40);
  shape->SetBounds(0, 40, 30, 20);
  shape->Shape = skEllipse;
  // The folder of the output is a file.
  WriteWholeFile(Dir / "blocker", "a file");
  {
    TqdxHTMLExport f(nullptr, true);
    EXPECT_FALSE(Run(f, "blocker/r.html"));
    // A new fixture starts with no errors, so this failure gives exactly one, naming the file.
    ASSERT_EQ(Report.Errors.size(), 1u);
    EXPECT_NE(Report.Errors[0].find("r.html"), std::string::npos) << Report.Errors[0];
  }
  // Removing the blocker leaves p.files as the only entry in the listing below.
  fs::remove(Dir / "blocker");
  // The picture folder cannot be made: a file of its name is in the way.
  WriteWholeFile(Dir / "p.files", "in the way");
  // In both modes a file named p.files stops the picture folder from being made, so Export fails.
  // No page file is left behind: the listing holds only that file.
  for (bool multipage : {false, true}) {
    // Errors is cleared so each mode sees only its own messages.
    Report.Errors.clear();
    TqdxHTMLExport f(nullptr, true);
    f.Multipage = multipage;
    EXPECT_FALSE(Run(f, "p.html")) << multipage;
    EXPECT_FALSE(Report.Errors.empty());
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(Dir.Path())) files.push_back(e.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"p.files"}) << multipage;
  }
}

// A stream gets one document even with Multipage and Navigator set, and it holds no pictures.
// Nothing is written to the folder, and the three options stay set.
TEST_F(HtmlTableRun, AStreamGivesOneFileWithoutPicturesForThisRunOnly) {
  Put(NewPage(), 0, 10, 100, 20, u"one");
  auto* shape = AddObject<TqdxShapeView>(NewPage(), "S", 0, 40);
  shape->SetBounds(0, 40, 30, 20);
  shape->Shape = skEllipse;
  TMemoryStream out;
  TqdxHTMLExport f(nullptr, true);
  f.Multipage = true;
  f.Navigator = true;
  f.Stream = &out;
  f.ShowProgress = false;
  ASSERT_TRUE(Report.Export(&f));
  EXPECT_NE(out.Data().find(">one</td>"), std::string::npos);
  EXPECT_EQ(out.Data().find("<img"), std::string::npos);
  EXPECT_TRUE(f.Multipage && f.Navigator && f.ExportPictures);
  EXPECT_TRUE(fs::is_empty(Dir.Path()));
}

}  // namespace
