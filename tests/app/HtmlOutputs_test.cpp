// HTML tables written by the program as a user runs it: parsed with
// html5lib (tables, spans, texts, anchors, no script reachable, every linked
// file present), one file per page and the frameset, a hostile report, and a
// page drawn by Chromium against the report's own rendering.

#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tests/app/ReportFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Reads a document with html5lib and prints what the tests compare:
//   TABLE n            a table with n rows (the width row included)
//   CELL cs rs 'text'  a cell with text, its spans
//   ANCHOR name
//   IMG src            a picture, and MISSING src when its file is absent
//   FRAME src          likewise for frames and body backgrounds
//   SCRIPT, ON attr, BADLINK href   anything a browser could run
constexpr const char* ReaderScript = R"PY(
import html5lib, os, sys, urllib.parse
path = sys.argv[1]
folder = os.path.dirname(path)
doc = html5lib.parse(open(path, 'rb').read(), treebuilder='etree', namespaceHTMLElements=False,
                     transport_encoding='utf-8')
def exists(link):
    target = urllib.parse.unquote(link)
    return os.path.exists(target if target.startswith('/') else os.path.join(folder, target))
for el in doc.iter():
    tag = el.tag if isinstance(el.tag, str) else ''
    for k, v in el.attrib.items():
        if k.lower().startswith('on'):
            print('ON', k)
        if k.lower() in ('href', 'src', 'background', 'action'):
            scheme = ''.join(c for c in v if c > ' ').split(':')[0].lower()
            if scheme in ('javascript', 'vbscript', 'data'):
                print('BADLINK', v)
    if tag == 'script':
        print('SCRIPT')
    elif tag == 'table':
        print('TABLE', len(el.findall('.//tr')))
    elif tag == 'td':
        text = ' '.join(''.join(el.itertext()).split())
        if text:
            print('CELL', el.get('colspan', '1'), el.get('rowspan', '1'), repr(text))
    elif tag == 'a' and el.get('name'):
        print('ANCHOR', el.get('name'))
    elif tag in ('img', 'frame', 'body'):
        link = el.get('src') or el.get('background')
        if link:
            print(tag.upper(), link)
            if not exists(link):
                print('MISSING', link)
)PY";

// Chromium's screenshot of an HTML page and the report's own rendering of the
// page, each cut to its ink (pixels darker than mid grey) and averaged over a
// 12 x 12 grid of blocks: the aspect ratios of the inked areas and the block
// patterns are compared, so fonts, anti-aliasing and the browser's body
// margin do not matter, while a lost, moved or stretched part does.
constexpr const char* CompareScript = R"PY(
import sys
from PIL import Image
def profile(name):
    img = Image.open(name).convert('L')
    ink = img.point(lambda v: 255 if v < 128 else 0)
    box = ink.getbbox()
    crop = ink.crop(box)
    small = crop.resize((12, 12), Image.BOX)
    return (box[2] - box[0]) / (box[3] - box[1]), list(small.getdata())
ra, a = profile(sys.argv[1])
rb, b = profile(sys.argv[2])
ma = sum(a) / len(a); mb = sum(b) / len(b)
num = sum((x - ma) * (y - mb) for x, y in zip(a, b))
den = (sum((x - ma) ** 2 for x in a) * sum((y - mb) ** 2 for y in b)) ** 0.5
print('%.3f %.3f' % (abs(ra / rb - 1), num / den))
)PY";

TShellRun Convert(const std::string& source, const std::string& target, const std::string& ini,
                  const std::string& env = "") {
  return RunShell(env + " QDX_SETTINGS_FILE=" + Quoted(ini) + " SOURCE_DATE_EPOCH=1765497600 " + Quoted(QDX_PROGRAM) +
                  " " + Quoted(source) + " " + Quoted(target) + " --OUTPUT=HTML");
}

// A report that tries to smuggle script in through every text it owns.
void WriteHostile(const std::string& file) {
  TqdxReport report;
  report.GetReportOptions()->Name = "</title><script>alert(1)</script>";
  TqdxPreviewPages pp(&report);
  auto src = kit::NewPage("Page1", 10);
  auto* band = kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 700, 300);
  kit::Memo(*band, "T", 0, 0, 200, 20, "<script>alert(2)</script><img src=x onerror=alert(3)>");
  kit::Memo(*band, "J", 0, 20, 200, 20, "js")->URL = "  JavaScript:alert(4)";
  kit::Memo(*band, "V", 0, 40, 200, 20, "vb")->URL = "vbscript:msgbox(5)";
  kit::Memo(*band, "D", 0, 60, 200, 20, "data")->URL = "data:text/html,<script>alert(6)</script>";
  kit::Memo(*band, "Q", 0, 80, 200, 20, "quote")->URL = "x\" onmouseover=\"alert(7)";
  kit::SetFont(*kit::Memo(*band, "F", 0, 100, 200, 20, "font"), "x\";}</style><script>alert(8)</script>", 10, 0);
  auto* tagged =
      kit::Memo(*band, "G", 0, 120, 200, 20, "<b onclick=alert(9)>b</b><font color=\"red\" onload=x>f</font>");
  tagged->AllowHTMLTags = true;
  auto* pic = kit::Add<TqdxPictureView>(*band, "Pic", 300, 0, 48, 32);
  pic->ImageIndex = pp.PictureCache().AddPicture(kit::SampleBitmap(48, 32));
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  auto page = kit::PageLike(s);
  auto* b = kit::Copy(*s.FindObject("Band"), *page);
  for (auto* o : s.FindObject("Band")->Objects()) kit::Copy(*o, *b);
  pp.AddPage(0, *page);
  pp.SaveToFile(file);
}

class HtmlTableOutputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    WriteWholeFile(*Dir / "read.py", ReaderScript);
    WriteWholeFile(*Dir / "compare.py", CompareScript);
    // Three pages: the fixture, a blank one, the fixture in landscape.
    WriteFixture(*Dir / "fixture.qdp", true, true);
    WriteHostile(*Dir / "it's <hostile> #1.qdp");
    for (const char* s : {"invoice", "letter", "listing"})
      fs::copy_file(std::string(QDX_SOURCE_DIR) + "/samples/" + s + ".qdp", *Dir / (std::string(s) + ".qdp"));
    WriteWholeFile(*Dir / "plain.ini", "");
    WriteWholeFile(*Dir / "multi.ini", "[TqdxHTMLExport]\nMultipage=1\n");
    WriteWholeFile(*Dir / "nav.ini", "[TqdxHTMLExport]\nNavigator=1\nURLTarget=_top\n");
    for (const char* s : {"fixture", "invoice", "letter", "listing", "it's <hostile> #1"}) {
      TShellRun r = Convert(*Dir / (std::string(s) + ".qdp"), *Dir / (std::string(s) + ".html"), *Dir / "plain.ini");
      ASSERT_EQ(r.Code, 0) << s << "\n" << r.Output;
    }
    fs::create_directories(*Dir / "multi");
    fs::create_directories(*Dir / "nav");
    TShellRun r = Convert(*Dir / "fixture.qdp", *Dir / "multi/fixture.html", *Dir / "multi.ini");
    ASSERT_EQ(r.Code, 0) << r.Output;
    r = Convert(*Dir / "listing.qdp", *Dir / "nav/listing.html", *Dir / "nav.ini");
    ASSERT_EQ(r.Code, 0) << r.Output;
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // The reader's lines; a file that is not there or does not parse fails.
  static std::vector<std::string> Read(const std::string& file) {
    TShellRun r = RunShell("/usr/bin/python3 " + Quoted(*Dir / "read.py") + " " + Quoted(*Dir / file));
    EXPECT_EQ(r.Code, 0) << file << "\n" << r.Output;
    return Lines(r.Output);
  }
  static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& word) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(word + " ", 0) == 0 || l == word) out.push_back(l);
    return out;
  }
  static std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\n";
    return s;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static TTempDir* Dir;
};
TTempDir* HtmlTableOutputs::Dir = nullptr;

TEST_F(HtmlTableOutputs, TablesSpansTextsAndAnchors) {
  const std::vector<std::string> fixture = Read("fixture.html");
  // Page 1, then the empty page's break passed with page 1's: two tables,
  // every page anchored.
  EXPECT_EQ(Starting(fixture, "TABLE").size(), 2u);
  EXPECT_EQ(Starting(fixture, "ANCHOR"), (std::vector<std::string>{"ANCHOR PageN1", "ANCHOR PageN2", "ANCHOR PageN3"}));
  // Spans over the report's columns: the 2 x 3 text covers five of them.
  for (const char* cell : {"CELL 5 3 'big text'", "CELL 5 1 'bold & more'", "CELL 3 1 '1,234.50'",
                           "CELL 2 1 'red fill'", "CELL 6 1 'Courier 11 bold'", "CELL 2 1 'white on black'",
                           "CELL 6 2 'tab here endsecond line'"})
    EXPECT_TRUE(Has(fixture, cell)) << cell << "\n" << Join(fixture);
  // Both copies of the page, the turned texts as pictures among them.
  EXPECT_EQ(std::count(fixture.begin(), fixture.end(), "CELL 5 3 'big text'"), 2);
  EXPECT_GE(Starting(fixture, "IMG").size(), 6u);
  EXPECT_TRUE(Starting(fixture, "MISSING").empty());
  const std::vector<std::string> listing = Read("listing.html");
  EXPECT_EQ(Starting(listing, "TABLE").size(), 6u);
  for (int p = 1; p <= 6; ++p)
    EXPECT_TRUE(Has(listing, "CELL 3 1 'Page " + std::to_string(p) + " of 6'")) << p;
  const std::vector<std::string> invoice = Read("invoice.html");
  EXPECT_TRUE(Has(invoice, "CELL 1 1 'Gloves, size 9 <L>'"));
  EXPECT_TRUE(Has(invoice, "CELL 1 1 'Seed mix \"Meadow\" & grasses'"));
  EXPECT_TRUE(Starting(Read("letter.html"), "MISSING").empty());
}

TEST_F(HtmlTableOutputs, FilePerPageAndFrameset) {
  for (int p = 1; p <= 3; ++p) {
    const std::vector<std::string> page = Read("multi/fixture.files/" + std::to_string(p) + ".html");
    EXPECT_EQ(Starting(page, "TABLE").size(), 1u) << p;
    EXPECT_TRUE(Starting(page, "MISSING").empty()) << p;
    const bool big = std::any_of(page.begin(), page.end(), [](const std::string& l) {
      return l.rfind("CELL ", 0) == 0 && l.ends_with(" 3 'big text'");
    });
    EXPECT_EQ(big, p != 2) << p << "\n" << Join(page);
  }
  EXPECT_FALSE(fs::exists(*Dir / "multi/fixture.html"));
  const std::vector<std::string> frames = Read("nav/listing.html");
  EXPECT_EQ(Starting(frames, "FRAME"),
            (std::vector<std::string>{"FRAME listing.files/nav.html", "FRAME listing.files/main.html"}));
  EXPECT_TRUE(Starting(frames, "MISSING").empty());
  EXPECT_EQ(Starting(Read("nav/listing.files/main.html"), "TABLE").size(), 6u);
  EXPECT_NE(ReadWholeFile(*Dir / "nav/listing.files/nav.html").find("var qdPgCnt = 6;"), std::string::npos);
}

TEST_F(HtmlTableOutputs, AHostileReportGivesNothingToRun) {
  const std::vector<std::string> doc = Read("it's <hostile> #1.html");
  EXPECT_TRUE(Starting(doc, "SCRIPT").empty());
  EXPECT_TRUE(Starting(doc, "ON").empty());
  EXPECT_TRUE(Starting(doc, "BADLINK").empty());
  EXPECT_TRUE(Starting(doc, "MISSING").empty());
  EXPECT_EQ(Starting(doc, "IMG").size(), 1u);
  EXPECT_TRUE(Has(doc, "CELL 1 1 '<script>alert(2)</script><img src=x onerror=alert(3)>'"));
  EXPECT_TRUE(Has(doc, "CELL 1 2 'js'")) << Join(doc);
  EXPECT_TRUE(Has(doc, "CELL 1 1 '<b onclick=alert(9)>b<font color=\"red\" onload=x>f'"));
  EXPECT_TRUE(Has(doc, "CELL 1 1 'quote'"));
}

TEST_F(HtmlTableOutputs, ChromiumDrawsWhatTheReportShows) {
  const std::string render = fs::path(QDX_PROGRAM).parent_path() / "tools/qdx_render";
  if (!fs::exists(render)) GTEST_SKIP() << "no " << render;
  for (const char* s : {"invoice", "letter"}) {
    const std::string html = *Dir / (std::string(s) + ".html"), shot = *Dir / (std::string(s) + "_shot.png"),
                      own = *Dir / (std::string(s) + "_own.png");
    TShellRun c = RunShell("chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=800,1130 "
                           "--screenshot=" + Quoted(shot) + " " + Quoted("file://" + html) + " 2>&1");
    ASSERT_TRUE(fs::exists(shot)) << c.Output;
    TShellRun r = RunShell(Quoted(render) + " " + Quoted(*Dir / (std::string(s) + ".qdp")) + " 1 " + Quoted(own));
    ASSERT_EQ(r.Code, 0) << r.Output;
    TShellRun cmp =
        RunShell("/usr/bin/python3 " + Quoted(*Dir / "compare.py") + " " + Quoted(shot) + " " + Quoted(own));
    ASSERT_EQ(cmp.Code, 0) << cmp.Output;
    double ratio = 1, correlation = 0;
    std::istringstream(cmp.Output) >> ratio >> correlation;
    EXPECT_LT(ratio, 0.05) << s << " " << cmp.Output;
    EXPECT_GT(correlation, 0.85) << s << " " << cmp.Output;
  }
}

TEST_F(HtmlTableOutputs, FailuresLeaveNoFileAndNoPictureFolder) {
  TTempDir dir;
  WriteWholeFile(dir / "plain.ini", "");
  // A destination that cannot be created.
  WriteWholeFile(dir / "plain", "not a folder");
  TShellRun r = Convert(*Dir / "letter.qdp", dir / "plain/out.html", dir / "plain.ini");
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("out.html"), std::string::npos) << r.Output;
  // The picture folder cannot be made: neither the page nor pictures stay.
  WriteWholeFile(dir / "letter.files", "in the way");
  for (const char* ini : {"plain.ini", "multi.ini"}) {
    if (ini == std::string("multi.ini")) WriteWholeFile(dir / ini, "[TqdxHTMLExport]\nMultipage=1\n");
    r = Convert(*Dir / "letter.qdp", dir / "letter.html", dir / ini);
    EXPECT_EQ(r.Code, 1) << r.Output;
    EXPECT_NE(r.Output.find("letter.files"), std::string::npos) << r.Output;
    EXPECT_FALSE(fs::exists(dir / "letter.html"));
    EXPECT_TRUE(fs::is_regular_file(dir / "letter.files"));
  }
}

}  // namespace
