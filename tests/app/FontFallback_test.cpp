// Report text in Arial and Times New Roman holding words of scripts those
// faces lack, converted to PDF and PDFPRINT as a user runs the program: the
// words come from installed fallback faces, each embedded as a subset with a
// Unicode map (pdffonts), the text layer reads in logical order (pdftotext),
// and the rendered page shows glyphs where the words are (pdftoppm).

#include "document/qdxClass.h"
#include "document/qdxGraphics.h"
#include "document/qdxPreviewPages.h"
#include "platform/Bitmap.h"
#include "platform/RasterCanvas.h"
#include "tests/ImageCompare.h"
#include "tests/TestSupport.h"
#include "tools/ReportKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

TShellRun RunProgram(const std::string& args, const TTempDir& dir) {
  return RunShell("QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") + " SOURCE_DATE_EPOCH=1765497600 " +
                  Quoted(QDX_PROGRAM) + " " + args);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct TScript {
  const char* Name;
  const char* Words;  // UTF-8, in logical order
};
const TScript Scripts[] = {
    {"Latin", "Hello world"},
    {"Greek", "Καλημέρα κόσμε"},
    {"Cyrillic", "Привет мир"},
    {"Arabic", "مرحبا بالعالم"},
    {"Hebrew", "שלום עולם"},
    {"Thai", "สวัสดีชาวโลก"},
    {"Devanagari", "नमस्ते दुनिया"},
    {"Chinese", "你好世界"},
    {"Japanese", "こんにちは世界"},
    {"Korean", "안녕하세요 세계"},
};
constexpr const char* Faces[] = {"Arial", "Times New Roman"};
// A character no installed face has (an unassigned code point).
constexpr const char* NoFaceHasIt = "\xF0\xAF\xBF\xBD";  // U+2FFFD

// Where each line sits on the page, in pixels at 96 dpi from the page's top left.
struct TPlacement {
  std::string Text;
  double Left, Top, Width, Height;
};

constexpr double Margin = 10;  // millimetres, all round
constexpr double RowHeight = 26;

// One memo per script, face and style, left, right and centred in turn; a
// long mixed paragraph that wraps; a line with a character no face has.
std::vector<TPlacement> WriteFallbackReport(const std::string& file) {
  TqdxReport report;
  report.GetReportOptions()->Name = "Scripts";
  TqdxPreviewPages pp(&report);
  auto src = kit::NewPage("Page1", Margin);
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  auto page = kit::PageLike(s);
  auto* band = kit::Add<TqdxMasterData>(*page, "Band", 0, 0, kit::InnerWidth(*page), 1000);
  std::vector<TPlacement> placed;
  const double origin = Margin * 3.7795275591;  // the margin in pixels
  int row = 0;
  for (const TScript& script : Scripts)
    for (bool bold : {false, true}) {
      for (int f = 0; f < 2; ++f) {
        const double l = f * 350, t = row * RowHeight;
        const std::string text = script.Words;
        auto* m = kit::Memo(*band, "M" + std::to_string(row) + "_" + std::to_string(f), l, t, 340, RowHeight - 2, text);
        kit::SetFont(*m, Faces[f], 12, bold ? qdxBit(fsBold) : 0);
        m->HAlign = static_cast<TqdxHAlign>(row % 3);  // left, right, centred
        placed.push_back({text, origin + l, origin + t, 340, RowHeight - 2});
      }
      ++row;
    }
  std::string paragraph;
  for (int k = 0; k < 3; ++k)
    for (const TScript& script : Scripts) paragraph += std::string(script.Words) + " ";
  auto* wrapped = kit::Memo(*band, "Para", 0, row * RowHeight, 690, 160, paragraph);
  kit::SetFont(*wrapped, "Arial", 12);
  wrapped->WordWrap = true;
  wrapped->LineSpacing = 12;  // lines apart, so that each shows as a band of ink
  auto* missing = kit::Memo(*band, "Missing", 0, row * RowHeight + 170, 340, 24,
                            std::string("box ") + NoFaceHasIt + " here");
  kit::SetFont(*missing, "Arial", 12);
  pp.AddPage(0, *page);
  pp.SaveToFile(file);
  return placed;
}

// The text without the direction marks pdftotext puts around right-to-left
// runs (U+200E, U+200F, U+202A..U+202E).
std::string WithoutMarks(std::string text) {
  for (const char* mark : {"\u200E", "\u200F", "\u202A", "\u202B", "\u202C", "\u202D", "\u202E"})
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.erase(at, 3);
  return text;
}

size_t Count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// The page as the views draw it on the raster canvas at 96 dpi.
TGray RenderPage(const std::string& qdp) {
  TqdxReport report;
  TqdxPreviewPages pages(&report);
  report.PreviewPages = &pages;
  EXPECT_TRUE(pages.LoadFromFile(qdp));
  TqdxReportPage* page = pages.GetPage(0);
  TGray g;
  if (!page) return g;
  page->SetLeft(page->LeftMarginOf(0) * qd01cm);
  page->SetTop(page->TopMargin * qd01cm);
  const int w = static_cast<int>(std::nearbyint(page->GetWidth())), h = static_cast<int>(std::nearbyint(page->GetHeight()));
  TBitmap bitmap(w, h, TPixelFormat::pf24bit);
  bitmap.Fill(0xFFFFFF);
  {
    TRasterCanvas canvas(bitmap);
    for (TqdxComponent* entry : page->Objects()) {
      if (auto* c = dynamic_cast<TqdxReportComponent*>(entry)) c->Draw(canvas, 1, 1, 0, 0);
      for (TqdxComponent* child : entry->Objects())
        if (auto* c = dynamic_cast<TqdxReportComponent*>(child)) c->Draw(canvas, 1, 1, 0, 0);
    }
  }
  g.Width = w, g.Height = h;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < w; ++x) g.V.push_back((row[x * 3] + row[x * 3 + 1] + row[x * 3 + 2]) / 3);
  }
  return g;
}

TGray Rasterize(const std::string& pdf, const TTempDir& dir) {
  const std::string base = dir / "page";
  TShellRun r = RunShell("pdftoppm -r 96 -f 1 -l 1 -singlefile " + Quoted(pdf) + " " + Quoted(base));
  EXPECT_EQ(r.Code, 0) << r.Output;
  return ReadPPM(base + ".ppm");
}

// Dark pixels inside a box.
int Ink(const TGray& g, double l, double t, double w, double h) {
  int n = 0;
  for (int y = std::max(0, int(t)); y < std::min(g.Height, int(t + h)); ++y)
    for (int x = std::max(0, int(l)); x < std::min(g.Width, int(l + w)); ++x) n += g.At(x, y) < 128;
  return n;
}

// The bands of rows holding ink inside a box (the lines of a paragraph):
// top, bottom and the right end of the ink.
struct TBand {
  int Top = 0, Bottom = 0, Right = 0;
};
std::vector<TBand> InkBands(const TGray& g, double l, double t, double w, double h) {
  std::vector<TBand> bands;
  bool in = false;
  for (int y = std::max(0, int(t)); y < std::min(g.Height, int(t + h)); ++y) {
    int right = -1;
    for (int x = std::max(0, int(l)); x < std::min(g.Width, int(l + w)); ++x)
      if (g.At(x, y) < 128) right = x;
    if (right >= 0 && !in) bands.push_back({y, y + 1, right});
    if (right >= 0) bands.back().Bottom = y + 1, bands.back().Right = std::max(bands.back().Right, right);
    in = right >= 0;
  }
  return bands;
}

// The report converted once to PDF and once printed to PDF.
class FontFallbackOutputs : public ::testing::TestWithParam<const char*> {
protected:
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    Placed = new std::vector<TPlacement>(WriteFallbackReport(*Dir / "scripts.qdp"));
  }
  static void TearDownTestSuite() {
    delete Dir;
    delete Placed;
    Dir = nullptr;
    Placed = nullptr;
  }
  // The output of the format, made once; the program's messages in Output.
  static std::string Convert(const std::string& format, std::string* output = nullptr) {
    const std::string out = *Dir / (format + ".pdf");
    static std::map<std::string, std::string> messages;
    if (!fs::exists(out)) {
      TShellRun r = RunProgram(Quoted(*Dir / "scripts.qdp") + " " + Quoted(out) + " --OUTPUT=" + format, *Dir);
      EXPECT_EQ(r.Code, 0) << r.Output;
      messages[format] = r.Output;
    }
    if (output) *output = messages[format];
    return out;
  }
  static TTempDir* Dir;
  static std::vector<TPlacement>* Placed;
};
TTempDir* FontFallbackOutputs::Dir = nullptr;
std::vector<TPlacement>* FontFallbackOutputs::Placed = nullptr;

}  // namespace

TEST_P(FontFallbackOutputs, EveryFaceUsedIsAnEmbeddedSubsetWithAUnicodeMap) {
  const std::string pdf = Convert(GetParam());
  std::vector<std::string> fonts = Lines(RunShell("pdffonts " + Quoted(pdf)).Output);
  ASSERT_GT(fonts.size(), 2u);
  std::vector<std::string> names;
  for (size_t i = 2; i < fonts.size(); ++i) {
    EXPECT_EQ(fonts[i].find('+'), 6u) << fonts[i];
    EXPECT_NE(fonts[i].find("CID TrueType"), std::string::npos) << fonts[i];
    EXPECT_NE(fonts[i].find("yes yes yes"), std::string::npos) << fonts[i];
    std::string name = fonts[i].substr(7, fonts[i].find("CID TrueType") - 7);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
  }
  // The report's four fonts, and fallback faces beside them; no face twice.
  for (const char* own : {"Arial", "Arial,Bold", "Times New Roman", "Times New Roman,Bold"})
    EXPECT_EQ(std::count(names.begin(), names.end(), own), 1) << own;
  EXPECT_GE(names.size(), 8u);
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
}

TEST_P(FontFallbackOutputs, TextLayerHoldsEveryWordInLogicalOrder) {
  std::string messages;
  const std::string pdf = Convert(GetParam(), &messages);
  const std::string text = WithoutMarks(RunShell("pdftotext -layout " + Quoted(pdf) + " -").Output);
  for (const TScript& script : Scripts) {
    SCOPED_TRACE(script.Name);
    // Arial and Times New Roman, plain and bold, in their rows; the wrapped
    // paragraph holds them once more at least.
    EXPECT_GE(Count(text, script.Words), 5u) << text;
  }
  // The character no face has is kept in the text, with one message naming it.
  EXPECT_NE(text.find(std::string("box ") + NoFaceHasIt + " here"), std::string::npos) << text;
  EXPECT_EQ(Count(messages, "U+2FFFD"), 1u) << messages;
  EXPECT_NE(messages.find("\"Arial\""), std::string::npos) << messages;
}

TEST_P(FontFallbackOutputs, OnlyTheCharacterNoFaceHasIsDrawnAsTheMissingGlyph) {
  const std::string pdf = Convert(GetParam());
  // Every glyph id shown on the page; 0 is the missing glyph.
  const std::string script = R"(
import re, sys
from pypdf import PdfReader
data = PdfReader(sys.argv[1]).pages[0].get_contents().get_data().decode('latin-1')
zeros = 0
for s in re.findall(r'<([0-9A-Fa-f]+)>', data):
    if len(s) % 4 == 0:
        zeros += sum(1 for k in range(0, len(s), 4) if s[k:k+4] == '0000')
print(zeros, data.count('/ActualText'))
)";
  WriteWholeFile(*Dir / "glyphs.py", script);
  TShellRun r = RunShell("/usr/bin/python3 " + Quoted(*Dir / "glyphs.py") + " " + Quoted(pdf));
  ASSERT_EQ(r.Code, 0) << r.Output;
  int zeros = -1, actual = -1;
  std::istringstream(r.Output) >> zeros >> actual;
  EXPECT_EQ(zeros, 1) << r.Output;
  EXPECT_GE(actual, 1) << r.Output;
}

TEST_P(FontFallbackOutputs, RenderedWordsShowInkWhereTheRasterDrawingHasIt) {
  const std::string pdf = Convert(GetParam());
  TGray rendered = Rasterize(pdf, *Dir);
  TGray raster = RenderPage(*Dir / "scripts.qdp");
  ASSERT_GT(rendered.Width, 0);
  ASSERT_GT(raster.Width, 0);
  for (const TPlacement& p : *Placed) {
    SCOPED_TRACE(p.Text);
    const int pdfInk = Ink(rendered, p.Left, p.Top, p.Width, p.Height);
    const int rasterInk = Ink(raster, p.Left, p.Top, p.Width, p.Height);
    EXPECT_GT(pdfInk, 40);
    EXPECT_GT(rasterInk, 40);
    // Glyphs of the same faces at the same size: alike in weight of ink.
    EXPECT_LT(pdfInk, rasterInk * 2);
    EXPECT_LT(rasterInk, pdfInk * 2);
  }
}

TEST_P(FontFallbackOutputs, MixedParagraphBreaksIntoTheSameLinesAsTheRasterDrawing) {
  const std::string pdf = Convert(GetParam());
  TGray rendered = Rasterize(pdf, *Dir);
  TGray raster = RenderPage(*Dir / "scripts.qdp");
  const TPlacement& last = Placed->back();
  const double top = last.Top + RowHeight, left = last.Left - 350;
  auto pdfLines = InkBands(rendered, left, top, 690, 160);
  auto rasterLines = InkBands(raster, left, top, 690, 160);
  // Accents and marks above a line can make a band of their own; the lines
  // are the tall bands.
  auto tall = [](const std::vector<TBand>& bands) {
    std::vector<TBand> lines;
    for (const TBand& b : bands)
      if (b.Bottom - b.Top >= 8) lines.push_back(b);
    return lines;
  };
  std::vector<TBand> a = tall(pdfLines), b = tall(rasterLines);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_GE(a.size(), 4u);
  // The lines follow each other alike (the PDF places the first one by its
  // own rule) and end alike: a break elsewhere would move the end by a word.
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].Top - a[0].Top, b[i].Top - b[0].Top, 2) << i;
    EXPECT_NEAR(a[i].Right, b[i].Right, 4) << i;
  }
}

// Chinese, Japanese and Korean come from a face made only in regular: a
// bold font's words there are emboldened, as a face without bold is, in the
// output and on the raster canvas alike.
TEST_P(FontFallbackOutputs, BoldWordsFromARegularOnlyFaceAreEmboldened) {
  const std::string pdf = Convert(GetParam());
  TGray rendered = Rasterize(pdf, *Dir);
  TGray raster = RenderPage(*Dir / "scripts.qdp");
  for (size_t script = 0; script < std::size(Scripts); ++script) {
    const std::string name = Scripts[script].Name;
    if (name != "Chinese" && name != "Japanese" && name != "Korean") continue;
    SCOPED_TRACE(name);
    for (size_t face = 0; face < 2; ++face) {
      const TPlacement& regular = (*Placed)[script * 4 + face];
      const TPlacement& bold = (*Placed)[script * 4 + 2 + face];
      for (const TGray* g : {&rendered, &raster}) {
        const int plain = Ink(*g, regular.Left, regular.Top, regular.Width, regular.Height);
        const int heavy = Ink(*g, bold.Left, bold.Top, bold.Width, bold.Height);
        EXPECT_GT(heavy, plain * 1.15) << Faces[face] << (g == &raster ? " raster" : " output");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FontFallbackOutputs, ::testing::Values("PDF", "PDFPRINT"));

namespace {

// A right-to-left memo holding Hebrew, Latin and digits: the paragraph's
// direction decides the order of the pieces on the line.
struct TWordBox {
  std::string Word;
  double Left = 0, Middle = 0;  // points; Middle is halfway down the word's box
};
std::vector<TWordBox> WordBoxes(const std::string& pdf) {
  // pdftotext -bbox writes one <word xMin=".." ...>text</word> per word.
  const std::string html = RunShell("pdftotext -bbox " + Quoted(pdf) + " -").Output;
  std::vector<TWordBox> words;
  for (size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
    const size_t x = html.find("xMin=\"", at), y = html.find("yMin=\"", at), y2 = html.find("yMax=\"", at);
    const size_t open = html.find('>', at), close = html.find("</word>", at);
    if (std::max({x, y, y2, open, close}) == std::string::npos) break;
    words.push_back({WithoutMarks(html.substr(open + 1, close - open - 1)), std::stod(html.substr(x + 6)),
                     (std::stod(html.substr(y + 6)) + std::stod(html.substr(y2 + 6))) / 2});
  }
  return words;
}

}  // namespace

TEST(FontFallbackOutputsRtl, RightToLeftMemoIsOrderedAlikeInPdfAndPdfPrint) {
  TTempDir dir;
  {
    TqdxReport report;
    report.GetReportOptions()->Name = "Rtl";
    TqdxPreviewPages pp(&report);
    auto src = kit::NewPage("Page1", Margin);
    const TqdxReportPage& s = *src;
    pp.AddSourcePage(std::move(src));
    auto page = kit::PageLike(s);
    auto* band = kit::Add<TqdxMasterData>(*page, "Band", 0, 0, kit::InnerWidth(*page), 200);
    // In a right-to-left paragraph "abc 123 שלום" shows as the Hebrew word at
    // the left, then "abc 123"; left to right, as written.
    auto* m = kit::Memo(*band, "Rtl", 0, 0, 400, 24, "abc 123 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D");
    kit::SetFont(*m, "Arial", 12);
    m->RTLReading = true;
    auto* ltr = kit::Memo(*band, "Ltr", 0, 60, 400, 24, "def 456 \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D");
    kit::SetFont(*ltr, "Arial", 12);
    // Arabic in the Arabic character set, left to right: the set picks a face
    // made for the script, and the text keeps its order in both routes.
    auto* arabic = kit::Memo(*band, "Arabic", 0, 120, 400, 24, "xyz \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85");
    kit::SetFont(*arabic, "Arial", 12);
    arabic->GetFont()->SetCharset(178);
    pp.AddPage(0, *page);
    pp.SaveToFile(dir / "rtl.qdp");
  }
  std::map<std::string, std::vector<TWordBox>> byFormat;
  for (const char* format : {"PDF", "PDFPRINT"}) {
    SCOPED_TRACE(format);
    const std::string out = dir / (std::string(format) + ".pdf");
    TShellRun r = RunProgram(Quoted(dir / "rtl.qdp") + " " + Quoted(out) + " --OUTPUT=" + format, dir);
    ASSERT_EQ(r.Code, 0) << r.Output;
    std::map<std::string, double> left;
    for (const TWordBox& w : WordBoxes(out)) left[w.Word] = w.Left;
    for (const char* word : {"abc", "123", "def", "456"}) ASSERT_EQ(left.count(word), 1u) << word;
    // Right to left: the Hebrew word, first in reading order, stands at the
    // left end of the line, before the left-to-right "abc 123" (the digits
    // follow the Latin word); left to right, the Hebrew word comes last.
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", reversed = "\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9";
    ASSERT_EQ(left.count(hebrew) + left.count(reversed), 1u);
    const double hebrewLeft = left.count(hebrew) ? left[hebrew] : left[reversed];
    EXPECT_LT(hebrewLeft, left["abc"]);
    EXPECT_LT(left["abc"], left["123"]);
    // Left to right: the pieces in their logical order.
    EXPECT_LT(left["def"], left["456"]);
    const std::string other = "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D", otherReversed = "\xD7\x9D\xD7\x9C\xD7\x95\xD7\xA2";
    ASSERT_EQ(left.count(other) + left.count(otherReversed), 1u);
    EXPECT_LT(left["456"], left.count(other) ? left[other] : left[otherReversed]);
    const std::string fonts = RunShell("pdffonts " + Quoted(out)).Output;
    EXPECT_NE(fonts.find("Arabic"), std::string::npos) << fonts;
    EXPECT_NE(left.count("xyz"), 0u);
    byFormat[format] = WordBoxes(out);
  }
  // The same words in the same order in both, row by row (the memos are 45
  // points apart; words of one row differ in height by script).
  auto words = [](const std::vector<TWordBox>& boxes) {
    std::vector<std::tuple<long, double, std::string>> v;
    for (const TWordBox& b : boxes) v.push_back({std::lround(b.Middle / 45), b.Left, b.Word});
    std::sort(v.begin(), v.end());
    std::vector<std::string> w;
    for (auto& p : v) w.push_back(std::get<2>(p));
    return w;
  };
  EXPECT_EQ(words(byFormat["PDF"]), words(byFormat["PDFPRINT"]));
}

// Page images draw on the raster canvas: the character no face has is the
// missing-glyph box there too, with the same one message; a report whose
// characters all have a face gives none.
TEST(FontFallbackImages, ACharacterNoFaceHasGivesOneMessage) {
  TTempDir dir;
  WriteFallbackReport(dir / "scripts.qdp");
  TShellRun r = RunProgram(Quoted(dir / "scripts.qdp") + " " + Quoted(dir / "scripts.bmp") + " --OUTPUT=BMP", dir);
  ASSERT_EQ(r.Code, 0) << r.Output;
  EXPECT_EQ(Count(r.Output, "No installed font has the character U+2FFFD of the font \"Arial\""), 1u) << r.Output;
  EXPECT_EQ(Count(r.Output, "No installed font"), 1u) << r.Output;
  TShellRun plain = RunProgram(Quoted(std::string(QDX_SOURCE_DIR) + "/samples/invoice.qdp") + " " + Quoted(dir / "invoice.bmp") +
                                   " --OUTPUT=BMP",
                               dir);
  ASSERT_EQ(plain.Code, 0) << plain.Output;
  EXPECT_EQ(plain.Output.find("No installed font"), std::string::npos) << plain.Output;
}

// Text whose characters the report's fonts have takes no other face.
TEST(FontFallbackImages, PlainLatinSamplesEmbedOnlyTheirOwnFonts) {
  TTempDir dir;
  for (const char* sample : {"invoice", "letter", "listing"}) {
    SCOPED_TRACE(sample);
    const std::string out = dir / (std::string(sample) + ".pdf");
    TShellRun r = RunProgram(Quoted(std::string(QDX_SOURCE_DIR) + "/samples/" + sample + ".qdp") + " " + Quoted(out) +
                                 " --OUTPUT=PDF",
                             dir);
    ASSERT_EQ(r.Code, 0) << r.Output;
    const std::string fonts = RunShell("pdffonts " + Quoted(out)).Output;
    for (const char* other : {"Noto", "WenQuanYi", "DejaVu", "Liberation"})
      EXPECT_EQ(fonts.find(other), std::string::npos) << other << "\n" << fonts;
  }
}
