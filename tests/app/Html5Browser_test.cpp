// The layered web page as a browser lays it out: a report with a framed
// text, linked pictures and texts and a text over a picture is converted,
// loaded once in headless Chromium through WebDriver, and asked where each
// object's elements lie on the page box and which element a click at a
// point would reach.

#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tools/ReportKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Arguments: the page's file, then questions; prints "question<TAB>answer"
// for each. Elements are found by the markup the export writes: every
// object is a set of absolutely placed blocks directly in the page's box.
//   text:T     the block whose text is T
//   frame:N    the N-th block with a border (from 1)
//   fill:N     the N-th block with a background and no text
//   img:N      the N-th picture
//   link:HREF  the link to HREF
//   page       the page's own content box
// answer a box "left top width height" in CSS px from the page box's inner
// corner, or "COUNT n" when n elements match instead of one;
//   at:X,Y     what a click at X, Y of the page box reaches: the href of
//              the link around the element hit ("-" for none), and the
//              object block holding it ("page" for the page itself) with
//              its text: "href|tag|text".
// Exits 3 when selenium cannot be imported.
constexpr const char* BrowserScript = R"PY(
import pathlib, sys
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
except ImportError as e:
    print('selenium missing:', e)
    sys.exit(3)
ASK = r'''
const page = document.getElementById('page1');
const r = page.getBoundingClientRect();
const x0 = r.left + page.clientLeft, y0 = r.top + page.clientTop;
const kids = [...page.children];
const text = e => e.textContent.trim().replace(/\s+/g, ' ');
const painted = c => c !== 'transparent' && c !== 'rgba(0, 0, 0, 0)';
function find(kind, arg) {
  const n = parseInt(arg, 10);
  switch (kind) {
    case 'text': return kids.filter(e => e.tagName === 'DIV' && text(e) === arg);
    case 'frame': return kids.filter(e => parseFloat(getComputedStyle(e).borderTopWidth) > 0 ||
                                          parseFloat(getComputedStyle(e).borderLeftWidth) > 0).slice(n - 1, n);
    case 'fill': return kids.filter(e => e.tagName === 'DIV' && !text(e) &&
                                         painted(getComputedStyle(e).backgroundColor)).slice(n - 1, n);
    case 'img': return [...page.querySelectorAll('img')].slice(n - 1, n);
    case 'link': return [...page.querySelectorAll('a')].filter(a => a.getAttribute('href') === arg);
  }
  return [];
}
const fixed = v => (Math.round(v * 100) / 100).toFixed(2);
function box(e) {
  const b = e.getBoundingClientRect();
  return [b.left - x0, b.top - y0, b.width, b.height].map(fixed).join(' ');
}
function at(x, y) {
  const e = document.elementFromPoint(x0 + x, y0 + y);
  if (!e) return 'nothing';
  const a = e.closest('a[href]');
  let o = e;
  while (o && o.parentElement !== page) o = o.parentElement;
  const holder = o ? o.tagName.toLowerCase() + '|' + text(o) : (e === page ? 'page|' : 'outside|');
  return (a ? a.getAttribute('href') : '-') + '|' + holder;
}
return arguments[0].map(q => {
  if (q === 'page') return q + '\t' + [0, 0, page.clientWidth, page.clientHeight].map(fixed).join(' ');
  const colon = q.indexOf(':');
  const kind = q.slice(0, colon), arg = q.slice(colon + 1);
  if (kind === 'at') {
    const [x, y] = arg.split(',').map(Number);
    return q + '\t' + at(x, y);
  }
  const found = find(kind, arg);
  return q + '\t' + (found.length === 1 ? box(found[0]) : 'COUNT ' + found.length);
}).join('\n');
'''
options = Options()
for a in ('--headless', '--no-sandbox', '--disable-gpu', '--hide-scrollbars', '--window-size=1000,1300'):
    options.add_argument(a)
options.binary_location = '/usr/bin/chromium'
driver = webdriver.Chrome(service=Service(executable_path='/usr/bin/chromedriver'), options=options)
try:
    driver.get(pathlib.Path(sys.argv[1]).resolve().as_uri())
    print(driver.execute_script(ASK, sys.argv[2:]))
finally:
    driver.quit()
)PY";

// Where an object lies on the page box: the page's margins plus its place on
// the band. Margins are 10 mm so that a block placed without them shows.
constexpr double Margin = 10 * qd01cm;

struct TBox {
  double Left, Top, Width, Height;
};

// Objects and their places on the band:
//   Framed     a 100 x 20 text with a 1 px frame on every side and a fill
//   PicLink    a picture linked by its URL
//   Centred    a centred text linked by its URL
//   Hyper      a centred text whose hyperlink is a URL
//   Under/Over a picture, and a text lying over it at the same place
//   FramedLink a framed text linked by its URL
//   FramedPic  a framed picture linked by its URL
void WriteBrowserFixture(const std::string& file) {
  TqdxReport report;
  TqdxPreviewPages pp(&report);
  auto src = kit::NewPage("Page1", 10);
  auto* band = kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 700, 400);
  auto* framed = kit::Memo(*band, "Framed", 10, 10, 100, 20, "framed");
  framed->GetFrame()->Typ = 15;
  framed->SetColor(0xFFFF);
  const int picture = pp.PictureCache().AddPicture(kit::SampleBitmap(48, 32));
  auto* pic = kit::Add<TqdxPictureView>(*band, "PicLink", 10, 100, 96, 64);
  pic->ImageIndex = picture;
  pic->URL = "https://example.com/picture";
  auto* centred = kit::Memo(*band, "Centred", 200, 100, 150, 60, "centred");
  centred->VAlign = vaCenter;
  centred->HAlign = haCenter;
  centred->URL = "https://example.com/text";
  auto* hyper = kit::Memo(*band, "Hyper", 200, 200, 150, 60, "hyperlinked");
  hyper->VAlign = vaCenter;
  hyper->HAlign = haCenter;
  hyper->GetHyperlink()->Kind = hkURL;
  hyper->GetHyperlink()->Value = "https://example.com/hyperlink";
  kit::Add<TqdxPictureView>(*band, "Under", 400, 100, 96, 64)->ImageIndex = picture;
  kit::Memo(*band, "Over", 400, 100, 96, 64, "over the picture");
  auto* framedLink = kit::Memo(*band, "FramedLink", 10, 200, 150, 40, "framed link");
  framedLink->GetFrame()->Typ = 15;
  framedLink->URL = "https://example.com/framed";
  auto* framedPic = kit::Add<TqdxPictureView>(*band, "FramedPic", 10, 300, 96, 64);
  framedPic->ImageIndex = picture;
  framedPic->GetFrame()->Typ = 15;
  framedPic->URL = "https://example.com/framed-picture";
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  auto page = kit::PageLike(s);
  auto* b = kit::Copy(*s.FindObject("Band"), *page);
  for (auto* o : s.FindObject("Band")->Objects()) kit::Copy(*o, *b);
  pp.AddPage(0, *page);
  pp.SaveToFile(file);
}

// A point of the band as the browser script's "at:" question.
std::string At(double x, double y) {
  std::ostringstream s;
  s << "at:" << Margin + x << "," << Margin + y;
  return s.str();
}

class Html5Browser : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Answers = new std::map<std::string, std::string>;
    if (!fs::exists("/usr/bin/chromedriver")) {
      SkipReason = "chromedriver missing (Debian package chromium-driver)";
      return;
    }
    if (RunShell("/usr/bin/python3 -c 'import selenium' 2>&1").Code != 0) {
      SkipReason = "selenium missing (Debian package python3-selenium)";
      return;
    }
    Dir = new TTempDir;
    WriteWholeFile(*Dir / "browser.py", BrowserScript);
    WriteBrowserFixture(*Dir / "objects.qdp");
    WriteWholeFile(*Dir / "plain.ini", "");
    TShellRun c = RunShell("QDX_SETTINGS_FILE=" + Quoted(*Dir / "plain.ini") + " " + Quoted(QDX_PROGRAM) + " " +
                           Quoted(*Dir / "objects.qdp") + " " + Quoted(*Dir / "objects.html") + " --OUTPUT=HTML5 2>&1");
    ASSERT_EQ(c.Code, 0) << c.Output;
    ASSERT_TRUE(fs::exists(*Dir / "objects.html"));
    std::string command = "/usr/bin/python3 " + Quoted(*Dir / "browser.py") + " " + Quoted(*Dir / "objects.html");
    for (const std::string& q : Questions()) command += " " + Quoted(q);
    // One browser session answers every question.
    TShellRun r = RunShell("cd " + Quoted(Dir->Path().string()) + " && HOME=" + Quoted(Dir->Path().string()) + " " +
                           command + " 2>&1");
    ASSERT_EQ(r.Code, 0) << r.Output;
    for (const std::string& line : Lines(r.Output)) {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos) (*Answers)[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
    delete Answers;
    Answers = nullptr;
  }
  void SetUp() override {
    if (!SkipReason.empty()) GTEST_SKIP() << SkipReason;
  }

  static std::vector<std::string> Questions() {
    // Besides the tables: what must not be there, and the text's own link.
    std::vector<std::string> q = {"frame:4", "fill:2", "img:4", "link:https://example.com/hyperlink"};
    for (const TBoxCase& c : BoxCases()) q.push_back(c.Question);
    for (const TPoint& p : Points()) q.push_back(At(p.X, p.Y));
    return q;
  }

  struct TBoxCase {
    std::string Question;
    TBox Want;
  };
  static std::vector<TBoxCase> BoxCases() {
    const double m = Margin;
    const TqdxReportPage paper;
    return {
        // The page box is the paper; objects sit inside its margins.
        {"page", {0, 0, paper.GetPaperWidth() * qd01cm, paper.GetPaperHeight() * qd01cm}},
        // The frame's outer edge is the object's rectangle; fill and text
        // lie inside the 1 px frame.
        {"frame:1", {m + 10, m + 10, 100, 20}},
        {"fill:1", {m + 11, m + 11, 98, 18}},
        {"text:framed", {m + 11, m + 11, 98, 18}},
        {"img:1", {m + 10, m + 100, 96, 64}},
        {"link:https://example.com/picture", {m + 10, m + 100, 96, 64}},
        {"text:centred", {m + 200, m + 100, 150, 60}},
        {"link:https://example.com/text", {m + 200, m + 100, 150, 60}},
        {"text:hyperlinked", {m + 200, m + 200, 150, 60}},
        {"img:2", {m + 400, m + 100, 96, 64}},
        {"text:over the picture", {m + 400, m + 100, 96, 64}},
        {"frame:2", {m + 10, m + 200, 150, 40}},
        {"text:framed link", {m + 11, m + 201, 148, 38}},
        {"link:https://example.com/framed", {m + 11, m + 201, 148, 38}},
        {"img:3", {m + 10, m + 300, 96, 64}},
        {"frame:3", {m + 10, m + 300, 96, 64}},
    };
  }

  struct TPoint {
    double X, Y;
    std::string Expected;  // href|tag|text
    const char* Why;
  };
  static std::vector<TPoint> Points() {
    return {
        {58, 132, "https://example.com/picture|div|", "the middle of the linked picture"},
        {13, 103, "https://example.com/picture|div|", "a corner of the linked picture"},
        {106 + 4, 132, "-|page|", "beside the linked picture"},
        {275, 130, "https://example.com/text|div|centred", "the middle of the centred text linked by URL"},
        {203, 103, "https://example.com/text|div|centred", "a corner of the centred text linked by URL"},
        {275, 230, "https://example.com/hyperlink|div|hyperlinked", "the text of the hyperlinked text"},
        {448, 132, "-|div|over the picture", "the text lying over the picture"},
        {403, 160, "-|div|over the picture", "a corner of the text lying over the picture"},
        {60, 20, "-|div|framed", "the framed text"},
        {85, 220, "https://example.com/framed|div|framed link", "the middle of the framed text linked by URL"},
        {12, 202, "https://example.com/framed|div|framed link", "inside the frame of the linked text"},
        {58, 332, "https://example.com/framed-picture|div|", "the middle of the framed linked picture"},
    };
  }

  // The answer to a question as a box; fails when it is none.
  static std::optional<TBox> BoxOf(const std::string& question) {
    auto it = Answers->find(question);
    if (it == Answers->end()) {
      ADD_FAILURE() << question << ": no answer";
      return std::nullopt;
    }
    std::istringstream in(it->second);
    TBox b{};
    if (!(in >> b.Left >> b.Top >> b.Width >> b.Height)) {
      ADD_FAILURE() << question << ": " << it->second;
      return std::nullopt;
    }
    return b;
  }

  static TTempDir* Dir;
  static std::map<std::string, std::string>* Answers;
  static std::string SkipReason;
};
TTempDir* Html5Browser::Dir = nullptr;
std::map<std::string, std::string>* Html5Browser::Answers = nullptr;
std::string Html5Browser::SkipReason;

// Within 1 px: rounding to whole pixels moves an edge by less than that.
void ExpectBox(const std::string& what, const TBox& got, const TBox& want) {
  EXPECT_LE(std::fabs(got.Left - want.Left), 1.0) << what << " left " << got.Left << " want " << want.Left;
  EXPECT_LE(std::fabs(got.Top - want.Top), 1.0) << what << " top " << got.Top << " want " << want.Top;
  EXPECT_LE(std::fabs(got.Width - want.Width), 1.0) << what << " width " << got.Width << " want " << want.Width;
  EXPECT_LE(std::fabs(got.Height - want.Height), 1.0) << what << " height " << got.Height << " want " << want.Height;
}

TEST_F(Html5Browser, EveryObjectsBlocksLieWhereTheObjectIs) {
  const double m = Margin;
  for (const TBoxCase& c : BoxCases())
    if (std::optional<TBox> got = BoxOf(c.Question)) ExpectBox(c.Question, *got, c.Want);
  // Nothing more: three frames, one fill, three pictures.
  EXPECT_EQ((*Answers)["frame:4"], "COUNT 0");
  EXPECT_EQ((*Answers)["fill:2"], "COUNT 0");
  EXPECT_EQ((*Answers)["img:4"], "COUNT 0");
  // The hyperlink of a text wraps the text itself: inside the object.
  if (std::optional<TBox> a = BoxOf("link:https://example.com/hyperlink")) {
    EXPECT_GT(a->Width, 10) << "empty link";
    EXPECT_GE(a->Left, m + 200 - 1);
    EXPECT_LE(a->Left + a->Width, m + 350 + 1);
    EXPECT_GE(a->Top, m + 200 - 1);
    EXPECT_LE(a->Top + a->Height, m + 260 + 1);
  }
}

TEST_F(Html5Browser, ClicksReachLinksAndTheTopmostText) {
  for (const TPoint& p : Points()) EXPECT_EQ((*Answers)[At(p.X, p.Y)], p.Expected) << p.Why;
}

}  // namespace
