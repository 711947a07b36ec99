// The layered HTML export on reports held in memory: items and their queue,
// object boxes, text, frames, links, pictures, pages and files.

#include "export/graphic/qdxExportHTMLDiv.h"

#include "document/qdxCheckBoxView.h"
#include "document/qdxGradientView.h"
#include "document/qdxLineView.h"
#include "document/qdxMemoView.h"
#include "document/qdxPictureView.h"
#include "document/qdxReport.h"
#include "document/qdxShapeView.h"
#include "platform/Streams.h"
#include "tests/TestSupport.h"
#include "tests/export/ExportDoubles.h"
#include "tools/ReportKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Counts non-overlapping occurrences, since each search resumes just past the previous match: "aa"
// occurs once in "aaa".
int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + what.size())) ++n;
  return n;
}

// Attribute values get their quotes and angle brackets as entities, classes are joined by a space,
// and positions are written as whole pixels. A 0 is written bare, the top of -3 becomes 0 while
// AllowNegative is off, and a width of 20.3 comes out as 21px. Children come before InnerText,
// then RawContent, and only the table's closing tag is written.
TEST(Html5Items, AnItemWithEverything) {
  TqdxHTMLItem item("div");
  item.AddAttribute("title", "a \"b\" <c>");
  item.AddClass("s1");
  item.AddClass("s2");
  item.SetLeft(10.4);
  item.SetTop(-3);
  item.SetWidth(20.3);
  item.SetHeight(0.2);
  item.RotationAngle = 90;
  item.Style().Add("color", "red");
  item.AddChild("table").AddChild("tr").AddChild("td").InnerText = "x";
  item.InnerText = "in";
  item.RawContent = "<svg></svg>";
  std::string out;
  item.WriteTo(out, false);
  EXPECT_EQ(out,
            "<div title=\"a &quot;b&quot; &lt;c&gt;\" class=\"s1 s2\" style=\"left:10px;top:0;width:21px;height:0;"
            "transform:rotate(90deg);color:red;\"><table><tr><td>x</table>in<svg></svg></div>");
  // Now the -3 is kept, and the pretty form adds CRLF breaks around the child elements and the
  // text.
  item.AllowNegative = true;
  out.clear();
  item.WriteTo(out, true);
  EXPECT_NE(out.find("top:-3px;"), std::string::npos);
  EXPECT_NE(out.find(";\">\r\n<table>\r\n<tr><td>x\r\n</table>\r\nin\r\n<svg></svg></div>\r\n"), std::string::npos);

  TqdxHTMLItem m("div");
  // A matrix replaces the position values. Its first four entries are written with three decimals.
  // The translation is rounded to whole pixels, 12.6 to 13 and -3.4 to -3, and stays negative even
  // without AllowNegative.
  m.Matrix = std::array<double, 6>{1, 0.5, -0.25, 1, 12.6, -3.4};
  out.clear();
  m.WriteTo(out, false);
  EXPECT_EQ(out, "<div style=\"transform:matrix(1.000, 0.500, -0.250, 1.000, 13, -3);\"></div>");
}

// Ten items stay queued without being written. The eleventh sends the first ten out in one call
// and itself waits for Flush. A resize fails while items are queued, so the second attempt below
// throws too and its message can be checked. After Flush the resize succeeds.
TEST(Html5Items, TheQueueWritesTenAtOnce) {
  std::vector<std::string> writes;
  TqdxHTMLItemQueue q([&](std::string_view s) { writes.emplace_back(s); }, false);
  for (int i = 0; i < 10; ++i) q.NewItem("p").InnerText = std::to_string(i);
  EXPECT_TRUE(writes.empty());
  EXPECT_THROW(q.SetCapacity(5), std::runtime_error);
  try {
    q.SetCapacity(5);
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Cannot resize a nonempty queue");
  }
  q.NewItem("p").InnerText = "10";
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0], "<p>0<p>1<p>2<p>3<p>4<p>5<p>6<p>7<p>8<p>9");
  q.Flush();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], "<p>10");
  q.SetCapacity(3);
  EXPECT_EQ(q.Capacity(), 3);
}

// A memo of 100 by 20 with frame type 15 measures 99 by 19 inside its borders.
TEST(Html5Items, BoundsOfAFramedObject) {
  TqdxMemoView v;
  v.SetBounds(10, 10, 100, 20);
  v.GetFrame()->Typ = 15;
  v.SetColor(clWhite);
  TqdxBoundsGauge g;
  g.Measure(v);
  EXPECT_EQ(g.Left, 10);
  EXPECT_EQ(g.Top, 10);
  EXPECT_EQ(g.BoxWidth() - g.BorderLeft - g.BorderRight, 99);
  EXPECT_EQ(g.BoxHeight() - g.BorderTop - g.BorderBottom, 19);
  // A wide line on the left only: its band reaches half its width outside.
  v.GetFrame()->Typ = qdxBit(ftLeft);
  v.GetFrame()->SetWidth(4);
  g.Measure(v);
  // 10 minus half of 4 gives 8; the top stays at 10 because there is no line on that side.
  EXPECT_EQ(g.Left, 8);
  EXPECT_EQ(g.BorderLeft, 4);
  EXPECT_EQ(g.Top, 10);
}

// Each page is 794 by 1123 and holds one band named D. Put names memos M1, M2 and so on through N,
// so the names stay unique across pages.
class Html5Run : public ::testing::Test {
protected:
  // The report reads its preview pages from Pages, so every export walks the pages built here.
  Html5Run() : Pages(&Report) {
    Report.PreviewPages = &Pages;
    Report.GetEngineOptions()->NewSilentMode = simSilent;
  }
  TqdxComponent& NewPage() {
    auto page = std::make_unique<TqdxReportPage>();
    page->Name = "Page" + std::to_string(Pages.Pages.size() + 1);
    page->SetBounds(0, 0, 794, 1123);
    auto* band = AddObject<TqdxMasterData>(*page, "D", 0, 0);
    band->SetBounds(0, 0, 700, 1000);
    Pages.Pages.push_back(std::move(page));
    return *band;
  }
  TqdxMemoView& Put(TqdxComponent& band, double l, double t, double w, double h, const std::string& text) {
    auto* m = AddObject<TqdxMemoView>(band, "M" + std::to_string(++N), l, t);
    m->SetBounds(l, t, w, h);
    m->SetText(Utf8ToUtf16(text));
    return *m;
  }
  // Returns Export's result; the failure tests expect it to be false.
  bool Run(TqdxHTMLDivExport& f, const std::string& name = "r.html") {
    f.SetFileName(Dir / name);
    f.ShowProgress = false;
    return Report.Export(&f);
  }
  // The single document's body between the page's opening and its end.
  std::string Page1(const std::string& doc) {
    // The style block follows the pages inside the body, so this slice holds only the page's own
    // elements.
    const size_t a = doc.find("<div id=\"page1\"");
    const size_t b = doc.find("<style>");
    return doc.substr(a, b - a);
  }

  TTempDir Dir;
  TqdxReport Report;
  TMemoryPages Pages;
  int N = 0;
};

// A framed memo with a fill gives three elements. The fill and the text stand one pixel in at
// 11,11, then the frame sits at 10,10, all 99 by 19. The colour 0xFFFF is written as yellow.
TEST_F(Html5Run, AFramedTextIsFillContentAndFrame) {
  TqdxMemoView& m = Put(NewPage(), 10, 10, 100, 20, "Hi");
  m.GetFrame()->Typ = 15;
  m.SetColor(0xFFFF);
  m.GapX = 0;
  m.GapY = 0;
  TqdxHTML5DivExport f(nullptr, true);
  ASSERT_TRUE(Run(f));
  const std::string doc = ReadWholeFile(Dir / "r.html");
  EXPECT_EQ(Page1(doc),
            "<div id=\"page1\" class=\"page\" style=\"position:relative;width:794px;height:1123px\">"
            "<div class=\"s12\" style=\"left:11px;top:11px;width:99px;height:19px;\"></div>"
            "<div class=\"s13\" style=\"left:11px;top:11px;width:99px;height:19px;\">Hi</div>"
            "<div class=\"s14\" style=\"left:10px;top:10px;width:99px;height:19px;\"></div></div>");
  // Classes are numbered after the twelve fixed rules of the document.
  EXPECT_NE(doc.find(".s12{background:yellow;}"), std::string::npos);
  EXPECT_NE(doc.find(".s14{border:1px solid black;pointer-events:none;}"), std::string::npos);
  EXPECT_NE(doc.find(".s13{color:black;font:10pt \"Arial\";vertical-align:top;line-height:15px;}"), std::string::npos)
      << doc;
  // The base rules come first, in their order, and the HTML5 page style.
  EXPECT_EQ(doc.find("<style>div, img, table{position:absolute;}div, td{overflow:hidden;}sub{font-size:0.67em;}"),
            doc.find("<style>"));
  EXPECT_NE(doc.find(".page{border:1mm solid orange;margin:5mm;box-shadow:3mm 3mm 3mm gray;"), std::string::npos);
  EXPECT_EQ(doc.rfind("</style></body></html>"), doc.size() - 22);
  EXPECT_EQ(doc.find("<!doctype html><html><head><title></title>"), 0u);
}

// A hidden zero writes no element, centred text sits in a table, a double space becomes a space
// and &nbsp;, and rotated text becomes SVG text. With tags allowed, the font tag with an event
// attribute is escaped and the coloured one is kept. Closing tags without a kept opening are
// dropped, and the open <b> is closed at the end.
TEST_F(Html5Run, TextCasesAlignZerosSpacesAndTags) {
  auto& band = NewPage();
  Put(band, 0, 0, 100, 20, "0").HideZeros = true;
  Put(band, 0, 30, 100, 20, "c").VAlign = vaCenter;
  Put(band, 0, 60, 100, 40, "a  b\nc");
  auto& tags = Put(band, 0, 100, 100, 20, "<b>open <i>x</i> <font onmouseover=alert(1)>f</font> "
                                          "<font color=\"#ff0000\">r</font></u>");
  tags.AllowHTMLTags = true;
  Put(band, 200, 0, 20, 100, "up").Rotation = 90;
  TqdxHTML5DivExport f(nullptr, true);
  ASSERT_TRUE(Run(f));
  const std::string body = Page1(ReadWholeFile(Dir / "r.html"));
  EXPECT_EQ(Count(body, "<div"), 1 + 4);  // the page and four texts: the zero writes nothing
  EXPECT_NE(body.find("<svg x=\"200\" y=\"0\" width=\"20\" height=\"100\"><text class="), std::string::npos) << body;
  EXPECT_NE(body.find(">up</text></svg></div>"), std::string::npos) << body;
  EXPECT_NE(body.find("<table><tr><td>c</table></div>"), std::string::npos) << body;
  EXPECT_NE(body.find(">a &nbsp;b<br />c</div>"), std::string::npos) << body;
  EXPECT_NE(body.find(">" "<b>open <i>x</i> &lt;font onmouseover=alert(1)&gt;f "
                      "<font color=\"#ff0000\">r</font></b></div>"),
            std::string::npos)
      << body;
}

// "@3" becomes #page3 or 3.html, by mode. These links get no href: the javascript link despite its
// leading space, the missing anchor, and the page past the end. The web address keeps its & and
// quotes, escaped.
TEST_F(Html5Run, LinksByKindAndMode) {
  for (int p = 0; p < 3; ++p) NewPage();
  auto& band = *Pages.Pages[0]->FindObject("D");
  Put(band, 0, 0, 100, 20, "p3").URL = "@3";
  Put(band, 0, 30, 100, 20, "js").URL = " javascript:alert(1)";
  Put(band, 0, 60, 100, 20, "web").URL = "https://example.com/?a=1&b=\"2\"";
  Put(band, 0, 90, 100, 20, "missing").URL = "#nowhere";
  Put(band, 0, 150, 100, 20, "past the end").URL = "@7";
  auto& h = Put(band, 0, 120, 100, 20, "hl");
  h.GetHyperlink()->Kind = hkAnchor;
  h.GetHyperlink()->Value = "nowhere";
  for (bool multi : {false, true}) {
    TqdxHTML5DivExport f(nullptr, true);
    f.MultiPage = multi;
    ASSERT_TRUE(Run(f, multi ? "m.html" : "r.html"));
    const std::string doc = ReadWholeFile(multi ? Dir / "m.html/1.html" : Dir / "r.html");
    EXPECT_NE(doc.find(multi ? "<a href=\"3.html\" style=" : "<a href=\"#page3\" style="), std::string::npos)
        << doc;
    EXPECT_EQ(doc.find("javascript"), std::string::npos);
    EXPECT_NE(doc.find("href=\"https://example.com/?a=1&amp;b=&quot;2&quot;\""), std::string::npos);
    EXPECT_EQ(doc.find("nowhere"), std::string::npos);
    EXPECT_EQ(doc.find("7\""), std::string::npos);
    // The anchor-kind hyperlink to a missing anchor leaves a bare <a>.
    EXPECT_NE(doc.find("><a>hl</a></div>"), std::string::npos) << doc;
    // The link is placed over the whole element.
    EXPECT_NE(doc.find("style=\"left:0;top:0;width:100%;height:100%;position:absolute;\"></a>p3</div>"),
              std::string::npos);
  }
  EXPECT_TRUE(fs::exists(Dir / "m.html/3.html"));
  // In file-per-page mode, page 2 links to page 3 as Next.
  EXPECT_NE(ReadWholeFile(Dir / "m.html/2.html").find("<a href=\"3.html\" title=\"Goto page 3\">Next &#9658;</a>"),
            std::string::npos);
}

// One bitmap on three pages is written once and linked three times. In links the name's space and
// # are percent-encoded, while on disk the name stays raw. With EmbeddedCSS off, the rules go to a
// stylesheet file formatted with CRLF and tabs.
TEST_F(Html5Run, APictureOnEveryPageIsOneFile) {
  for (int p = 0; p < 3; ++p) {
    auto* pic = AddObject<TqdxPictureView>(NewPage(), "P", 20, 20);
    pic->SetBounds(20, 20, 48, 32);
    pic->GetPicture()->LoadFromFileBytes(kit::SampleBitmap(48, 32));
  }
  TqdxHTML5DivExport f(nullptr, true);
  f.EmbeddedPictures = false;
  f.EmbeddedCSS = false;
  ASSERT_TRUE(Run(f, "Q3 #2.html"));
  const std::string doc = ReadWholeFile(Dir / "Q3 #2.html");
  EXPECT_EQ(Count(doc, "<img style=\"left:20px;top:20px\" src=\"Q3%20%232.html-0.png\" alt=\"\">"), 3) << doc;
  EXPECT_NE(doc.find("<link rel=\"stylesheet\" href=\"Q3%20%232.html.css\">"), std::string::npos);
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(Dir.Path())) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"Q3 #2.html", "Q3 #2.html-0.png", "Q3 #2.html.css"}));
  EXPECT_NE(ReadWholeFile(Dir / "Q3 #2.html.css").find("div, img, table\r\n{\r\n\tposition: absolute;\r\n}"),
            std::string::npos);
}

TEST_F(Html5Run, ShapesLinesAndGradients) {
  auto& band = NewPage();
  auto* e = AddObject<TqdxShapeView>(band, "E", 0, 0);
  e->SetBounds(10, 10, 40, 20);
  e->Shape = skEllipse;
  e->SetColor(0x00FF00);
  auto* straight = AddObject<TqdxLineView>(band, "L", 0, 0);
  straight->SetBounds(10, 50, 100, 3);  // made exactly horizontal first
  auto* diagonal = AddObject<TqdxLineView>(band, "G", 0, 0);
  diagonal->SetBounds(10, 60, 30, 30);
  diagonal->Diagonal = true;
  auto* arrow = AddObject<TqdxLineView>(band, "A", 0, 0);
  arrow->SetBounds(200, 50, 100, 0);
  arrow->ArrowEnd = true;
  auto* grad = AddObject<TqdxGradientView>(band, "R", 0, 0);
  grad->SetBounds(10, 100, 30, 30);
  TqdxHTML5DivExport f(nullptr, true);
  ASSERT_TRUE(Run(f));
  const std::string doc = ReadWholeFile(Dir / "r.html");
  EXPECT_NE(doc.find("<ellipse cx=\"21\" cy=\"11\" rx=\"20\" ry=\"10\" stroke=\"black\" stroke-width=\"1\" "
                     "fill=\"lime\" />"),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<line x1=\"1\" y1=\"1\" x2=\"31\" y2=\"31\" class="), std::string::npos) << doc;
  EXPECT_NE(doc.find("{border-top:1px solid black;pointer-events:none;}"), std::string::npos) << doc;
  // A straight line with a head: in an element with room for the head.
  EXPECT_NE(doc.find("style=\"left:180px;top:30px;width:140px;height:40px;\"><svg width=\"100%\" height=\"100%\">"
                     "<line x1=\"20\" y1=\"20\" x2=\"120\" y2=\"20\" class="),
            std::string::npos)
      << doc;
  EXPECT_NE(doc.find("<polyline points=\"100,25 120,20 100,15\""), std::string::npos) << doc;
  EXPECT_NE(doc.find("{background:linear-gradient(to right, white, gray);-webkit-background:"), std::string::npos)
      << doc;

  // The plain layered export writes no SVG and uses the HTML 4.01 doctype.
  TqdxHTMLDivExport plain(nullptr, true);
  ASSERT_TRUE(Run(plain, "p.html"));
  const std::string old = ReadWholeFile(Dir / "p.html");
  EXPECT_EQ(old.find("<svg"), std::string::npos);
  EXPECT_EQ(old.find("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\""), 0u);
}

// With no pages the body still holds the style block. The title is written with its tags escaped,
// and file-per-page mode still writes 1.html.
TEST_F(Html5Run, TitleNoPagesStreamsAndBadDestinations) {
  Pages.Pages.clear();
  TqdxHTML5DivExport f(nullptr, true);
  f.Title = "</title><script>x</script>";
  ASSERT_TRUE(Run(f));
  const std::string doc = ReadWholeFile(Dir / "r.html");
  EXPECT_EQ(doc.find("<!doctype html><html><head><title>&lt;/title&gt;&lt;script&gt;x&lt;/script&gt;</title>"), 0u);
  EXPECT_NE(doc.find("</head><body><style>"), std::string::npos) << doc;
  EXPECT_EQ(doc.find("<script"), std::string::npos);
  TqdxHTML5DivExport none(nullptr, true);
  none.MultiPage = true;
  ASSERT_TRUE(Run(none, "none.html"));
  EXPECT_NE(ReadWholeFile(Dir / "none.html/1.html").find("<body><style>"), std::string::npos);

  Put(NewPage(), 0, 0, 10, 10, "s");
  TMemoryStream out;
  TqdxHTML5DivExport s(nullptr, true);
  s.MultiPage = true;
  s.EmbeddedPictures = false;
  // Stream takes the output in place of a file, even with MultiPage set.
  s.Stream = &out;
  s.ShowProgress = false;
  ASSERT_TRUE(Report.Export(&s));
  EXPECT_NE(out.Data().find(">s</div>"), std::string::npos);

  WriteWholeFile(Dir / "file", "x");
  TqdxHTML5DivExport bad(nullptr, true);
  // The folder part of the path is a regular file, so Export returns false and an error names
  // r.html.
  EXPECT_FALSE(Run(bad, "file/r.html"));
  ASSERT_FALSE(Report.Errors.empty());
  EXPECT_NE(Report.Errors.back().find("r.html"), std::string::npos) << Report.Errors.back();
}

// Both runs name the cross brush's SVG element SVGUID0, so id numbering starts again for each run.
TEST_F(Html5Run, TheSameReportGivesTheSameBytes) {
  auto& band = NewPage();
  auto& m = Put(band, 0, 0, 100, 20, "x");
  m.GetFill();
  m.SetBrushStyle(bsCross);
  m.SetColor(0xFF);
  TqdxHTML5DivExport f(nullptr, true);
  ASSERT_TRUE(Run(f, "a.html"));
  ASSERT_TRUE(Run(f, "b.html"));
  const std::string a = ReadWholeFile(Dir / "a.html");
  EXPECT_EQ(a, ReadWholeFile(Dir / "b.html"));
  EXPECT_NE(a.find("id=\"SVGUID0\""), std::string::npos) << a;
}

// Each page holds a check box and a PNG cut short after its signature. The check box is drawn as
// inline SVG, so no img appears. The PNG is reported by one error for the whole export, while its
// frame stays on every page.
TEST_F(Html5Run, VectorObjectsAreInlineSvgAndDamagedPicturesAreReportedOnce) {
  for (int p = 0; p < 3; ++p) {
    auto& band = NewPage();
    auto* box = AddObject<TqdxCheckBoxView>(band, "Box", 10, 10);
    box->SetBounds(10, 10, 20, 20);
    auto* pic = AddObject<TqdxPictureView>(band, "Broken", 50, 10);
    pic->GetPicture()->SetGraphic(TqdxGraphicKind::gkPNG, std::string("\x89PNG\r\n\x1a\n damaged", 16));
    pic->GetFrame()->Typ = 15;
  }
  TqdxHTML5DivExport f(nullptr, true);
  ASSERT_TRUE(Run(f));
  const std::string doc = ReadWholeFile(Dir / "r.html");
  EXPECT_EQ(Count(doc, "<img"), 0);
  // Each check box: a content element holding the drawing as SVG.
  EXPECT_EQ(Count(doc, "style=\"left:10px;top:10px;width:20px;height:20px;\"><svg"), 3) << doc;
  int damaged = 0;
  for (const std::string& e : Report.Errors) damaged += e.find("Broken") != std::string::npos;
  EXPECT_EQ(damaged, 1);
  // The broken picture keeps its frame.
  EXPECT_EQ(Count(doc, "style=\"left:50px;top:10px;width:99px;height:19px;\"></div>"), 3) << doc;
}

}  // namespace
