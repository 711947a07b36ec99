// SVG documents written by the program as a user runs it: well-formed for
// an independent XML reader, drawn by a browser like the page renderer draws
// the report, safe with hostile report strings, and failing cleanly.

#include "document/qdxGradientView.h"
#include "document/qdxLineView.h"
#include "document/qdxShapeView.h"
#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tools/ReportKit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <regex>

namespace fs = std::filesystem;

namespace {

// Runs the program on one report with the given settings file and SVG output, with stderr merged
// into stdout so a failing run's message shows in the assertion that checks its code.
TShellRun Convert(const std::string& qdp, const std::string& out, const std::string& ini) {
  return RunShell("QDX_SETTINGS_FILE=" + Quoted(ini) + " SOURCE_DATE_EPOCH=1765497600 " + Quoted(QDX_PROGRAM) + " " +
                  Quoted(qdp) + " " + Quoted(out) + " --OUTPUT=SVG 2>&1");
}

// Helper tools are looked up in a "tools" folder beside the program, so a program at b/prog gives
// b/tools/<name>.
std::string Tool(const char* name) { return (fs::path(QDX_PROGRAM).parent_path() / "tools" / name).string(); }

// Pages of a single-file document shot by Chromium against the renderer's
// pages, in blocks of 8 x 8 pixels: text is smoothed differently and may sit
// a pixel apart, a missing fill, shape or frame still shows.
const char* ComparePy = R"(import sys
from PIL import Image
shot, pages = sys.argv[1], sys.argv[2:]
im = Image.open(shot).convert('L')
y0 = 0
bad = 0
for ref_name in pages:
    ref = Image.open(ref_name).convert('L')
    w, h = ref.size
    page = im.crop((20, y0 + 20, 20 + w, y0 + 20 + h))
    y0 += h + 20
    k = 8
    a, b = page.load(), ref.load()
    total = over32 = over48 = n = 0
    for by in range(1, h // k - 1):
        for bx in range(1, w // k - 1):
            sa = sb = 0
            for y in range(by * k, by * k + k):
                for x in range(bx * k, bx * k + k):
                    sa += a[x, y]; sb += b[x, y]
            d = abs(sa - sb) / (k * k)
            total += d; n += 1
            over32 += d > 32; over48 += d > 48
    mean = total / n
    print('%s mean %.3f over32 %.4f over48 %.4f' % (ref_name, mean, over32 / n, over48 / n))
    if mean >= 1.5 or over32 / n >= 0.005 or over48 / n >= 0.002:
        bad += 1
sys.exit(1 if bad else 0)
)";

// Every test of the suite shares one temporary folder, made once with the sample reports and
// reused so files written by one test, such as the reference pages, serve the next.
class SvgOutputs : public ::testing::Test {
protected:
  // The file names set up here must match Samples: each sample's .qdp is read from Dir under its
  // Name.
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    // Empty settings file, handed through QDX_SETTINGS_FILE by every conversion that wants no
    // options of its own.
    WriteWholeFile(*Dir / "settings.ini", "");
    for (const char* s : {"invoice", "letter", "listing"})
      fs::copy_file(std::string(QDX_SOURCE_DIR) + "/samples/" + s + ".qdp", *Dir / (std::string(s) + ".qdp"));
    // The generated report gets three pages, the count Samples gives for "mixed"; the two must
    // change together.
    TShellRun g = RunShell(Quoted(Tool("qdx_generate")) + " " + Quoted(*Dir / "mixed.qdp") + " --pages 3 --kind mixed");
    ASSERT_EQ(g.Code, 0) << g.Output;
  }
  // Runs once after the last test; the pointer is reset so nothing later reaches the deleted
  // folder.
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // Owned by the suite: set in SetUpTestSuite, deleted in TearDownTestSuite, null outside them.
  static TTempDir* Dir;
};
TTempDir* SvgOutputs::Dir = nullptr;

// A sample report in Dir and the number of pages it must produce; Pages drives the per-page loops
// of the tests.
struct TSample {
  const char* Name;
  int Pages;
};
// For example, "listing" must give exactly 6 page files, 1.svg to 6.svg, and no 7.svg.
const TSample Samples[] = {{"invoice", 1}, {"letter", 1}, {"listing", 6}, {"mixed", 3}};

// Each sample is converted twice, as one file with default settings and as a folder of pages, and
// every file written is handed to one xmllint run at the end.
TEST_F(SvgOutputs, SamplesAreWellFormedInBothModes) {
  // With EmbeddedCSS and EmbeddedPictures off, styles and pictures must land as separate files in
  // the page folder, which the loop below checks.
  WriteWholeFile(*Dir / "multi.ini",
                 "[TqdxSVGExport]\nMultiPage=1\nNavigation=1\nEmbeddedCSS=0\nEmbeddedPictures=0\nFormatted=1\n");
  // Quoted paths, each with a leading space, collected for the single xmllint call.
  std::string files;
  for (const TSample& s : Samples) {
    const std::string qdp = *Dir / (std::string(s.Name) + ".qdp");
    TShellRun r = Convert(qdp, *Dir / (std::string(s.Name) + ".svg"), *Dir / "settings.ini");
    ASSERT_EQ(r.Code, 0) << s.Name << "\n" << r.Output;
    files += " " + Quoted(*Dir / (std::string(s.Name) + ".svg"));
    const std::string folder = *Dir / (std::string(s.Name) + "-multi.svg");
    // Same source, multi-page settings: the output path now has to become a folder.
    r = Convert(qdp, folder, *Dir / "multi.ini");
    ASSERT_EQ(r.Code, 0) << s.Name << "\n" << r.Output;
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (int p = 1; p <= s.Pages; ++p) {
      const std::string page = folder + "/" + std::to_string(p) + ".svg";
      ASSERT_TRUE(fs::exists(page)) << page;
      files += " " + Quoted(page);
      const std::string text = ReadWholeFile(page);
      // rfind with position 0 only tests whether the text begins with the stylesheet instruction,
      // so it must be the very first bytes of the page.
      EXPECT_EQ(text.rfind("<?xml-stylesheet type=\"text/css\" href=\"styles.css\"?>", 0), 0u) << page;
      // No inline style element either, since the CSS lives in styles.css.
      EXPECT_EQ(text.find("<style"), std::string::npos) << page;
      // Every picture the page names is a file in the folder.
      static const std::regex href("xlink:href=\"([^\"#]+\\.png)\"");
      // Each captured name, such as img1.png, is resolved against the page folder.
      for (auto it = std::sregex_iterator(text.begin(), text.end(), href); it != std::sregex_iterator(); ++it)
        EXPECT_TRUE(fs::exists(folder + "/" + (*it)[1].str())) << (*it)[1];
    }
    EXPECT_TRUE(fs::exists(folder + "/styles.css")) << folder;
    // One page past the expected count must not exist, so extra pages fail the test.
    EXPECT_FALSE(fs::exists(folder + "/" + std::to_string(s.Pages + 1) + ".svg"));
  }
  // xmllint --noout prints only parse errors and exits nonzero on any of them, covering all files
  // of every sample in one call.
  TShellRun lint = RunShell("xmllint --noout" + files + " 2>&1");
  EXPECT_EQ(lint.Code, 0) << lint.Output;
}

// Each sample as one document, drawn by another reader into a PNG (draw
// gets the document, the image to write and the document's width and
// height), compared page by page with the renderer's pages.
static void DrawnLikeTheRenderer(const TTempDir& dir, const std::string& reader,
                          const std::function<TShellRun(const std::string&, const std::string&, const std::string&,
                                                        const std::string&)>& draw) {
  // Written on each call with the same text, so the second reader test overwrites it harmlessly.
  WriteWholeFile(dir / "compare_svg.py", ComparePy);
  for (const TSample& s : Samples) {
    // Tags every failure inside this iteration with the sample's name.
    SCOPED_TRACE(s.Name);
    const std::string qdp = dir / (std::string(s.Name) + ".qdp");
    // The reader's name goes into the file name so the Chromium and librsvg runs do not overwrite
    // each other's documents.
    const std::string svg = dir / (std::string(s.Name) + "-" + reader + ".svg");
    TShellRun r = Convert(qdp, svg, dir / "settings.ini");
    ASSERT_EQ(r.Code, 0) << r.Output;
    std::string refs;
    for (int p = 1; p <= s.Pages; ++p) {
      const std::string ref = dir / (std::string(s.Name) + ".ref" + std::to_string(p) + ".png");
      // Reference pages are rendered only once and kept in the shared folder, so whichever reader
      // test runs second reuses them.
      if (!fs::exists(ref)) {
        TShellRun rr =
            RunShell(Quoted(Tool("qdx_render")) + " " + Quoted(qdp) + " " + std::to_string(p) + " " + Quoted(ref));
        ASSERT_EQ(rr.Code, 0) << rr.Output;
      }
      refs += " " + Quoted(ref);
    }
    // The document's size, read from its root element.
    const std::string text = ReadWholeFile(svg);
    std::smatch m;
    // Takes the first width/height pair with whole-number values, which is the root element's
    // since it comes first; a fractional size would not match and fails here.
    ASSERT_TRUE(std::regex_search(text, m, std::regex("width=\"(\\d+)\" height=\"(\\d+)\"")));
    const std::string shot = dir / (std::string(s.Name) + "." + reader + ".png");
    // Width and height are passed as the matched strings, unchanged.
    TShellRun c = draw(svg, shot, m[1].str(), m[2].str());
    // The image's existence is checked rather than draw's exit code; the reader's output is shown
    // when it is missing.
    ASSERT_TRUE(fs::exists(shot)) << c.Output;
    // References are appended in page order, matching the script's top-to-bottom crops: each page
    // starts 20 pixels below the previous page's bottom.
    TShellRun cmp = RunShell("/usr/bin/python3 " + Quoted(dir / "compare_svg.py") + " " + Quoted(shot) + refs + " 2>&1");
    EXPECT_EQ(cmp.Code, 0) << s.Name << "\n" << cmp.Output;
  }
}

TEST_F(SvgOutputs, ChromiumDrawsThePagesLikeTheRenderer) {
  DrawnLikeTheRenderer(*Dir, "chromium", [](const std::string& svg, const std::string& png, const std::string& w,
                                             const std::string& h) {
    // The window is exactly the document's size so the screenshot holds every page; the profile
    // folder is kept inside the shared temporary folder.
    return RunShell("chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir=" +
                    Quoted(*Dir / "chromium") + " --window-size=" + w + "," + h + " --screenshot=" + Quoted(png) + " " +
                    Quoted("file://" + svg) + " 2>&1");
  });
}

// librsvg, a reader of its own, on a white background (it leaves the
// document's transparent parts transparent).
TEST_F(SvgOutputs, RsvgDrawsThePagesLikeTheRenderer) {
  // Skips rather than fails when rsvg-convert is not on PATH.
  if (RunShell("command -v rsvg-convert").Code != 0) GTEST_SKIP() << "rsvg-convert missing (Debian librsvg2-bin)";
  // Width and height are unused: rsvg-convert draws at the document's own size.
  DrawnLikeTheRenderer(*Dir, "rsvg", [](const std::string& svg, const std::string& png, const std::string&,
                                         const std::string&) {
    return RunShell("rsvg-convert --background-color=white -o " + Quoted(png) + " " + Quoted(svg) + " 2>&1");
  });
}

TEST_F(SvgOutputs, DocumentSizeAndPagePlacesFollowThePages) {
  const std::string svg = *Dir / "listing-size.svg";
  ASSERT_EQ(Convert(*Dir / "listing.qdp", svg, *Dir / "settings.ini").Code, 0);
  const std::string text = ReadWholeFile(svg);
  // Six A4 pages of 794 x 1123 pixels, 20 apart, with room for the last
  // page's shadow below.
  EXPECT_NE(text.find("width=\"834\" height=\"" + std::to_string(6 * (1123 + 20) + 20) + "\">"), std::string::npos);
  // Each page sits in an 814 × 1143 box, 20 larger than the page for its shadow; the second starts
  // at 20 + 1143 = 1163.
  EXPECT_NE(text.find("<svg x=\"20\" y=\"20\" width=\"814\" height=\"1143\">"), std::string::npos);
  EXPECT_NE(text.find("<svg x=\"20\" y=\"1163\" width=\"814\" height=\"1143\">"), std::string::npos);
  // The rect with id page6 shows six page places were written, the last numbered 6.
  EXPECT_NE(text.find("<rect x=\"0.5\" y=\"0.5\" width=\"794\" height=\"1123\" id=\"page6\" class=\"shadow\"/>"),
            std::string::npos);
  EXPECT_NE(text.find(".shadow{fill:white;filter:url(#pageshadowfilter);opacity:0.5;stroke:black;stroke-width:1;}"),
            std::string::npos);

  // Navigation: the first page has no links back, the last none forward.
  WriteWholeFile(*Dir / "nav.ini", "[TqdxSVGExport]\nMultiPage=1\nNavigation=1\n");
  const std::string folder = *Dir / "nav.svg";
  ASSERT_EQ(Convert(*Dir / "listing.qdp", folder, *Dir / "nav.ini").Code, 0);
  const std::string first = ReadWholeFile(folder + "/1.svg"), last = ReadWholeFile(folder + "/6.svg");
  // A page file is 1183 high: the page's 1123 placed at y 40 below the navigation row, plus 20
  // below.
  EXPECT_NE(first.find("width=\"834\" height=\"1183\">"), std::string::npos);
  // Links that lead nowhere are bare text; the others are wrapped in a elements pointing to page
  // files, with labels at x 20, 120, 220 and 320.
  EXPECT_NE(first.find("<text x=\"20\" y=\"20\" class=\"nav\">|| First</text><text x=\"120\" y=\"20\" "
                       "class=\"nav\">| Back</text><a xlink:href=\"2.svg\"><text x=\"220\" y=\"20\" class=\"nav\">Next "
                       "&#9658;</text></a><a xlink:href=\"6.svg\"><text x=\"320\" y=\"20\" class=\"nav\">Last "
                       "&#9658;|</text></a><svg x=\"20\" y=\"40\""),
            std::string::npos);
  // The last page mirrors the first: First and Back link to 1.svg and 5.svg, Next and Last are
  // bare text.
  EXPECT_NE(last.find("<a xlink:href=\"1.svg\"><text x=\"20\" y=\"20\" class=\"nav\">|&#9668; First</text></a><a "
                      "xlink:href=\"5.svg\"><text x=\"120\" y=\"20\" class=\"nav\">&#9668; Back</text></a><text x=\"220\" "
                      "y=\"20\" class=\"nav\">Next |</text><text x=\"320\" y=\"20\" class=\"nav\">Last ||</text>"),
            std::string::npos);
}

// One object of each kind at a known place on a page with no margins.
TEST_F(SvgOutputs, HandlersWriteTheirElements) {
  // The report is built in memory, saved as a .qdp file and then converted by the program like any
  // user file.
  TqdxReport report;
  TqdxPreviewPages pp(&report);
  auto src = kit::NewPage("Page1", 0);
  auto* band = kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 700, 700);
  auto* a = kit::Memo(*band, "A", 10, 20, 100, 30, "same");
  auto* b = kit::Memo(*band, "B", 10, 60, 100, 30, "style");
  // Identical fonts on both memos, so the writer has one style to share between them; colour
  // 0x0000FF comes out as "red" below.
  for (auto* m : {a, b}) kit::SetFont(*m, "Arial", 10, qdxBit(fsUnderline) | qdxBit(fsStrikeOut), 0x0000FF);
  auto* framed = kit::Memo(*band, "Framed", 200, 20, 100, 30, "");
  framed->GetFrame()->Typ = 15;
  framed->GetFrame()->DropShadow = true;
  // Colour values are read with red in the low byte: 0x00FF00 is expected as "lime", 0xFF0000 as
  // "blue".
  framed->SetColor(0x00FF00);
  auto* hatch = kit::Add<TqdxShapeView>(*band, "Hatch", 200, 100, 50, 40);
  hatch->Shape = skEllipse;
  // No background colour: the test below expects no transparent fill under the clip, only the
  // hatch.
  static_cast<TqdxBrushFill*>(hatch->GetFill())->BackColor = clNone;
  static_cast<TqdxBrushFill*>(hatch->GetFill())->Style = bsCross;
  auto* grad = kit::Add<TqdxGradientView>(*band, "Grad", 300, 100, 50, 40);
  grad->BeginColor = 0x0000FF;
  grad->EndColor = 0xFF0000;
  // With BeginColor red and EndColor blue, the expected stops are red at 0% and 100% and blue at
  // 50%.
  grad->Style = gsVertCenter;
  auto* line = kit::Add<TqdxLineView>(*band, "Line", 400, 100, 50, 0);
  (void)line;
  // A reference taken before the move; it stays usable while pp holds the page.
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  // The prepared page is rebuilt by hand from the source page: the band first, then each of its
  // objects into the copy.
  auto page = kit::PageLike(s);
  auto* pb = kit::Copy(*s.FindObject("Band"), *page);
  for (auto* o : s.FindObject("Band")->Objects()) kit::Copy(*o, *pb);
  pp.AddPage(0, *page);
  pp.SaveToFile(*Dir / "handlers.qdp");
  const std::string out = *Dir / "handlers.svg";
  TShellRun r = Convert(*Dir / "handlers.qdp", out, *Dir / "settings.ini");
  ASSERT_EQ(r.Code, 0) << r.Output;
  const std::string text = ReadWholeFile(out);
  // Two memos of one look share the first class after the fixed rules.
  EXPECT_NE(text.find("class=\"s4\"><tspan x=\"12\">same</tspan>"), std::string::npos) << text;
  EXPECT_NE(text.find("class=\"s4\"><tspan x=\"12\">style</tspan>"), std::string::npos) << text;
  EXPECT_NE(text.find(".s4{text-anchor:start;dominant-baseline:auto;font-family:\"Arial\";font-size:10pt;"
                      "fill:red;text-decoration:underline line-through;}"),
            std::string::npos)
      << text;
  // Fill and frame with its shadow.
  EXPECT_NE(text.find("<rect x=\"200\" y=\"20\" width=\"96\" height=\"26\" fill=\"lime\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<path d=\"M 296,24 H 300 V 50 H 204 V 46 H 296 Z\" fill=\"black\"/>"), std::string::npos) << text;
  // A clear hatched ellipse: its clip, no background, the hatch.
  EXPECT_NE(text.find("<defs><clipPath id=\"SVGUID"), std::string::npos);
  // The cross hatch is a pattern tile of one horizontal and one vertical 8-unit line.
  EXPECT_NE(text.find("patternUnits=\"userSpaceOnUse\"><line x2=\"8\" stroke=\"black\" stroke-width=\"1.4\" /><line y2=\"8\""),
            std::string::npos)
      << text;
  // With no back colour the ellipse gets no transparent rectangle under its clip.
  EXPECT_EQ(text.find("fill=\"transparent\" clip-path"), std::string::npos);
  // The gradient object.
  EXPECT_NE(text.find("<linearGradient x2=\"0%\" y2=\"100%\" id=\"SVGUID"), std::string::npos) << text;
  EXPECT_NE(text.find("<stop offset=\"0%\" stop-color=\"red\"/><stop offset=\"50%\" stop-color=\"blue\"/><stop "
                      "offset=\"100%\" stop-color=\"red\"/>"),
            std::string::npos)
      << text;
  TShellRun lint = RunShell("xmllint --noout " + Quoted(out) + " 2>&1");
  EXPECT_EQ(lint.Code, 0) << lint.Output;
}

TEST_F(SvgOutputs, HostileStringsStayText) {
  TqdxReport report;
  TqdxPreviewPages pp(&report);
  auto src = kit::NewPage("Page1", 10);
  auto* band = kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 700, 700);
  // Markup, a CDATA end, an ampersand and both quote kinds, all of which must read back as the
  // same text.
  const std::string memoText = "</text><script>alert(1)</script> ]]> & \"q\" 'a'";
  auto* m = kit::Memo(*band, "M", 0, 0, 400, 30, memoText);
  // The font name carries a style-closing sequence and a quote, so it is checked both in embedded
  // CSS and in the separate file.
  kit::SetFont(*m, "]]></style><script>alert(2)</script>\"", 10);
  auto* js = kit::Memo(*band, "JS", 0, 40, 100, 20, "js");
  js->GetHyperlink()->Kind = hkURL;
  // The leading space and mixed case must not let the scheme through; the check below looks for
  // "avascript:" to catch any capitalisation of the first letter.
  js->GetHyperlink()->Value = " JavaScript:alert(3)";
  auto* data = kit::Memo(*band, "Data", 0, 60, 100, 20, "data");
  data->GetHyperlink()->Value = "data:text/html,<script>alert(4)</script>";
  auto* url = kit::Memo(*band, "Url", 0, 80, 100, 20, "url");
  url->GetHyperlink()->Value = "http://example.com/?a=1&b=\"><script>alert(5)</script>";
  auto* anchor = kit::Memo(*band, "Anchor", 0, 100, 100, 20, "anchor");
  anchor->GetHyperlink()->Kind = hkAnchor;
  anchor->GetHyperlink()->Value = "\" onload=\"alert(6)";
  auto* pageLink = kit::Memo(*band, "PageLink", 0, 120, 100, 20, "page");
  pageLink->GetHyperlink()->Kind = hkPageNumber;
  pageLink->GetHyperlink()->Value = "1\" onclick=\"alert(7)";
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  auto page = kit::PageLike(s);
  auto* pb = kit::Copy(*s.FindObject("Band"), *page);
  for (auto* o : s.FindObject("Band")->Objects()) kit::Copy(*o, *pb);
  pp.AddPage(0, *page);
  // One anchor with markup in its name at top 10; the next, at top 0, has its stored top replaced
  // below.
  pp.AddAnchor("\"/><script>alert(8)</script>", 0, 10);
  pp.AddAnchor("bad top", 0, 0);
  pp.SaveToFile(*Dir / "hostile.qdp");
  // The anchor's top as stored is not a number: it gets no anchor element.
  {
    std::string qdp = ReadWholeFile(*Dir / "hostile.qdp");
    // Replaces the 7 characters of the first top="0" in the saved file with a value that is not a
    // number and carries an encoded quote.
    const size_t at = qdp.find("top=\"0\"");
    ASSERT_NE(at, std::string::npos);
    qdp.replace(at, 7, "top=\"0&quot; onload=&quot;x\"");
    WriteWholeFile(*Dir / "hostile.qdp", qdp);
  }
  // Second run writes CSS and pictures as files of their own, which puts the hostile font name
  // into a .css file.
  WriteWholeFile(*Dir / "files.ini", "[TqdxSVGExport]\nEmbeddedPictures=0\nEmbeddedCSS=0\n");
  for (const char* ini : {"settings.ini", "files.ini"}) {
    // The output name holds &, quotes, < and >, so its reference from the document must be encoded
    // (checked for files.ini).
    const std::string out = *Dir / (std::string("a&b 'c' <d>") + ini + ".svg");
    TShellRun r = Convert(*Dir / "hostile.qdp", out, *Dir / ini);
    ASSERT_EQ(r.Code, 0) << r.Output;
    const std::string text = ReadWholeFile(out);
    TShellRun lint = RunShell("xmllint --noout " + Quoted(out) + " 2>&1");
    EXPECT_EQ(lint.Code, 0) << lint.Output;
    EXPECT_EQ(text.find("<script"), std::string::npos) << text;
    EXPECT_EQ(text.find("avascript:"), std::string::npos);
    EXPECT_EQ(text.find("href=\"data:text"), std::string::npos);
    EXPECT_EQ(text.find("bad top"), std::string::npos);
    // The memo's text reads back unchanged, and so do the link and anchor.
    WriteWholeFile(*Dir / "read.py", R"(import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
ns = {'s': 'http://www.w3.org/2000/svg', 'x': 'http://www.w3.org/1999/xlink'}
for t in root.iter('{http://www.w3.org/2000/svg}tspan'):
    print('TEXT ' + t.text.replace('\u00a0', ' '))
for a in root.iter('{http://www.w3.org/2000/svg}a'):
    print('LINK ' + a.get('{http://www.w3.org/1999/xlink}href'))
for e in root.iter():
    for k in e.attrib:
        if k.split('}')[-1].lower().startswith('on'): print('EVENT ' + k)
    if e.tag.split('}')[-1].lower() == 'script': print('SCRIPT')
for l in root.iter('{http://www.w3.org/2000/svg}line'):
    if l.get('id'): print('ANCHOR ' + l.get('id'))
)");
    // ElementTree parses the document; a parse error makes the script exit nonzero and stops this
    // run.
    TShellRun read = RunShell("/usr/bin/python3 " + Quoted(*Dir / "read.py") + " " + Quoted(out) + " 2>&1");
    ASSERT_EQ(read.Code, 0) << read.Output;
    // The script turns no-break spaces back into spaces, so the memo must read back character for
    // character.
    EXPECT_NE(read.Output.find("TEXT " + memoText + "\n"), std::string::npos) << read.Output;
    EXPECT_NE(read.Output.find("LINK http://example.com/?a=1&b=\"><script>alert(5)</script>\n"), std::string::npos)
        << read.Output;
    // An anchor link gets a '#' before the stored value, quotes and all, kept as attribute text.
    EXPECT_NE(read.Output.find("LINK #\" onload=\"alert(6)\n"), std::string::npos) << read.Output;
    EXPECT_NE(read.Output.find("ANCHOR \"/><script>alert(8)</script>\n"), std::string::npos) << read.Output;
    // The page-number link whose value is not a number gets no page link.
    EXPECT_EQ(read.Output.find("LINK #page"), std::string::npos) << read.Output;
    // No attribute whose local name starts with "on", on any element.
    EXPECT_EQ(read.Output.find("EVENT"), std::string::npos) << read.Output;
    EXPECT_EQ(read.Output.find("SCRIPT"), std::string::npos) << read.Output;
    if (std::string(ini) == "files.ini") {
      // The style sheet beside the document, named in it percent-encoded.
      const std::string css = ReadWholeFile(out + ".css");
      // CSS hex escapes: > becomes \3e, < becomes \3c, " becomes \22, each closed by a space.
      EXPECT_NE(css.find("font-family: \"]]\\3e \\3c /style\\3e \\3c script\\3e alert(2)\\3c /script\\3e \\22 \""),
                std::string::npos)
          << css;
      // Percent-encoded name: & is %26, space %20, ' %27, < %3C, > %3E.
      EXPECT_NE(text.find("href=\"a%26b%20%27c%27%20%3Cd%3Efiles.ini.svg.css\""), std::string::npos) << text;
    }
  }
}

TEST_F(SvgOutputs, FailuresLeaveNoFileAndKeepTheOldOne) {
  // A folder of its own, so the entry count at the end sees only this test's files.
  TTempDir dir;
  WriteWholeFile(dir / "multi.ini", "[TqdxSVGExport]\nMultiPage=1\n");
  // A destination below a file cannot be created.
  WriteWholeFile(dir / "plain", "not a folder");
  for (const char* ini : {"settings.ini", "multi.ini"}) {
    const std::string settings = std::string(ini) == "multi.ini" ? dir / "multi.ini" : *Dir / "settings.ini";
    TShellRun r = Convert(*Dir / "letter.qdp", dir / "plain/out.svg", settings);
    // Each failure must exit with code 1, name the destination, and leave the file in the way
    // unchanged.
    EXPECT_EQ(r.Code, 1) << r.Output;
    EXPECT_NE(r.Output.find("out.svg"), std::string::npos) << r.Output;
    EXPECT_EQ(ReadWholeFile(dir / "plain"), "not a folder");
  }
  // A folder in the way of the single file is kept as it is.
  fs::create_directory(dir / "taken.svg");
  WriteWholeFile(dir / "taken.svg/keep.txt", "keep");
  TShellRun r = Convert(*Dir / "letter.qdp", dir / "taken.svg", *Dir / "settings.ini");
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("taken.svg"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadWholeFile(dir / "taken.svg/keep.txt"), "keep");
  // A file in the way of the page folder is kept as it is.
  WriteWholeFile(dir / "old.svg", "old");
  // Multi-page mode needs a folder at old.svg; the file already there must keep its contents.
  r = Convert(*Dir / "letter.qdp", dir / "old.svg", dir / "multi.ini");
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("old.svg"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadWholeFile(dir / "old.svg"), "old");
  // Nothing else was left behind.
  int entries = 0;
  // Top-level entries only: multi.ini, plain, taken.svg and old.svg make 4, so any leftover work
  // file or folder raises the count.
  for (const auto& e : fs::directory_iterator(dir.Path())) (void)e, ++entries;
  EXPECT_EQ(entries, 4);
}

}  // namespace
