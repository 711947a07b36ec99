// XML spreadsheets written by the program as a user runs it, parsed by
// Python's XML parser and opened by LibreOffice.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tests/app/ReportFixture.h"

namespace fs = std::filesystem;

namespace {

// Parses a workbook and checks what spreadsheet programs rely on: cell
// indexes rising within a row and inside the announced table size, numbers
// that read as numbers. Prints one line per sheet ("SHEET name rows
// breaks") and per data cell ("CELL type text").
constexpr const char* ReaderScript = R"PY(
import sys, xml.etree.ElementTree as E
ss = '{urn:schemas-microsoft-com:office:spreadsheet}'
x = '{urn:schemas-microsoft-com:office:excel}'
root = E.parse(sys.argv[1]).getroot()
styles = {s.get(ss + 'ID') for s in root.iter(ss + 'Style')}
for sheet in root.iter(ss + 'Worksheet'):
    table = sheet.find(ss + 'Table')
    cols = int(table.get(ss + 'ExpandedColumnCount'))
    rows = table.findall(ss + 'Row')
    assert len(rows) <= int(table.get(ss + 'ExpandedRowCount')), 'rows'
    breaks = [b.text for b in sheet.iter(x + 'Row')]
    print('SHEET', sheet.get(ss + 'Name'), len(rows), ' '.join(breaks))
    for row in rows:
        last = 0
        for cell in row.findall(ss + 'Cell'):
            i = int(cell.get(ss + 'Index'))
            assert i > last and i + int(cell.get(ss + 'MergeAcross', '0')) <= cols, 'index'
            last = i
            sid = cell.get(ss + 'StyleID')
            assert sid is None or sid in styles, 'style'
            data = cell.find(ss + 'Data')
            if data is None:
                continue
            if data.get(ss + 'Type') == 'Number':
                float(data.text)
            print('CELL', data.get(ss + 'Type'), repr(data.text or ''))
)PY";

// Same command as the other output tests, with XML output; env is followed by a space, so it needs
// none of its own.
TShellRun Convert(const std::string& source, const std::string& target, const std::string& ini,
                  const std::string& env = "") {
  return RunShell(env + " QDX_SETTINGS_FILE=" + Quoted(ini) + " SOURCE_DATE_EPOCH=1765497600 " + Quoted(QDX_PROGRAM) +
                  " " + Quoted(source) + " " + Quoted(target) + " --OUTPUT=XML");
}

// Texts a workbook must carry through: scripts, markup characters, controls,
// numbers that are not quite numbers; on a design page whose name no sheet
// may have.
void WriteTexts(const std::string& file) {
  TqdxReport report;
  TqdxPreviewPages pp(&report);
  // The page name holds ':', '[', '/', ']' and '?'; the first test expects the sheet "Totals
  // 202526", with those characters dropped.
  auto src = kit::NewPage("Totals: [2025/26]?", 10);
  auto* band = kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 700, 200);
  // Seven texts in rows 20 apart; "x\x01y\x1fz" is expected back as "xyz", the control bytes
  // dropped.
  const char* texts[] = {"Привет мир", "한국어 텍스트", "a<b>&c \"q\"", "tab\there", "x\x01y\x1fz", "{braces}", "één"};
  for (int i = 0; i < 7; ++i) kit::Memo(*band, "T" + std::to_string(i), 0, 20.0 * i, 150, 20, texts[i]);
  // Each gets a numeric format with "." decimals. Per the first test, "1,234.50" and "7" become
  // Number cells, while "1 234", "" and "-" stay String.
  const char* numbers[] = {"1 234", "", "-", "1,234.50", "7"};
  for (int i = 0; i < 5; ++i) {
    auto* m = kit::Memo(*band, "N" + std::to_string(i), 200, 20.0 * i, 100, 20, numbers[i]);
    TqdxFormat& f = m->Formats().Add();
    f.Kind = fkNumeric;
    f.FormatStr = "%2.2f";
    f.DecimalSeparator = ".";
  }
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  // A single prepared page, so no row breaks.
  auto page = kit::PageLike(s);
  auto* b = kit::Copy(*s.FindObject("Band"), *page);
  for (auto* o : s.FindObject("Band")->Objects()) kit::Copy(*o, *b);
  pp.AddPage(0, *page);
  pp.SaveToFile(file);
}

class SpreadsheetXmlOutputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    // Written once; Read runs it on any workbook in Dir.
    WriteWholeFile(*Dir / "read.py", ReaderScript);
    // Three pages: the fixture, a blank one, the fixture in landscape.
    WriteFixture(*Dir / "fixture.qdp", true, true);
    WriteTexts(*Dir / "texts.qdp");
    for (const char* s : {"invoice", "letter", "listing"})
      fs::copy_file(std::string(QDX_SOURCE_DIR) + "/samples/" + s + ".qdp", *Dir / (std::string(s) + ".qdp"));
    WriteWholeFile(*Dir / "plain.ini", "");
    // Listing variants: 40 rows per sheet, two page modes (Split=1 and Split=2), and one with
    // empty lines, wysiwyg layout and styles turned off.
    WriteWholeFile(*Dir / "rows.ini", "[TqdxXMLExport]\nRowsCount=40\n");
    WriteWholeFile(*Dir / "pages.ini", "[TqdxXMLExport]\nSplit=1\n");
    WriteWholeFile(*Dir / "prev.ini", "[TqdxXMLExport]\nSplit=2\n");
    WriteWholeFile(*Dir / "continuous.ini", "[TqdxXMLExport]\nEmptyLines=0\nWysiwyg=0\nExportStyles=0\n");
    // Each input once with empty settings, then listing once per variant as listing_<variant>.xml.
    for (const char* s : {"fixture", "texts", "invoice", "letter", "listing"}) {
      TShellRun r = Convert(*Dir / (std::string(s) + ".qdp"), *Dir / (std::string(s) + ".xml"), *Dir / "plain.ini");
      ASSERT_EQ(r.Code, 0) << s << "\n" << r.Output;
    }
    for (const char* v : {"rows", "pages", "prev", "continuous"}) {
      TShellRun r = Convert(*Dir / "listing.qdp", *Dir / (std::string("listing_") + v + ".xml"),
                            *Dir / (std::string(v) + ".ini"));
      ASSERT_EQ(r.Code, 0) << v << "\n" << r.Output;
    }
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // read.py's asserts make it exit non-zero, which is recorded as a failure; its printed lines are
  // returned either way.
  static std::vector<std::string> Read(const std::string& file) {
    TShellRun r = RunShell("/usr/bin/python3 " + Quoted(*Dir / "read.py") + " " + Quoted(*Dir / file));
    EXPECT_EQ(r.Code, 0) << file << "\n" << r.Output;
    return Lines(r.Output);
  }
  // SHEET lines without their prefix: "name rows breaks".
  static std::vector<std::string> Sheets(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind("SHEET ", 0) == 0) out.push_back(l.substr(6));
    return out;
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  static TTempDir* Dir;
};
TTempDir* SpreadsheetXmlOutputs::Dir = nullptr;

TEST_F(SpreadsheetXmlOutputs, PythonReadsEverySheetCellAndNumber) {
  const std::vector<std::string> fixture = Read("fixture.xml");
  // The blank middle page gives no rows and no break of its own.
  EXPECT_EQ(Sheets(fixture), std::vector<std::string>{"Page1 31 16"});
  // "1,234.50" reads as the number 1234.50 and "-7.5" stays numeric, while "12 pcs", "-" and "1-2"
  // are strings.
  for (const char* line :
       {"CELL Number '1234.50'", "CELL Number '-7.5'", "CELL String '12 pcs'", "CELL String '-'", "CELL String '1-2'",
        "CELL String 'bold & more'", "CELL String 'big text'", "CELL String 'tab\\there end\\nsecond line'"})
    EXPECT_TRUE(Has(fixture, line)) << line;

  const std::vector<std::string> texts = Read("texts.xml");
  // Seven rows and no breaks; joining no breaks gives an empty string, which leaves the trailing
  // space.
  EXPECT_EQ(Sheets(texts), std::vector<std::string>{"Totals 202526 7 "});
  for (const char* line : {"CELL String 'Привет мир'", "CELL String '한국어 텍스트'", "CELL String 'a<b>&c \"q\"'",
                           "CELL String 'tab\\there'", "CELL String 'xyz'", "CELL String '1 234'", "CELL String ''",
                           "CELL String '-'", "CELL Number '1234.50'", "CELL Number '7'"})
    EXPECT_TRUE(Has(texts, line)) << line;

  // Six pages: five breaks; in sheets of 40 rows each sheet ends in one.
  const std::vector<std::string> listing = Sheets(Read("listing.xml"));
  ASSERT_EQ(listing.size(), 1u);
  // Two spaces separate name, rows and breaks, and five breaks need four more, for a sheet name
  // without spaces.
  EXPECT_EQ(std::count(listing[0].begin(), listing[0].end(), ' '), 2 + 4);
  const std::vector<std::string> rows = Sheets(Read("listing_rows.xml"));
  ASSERT_GT(rows.size(), 2u);
  // Sheets after the first get generated names, here UnnamedPage_1.
  EXPECT_EQ(rows[0].rfind("Page1 40 ", 0), 0u) << rows[0];
  EXPECT_EQ(rows[1].rfind("UnnamedPage_1 40 ", 0), 0u) << rows[1];
  EXPECT_TRUE(rows[1].ends_with(" 40")) << rows[1];
  // One design page: one sheet in every page mode.
  for (const char* f : {"listing_pages.xml", "listing_prev.xml"}) EXPECT_EQ(Sheets(Read(f)), listing) << f;
  const std::vector<std::string> continuous = Sheets(Read("listing_continuous.xml"));
  ASSERT_EQ(continuous.size(), 1u);
  EXPECT_TRUE(continuous[0].ends_with(" ")) << continuous[0];  // no breaks
  // Single-page samples give one sheet each.
  for (const char* f : {"invoice.xml", "letter.xml"}) EXPECT_EQ(Sheets(Read(f)).size(), 1u) << f;
}

TEST_F(SpreadsheetXmlOutputs, LibreOfficeReadsTheValuesAndPrintsThePages) {
  const std::string out = *Dir / "lo";
  fs::create_directories(out);
  const std::vector<std::string> books = {*Dir / "fixture.xml", *Dir / "texts.xml", *Dir / "listing_rows.xml"};
  // The CSV export writes one file per sheet, named book-sheet.csv, comma separated with quotes
  // doubled, as the expected 'a<b>&c ""q""' shows.
  TShellRun lo = ConvertWithLibreOffice(
      books, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1", out);
  ASSERT_EQ(lo.Code, 0) << lo.Output;
  const std::string fixture = ReadWholeFile(out + "/fixture-Page1.csv");
  // "1234.5," rather than the XML's 1234.50 shows LibreOffice read the cell as a number.
  for (const char* value : {"1234.5,", "12 pcs", ",-7.5,", "1-2", "bold & more", "white on black", "big text", "r3"})
    EXPECT_NE(fixture.find(value), std::string::npos) << value << "\n" << fixture;
  // The file name carries the cleaned sheet name.
  const std::string texts = ReadWholeFile(out + "/texts-Totals 202526.csv");
  for (const char* value :
       {"Привет мир", "한국어 텍스트", "a<b>&c \"\"q\"\"", "{braces}", "één", "xyz", "1 234", ",1234.5", ",7"})
    EXPECT_NE(texts.find(value), std::string::npos) << value << "\n" << texts;
  int sheets = 0;
  // Per-sheet CSV files of listing_rows must match the number of sheets read.py finds.
  for (const auto& e : fs::directory_iterator(out))
    if (e.path().filename().string().rfind("listing_rows-", 0) == 0) ++sheets;
  EXPECT_EQ(sheets, static_cast<int>(Sheets(Read("listing_rows.xml")).size()));

  // Printed, every report page's words come through. (LibreOffice 7.4
  // paginates these workbooks itself: it keeps no row break of the format.)
  lo = ConvertWithLibreOffice({*Dir / "listing.xml"}, "pdf", out);
  ASSERT_EQ(lo.Code, 0) << lo.Output;
  const std::string printed = RunShell("pdftotext " + Quoted(out + "/listing.pdf") + " -").Output;
  for (int p = 1; p <= 6; ++p) EXPECT_NE(printed.find("Page " + std::to_string(p) + " of 6"), std::string::npos) << p;
}

TEST_F(SpreadsheetXmlOutputs, FailuresNameTheFileAndLeaveNothing) {
  TTempDir dir;
  fs::create_directories(dir / "tmp");
  const std::string env = "TMPDIR=" + Quoted(dir / "tmp");
  WriteWholeFile(dir / "plain.ini", "");
  WriteWholeFile(dir / "plain", "not a folder");
  // Target under a regular file: exit 1, with the file name in the message.
  TShellRun r = Convert(*Dir / "invoice.qdp", dir / "plain/out.xml", dir / "plain.ini", env);
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("out.xml"), std::string::npos) << r.Output;
  // A truncated prepared report must also fail and write no broken.xml.
  WriteWholeFile(dir / "broken.qdp", "<?xml version=\"1.0\"?><preparedreport><page");
  r = Convert(dir / "broken.qdp", dir / "broken.xml", dir / "plain.ini", env);
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_FALSE(fs::exists(dir / "broken.xml"));
  // Neither failure may touch plain or leave anything in TMPDIR.
  EXPECT_EQ(ReadWholeFile(dir / "plain"), "not a folder");
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
