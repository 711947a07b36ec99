// Layered HTML written by the program as a user runs it: every sample and a
// fixture, one document and a folder of linked pages, parsed by html5lib (no
// parse errors, only elements the export writes, links and pictures that
// resolve), a hostile report, failures, and pages drawn by Chromium against
// the report's own rendering.

#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tests/app/ReportFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Prints what the tests compare:
//   PARSE n line:col       a parse error of html5lib (n counted from 1)
//   TAG name               an element the export never writes
//   ON attr, SCRIPT, BADLINK href
//   IMG src / MISSING link a picture, and any link whose file or id is absent
//   LINK href              every link with a target (links between pages
//                          must resolve; others are the report's own)
//   TEXT 'text'            the text of every block holding text directly
//   ID id                  every id
constexpr const char* ReaderScript = R"PY(
import html5lib, os, re, sys, urllib.parse
from html5lib import treebuilders
allowed = set('html head title meta link body style div a table tbody tr td img svg defs pattern line rect '
              'ellipse polygon polyline path text tspan g clippath lineargradient radialgradient stop image '
              'b i u s em strong sub sup br font'.split())
def read(path):
    parser = html5lib.HTMLParser(tree=treebuilders.getTreeBuilder('etree'), namespaceHTMLElements=False)
    doc = parser.parse(open(path, 'rb').read(), transport_encoding='utf-8')
    return parser, doc
def local(tag):
    return tag.split('}')[-1].lower() if isinstance(tag, str) else ''
ids_of = {}
def ids(path):
    if path not in ids_of:
        _, d = read(path)
        ids_of[path] = set(e.get('id') for e in d.iter() if e.get('id'))
    return ids_of[path]
path = sys.argv[1]
folder = os.path.dirname(path)
parser, doc = read(path)
for n, (pos, code, data) in enumerate(parser.errors):
    print('PARSE', n + 1, pos, code)
own_ids = ids(path)
for el in doc.iter():
    tag = local(el.tag)
    if tag and tag not in allowed:
        print('TAG', tag)
    if tag == 'script':
        print('SCRIPT')
    for k, v in el.attrib.items():
        k = k.split('}')[-1]
        if k.lower().startswith('on'):
            print('ON', k)
        if k.lower() in ('href', 'src', 'background', 'action'):
            scheme = ''.join(c for c in v if c > ' ').split(':')[0].lower()
            if scheme in ('javascript', 'vbscript'):
                print('BADLINK', v)
    if el.get('id'):
        print('ID', el.get('id'))
    if tag == 'img':
        src = el.get('src')
        print('IMG', src[:30])
        if not src.startswith('data:') and not os.path.exists(os.path.join(folder, urllib.parse.unquote(src))):
            print('MISSING', src)
    if tag == 'a' and el.get('href') is not None:
        href = el.get('href')
        print('LINK', href)
        # Only the links between the pages of a report must resolve.
        if href == '#' or not re.match(r'^([0-9]+\.html)?(#.*)?$', href):
            continue
        target, _, frag = href.partition('#')
        file = os.path.join(folder, urllib.parse.unquote(target)) if target else path
        if not os.path.exists(file) or (frag and urllib.parse.unquote(frag) not in ids(file)):
            print('MISSING', href)
    if tag in ('div', 'td') and not any(local(c.tag) in ('div', 'table', 'svg') for c in el.iter() if c is not el):
        text = ''.join(el.itertext()).strip()
        if text:
            print('TEXT', repr(text))
)PY";

// The screenshot of a page and the report's own rendering of it, the shot
// cut at the page's content box (found near the expected place: the body's
// margin, the page's margin and border), both reduced to 8 x 8 blocks of
// grey: prints the mean block difference and the shares of blocks more than
// 48 and 96 apart. Fonts differ between the two, so text blocks differ a
// little; a lost, moved or hollow part differs a lot.
constexpr const char* CompareScript = R"PY(
import sys
from PIL import Image, ImageChops, ImageStat
shot = Image.open(sys.argv[1]).convert('L')
own = Image.open(sys.argv[2]).convert('L')
w, h = own.size
def blocks(img):
    return img.resize((w // 8, h // 8), Image.BOX)
ref = blocks(own)
best = None
for dy in range(26, 36):
    for dx in range(26, 36):
        cut = shot.crop((dx, dy, dx + w, dy + h))
        d = ImageChops.difference(blocks(cut), ref)
        mean = ImageStat.Stat(d).mean[0]
        if best is None or mean < best[0]:
            best = (mean, d)
mean, d = best
values = list(d.getdata())
print('%.2f %.4f %.4f' % (mean, sum(v > 48 for v in values) / len(values), sum(v > 96 for v in values) / len(values)))
)PY";

// Runs the program on one report with the given settings file and HTML5 output. Standard error is
// merged into Output, so a failing check can print what the program said. The ini chooses the
// mode: an empty plain.ini gives one document, and MultiPage=1 gives a folder of pages.
// SOURCE_DATE_EPOCH is held fixed so every conversion gets the same value.
TShellRun Convert(const std::string& source, const std::string& target, const std::string& ini) {
  return RunShell("QDX_SETTINGS_FILE=" + Quoted(ini) + " SOURCE_DATE_EPOCH=1765497600 " + Quoted(QDX_PROGRAM) + " " +
                  Quoted(source) + " " + Quoted(target) + " --OUTPUT=HTML5 2>&1");
}

// Three pages: links of every kind between them, the same picture on each,
// anchors; and every text a report can smuggle script in through.
void WriteLinked(const std::string& file) {
  // The report object only backs the preview pages. Everything the export reads is added to pp,
  // and then saved as a .qdp file the program loads like any report.
  TqdxReport report;
  TqdxPreviewPages pp(&report);
  auto src = kit::NewPage("Page1", 10);
  auto* band = kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 700, 600);
  // "#Target" names the anchor added further down. The test expects it to come out as "#Target" in
  // one document and as "3.html#Target" in the folder.
  kit::Memo(*band, "ToAnchor", 0, 0, 200, 20, "to target")->URL = "#Target";
  // The "@2" form of a page link. Together with the page-number hyperlink and the picture's "@3",
  // the test expects "#page2" and "#page3" in one document, and "2.html", "3.html" and
  // "3.html#page3" on the folder's first page.
  kit::Memo(*band, "ToPage", 0, 20, 200, 20, "to page 2")->URL = "@2";
  auto* hl = kit::Memo(*band, "Hl", 0, 40, 200, 20, "hyperlink to page 3");
  hl->GetHyperlink()->Kind = hkPageNumber;
  hl->GetHyperlink()->Value = "3";
  auto* ha = kit::Memo(*band, "Ha", 0, 60, 200, 20, "hyperlink to target");
  ha->GetHyperlink()->Kind = hkAnchor;
  ha->GetHyperlink()->Value = "Target";
  // No anchor "nowhere" is ever added. The test checks that the word appears nowhere in the
  // written document.
  auto* missing = kit::Memo(*band, "Hm", 0, 80, 200, 20, "missing anchor");
  missing->GetHyperlink()->Kind = hkAnchor;
  missing->GetHyperlink()->Value = "nowhere";
  // Markup in a plain text is plain text. The test expects the reader to see this exact string as
  // TEXT, so it must be written escaped and not as elements or attributes.
  kit::Memo(*band, "T", 0, 100, 300, 20, "<script>alert(2)</script><img src=x onerror=alert(3)>");
  // The leading spaces and mixed case are kept on purpose. The reader drops every character up to
  // space and lowercases the scheme before it compares, so this still counts as a javascript link.
  kit::Memo(*band, "J", 0, 120, 200, 20, "js")->URL = "  JavaScript:alert(4)";
  // A quote inside a URL must stay inside the href. The test expects a LINK line with this whole
  // value and no ON attribute.
  kit::Memo(*band, "Q", 0, 140, 200, 20, "quote")->URL = "x\" onmouseover=\"alert(7)";
  // A font name that tries to close the CSS and the style element. The test looks for it
  // CSS-escaped inside the font declaration.
  kit::SetFont(*kit::Memo(*band, "F", 0, 160, 200, 20, "font"), "x\";}</style><script>alert(8)</script>", 10, 0);
  // With AllowHTMLTags set, the test expects the font tag with the event attribute to survive only
  // as literal text. "f" and "red" are read together as "fred", and no ON attribute may appear.
  auto* tagged = kit::Memo(*band, "G", 0, 180, 300, 20,
                           "<b>bold <font onmouseover=alert(9)>f</font><font color=\"#ff0000\">red</font>");
  tagged->AllowHTMLTags = true;
  // A data: URL as a hyperlink value. The test checks that "data:text/html" is absent from the
  // output.
  auto* hostileLink = kit::Memo(*band, "Hh", 0, 200, 200, 20, "data link");
  hostileLink->GetHyperlink()->Kind = hkURL;
  hostileLink->GetHyperlink()->Value = "data:text/html,<script>alert(10)</script>";
  // Both pictures use one cache index. In the folder, the test expects a single 0.png that each
  // page references twice.
  auto* pic = kit::Add<TqdxPictureView>(*band, "Pic", 400, 0, 48, 32);
  pic->ImageIndex = pp.PictureCache().AddPicture(kit::SampleBitmap(48, 32));
  auto* linked = kit::Add<TqdxPictureView>(*band, "PicLink", 400, 40, 48, 32);
  linked->ImageIndex = pic->ImageIndex;
  linked->URL = "@3";
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  // Three pages, each a copy of the source band with all its objects, so every page carries every
  // link and both pictures.
  for (int p = 0; p < 3; ++p) {
    auto page = kit::PageLike(s);
    auto* b = kit::Copy(*s.FindObject("Band"), *page);
    for (auto* o : s.FindObject("Band")->Objects()) kit::Copy(*o, *b);
    pp.AddPage(0, *page);
  }
  // "Target" is placed on the page with index 2 from 0, which is the third page. That is why the
  // folder link reads "3.html#Target".
  pp.AddAnchor("Target", 2, 100);
  // A hostile anchor name. The test expects it back verbatim as an ID, so it may only appear as an
  // attribute value.
  pp.AddAnchor("\"><script>alert(11)</script>", 0, 5);
  pp.AddAnchor("bad top", 1, 0);
  // Edits the saved document's XML directly so that an anchor top can hold text that no number
  // would. Items(2) is the third anchor added, "bad top". Its new top tries to inject a CSS url.
  // The test expects top:0px in its style and no "javascript:alert(12)" anywhere.
  TqdxXMLItem* root = pp.Document().Root();
  TqdxXMLItem* anchors = root->Items(root->Find("anchors"));
  anchors->Items(2)->SetProp("top", "1;background:url(javascript:alert(12))");
  pp.SaveToFile(file);
}

// Objects over each other: a linked picture, a linked centred text, a text
// over a picture, and a framed 100 x 20 text at (10, 10) of the page's
// content box (the page's margins are 0).
void WriteStacked(const std::string& file) {
  // Same building steps as the linked report, but with one page and a small set of overlapping
  // objects.
  TqdxReport report;
  TqdxPreviewPages pp(&report);
  // The page margins are 0, so band coordinates equal the probe's coordinates. For example, (58,
  // 132) is 10 + 48, 100 + 32: the middle of the 96 x 64 picture at (10, 100).
  auto src = kit::NewPage("Page1", 0);
  auto* band = kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 700, 400);
  auto* framed = kit::Memo(*band, "Framed", 10, 10, 100, 20, "framed");
  // The same frame type and colour as the browser test's framed text. The probe looks for the
  // block whose top border is 1px.
  framed->GetFrame()->Typ = 15;
  framed->SetColor(0xFFFF);
  auto* pic = kit::Add<TqdxPictureView>(*band, "Pic", 10, 100, 96, 64);
  pic->ImageIndex = pp.PictureCache().AddPicture(kit::SampleBitmap(48, 32));
  pic->URL = "https://example.com/picture";
  auto* centred = kit::Memo(*band, "Centred", 200, 100, 150, 60, "centred");
  centred->VAlign = vaCenter;
  centred->HAlign = haCenter;
  centred->URL = "https://example.com/text";
  auto* under = kit::Add<TqdxPictureView>(*band, "Under", 400, 100, 96, 64);
  under->ImageIndex = pic->ImageIndex;
  // "Over" is added after "Under" at the same rectangle. The probe expects a click at (448, 132)
  // to reach this text's div, not the picture.
  kit::Memo(*band, "Over", 400, 100, 96, 64, "over the picture");
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  auto page = kit::PageLike(s);
  auto* b = kit::Copy(*s.FindObject("Band"), *page);
  for (auto* o : s.FindObject("Band")->Objects()) kit::Copy(*o, *b);
  pp.AddPage(0, *page);
  pp.SaveToFile(file);
}

// Appended to a written page to ask the browser what lies where: the
// answers become the document's title, which the dumped DOM shows.
constexpr const char* ProbeScript = R"JS(
<script>
const page = document.getElementById('page1');
const r = page.getBoundingClientRect();
const x0 = r.left + page.clientLeft, y0 = r.top + page.clientTop;
function at(x, y) {
  const e = document.elementFromPoint(x0 + x, y0 + y);
  const a = e.closest('a');
  return a ? 'link:' + a.getAttribute('href') : e.tagName.toLowerCase() + ':' + e.textContent.trim();
}
const frame = [...document.querySelectorAll('#page1 > div')].find(d => getComputedStyle(d).borderTopWidth === '1px');
const fb = frame.getBoundingClientRect();
document.title = [at(58, 132), at(275, 130), at(448, 132),
                  'frame:' + Math.round(fb.left - x0) + ',' + Math.round(fb.top - y0) + ',' + fb.width + ',' + fb.height]
                 .join('|');
</script>
)JS";

// All tests share one temporary folder that is filled and converted once per suite.
class Html5Outputs : public ::testing::Test {
protected:
  // Writes the helper scripts and the reports, then converts each report twice: to one document
  // with plain.ini, and to a page folder with multi.ini. "linked #1" has a space and a '#' in its
  // name, so quoting and the reader's URL unquoting are exercised.
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    WriteWholeFile(*Dir / "read.py", ReaderScript);
    WriteWholeFile(*Dir / "compare.py", CompareScript);
    WriteFixture(*Dir / "fixture.qdp", true, true);
    WriteLinked(*Dir / "linked #1.qdp");
    for (const char* s : {"invoice", "letter", "listing"})
      fs::copy_file(std::string(QDX_SOURCE_DIR) + "/samples/" + s + ".qdp", *Dir / (std::string(s) + ".qdp"));
    WriteWholeFile(*Dir / "plain.ini", "");
    // No embedded pictures and no embedded CSS, so the folder must hold styles.css and png files.
    // The folder test checks both.
    WriteWholeFile(*Dir / "multi.ini",
                   "[TqdxHTML5DivExport]\nMultiPage=1\nEmbeddedPictures=0\nEmbeddedCSS=0\nFormatted=1\n");
    // Only the parent is created. Each "multi/NAME.html" target itself becomes a folder of
    // numbered pages, which the folder test asserts.
    fs::create_directories(*Dir / "multi");
    for (const char* s : {"fixture", "invoice", "letter", "listing", "linked #1"}) {
      TShellRun r = Convert(*Dir / (std::string(s) + ".qdp"), *Dir / (std::string(s) + ".html"), *Dir / "plain.ini");
      // An assertion here ends the setup at the first failed conversion. The reports after it are
      // then not converted, and later tests fail on missing files.
      ASSERT_EQ(r.Code, 0) << s << "\n" << r.Output;
      r = Convert(*Dir / (std::string(s) + ".qdp"), *Dir / ("multi/" + std::string(s) + ".html"), *Dir / "multi.ini");
      ASSERT_EQ(r.Code, 0) << s << "\n" << r.Output;
    }
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // Runs the reader on one file and returns its lines. A nonzero exit is recorded as a failure,
  // but the lines are still returned, so the output can be shown.
  static std::vector<std::string> Read(const std::string& file) {
    TShellRun r = RunShell("/usr/bin/python3 " + Quoted(*Dir / "read.py") + " " + Quoted(file) + " 2>&1");
    EXPECT_EQ(r.Code, 0) << file << "\n" << r.Output;
    return Lines(r.Output);
  }
  // A starts-with test on "word " plus an exact match. This catches the bare "SCRIPT" line without
  // letting "ON" match a word such as "ONE".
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
  // Nothing a browser could run, nothing unknown, no parse error, nothing missing.
  static void ExpectClean(const std::vector<std::string>& doc, const std::string& name) {
    // Each of these words is printed by the reader only when something is wrong, so any such line
    // fails.
    for (const char* word : {"PARSE", "TAG", "ON", "SCRIPT", "BADLINK", "MISSING"})
      EXPECT_TRUE(Starting(doc, word).empty()) << name << ": " << word << "\n" << Join(doc);
  }
  static TTempDir* Dir;
};
TTempDir* Html5Outputs::Dir = nullptr;

// Every single document must parse cleanly and hold at least one text block.
TEST_F(Html5Outputs, EveryDocumentParsesCleanly) {
  for (const char* s : {"fixture", "invoice", "letter", "listing", "linked #1"}) {
    const std::vector<std::string> doc = Read(*Dir / (std::string(s) + ".html"));
    ExpectClean(doc, s);
    EXPECT_FALSE(Starting(doc, "TEXT").empty()) << s;
  }
  const std::vector<std::string> listing = Read(*Dir / "listing.html");
  // The listing sample must have six pages, with ids page1 to page6 and a "Page p of 6" text on
  // each.
  for (int p = 1; p <= 6; ++p) {
    EXPECT_TRUE(Has(listing, "ID page" + std::to_string(p))) << p;
    EXPECT_TRUE(Has(listing, "TEXT 'Page " + std::to_string(p) + " of 6'")) << p << Join(listing);
  }
  const std::vector<std::string> invoice = Read(*Dir / "invoice.html");
  // The reader prints decoded text through repr. Seeing '<', '>', '"' and '&' here proves the
  // escaped text decodes back to the sample's own characters.
  EXPECT_TRUE(Has(invoice, "TEXT 'Gloves, size 9 <L>'")) << Join(invoice);
  EXPECT_TRUE(Has(invoice, "TEXT 'Seed mix \"Meadow\" & grasses'"));
}

TEST_F(Html5Outputs, PageFoldersLinkTheirPagesAndShareFiles) {
  for (const char* s : {"fixture", "invoice", "letter", "listing", "linked #1"}) {
    const fs::path folder = fs::path(*Dir / ("multi/" + std::string(s) + ".html"));
    ASSERT_TRUE(fs::is_directory(folder)) << s;
    EXPECT_TRUE(fs::exists(folder / "styles.css")) << s;
    int pages = 0;
    while (fs::exists(folder / (std::to_string(pages + 1) + ".html"))) ++pages;
    EXPECT_GE(pages, 1) << s;
    for (int p = 1; p <= pages; ++p) {
      const std::vector<std::string> doc = Read(folder / (std::to_string(p) + ".html"));
      ExpectClean(doc, std::string(s) + " page " + std::to_string(p));
      // Navigation: to the last page from every page but the last.
      const std::string text = ReadWholeFile(folder / (std::to_string(p) + ".html"));
      const std::string last = "<a href=\"" + std::to_string(pages) + ".html\" title=\"Goto page " +
                               std::to_string(pages) + "\">Last &#9658;|</a>";
      // A bool is compared to a bool. The "Last" link must be present on every page before the
      // last and absent on the last.
      EXPECT_EQ(text.find(last) != std::string::npos, p < pages) << s << " " << p;
      EXPECT_NE(text.find("<link rel=\"stylesheet\" href=\"styles.css\">"), std::string::npos);
    }
  }
  // The same picture on three pages is one file, referenced on each.
  const fs::path linked = *Dir / "multi/linked #1.html";
  std::vector<std::string> pictures;
  // Collects the png files in the folder. An exact one-element list means the shared picture was
  // written once.
  for (const auto& e : fs::directory_iterator(linked))
    if (e.path().extension() == ".png") pictures.push_back(e.path().filename().string());
  EXPECT_EQ(pictures, std::vector<std::string>{"0.png"});
  // Two IMG lines per page, one for Pic and one for PicLink, both naming 0.png. The reader prints
  // at most 30 characters of each src.
  for (int p = 1; p <= 3; ++p)
    EXPECT_EQ(Starting(Read(linked / (std::to_string(p) + ".html")), "IMG"),
              (std::vector<std::string>{"IMG 0.png", "IMG 0.png"}))
        << p;
}

TEST_F(Html5Outputs, LinksAnchorsAndAHostileReport) {
  const std::vector<std::string> single = Read(*Dir / "linked #1.html");
  ExpectClean(single, "linked");
  // In one document, page and anchor links are in-page fragments, and the quoted URL survives as
  // one href.
  for (const char* l : {"LINK #page3", "LINK #page2", "LINK #Target", "LINK x\" onmouseover=\"alert(7)"})
    EXPECT_TRUE(Has(single, l)) << l << "\n" << Join(single);
  // The hostile anchor name and the hostile text must come back as plain data, while ExpectClean
  // above has already ruled out SCRIPT and ON.
  EXPECT_TRUE(Has(single, "ID \"><script>alert(11)</script>"));
  EXPECT_TRUE(Has(single, "TEXT '<script>alert(2)</script><img src=x onerror=alert(3)>'"));
  EXPECT_TRUE(Has(single, "TEXT 'bold <font onmouseover=alert(9)>fred'")) << Join(single);
  const std::string text = ReadWholeFile(*Dir / "linked #1.html");
  // Anchor tops are numbers; a top that is not one is 0.
  EXPECT_NE(text.find("style=\"left:0;top:0px;width:0;height:0;\""), std::string::npos);
  EXPECT_EQ(text.find("javascript:alert(12)"), std::string::npos);
  EXPECT_EQ(text.find("data:text/html"), std::string::npos);
  EXPECT_EQ(text.find("nowhere"), std::string::npos);
  // The font name is held by CSS hex escapes: '"' becomes \22 and '<' becomes \3c, each followed
  // by a space. Neither the quote nor the style element can be closed.
  EXPECT_NE(text.find("font:10pt \"x\\22 ;}\\3c /style\\3e \\3c script\\3e alert(8)\\3c /script\\3e \""),
            std::string::npos);

  const fs::path folder = *Dir / "multi/linked #1.html";
  // In the folder, the same links name the page files, and anchors carry their page's file name.
  const std::vector<std::string> first = Read(folder / "1.html");
  for (const char* l : {"LINK 3.html#page3", "LINK 2.html", "LINK 3.html", "LINK 3.html#Target"})
    EXPECT_TRUE(Has(first, l)) << l << "\n" << Join(first);
}

// Writes a probe script after the converted page, and lets headless Chromium dump the DOM. The
// script's answers are read back from the title.
TEST_F(Html5Outputs, LinksLieOverTheirObjectsAndTextOverPictures) {
  TTempDir dir;
  WriteStacked(dir / "stacked.qdp");
  WriteWholeFile(dir / "plain.ini", "");
  TShellRun r = Convert(dir / "stacked.qdp", dir / "stacked.html", dir / "plain.ini");
  ASSERT_EQ(r.Code, 0) << r.Output;
  WriteWholeFile(dir / "probe.html", ReadWholeFile(dir / "stacked.html") + ProbeScript);
  TShellRun c = RunShell("chromium --headless --no-sandbox --disable-gpu --user-data-dir=" + Quoted(dir / "chromium") +
                         " --dump-dom " + Quoted("file://" + dir / "probe.html") + " 2>/dev/null");
  // The text between "<title>" (7 characters) and "</title>". The frame's left and top are
  // rounded, while its width and height are compared as Chromium reports them.
  const size_t a = c.Output.find("<title>"), b = c.Output.find("</title>");
  ASSERT_NE(a, std::string::npos) << c.Output;
  EXPECT_EQ(c.Output.substr(a + 7, b - a - 7),
            "link:https://example.com/picture|link:https://example.com/text|div:over the picture|"
            "frame:10,10,101,21");
}

// Writing below a regular file must fail with exit code 1 in both modes, and the message must name
// the target file.
TEST_F(Html5Outputs, FailuresNameTheFileAndKeepTheOldOutput) {
  TTempDir dir;
  WriteWholeFile(dir / "plain.ini", "");
  WriteWholeFile(dir / "multi.ini", "[TqdxHTML5DivExport]\nMultiPage=1\n");
  WriteWholeFile(dir / "file", "not a folder");
  for (const char* ini : {"plain.ini", "multi.ini"}) {
    TShellRun r = Convert(*Dir / "letter.qdp", dir / "file/out.html", dir / ini);
    EXPECT_EQ(r.Code, 1) << r.Output;
    EXPECT_NE(r.Output.find("out.html"), std::string::npos) << r.Output;
  }
  // An existing output stays when the report cannot be read.
  WriteWholeFile(dir / "bad.qdp", "<?xml version=\"1.0\"?><notareport");
  WriteWholeFile(dir / "old.html", "old");
  // A report that is not well-formed XML must fail before anything is written.
  TShellRun r = Convert(dir / "bad.qdp", dir / "old.html", dir / "plain.ini");
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_EQ(ReadWholeFile(dir / "old.html"), "old");
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir.Path())) files.push_back(e.path().filename().string());
  std::sort(files.begin(), files.end());
  // The exact sorted listing of the folder. Any extra file left behind by the failed runs makes
  // this fail.
  EXPECT_EQ(files, (std::vector<std::string>{"bad.qdp", "file", "multi.ini", "old.html", "plain.ini"}));
}

TEST_F(Html5Outputs, ChromiumDrawsWhatTheReportShows) {
  // The renderer is expected next to the program. Without it, the test is skipped, not failed.
  const std::string render = fs::path(QDX_PROGRAM).parent_path() / "tools/qdx_render";
  if (!fs::exists(render)) GTEST_SKIP() << "no " << render;
  struct TCase {
    std::string Html, Report;
    int Page;
  };
  // Each case pairs a written page with the report page number that the renderer draws for it.
  const std::vector<TCase> cases = {{*Dir / "letter.html", *Dir / "letter.qdp", 1},
                                    {*Dir / "invoice.html", *Dir / "invoice.qdp", 1},
                                    {*Dir / "multi/listing.html/2.html", *Dir / "listing.qdp", 2},
                                    {*Dir / "multi/letter.html/1.html", *Dir / "letter.qdp", 1}};
  for (size_t i = 0; i < cases.size(); ++i) {
    const TCase& c = cases[i];
    const std::string shot = *Dir / ("shot" + std::to_string(i) + ".png"), own = *Dir / ("own" + std::to_string(i) + ".png");
    // A page's file with navigation starts lower: shoot it without.
    std::string html = c.Html;
    // Folder pages start with a navigation block. It is cut from its start to the end of the first
    // "</div>" after it (6 characters), and the page is shot from a copy. Without a nav block, the
    // copy is unchanged.
    if (c.Html.find("/multi/") != std::string::npos) {
      std::string text = ReadWholeFile(c.Html);
      const size_t a = text.find("<div class=\"nav\""), b = text.find("</div>", a);
      if (a != std::string::npos) text.erase(a, b + 6 - a);
      html = fs::path(c.Html).parent_path() / ("nonav" + std::to_string(i) + ".html");
      WriteWholeFile(html, text);
    }
    // The compare script looks for the page box between 26 and 35 px from the shot's corner, so
    // the window must show the whole page at that offset.
    TShellRun s = RunShell("chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --user-data-dir=" +
                           Quoted(*Dir / "chromium") + " --window-size=900,1250 --screenshot=" + Quoted(shot) + " " +
                           Quoted("file://" + html) + " 2>&1");
    ASSERT_TRUE(fs::exists(shot)) << s.Output;
    TShellRun r = RunShell(Quoted(render) + " " + Quoted(c.Report) + " " + std::to_string(c.Page) + " " + Quoted(own));
    ASSERT_EQ(r.Code, 0) << r.Output;
    TShellRun cmp = RunShell("/usr/bin/python3 " + Quoted(*Dir / "compare.py") + " " + Quoted(shot) + " " + Quoted(own));
    ASSERT_EQ(cmp.Code, 0) << cmp.Output;
    // The defaults fail every check, so output that cannot be parsed cannot pass.
    double mean = 255, over48 = 1, over96 = 1;
    std::istringstream(cmp.Output) >> mean >> over48 >> over96;
    EXPECT_LT(mean, 6) << c.Html << " " << cmp.Output;
    EXPECT_LT(over48, 0.03) << c.Html << " " << cmp.Output;
    EXPECT_LT(over96, 0.01) << c.Html << " " << cmp.Output;
  }
  // The comparison tells pages apart: the letter is not the invoice.
  TShellRun cmp = RunShell("/usr/bin/python3 " + Quoted(*Dir / "compare.py") + " " + Quoted(*Dir / "shot0.png") + " " +
                           Quoted(*Dir / "own1.png"));
  double mean = 0, over48 = 0;
  std::istringstream(cmp.Output) >> mean >> over48;
  EXPECT_GT(over48, 0.03) << cmp.Output;
}

}  // namespace
