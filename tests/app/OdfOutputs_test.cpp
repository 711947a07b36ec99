// OpenDocument spreadsheets and text documents written by the program as a
// user runs it, checked with zipfile, xml.etree, odfpy and odflint, and
// opened by LibreOffice.

#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tests/app/ReportFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Runs odf_read.py from the source tree. Its check mode prints lines such as TABLE and CELL that
// the tests filter, and its compare mode checks a package against LibreOffice's CSV output.
std::string Reader() { return std::string("/usr/bin/python3 ") + QDX_SOURCE_DIR + "/tests/app/odf_read.py"; }

// The ini becomes QDX_SETTINGS_FILE and carries the export options, such as SingleSheet.
// SOURCE_DATE_EPOCH is fixed, and env, which may be empty, goes in front of the assignments.
TShellRun Convert(const std::string& source, const std::string& target, const std::string& format,
                  const std::string& ini, const std::string& env = "") {
  return RunShell(env + " QDX_SETTINGS_FILE=" + Quoted(ini) + " SOURCE_DATE_EPOCH=1765497600 " + Quoted(QDX_PROGRAM) +
                  " " + Quoted(source) + " " + Quoted(target) + " --OUTPUT=" + format);
}

class OdfOutputs : public ::testing::Test {
 protected:
  // Writes every file the tests read, once for the suite: each report as ODS and ODT with default
  // settings, and the fixture again as single.ods with SingleSheet=1.
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    // Three pages: the fixture, a blank one, the fixture in landscape.
    WriteFixture(*Dir / "fixture.qdp", true, true);
    for (const char* s : {"invoice", "letter", "listing"})
      fs::copy_file(std::string(QDX_SOURCE_DIR) + "/samples/" + s + ".qdp", *Dir / (std::string(s) + ".qdp"));
    WriteWholeFile(*Dir / "plain.ini", "");
    WriteWholeFile(*Dir / "single.ini", "[TqdxODSExport]\nSingleSheet=1\n");
    for (const char* s : {"fixture", "invoice", "letter", "listing"})
      for (const char* f : {"ODS", "ODT"}) {
        // f is a const char*, so it is wrapped in std::string to compare the text rather than the
        // pointer.
        std::string ext = f == std::string("ODS") ? ".ods" : ".odt";
        TShellRun r = Convert(*Dir / (std::string(s) + ".qdp"), *Dir / (std::string(s) + ext), f, *Dir / "plain.ini");
        ASSERT_EQ(r.Code, 0) << s << " " << f << "\n" << r.Output;
      }
    TShellRun r = Convert(*Dir / "fixture.qdp", *Dir / "single.ods", "ODS", *Dir / "single.ini");
    ASSERT_EQ(r.Code, 0) << r.Output;
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // Failure is recorded with EXPECT rather than ASSERT, so the caller still gets whatever lines
  // were printed, possibly none.
  static std::vector<std::string> Check(const std::string& file) {
    TShellRun r = RunShell(Reader() + " check " + Quoted(*Dir / file));
    EXPECT_EQ(r.Code, 0) << file << "\n" << r.Output;
    return Lines(r.Output);
  }
  // Drops the six characters of "TABLE ", so "TABLE Page 1" becomes "Page 1".
  static std::vector<std::string> Tables(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind("TABLE ", 0) == 0) out.push_back(l.substr(6));
    return out;
  }
  static TTempDir* Dir;
};
TTempDir* OdfOutputs::Dir = nullptr;

TEST_F(OdfOutputs, PackagesAreSoundAndOdflintFindsOnlyItsKnownLines) {
  for (const char* s : {"fixture", "invoice", "letter", "listing", "single"})
    for (const char* ext : {".ods", ".odt"}) {
      std::string file = std::string(s) + ext;
      // No single.odt is ever written, so this skips that one combination.
      if (!fs::exists(*Dir / file)) continue;
      Check(file);
      TShellRun lint = RunShell("odflint " + Quoted(*Dir / file));
      // Every line odflint prints must be one of the two known messages; no output at all passes.
      for (const std::string& l : Lines(lint.Output))
        EXPECT_TRUE(l.find("Required attribute missing: office:version") != std::string::npos ||
                    l.find("'mimetype' member must not have extra header info") != std::string::npos)
            << file << ": " << l;
    }
}

TEST_F(OdfOutputs, ATablePerPageWithValuesAndTexts) {
  for (const char* ext : {".ods", ".odt"}) {
    std::vector<std::string> fixture = Check(std::string("fixture") + ext);
    // Three pages give three tables, the blank second page included.
    EXPECT_EQ(Tables(fixture), (std::vector<std::string>{"Page 1", "Page 2", "Page 3"})) << ext;
    auto has = [&](const std::string& l) { return std::find(fixture.begin(), fixture.end(), l) != fixture.end(); };
    // A number keeps its value 1234.50 while the shown text keeps its grouping. Texts with units
    // or a dash stay strings, and so carry no value (None).
    EXPECT_TRUE(has("CELL float '1234.50' '1,234.50'")) << ext;
    EXPECT_TRUE(has("CELL float '-7.5' '-7.5'"));
    EXPECT_TRUE(has("CELL string None '12 pcs'"));
    EXPECT_TRUE(has("CELL string None '1-2'"));
    EXPECT_TRUE(has("CELL string None 'bold & more'"));
    EXPECT_TRUE(has("CELL string None 'red fill'"));
  }
  EXPECT_EQ(Tables(Check("listing.ods")).size(), 6u);
  // Six pages of one geometry share one page layout and master page.
  TShellRun styles = RunShell("/usr/bin/python3 -c \"import zipfile,sys; s = zipfile.ZipFile(sys.argv[1]).read("
                              "'styles.xml').decode(); print(s.count('<style:page-layout '), "
                              "s.count('<style:master-page '))\" " + Quoted(*Dir / "listing.odt"));
  // Counts opening tags in styles.xml; "1 1" means one page layout and one master page.
  EXPECT_EQ(styles.Output, "1 1\n");
  // One table for the report, named for its largest page.
  EXPECT_EQ(Tables(Check("single.ods")), std::vector<std::string>{"Page 3"});
  // Two pictures (the blank page has none), listed in the manifest (checked
  // above) under their own type.
  TShellRun names = RunShell("/usr/bin/python3 -c \"import zipfile,sys; print(sorted(n for n in "
                             "zipfile.ZipFile(sys.argv[1]).namelist() if n.startswith('Pictures/')))\" " +
                             Quoted(*Dir / "fixture.ods"));
  EXPECT_EQ(names.Output, "['Pictures/Pic0.png', 'Pictures/Pic1.png']\n");
}

TEST_F(OdfOutputs, LibreOfficeReadsTheSpreadsheetsAndPrintsTheTexts) {
  const std::string out = *Dir / "lo";
  fs::create_directories(out);
  std::vector<std::string> sheets, texts;
  for (const char* s : {"fixture", "invoice", "letter", "listing", "single"}) {
    // Only files that exist are gathered, so single enters the sheets and not the texts.
    if (fs::exists(*Dir / (std::string(s) + ".ods"))) sheets.push_back(*Dir / (std::string(s) + ".ods"));
    if (fs::exists(*Dir / (std::string(s) + ".odt"))) texts.push_back(*Dir / (std::string(s) + ".odt"));
  }
  TShellRun lo = ConvertWithLibreOffice(
      sheets, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1", out);
  ASSERT_EQ(lo.Code, 0) << lo.Output;
  for (const std::string& f : sheets) {
    // The reader gets the sheet and the output folder joined with the sheet's stem, without an
    // extension.
    TShellRun r = RunShell(Reader() + " compare " + Quoted(f) + " " + Quoted(out + "/" + fs::path(f).stem().string()));
    EXPECT_EQ(r.Code, 0) << f << "\n" << r.Output;
  }
  lo = ConvertWithLibreOffice(texts, "pdf", out);
  ASSERT_EQ(lo.Code, 0) << lo.Output;
  struct TCase {
    const char* Name;
    std::vector<const char*> Sizes;
    // An empty word, as on the fixture's blank page, always passes, because find("") returns 0.
    std::vector<const char*> Words;  // one per page
  } cases[] = {
      {"invoice", {"595 x 842"}, {"Wheelbarrow"}},
      {"letter", {"595 x 842"}, {"Marchand"}},
      {"listing", std::vector<const char*>(6, "595 x 842"),
       {"Page 1 of 6", "Page 2 of 6", "Page 3 of 6", "Page 4 of 6", "Page 5 of 6", "Page 6 of 6"}},
      {"fixture", {"595 x 842", "595 x 842", "842 x 595"}, {"red fill", "", "big text"}},
  };
  for (const TCase& k : cases) {
    const std::string pdf = out + "/" + k.Name + ".pdf";
    std::vector<std::string> sizes = PdfPageSizes(pdf);
    // The third fixture page is the landscape one, so its width and height are swapped.
    EXPECT_EQ(sizes, std::vector<std::string>(k.Sizes.begin(), k.Sizes.end())) << k.Name;
    // Bounded by both vectors so that a short PDF is never read past its pages. A missing page has
    // already failed the size check above.
    for (size_t p = 0; p < k.Words.size() && p < sizes.size(); ++p) {
      // Extracts the text of page p + 1 only and prints it to standard output ("-").
      TShellRun text = RunShell("pdftotext -f " + std::to_string(p + 1) + " -l " + std::to_string(p + 1) + " " +
                                Quoted(pdf) + " -");
      EXPECT_NE(text.Output.find(k.Words[p]), std::string::npos) << k.Name << " page " << p + 1;
    }
  }
  // The letter's markup survives as bold and italic.
  lo = ConvertWithLibreOffice({*Dir / "letter.odt"}, "html", out);
  ASSERT_EQ(lo.Code, 0) << lo.Output;
  const std::string html = ReadWholeFile(out + "/letter.html");
  EXPECT_NE(html.find("<b>2 December</b>"), std::string::npos);
  EXPECT_NE(html.find("<i>spring collection</i>"), std::string::npos);
}

TEST_F(OdfOutputs, FailuresLeaveNothing) {
  TTempDir dir;
  fs::create_directories(dir / "tmp");
  // TMPDIR points at a fresh empty folder, so the final check can show that no failed run left a
  // temporary file.
  const std::string env = "TMPDIR=" + Quoted(dir / "tmp");
  WriteWholeFile(dir / "plain.ini", "");
  // A malformed report.
  WriteWholeFile(dir / "broken.qdp", "<?xml version=\"1.0\"?><preparedreport><page");
  TShellRun r = Convert(dir / "broken.qdp", dir / "broken.ods", "ODS", dir / "plain.ini", env);
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("broken.qdp"), std::string::npos) << r.Output;
  // A destination that cannot be created.
  WriteWholeFile(dir / "plain", "not a folder");
  // The parent path is a regular file, so the folder for out.odt cannot be made.
  r = Convert(*Dir / "invoice.qdp", dir / "plain/out.odt", "ODT", dir / "plain.ini", env);
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("out.odt"), std::string::npos) << r.Output;
  // A picture that cannot be saved: wider than a Windows metafile can hold.
  {
    TqdxReport report;
    TqdxPreviewPages pp(&report);
    auto src = kit::NewPage("Page1", 10);
    auto* band = kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 700, 100);
    auto* pic = kit::Add<TqdxPictureView>(*band, "Wide", 0, 0, 40000, 10);
    // The bitmap is only 8 x 8; the failure comes from the view's 40000 width.
    pic->ImageIndex = pp.PictureCache().AddPicture(kit::SampleBitmap(8, 8));
    // The reference is taken before src is moved into the preview pages, after which src cannot be
    // used.
    const TqdxReportPage& s = *src;
    pp.AddSourcePage(std::move(src));
    auto page = kit::PageLike(s);
    // The printed page is rebuilt from the source page: the band is copied, then each of its
    // objects is copied into the copied band.
    auto* b = kit::Copy(*s.FindObject("Band"), *page);
    for (auto* o : s.FindObject("Band")->Objects()) kit::Copy(*o, *b);
    pp.AddPage(0, *page);
    pp.SaveToFile(dir / "wide.qdp");
  }
  WriteWholeFile(dir / "wmf.ini", "[TqdxODSExport]\nPictureType=3\n");
  // The settings select the picture type that cannot hold the wide view, so the run must fail and
  // name its source.
  r = Convert(dir / "wide.qdp", dir / "wide.ods", "ODS", dir / "wmf.ini", env);
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("wide.qdp"), std::string::npos) << r.Output;
  // Neither failed conversion leaves an output.
  for (const char* f : {"broken.ods", "wide.ods"}) EXPECT_FALSE(fs::exists(dir / f)) << f;
  // The file that blocked the destination folder stays unchanged.
  EXPECT_EQ(ReadWholeFile(dir / "plain"), "not a folder");
  // All three failures together leave the temporary folder empty.
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
