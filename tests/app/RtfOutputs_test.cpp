// RTF documents written by the program as a user runs it, opened by
// LibreOffice: every word comes through as text, every page as a page.

#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tests/app/ReportFixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Same command as the other output tests, with RTF output; env is followed by a space here, so it
// needs none of its own.
TShellRun Convert(const std::string& source, const std::string& target, const std::string& ini,
                  const std::string& env = "") {
  return RunShell(env + " QDX_SETTINGS_FILE=" + Quoted(ini) + " SOURCE_DATE_EPOCH=1765497600 " + Quoted(QDX_PROGRAM) +
                  " " + Quoted(source) + " " + Quoted(target) + " --OUTPUT=RTF");
}

// Two pages of words a reader must keep: braces, accents, Cyrillic, Hangul,
// a hostile link; a page header and footer on each.
void WriteWords(const std::string& file) {
  TqdxReport report;
  // The braces in the name are RTF's group characters and have to be escaped wherever it is
  // written.
  report.GetReportOptions()->Name = "Words {1}";
  TqdxPreviewPages pp(&report);
  auto src = kit::NewPage("Page1", 10);
  // A page header and footer, so each prepared page carries HeaderWord and FooterWord; the title
  // band starts at 40, below the 30-high header, and the footer at 1000.
  auto* header = kit::Add<TqdxPageHeader>(*src, "Header", 0, 0, 700, 30);
  kit::Memo(*header, "Head", 0, 0, 300, 20, "HeaderWord");
  auto* band = kit::Add<TqdxReportTitle>(*src, "Band", 0, 40, 700, 300);
  // Braces and the backslash are RTF's control characters; the text check expects them back
  // verbatim.
  kit::Memo(*band, "Braces", 0, 0, 200, 20, "{braced} back\\slash");
  // Texts given as UTF-8 bytes; the LibreOffice check looks for the same bytes.
  kit::Memo(*band, "Accents", 200, 0, 200, 20, "caf\xC3\xA9 na\xC3\xAFve");
  kit::Memo(*band, "Cyrillic", 0, 20, 200, 20, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");
  kit::Memo(*band, "Hangul", 200, 20, 200, 40, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4");
  // The URL holds a quote and braces that must not break the RTF; LinkWord is the visible text.
  kit::Memo(*band, "Link", 0, 60, 200, 20, "LinkWord")->URL = "http://example.org/?q=\"}{x";
  auto* tags = kit::Memo(*band, "Tags", 0, 90, 300, 20, "<b>BoldWord</b> <i>ItalicWord</i>");
  tags->AllowHTMLTags = true;
  auto* footer = kit::Add<TqdxPageFooter>(*src, "Footer", 0, 1000, 700, 30);
  kit::Memo(*footer, "Foot", 0, 0, 300, 20, "FooterWord");
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  // Two pages, each with copies of all three bands and their memos.
  for (int p = 0; p < 2; ++p) {
    auto page = kit::PageLike(s);
    for (const char* name : {"Header", "Band", "Footer"}) {
      auto* b = kit::Copy(*s.FindObject(name), *page);
      for (auto* o : s.FindObject(name)->Objects()) kit::Copy(*o, *b);
    }
    pp.AddPage(0, *page);
  }
  pp.SaveToFile(file);
}

class RtfOutputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    // true, true: three pages, the second blank and the third landscape, which the page table
    // below expects as no, no, yes.
    WriteFixture(*Dir / "fixture.qdp", true, true);
    WriteWords(*Dir / "words.qdp");
    for (const char* s : {"invoice", "letter", "listing"})
      fs::copy_file(std::string(QDX_SOURCE_DIR) + "/samples/" + s + ".qdp", *Dir / (std::string(s) + ".qdp"));
    WriteWholeFile(*Dir / "plain.ini", "");
    // PictureType 1 and 4 are expected below to embed \wmetafile8 and \jpegblip; the empty
    // plain.ini gives \pngblip.
    WriteWholeFile(*Dir / "bmp.ini", "[TqdxRTFExport]\nPictureType=1\n");
    WriteWholeFile(*Dir / "jpg.ini", "[TqdxRTFExport]\nPictureType=4\n");
    // The print mode whose pages are checked one by one below.
    WriteWholeFile(*Dir / "print.ini", "[TqdxRTFExport]\nHeaderFooterMode=1\n");
    // Each run converts Source.qdp with Ini.ini into Target.rtf; fixture and words have several
    // targets each.
    struct TRun {
      const char* Source;
      const char* Target;
      const char* Ini;
    } runs[] = {{"fixture", "fixture", "plain"}, {"fixture", "fixture-bmp", "bmp"}, {"fixture", "fixture-jpg", "jpg"},
                {"words", "words", "plain"},     {"words", "words-print", "print"}, {"invoice", "invoice", "plain"},
                {"letter", "letter", "plain"},   {"listing", "listing", "plain"}};
    for (const TRun& r : runs) {
      TShellRun run = Convert(*Dir / (std::string(r.Source) + ".qdp"), *Dir / (std::string(r.Target) + ".rtf"),
                              *Dir / (std::string(r.Ini) + ".ini"));
      ASSERT_EQ(run.Code, 0) << r.Target << "\n" << run.Output;
    }
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static TTempDir* Dir;
};
TTempDir* RtfOutputs::Dir = nullptr;

TEST_F(RtfOutputs, LibreOfficeReadsEveryWordAndPage) {
  const std::string out = *Dir / "lo";
  fs::create_directories(out);
  std::vector<std::string> files;
  for (const char* s : {"fixture", "fixture-bmp", "fixture-jpg", "words", "words-print", "invoice", "letter", "listing"})
    files.push_back(*Dir / (std::string(s) + ".rtf"));
  // First pass to UTF-8 text; each phrase listed must appear somewhere in its file.
  TShellRun lo = ConvertWithLibreOffice(files, "txt:Text (encoded):UTF8", out);
  ASSERT_EQ(lo.Code, 0) << lo.Output;
  struct TWords {
    const char* Name;
    std::vector<const char*> Words;
  } texts[] = {
      {"fixture", {"white on black", "big text", "bold", "more", "Courier 11 bold", "f7", "r3"}},
      {"words",
       {"{braced} back\\slash", "caf\xC3\xA9 na\xC3\xAFve", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82",
        "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "LinkWord", "BoldWord", "ItalicWord", "HeaderWord", "FooterWord"}},
      {"invoice", {"Northwind Garden Supplies", "INVOICE 2026-0147", "Bill to:"}},
  };
  for (const TWords& t : texts) {
    const std::string text = ReadWholeFile(out + "/" + t.Name + ".txt");
    for (const char* w : t.Words) EXPECT_NE(text.find(w), std::string::npos) << t.Name << ": " << w << "\n" << text;
  }
  // Second pass to PDF, for page counts and orientation.
  lo = ConvertWithLibreOffice(files, "pdf", out);
  ASSERT_EQ(lo.Code, 0) << lo.Output;
  struct TPages {
    const char* Name;
    int Pages;
    std::vector<const char*> Landscape;  // "yes"/"no" per page when given
  } pages[] = {{"fixture", 3, {"no", "no", "yes"}},
               {"fixture-bmp", 3, {}},
               {"fixture-jpg", 3, {}},
               {"words", 2, {}},
               {"words-print", 2, {}},
               {"invoice", 1, {}},
               {"letter", 1, {}},
               {"listing", 6, {}}};
  for (const TPages& p : pages) {
    const std::string pdf = out + "/" + p.Name + ".pdf";
    TShellRun info = RunShell("pdfinfo -l 100 " + Quoted(pdf));
    // stoi after "Pages:" skips the spaces before the number.
    const size_t at = info.Output.find("Pages:");
    ASSERT_NE(at, std::string::npos) << p.Name << "\n" << info.Output;
    EXPECT_EQ(std::stoi(info.Output.substr(at + 6)), p.Pages) << p.Name << "\n" << info.Output;
    for (size_t k = 0; k < p.Landscape.size(); ++k) {
      // The spaces match pdfinfo's padding of one-digit page numbers.
      const std::string key = "Page    " + std::to_string(k + 1) + " size: ";
      const size_t at = info.Output.find(key);
      ASSERT_NE(at, std::string::npos) << p.Name;
      const std::string line = info.Output.substr(at, info.Output.find('\n', at) - at);
      // Width follows the key, height follows " x "; "595.28 x 841.89" is portrait, "no".
      const double w = std::stod(line.substr(key.size())), h = std::stod(line.substr(line.find(" x ") + 3));
      EXPECT_EQ(w > h ? "yes" : "no", std::string(p.Landscape[k])) << p.Name << " " << line;
    }
  }
  // Printed headers and footers come on every page, once.
  for (int page = 1; page <= 2; ++page) {
    TShellRun text = RunShell("pdftotext -f " + std::to_string(page) + " -l " + std::to_string(page) + " " +
                              Quoted(out + "/words-print.pdf") + " -");
    for (const char* w : {"HeaderWord", "FooterWord", "LinkWord"})
      EXPECT_NE(text.Output.find(w), std::string::npos) << "page " << page << ": " << w << "\n" << text.Output;
  }
  // The pictures are embedded in each picture type.
  for (const char* s : {"fixture", "fixture-bmp", "fixture-jpg"}) {
    const std::string rtf = ReadWholeFile(*Dir / (std::string(s) + ".rtf"));
    EXPECT_NE(rtf.find("{\\pict"), std::string::npos) << s;
  }
  // RTF picture control words: \wmetafile8 for the BMP setting, \jpegblip for JPG, \pngblip for
  // the default.
  EXPECT_NE(ReadWholeFile(*Dir / "fixture-bmp.rtf").find("\\wmetafile8"), std::string::npos);
  EXPECT_NE(ReadWholeFile(*Dir / "fixture-jpg.rtf").find("\\jpegblip"), std::string::npos);
  EXPECT_NE(ReadWholeFile(*Dir / "fixture.rtf").find("\\pngblip"), std::string::npos);
}

TEST_F(RtfOutputs, FailuresLeaveNothing) {
  TTempDir dir;
  fs::create_directories(dir / "tmp");
  const std::string env = "TMPDIR=" + Quoted(dir / "tmp");
  WriteWholeFile(dir / "plain", "not a folder");
  // The target's parent is a file, so the run must exit 1, name out.rtf, create no out.rtf and
  // leave TMPDIR empty.
  TShellRun r = Convert(*Dir / "invoice.qdp", dir / "plain/out.rtf", *Dir / "plain.ini", env);
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("out.rtf"), std::string::npos) << r.Output;
  EXPECT_FALSE(fs::exists(dir / "plain/out.rtf"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
