// PPTX presentations written by the program as a user runs it, read back
// with zipfile and ElementTree (pptx_read.py) and shown by LibreOffice.

#include "document/qdxClass.h"
#include "document/qdxLineView.h"
#include "document/qdxPictureView.h"
#include "document/qdxShapeView.h"
#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tools/ReportKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Command prefix for the pptx_read.py helper; callers append a mode ("dump" or "check") and quoted
// file names.
std::string Reader() { return std::string("/usr/bin/python3 ") + QDX_SOURCE_DIR + "/tests/app/pptx_read.py"; }

// Runs the program once as a user would: the settings file, a fixed SOURCE_DATE_EPOCH (which
// SameInputSameBytes needs to compare two runs byte for byte) and PPTX output chosen on the
// command line. env is pasted in front unchanged, so any variables passed must end with a space,
// as the destination test does. Returns the exit code and captured output.
TShellRun Convert(const std::string& qdp, const std::string& out, const std::string& ini,
                  const std::string& env = "") {
  return RunShell(env + "QDX_SETTINGS_FILE=" + Quoted(ini) + " SOURCE_DATE_EPOCH=1765497600 " + Quoted(QDX_PROGRAM) +
                  " " + Quoted(qdp) + " " + Quoted(out) + " --OUTPUT=PPTX");
}

// Two landscape pages with what a slide has to carry: frames of every
// style, fills, a straight line, a shape, a picture, markup, control
// characters, several lines and characters beyond ASCII.
void WriteFixture(const std::string& file) {
  TqdxReport report;
  // The name mixes <, >, & and quotes, which any XML the writer produces from it has to escape.
  report.GetReportOptions()->Name = "Slides <1> & \"all\"";
  TqdxPreviewPages pp(&report);
  auto src = kit::NewPage("Page1", 10);
  src->SetOrientation(poLandscape);
  auto* band = kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 1000, 700);
  const TqdxFrameStyle styles[] = {fsSolid, fsDash, fsDot, fsDashDot, fsDashDotDot, fsDouble, fsAltDot, fsSquare};
  // Eight memos 80 pixels apart, one per frame style; Typ = 15 with the dump test expecting four
  // LINE entries after each, and 0x0000FF read back as color=ff0000.
  for (int i = 0; i < 8; ++i) {
    auto* m = kit::Memo(*band, "Frame" + std::to_string(i), 10 + 80 * i, 10, 70, 24, "frame" + std::to_string(i));
    m->GetFrame()->Typ = 15;
    m->GetFrame()->SetStyle(styles[i]);
    m->GetFrame()->SetColor(0x0000FF);
  }
  // Black fill with white text, no fill (clNone) and red fill centred both ways: the three fill
  // cases the dump checks as fill=010101, fill=- and fill=ff0101.
  auto* black = kit::Memo(*band, "Black", 10, 60, 150, 24, "white on black");
  black->SetColor(clBlack);
  kit::SetFont(*black, "Arial", 10, 0, clWhite);
  kit::Memo(*band, "Clear", 170, 60, 150, 24, "transparent")->SetColor(clNone);
  auto* red = kit::Memo(*band, "Red", 330, 60, 150, 24, "red fill");
  red->SetColor(0x0000FF);
  red->HAlign = haCenter;
  red->VAlign = vaCenter;
  // A line of height 0; the dump expects it as a picture 600 pixels wide and one pixel high
  // (5715000x9525 EMU).
  kit::Add<TqdxLineView>(*band, "Rule", 10, 100, 600, 0);
  auto* shape = kit::Add<TqdxShapeView>(*band, "Ellipse", 620, 60, 80, 50);
  shape->Shape = skEllipse;
  shape->SetColor(0x00FF00);
  auto* pic = kit::Add<TqdxPictureView>(*band, "Pic", 720, 60, 96, 64);
  // The bitmap goes into the preview pages' picture cache and the view refers to it by index;
  // 96x64 pixels reads back as 914400x609600 EMU.
  pic->ImageIndex = pp.PictureCache().AddPicture(kit::SampleBitmap(96, 64));
  auto* tags = kit::Memo(*band, "Tags", 10, 140, 300, 24, "<b>bolded</b> & <i>slanted</i>");
  tags->AllowHTMLTags = true;
  // Tab, two forbidden control bytes and CRLF: the dump expects the tab kept, \x01\x02 dropped and
  // the line break shown as '|'.
  kit::Memo(*band, "Ctrl", 320, 140, 300, 48, "tab\there\x01\x02 ending\r\nsecond line");
  kit::SetFont(*kit::Memo(*band, "Fonted", 10, 200, 300, 30, "Courier bold underlined"), "Courier New", 14,
               qdxBit(fsBold) | qdxBit(fsUnderline));
  kit::Memo(*band, "Accents", 320, 200, 300, 24, "Grüße aus Köln, 12 €");
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  // Two prepared pages, each with a copy of the band, all its objects and a PageNo memo whose
  // number differs, so each PDF page has a word of its own.
  for (int p = 0; p < 2; ++p) {
    auto page = kit::PageLike(s);
    auto* b = kit::Copy(*s.FindObject("Band"), *page);
    for (auto* o : s.FindObject("Band")->Objects()) kit::Copy(*o, *b);
    kit::SetText(kit::Memo(*b, "PageNo", 10, 400, 200, 24, ""), "sheet number " + std::to_string(p + 1));
    pp.AddPage(0, *page);
  }
  pp.SaveToFile(file);
}

// What a page of a prepared report must show: its paper size and the words
// of its texts (markup removed, as the text objects themselves do).
struct TPageExpect {
  // Paper size in points, converted by Expected from the page's millimetres.
  double WidthPt = 0, HeightPt = 0;
  // Whitespace-separated words; a set, so order and repeats play no part.
  std::set<std::string> Words;
};

// One TPageExpect per page in page order, so entry i belongs to PDF page i + 1.
std::vector<TPageExpect> Expected(const std::string& qdp) {
  TqdxReport report;
  TqdxPreviewPages pages(&report);
  report.PreviewPages = &pages;
  // A load failure is recorded but not fatal; the result is then short and the caller's page-count
  // check fails.
  EXPECT_TRUE(pages.LoadFromFile(qdp));
  std::vector<TPageExpect> out;
  for (int i = 0; i < pages.Count(); ++i) {
    TqdxReportPage* page = pages.GetPage(i);
    TPageExpect e;
    // 72 points per inch over 25.4 mm per inch: 297 mm gives 841.9 pt, 210 mm gives 595.3 pt.
    e.WidthPt = page->GetPaperWidth() * 72 / 25.4;
    e.HeightPt = page->GetPaperHeight() * 72 / 25.4;
    auto add = [&](TqdxComponent& obj) {
      auto* memo = dynamic_cast<TqdxCustomMemoView*>(&obj);
      // Only memo views visible in export count; lines, shapes and pictures add no words.
      if (memo == nullptr || !memo->IsVisibleIn(vsExport)) return;
      // UTF-8 so it compares with pdftotext output. In the filter below, bytes of multibyte
      // characters never fall in 1..0x1F, so accents and other scripts survive while bytes like
      // \x01 and \x02 go.
      std::string text = Utf16ToUtf8(memo->WrapText(false));
      // Forbidden controls are not text; expressions are the run's to fill.
      text.erase(std::remove_if(text.begin(), text.end(),
                                [](char c) { return c > 0 && c < 0x20 && c != '\t' && c != '\r' && c != '\n'; }),
                 text.end());
      std::istringstream in(text);
      // Tabs and line breaks only separate words: "tab\there ending" yields "tab", "here" and
      // "ending".
      for (std::string w; in >> w;)
        if (w.find('[') == std::string::npos) e.Words.insert(w);
    };
    // Two levels: the page's objects (bands) and their direct children.
    for (TqdxComponent* entry : page->Objects()) {
      add(*entry);
      for (TqdxComponent* child : entry->Objects()) add(*child);
    }
    out.push_back(std::move(e));
  }
  return out;
}

class PptxOutputs : public ::testing::Test {
 protected:
  // Builds every input once for the suite and converts each name in Names to out/<name>.pptx, so
  // all tests read the same files; a failed conversion stops setup and shows the program's output.
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    WriteFixture(*Dir / "fixture.qdp");
    for (const char* s : {"invoice.qdp", "letter.qdp", "listing.qdp"})
      fs::copy_file(std::string(QDX_SOURCE_DIR) + "/samples/" + s, *Dir / s);
    // An empty settings file, so no option comes from the file.
    WriteWholeFile(*Dir / "settings.ini", "");
    fs::create_directories(*Dir / "out");
    for (const char* s : Names) {
      TShellRun r = Convert(*Dir / (std::string(s) + ".qdp"), *Dir / (std::string("out/") + s + ".pptx"),
                            *Dir / "settings.ini");
      ASSERT_EQ(r.Code, 0) << s << "\n" << r.Output;
    }
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // Path of the conversion made in setup for a name in Names.
  static std::string Out(const std::string& name) { return *Dir / ("out/" + name + ".pptx"); }
  // Runs the reader in dump mode; a non-zero exit is recorded as a failure, but the lines are
  // still returned.
  static std::vector<std::string> Dump(const std::string& file) {
    TShellRun r = RunShell(Reader() + " dump " + Quoted(file));
    EXPECT_EQ(r.Code, 0) << r.Output;
    return Lines(r.Output);
  }
  // Each name is both the .qdp in Dir and the .pptx under out/.
  static constexpr const char* Names[] = {"fixture", "invoice", "letter", "listing"};
  // Heap-allocated in setup so it outlives each test; deleted in TearDownTestSuite.
  static TTempDir* Dir;
};
TTempDir* PptxOutputs::Dir = nullptr;

TEST_F(PptxOutputs, EveryPackageHoldsTogether) {
  std::string files;
  for (const char* s : Names) files += " " + Quoted(Out(s));
  // All four packages go to a single check run, which must print exactly "OK".
  TShellRun r = RunShell(Reader() + " check" + files);
  EXPECT_EQ(r.Code, 0) << r.Output;
  EXPECT_EQ(r.Output, "OK\n");
}

TEST_F(PptxOutputs, FixtureShapesReadBack) {
  const std::vector<std::string> d = Dump(Out("fixture"));
  std::string all;
  // The whole dump goes into SCOPED_TRACE, so any failure below shows it.
  for (const auto& l : d) all += l + "\n";
  SCOPED_TRACE(all);
  ASSERT_GT(d.size(), 2u);
  EXPECT_EQ(d[0], "SIZE 10692007x7560005");  // A4 landscape
  EXPECT_EQ(d[1], "SLIDE 256 ppt/slides/slide1.xml");
  // First dump line containing needle, or an empty string when none does.
  auto first = [&](const std::string& needle) {
    for (const auto& l : d)
      if (l.find(needle) != std::string::npos) return l;
    return std::string();
  };
  // Each framed box is followed by its four sides, in the side's dash.
  const char* dashes[] = {"solid", "dashed", "sysDot", "sysDashDot", "sysDashDotDot", "solid", "sysDot", "solid"};
  // For frame i, the line quoting 'frame<i>' must be followed by four LINE entries in red with
  // dashes[i]; fsDouble (index 5) and fsSquare draw solid.
  for (int i = 0; i < 8; ++i) {
    auto at = std::find_if(d.begin(), d.end(), [&](const std::string& l) {
      return l.find("'frame" + std::to_string(i) + "'") != std::string::npos;
    });
    ASSERT_NE(at, d.end()) << i;
    // Ensures at[1] to at[4] exist before they are read.
    ASSERT_LT(at + 4, d.end());
    for (int side = 1; side <= 4; ++side) {
      EXPECT_EQ(at[side].rfind("LINE ", 0), 0u) << at[side];
      EXPECT_NE(at[side].find(" color=ff0000 dash=" + std::string(dashes[i])), std::string::npos) << at[side];
    }
    // 28575 EMU is 3 x 9525, the width of a one-pixel line.
    if (i == 5) {
      EXPECT_NE(at[1].find(" w=28575 "), std::string::npos) << at[1];  // double: three times as wide
    }
  }
  // Fill, size in hundredths of a point (10 pt gives 1000), bold, italic, underline and text
  // colour must appear in this order.
  EXPECT_NE(first("'white on black'").find("fill=010101 sz=1000 b=0 i=0 u=- color=ffffff"), std::string::npos);
  EXPECT_NE(first("'transparent'").find("fill=- "), std::string::npos);
  EXPECT_NE(first("'red fill'").find("fill=ff0101 "), std::string::npos);
  EXPECT_NE(first("'Courier bold underlined'").find("sz=1400 b=1 i=0 u=sng color=010101 font=Courier New"),
            std::string::npos);
  // Markup is stripped: the text reads 'bolded & slanted'.
  EXPECT_FALSE(first("'bolded & slanted'").empty());
  // The dump prints a tab as \t and the line break as '|'; the control bytes are gone.
  EXPECT_FALSE(first("'tab\\there ending|second line'").empty());
  EXPECT_FALSE(first("'Grüße aus Köln, 12 €'").empty());
  // The straight line, the ellipse and the picture are pictures; the line
  // is one pixel high. Page margins are 10 mm (37.7953 pixels).
  int pictures = 0;
  // rfind(..., 0) == 0 tests for the prefix; the bool adds 0 or 1.
  for (const auto& l : d) pictures += l.rfind("PIC ", 0) == 0;
  // Line, ellipse and picture on each of two slides.
  EXPECT_EQ(pictures, 6);
  // 600 x 9525 = 5715000 wide, 1 x 9525 high.
  EXPECT_NE(first(" 5715000x9525 ppt/media/"), "") << "no straight line";
  // 96 x 9525 and 64 x 9525 EMU.
  EXPECT_NE(first(" 914400x609600 ppt/media/"), "") << "no picture";
  // Shapes go on numbering on the second slide.
  EXPECT_FALSE(first("SLIDE 257 ppt/slides/slide2.xml").empty());
}

TEST_F(PptxOutputs, MediaFollowThePictureTypeOfTheSettings) {
  // Each row: the setting's name, the media file extension and the MIME type expected in
  // [Content_Types].xml.
  const char* types[][3] = {{"gpPNG", "png", "image/png"}, {"gpEMF", "emf", "image/x-emf"},
                            {"gpJPG", "jpg", "image/jpeg"}};
  // PictureType is stored as an ordinal; here 0, 2 and 4 go with PNG, EMF and JPG.
  const int ordinals[] = {0, 2, 4};
  for (int i = 0; i < 3; ++i) {
    const auto& t = types[i];
    // Separate settings and output per type, so the suite's shared outputs stay as setup made
    // them.
    const std::string ini = *Dir / (std::string(t[0]) + ".ini"), out = *Dir / (std::string(t[0]) + ".pptx");
    WriteWholeFile(ini, "[TqdxPPTXExport]\nPictureType=" + std::to_string(ordinals[i]) + "\n");
    TShellRun r = Convert(*Dir / "fixture.qdp", out, ini);
    ASSERT_EQ(r.Code, 0) << r.Output;
    // Checks six media files, all with this extension; exactly three Default entries, one of them
    // for this extension and MIME type; and each file starting with its format's signature bytes.
    WriteWholeFile(*Dir / "media.py",
                   "import sys, zipfile\n"
                   "z = zipfile.ZipFile(sys.argv[1]); ext, mime = sys.argv[2], sys.argv[3]\n"
                   "media = [n for n in z.namelist() if n.startswith('ppt/media/')]\n"
                   "assert len(media) == 6 and all(n.endswith('.' + ext) for n in media), media\n"
                   "types = z.read('[Content_Types].xml').decode()\n"
                   "assert types.count('<Default Extension=') == 3, types\n"
                   "assert ('<Default Extension=\"%s\" ContentType=\"%s\"/>' % (ext, mime)) in types, types\n"
                   "magic = {'png': b'\\x89PNG', 'emf': b'\\x01\\x00\\x00\\x00', 'jpg': b'\\xff\\xd8'}[ext]\n"
                   "assert all(z.read(n).startswith(magic) for n in media)\n");
    r = RunShell("/usr/bin/python3 " + Quoted(*Dir / "media.py") + " " + Quoted(out) + " " + t[1] + " " +
                 Quoted(t[2]));
    EXPECT_EQ(r.Code, 0) << t[0] << "\n" << r.Output;
  }
}

// Converts the four outputs to PDF and compares every page with the prepared report it came from.
TEST_F(PptxOutputs, LibreOfficeShowsEveryPageAtItsSizeWithItsWords) {
  std::vector<std::string> files;
  for (const char* s : Names) files.push_back(Out(s));
  const std::string outDir = *Dir / "lo";
  fs::create_directories(outDir);
  TShellRun lo = ConvertWithLibreOffice(files, "pdf", outDir);
  ASSERT_EQ(lo.Code, 0) << lo.Output;
  for (const char* s : Names) {
    SCOPED_TRACE(s);
    const std::vector<TPageExpect> pages = Expected(*Dir / (std::string(s) + ".qdp"));
    const std::string pdf = outDir + "/" + s + ".pdf";
    // -f 1 -l 1000 makes pdfinfo print each page's size, not just the first.
    const std::string info = RunShell("pdfinfo -f 1 -l 1000 " + Quoted(pdf)).Output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(info, m, std::regex("Pages: +([0-9]+)"))) << info;
    ASSERT_EQ(std::stoul(m[1]), pages.size()) << info;
    const std::regex size("Page +([0-9]+) size: +([0-9.]+) x ([0-9.]+) pts");
    size_t sizes = 0;
    for (auto it = std::sregex_iterator(info.begin(), info.end(), size); it != std::sregex_iterator(); ++it) {
      // pdfinfo numbers pages from 1; at() throws on a page number the report does not have.
      const TPageExpect& e = pages.at(std::stoul((*it)[1]) - 1);
      // Within one point, e.g. 841.9 expected against 842 printed.
      EXPECT_NEAR(std::stod((*it)[2]), e.WidthPt, 1) << (*it)[0];
      EXPECT_NEAR(std::stod((*it)[3]), e.HeightPt, 1) << (*it)[0];
      ++sizes;
    }
    // Every report page must have produced exactly one size line.
    EXPECT_EQ(sizes, pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
      const std::string n = std::to_string(p + 1);
      TShellRun text = RunShell("pdftotext -enc UTF-8 -f " + n + " -l " + n + " " + Quoted(pdf) + " -");
      ASSERT_EQ(text.Code, 0) << text.Output;
      std::set<std::string> shown;
      std::istringstream in(text.Output);
      for (std::string w; in >> w;) shown.insert(w);
      // A page with no expected words would pass trivially, so it is rejected.
      EXPECT_FALSE(pages[p].Words.empty()) << "page " << n;
      // Only containment is checked; extra words on the page do not fail.
      for (const std::string& w : pages[p].Words) EXPECT_TRUE(shown.count(w)) << "page " << n << ": " << w;
    }
  }
}

// Same input, same empty settings and the fixed timestamp: the second run must equal setup's
// output byte for byte.
TEST_F(PptxOutputs, SameInputSameBytes) {
  const std::string again = *Dir / "again.pptx";
  ASSERT_EQ(Convert(*Dir / "fixture.qdp", again, *Dir / "settings.ini").Code, 0);
  EXPECT_EQ(ReadWholeFile(again), ReadWholeFile(Out("fixture")));
}

TEST_F(PptxOutputs, ADestinationThatCannotBeCreatedLeavesNothing) {
  TTempDir dir;
  // "plain" is a regular file, so plain/out.pptx cannot be created under it.
  WriteWholeFile(dir / "plain", "not a folder");
  fs::create_directories(dir / "tmp");
  // TMPDIR points at an empty folder, so any temporary file left behind shows in the last check.
  TShellRun r = Convert(*Dir / "invoice.qdp", dir / "plain/out.pptx", *Dir / "settings.ini",
                        "TMPDIR=" + Quoted(dir / "tmp") + " ");
  EXPECT_EQ(r.Code, 1) << r.Output;
  // The error output must name the target.
  EXPECT_NE(r.Output.find("out.pptx"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadWholeFile(dir / "plain"), "not a folder");
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
