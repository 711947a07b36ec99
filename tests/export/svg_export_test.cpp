// The SVG export driven directly: document skeleton, links and what each
// handler writes for one object.

#include "document/qdxGradientView.h"
#include "document/qdxMemoView.h"
#include "document/qdxPage.h"
#include "document/qdxPictureView.h"
#include "document/qdxReport.h"
#include "document/qdxShapeView.h"
#include "export/graphic/qdxExportSVG.h"
#include "platform/Streams.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Runs the export over one page holding the objects; returns the document.
std::string Export(const std::vector<TqdxView*>& views, bool formatted = false) {
  TqdxSVGExport f(nullptr, true);
  // Formatted output puts a CR LF after each element. PageBody below only works on unformatted
  // output, where the page's closing tag runs straight into the style block.
  f.Formatted = formatted;
  TMemoryStream out;
  f.Stream = &out;
  // The calls go in this order: Start; then StartPage, the objects and FinishPage for each page;
  // then Finish. The stream is read only after Finish, so the style block and closing tag are in
  // it.
  EXPECT_TRUE(f.Start());
  TqdxReportPage page;
  f.StartPage(&page, 0);
  for (TqdxView* v : views) f.ExportObject(v);
  f.FinishPage(&page, 0);
  f.Finish();
  return out.Data();
}

// What the page holds after its frame rectangle.
std::string PageBody(const std::string& svg) {
  // The first element with class "shadow" is the page's frame, and the body starts after its
  // closing "/>". With no objects the body is empty, because the page's svg closes right away.
  const std::string frame = "class=\"shadow\"/>";
  const size_t a = svg.find(frame) + frame.size();
  const size_t b = svg.find("</svg><style");
  return svg.substr(a, b - a);
}

// With no page between Start and Finish, the opening svg is 40 x 40. That is a zero page plus the
// 40 that PageSkeleton adds each way.
TEST(SvgExport, NoPageStillGivesAWholeDocument) {
  TqdxSVGExport f(nullptr, true);
  TMemoryStream out;
  f.Stream = &out;
  ASSERT_TRUE(f.Start());
  f.Finish();
  const std::string svg = out.Data();
  // rfind(prefix, 0) == 0 holds only when the document starts with the prefix.
  EXPECT_EQ(svg.rfind("<svg version=\"1.1\" xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/"
                      "xlink\" width=\"40\" height=\"40\"><defs><filter id=\"pageshadowfilter\"",
                      0),
            0u)
      << svg;
  // The size check keeps substr from throwing on a document shorter than the expected ending.
  ASSERT_GT(svg.size(), 17u);
  EXPECT_EQ(svg.substr(svg.size() - 17), "]]></style></svg>");
  TTempDir dir;
  WriteWholeFile(dir / "empty.svg", svg);
  // xmllint exits with 0 only for well-formed XML.
  EXPECT_EQ(RunShell("xmllint --noout " + dir / "empty.svg").Code, 0);
}

// The document is the page plus 40 each way: 794 + 40 = 834 and 1123 + 40 = 1163. The page's own
// svg is placed at 20, 20 and is the page plus 20 (814 x 1143), which leaves room for the shadow.
// The frame is drawn half a pixel in, at the page's full size.
TEST(SvgExport, PageSkeleton) {
  const std::string svg = Export({}, true);
  // An A4 page: 794 x 1123 pixels on a document with room for its shadow.
  EXPECT_NE(svg.find("width=\"834\" height=\"1163\">\r\n"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<svg x=\"20\" y=\"20\" width=\"814\" height=\"1143\">\r\n<!-- page #0 -->\r\n<rect x=\"0.5\" "
                     "y=\"0.5\" width=\"794\" height=\"1123\" id=\"page1\" class=\"shadow\"/>\r\n</svg>\r\n"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(".nav a:hover\r\n{\r\n\ttext-decoration: underline;\r\n}"), std::string::npos) << svg;
}

// A URL's ampersand becomes &amp; and the link opens in a new target. Script and data URLs give no
// link, even in capitals or after spaces. An anchor's quotes are escaped behind a #, and page 3
// links to #page3. A page number with other characters, a detail-report link and an empty URL give
// no link.
TEST(SvgExport, LinksByKind) {
  struct TCase {
    TqdxHyperlinkKind Kind;
    const char* Value;
    const char* Opening;  // empty: no link
  } cases[] = {
      {hkURL, "http://a.example/?x=1&y=2", "<a xlink:href=\"http://a.example/?x=1&amp;y=2\" target=\"_blank\">"},
      {hkURL, "javascript:alert(1)", ""},
      {hkURL, "  DATA:text/html,x", ""},
      {hkAnchor, "Part \"2\"", "<a xlink:href=\"#Part &quot;2&quot;\">"},
      {hkPageNumber, "3", "<a xlink:href=\"#page3\">"},
      {hkPageNumber, "3\" x=\"", ""},
      {hkDetailReport, "x", ""},
      {hkURL, "", ""},
  };
  for (const TCase& c : cases) {
    TqdxShapeView v;
    v.SetBounds(10, 10, 20, 20);
    v.GetHyperlink()->Kind = c.Kind;
    v.GetHyperlink()->Value = c.Value;
    const std::string body = PageBody(Export({&v}));
    if (*c.Opening) {
      // A kept link wraps the whole object: the body starts with the opening tag and ends with
      // </a>.
      EXPECT_EQ(body.rfind(c.Opening, 0), 0u) << body;
      EXPECT_EQ(body.substr(body.size() - 4), "</a>") << body;
    } else {
      EXPECT_EQ(body.find("<a "), std::string::npos) << c.Value << "\n" << body;
      EXPECT_EQ(body.find("</a>"), std::string::npos) << body;
    }
  }
}

// Red is the low byte: 0x00FFFF is yellow, the begin colour 0x0000FF is red and the end colour
// 0xFF0000 is blue. The shape is filled inside a clip of its own bounds and then outlined. Ids
// count on through the page, so the gradient is SVGUID1; the elliptic style puts the end colour at
// the centre. Each frame side of width 2 starts one pixel before its corner: the left side runs
// from y 19 to 60, the top from x 99 to 130.
TEST(SvgExport, ShapesFillsAndFrames) {
  TqdxShapeView rect;
  rect.SetBounds(10, 20, 30, 40);
  rect.SetColor(0x00FFFF);
  TqdxGradientView grad;
  grad.SetBounds(100, 20, 30, 40);
  grad.BeginColor = 0x0000FF;
  grad.EndColor = 0xFF0000;
  grad.Style = gsElliptic;
  grad.GetFrame()->Typ = 1 | 4;  // left and top
  grad.GetFrame()->SetWidth(2);
  const std::string body = PageBody(Export({&rect, &grad}));
  EXPECT_EQ(body,
            "<defs><clipPath id=\"SVGUID0\"><rect x=\"10\" y=\"20\" width=\"30\" height=\"40\" fill=\"transparent\" "
            "/></clipPath></defs>"
            "<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\" fill=\"yellow\" clip-path=\"url(#SVGUID0)\"/>"
            "<rect x=\"10\" y=\"20\" width=\"30\" height=\"40\" stroke=\"black\" stroke-width=\"1\" fill=\"transparent\" />"
            "<defs><radialGradient r=\"70%\" id=\"SVGUID1\"><stop offset=\"0%\" stop-color=\"blue\"/><stop "
            "offset=\"100%\" stop-color=\"red\"/></radialGradient></defs>"
            "<rect x=\"100\" y=\"20\" width=\"30\" height=\"40\" fill=\"url(#SVGUID1)\"/>"
            "<line x1=\"100\" y1=\"19\" x2=\"100\" y2=\"60\" class=\"s4\"/>"
            "<line x1=\"99\" y1=\"20\" x2=\"130\" y2=\"20\" class=\"s4\"/>");
}

// A double frame side is two lines of the frame's width, a width apart on
// either side of the side: the outer ones reach out to meet, the inner ones
// stop short.
TEST(SvgExport, DoubleFrameSidesAreTwoLines) {
  // With width 1, the left side gives lines at x 9 and 11, and the top gives lines at y 19 and 21.
  // The outer lines start at y 18 and x 8, past the corner. The inner lines start at the box edge,
  // y 20 and x 10. All four run to 60 or 40.
  TqdxPictureView box;  // no picture: the frame alone
  box.SetBounds(10, 20, 30, 40);
  box.GetFrame()->Typ = 1 | 4;  // left and top
  box.GetFrame()->SetStyle(fsDouble);
  const std::string body = PageBody(Export({&box}));
  const size_t at = body.find("<line");
  ASSERT_NE(at, std::string::npos) << body;
  const std::string lines = body.substr(at);
  // The class is read back from the first line instead of being fixed, and all four lines must
  // carry it.
  const std::string cls = lines.substr(lines.find("class=\"") + 7, lines.find("\"/>") - lines.find("class=\"") - 7);
  EXPECT_EQ(lines, "<line x1=\"9\" y1=\"18\" x2=\"9\" y2=\"60\" class=\"" + cls +
                       "\"/><line x1=\"11\" y1=\"20\" x2=\"11\" y2=\"60\" class=\"" + cls +
                       "\"/><line x1=\"8\" y1=\"19\" x2=\"40\" y2=\"19\" class=\"" + cls +
                       "\"/><line x1=\"10\" y1=\"21\" x2=\"40\" y2=\"21\" class=\"" + cls + "\"/>");
}

// A damaged pixel picture is left out, its frame kept, and told once for
// the run however often it comes.
TEST(SvgExport, DamagedPictureIsLeftOutAndToldOnce) {
  TqdxReport report;
  TqdxPictureView pic;
  pic.Name = "Logo";
  pic.SetBounds(10, 20, 30, 40);
  // The data is a PNG signature followed by 200 filler bytes, so its header claims PNG but there
  // is no image to decode.
  pic.GetPicture()->SetGraphic(TqdxGraphicKind::gkPNG, std::string("\x89PNG\r\n\x1a\n", 8) + std::string(200, 'x'));
  pic.GetFrame()->Typ = 15;
  TqdxSVGExport f(nullptr, true);
  f.Report = &report;
  TMemoryStream out;
  f.Stream = &out;
  ASSERT_TRUE(f.Start());
  TqdxReportPage page;
  // The same picture is exported on two pages, yet only one error may be recorded.
  for (int i = 0; i < 2; ++i) {
    f.StartPage(&page, i);
    f.ExportObject(&pic);
    f.FinishPage(&page, i);
  }
  f.Finish();
  EXPECT_EQ(out.Data().find("<image"), std::string::npos) << out.Data();
  EXPECT_NE(out.Data().find("<line"), std::string::npos);
  ASSERT_EQ(report.Errors.size(), 1u);
  // Page index 0 is reported as page 1, and the object is named by its Name.
  EXPECT_EQ(report.Errors[0].rfind("SVG export: object Logo on page 1: the picture is damaged and left out (", 0), 0u)
      << report.Errors[0];
}

// With vector export off, text the handler declines becomes an image. Plain left text is written
// as tspans. Justified text and allowed markup such as "<b>" become an image. "a < b" stays text,
// and tags that are not allowed are shown as they stand.
TEST(SvgExport, TextHandlerLeavesJustifiedAndMarkedUpTextToOthers) {
  struct TCase {
    TqdxHAlign Align;
    bool Tags;
    std::u16string Text;
    bool AsText;
  } cases[] = {{haLeft, false, u"plain", true},
               {haBlock, false, u"justified", false},
               {haLeft, true, u"<b>bold</b>", false},
               {haLeft, true, u"a < b", true},
               {haLeft, false, u"<b>shown</b>", true}};
  for (const TCase& c : cases) {
    TqdxMemoView m;
    m.SetBounds(10, 10, 200, 20);
    m.SetText(c.Text);
    m.HAlign = c.Align;
    m.AllowHTMLTags = c.Tags;
    m.AllowVectorExport = false;
    const std::string body = PageBody(Export({&m}));
    EXPECT_EQ(body.find("<tspan") != std::string::npos, c.AsText) << body;
    EXPECT_EQ(body.find("<image") != std::string::npos, !c.AsText) << body;
  }
}

// Centred in a box at 10 that is 200 wide, each line's x is 10 + 200 / 2 = 110. dx has one entry
// per character: 0 first, then 1.5 from CharSpacing, so three entries for "one" and eleven for "
// two  three". The leading space and the second of the two spaces become &#160;, so they are not
// collapsed.
TEST(SvgExport, LaidOutTextLines) {
  TqdxMemoView m;
  m.SetBounds(10, 10, 200, 60);
  m.SetText(u"one\r\n two  three");
  m.HAlign = haCenter;
  m.CharSpacing = 1.5;
  const std::string body = PageBody(Export({&m}));
  EXPECT_NE(body.find("<tspan x=\"110\" dx=\"0 1.5 1.5\">one</tspan><tspan x=\"110\" dy=\"15.33\" dx=\"0 1.5 1.5 1.5 "
                      "1.5 1.5 1.5 1.5 1.5 1.5 1.5\">&#160;two &#160;three</tspan>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<g  clip-path=\"url(#SVGUID0)\"><text x=\"110.5\" y=\"23\""), std::string::npos) << body;
}

}  // namespace
