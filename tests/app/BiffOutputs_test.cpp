// Excel 97 workbooks written by the program as a user runs it, read back by
// xlrd, olefile and LibreOffice.

#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tests/app/ReportFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// Dumps a workbook as lines: SHEET, CELL (value, font, alignment, borders,
// fill, number format), MERGE, COL, ROW and BREAKS; "entries" lists the
// compound file's streams with their sizes; "meta" its document properties.
const char* ReaderScript = R"PY(
import sys
mode, name = sys.argv[1], sys.argv[2]
if mode == 'entries':
    import olefile
    o = olefile.OleFileIO(name)
    for e in o.listdir(streams=True, storages=True):
        print('ENTRY', '/'.join(e).replace('\x05', '^E'), o.get_type(e), o.get_size(e))
    sys.exit(0)
if mode == 'meta':
    import olefile
    m = olefile.OleFileIO(name).get_metadata()
    for k in ('title', 'author', 'last_saved_by', 'company', 'manager', 'category', 'codepage'):
        v = getattr(m, k)
        print('META', k, v.decode('utf-8') if isinstance(v, bytes) else v)
    sys.exit(0)
import xlrd
if mode == 'decrypt':
    import msoffcrypto, io
    f = msoffcrypto.OfficeFile(open(name, 'rb'))
    f.load_key(password=sys.argv[3])
    out = io.BytesIO()
    f.decrypt(out)
    b = xlrd.open_workbook(file_contents=out.getvalue(), formatting_info=True)
else:
    b = xlrd.open_workbook(name, formatting_info=True)
for s in b.sheets():
    print('SHEET', s.name, s.nrows, s.ncols, 'grid=%d' % s.show_grid_lines)
    if mode == 'values':
        for r in range(s.nrows):
            for c in range(s.ncols):
                cell = s.cell(r, c)
                if cell.ctype in (xlrd.XL_CELL_TEXT, xlrd.XL_CELL_NUMBER):
                    print('V', repr(cell.value))
        continue
    for r in range(s.nrows):
        for c in range(s.ncols):
            cell = s.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            xf = b.xf_list[cell.xf_index]
            font = b.font_list[xf.font_index]
            fmt = b.format_map[xf.format_key].format_str
            kind = {xlrd.XL_CELL_TEXT: 'text', xlrd.XL_CELL_NUMBER: 'number', xlrd.XL_CELL_BLANK: 'blank'}.get(cell.ctype, str(cell.ctype))
            a, bd = xf.alignment, xf.border
            print('CELL %s!%d,%d %s %r font=%s/%d/%s/%s h=%d v=%d rot=%d borders=%d,%d,%d,%d fill=%d fmt=%s' % (
                s.name, r, c, kind, cell.value, font.name, font.height, 'b' if font.bold else '-',
                'i' if font.italic else '-', a.hor_align, a.vert_align, a.rotation,
                bd.left_line_style, bd.top_line_style, bd.right_line_style, bd.bottom_line_style,
                xf.background.fill_pattern, fmt))
    for m in s.merged_cells:
        print('MERGE %s %d %d %d %d' % ((s.name,) + tuple(m)))
    for c, ci in sorted(s.colinfo_map.items()):
        print('COL %s %d %d' % (s.name, c, ci.width))
    for r, ri in sorted(s.rowinfo_map.items()):
        print('ROW %s %d %d' % (s.name, r, ri.height))
    print('BREAKS %s %s' % (s.name, ' '.join(str(x[0]) for x in s.horizontal_page_breaks)))
)PY";

// Writes the option lines under a [TqdxBIFFExport] section into dir/settings.ini and runs the
// program with QDX_SETTINGS_FILE pointing at that file and SOURCE_DATE_EPOCH fixed, followed by
// args. Each call overwrites settings.ini, so options from one run never carry into the next, and
// the fixed epoch lets two runs of the same input be compared byte for byte.
TShellRun RunBiff(const TTempDir& dir, const std::string& ini, const std::string& args) {
  WriteWholeFile(dir / "settings.ini", "[TqdxBIFFExport]\n" + ini);
  return RunShell("QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") + " SOURCE_DATE_EPOCH=1765497600 " +
                  Quoted(QDX_PROGRAM) + " " + args);
}

// A report of pages with rows x columns small text blocks "r<row>c<col>"
// (rows counted over the whole report).
void WriteTable(const std::string& file, int pages, int rows, int cols, double rowHeight = 12) {
  TqdxReport report;
  TqdxPreviewPages pp(&report);
  // One source page with a 700 x 700 band; every output page is built as a copy of this page and
  // band.
  auto src = kit::NewPage("Page1", 5);
  kit::Add<TqdxReportTitle>(*src, "Band", 0, 0, 700, 700);
  // The reference is taken before the unique pointer is moved into pp, because src is empty
  // afterwards; the loop below copies each page from s.
  const TqdxReportPage& s = *src;
  pp.AddSourcePage(std::move(src));
  // With pages = 0 no page is added, which gives the empty report that the no-pages check uses.
  for (int p = 0; p < pages; ++p) {
    auto page = kit::PageLike(s);
    auto* b = kit::Copy(*s.FindObject("Band"), *page);
    // Each cell is 30 pixels wide at x = c * 30. Its text numbers rows across the whole report, so
    // with 12 rows per page, page 3, row 0, column 1 reads "r36c1".
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c)
        kit::Memo(*b, "M" + std::to_string(r) + "_" + std::to_string(c), c * 30.0, r * rowHeight, 30, rowHeight,
                  "r" + std::to_string(p * rows + r) + "c" + std::to_string(c));
    pp.AddPage(0, *page);
  }
  pp.SaveToFile(file);
}

// Every workbook the tests read is written once in SetUpTestSuite into the shared Dir, so the
// tests only read files and never convert them again, except where a test runs the program with
// its own options.
class BiffOutputs : public ::testing::Test {
 protected:
  // Writes three reports and converts each under three layouts: default per-page sheets into
  // pages/, SingleSheet=1 into single/ and ChunkSize=10 into chunks/, nine workbooks in all. A
  // failed ASSERT returns from setup early, so later workbooks are then missing.
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    WriteFixture(*Dir / "fixture.qdp");
    // The tests below expect this report to have three pages, a blank second page and pictures.
    WriteFixture(*Dir / "fixture3.qdp", true, true);
    // Ten pages of 12 rows by 3 columns: 360 cells, texts r0c0 up to r119c2.
    WriteTable(*Dir / "table.qdp", 10, 12, 3);
    // Each row pairs an output folder with the settings text for it; the empty string leaves every
    // option at its default.
    const char* modes[][2] = {{"pages", ""}, {"single", "SingleSheet=1\n"}, {"chunks", "ChunkSize=10\n"}};
    for (const auto& mode : modes) {
      fs::create_directories(*Dir / mode[0]);
      for (const char* s : {"fixture", "fixture3", "table"}) {
        TShellRun r = RunBiff(*Dir, mode[1],
                          Quoted(*Dir / (std::string(s) + ".qdp")) + " " +
                              Quoted(*Dir / (std::string(mode[0]) + "/" + s + ".xls")) + " --OUTPUT=BIFF8");
        ASSERT_EQ(r.Code, 0) << mode[0] << " " << s << "\n" << r.Output;
      }
    }
    WriteWholeFile(*Dir / "read.py", ReaderScript);
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // Runs read.py with the mode and file, plus a third quoted argument only when extra is non-empty
  // (the password for decrypt). A non-zero exit records a failure but the output lines are still
  // returned, so the caller's own checks still report.
  static std::vector<std::string> Read(const std::string& mode, const std::string& file, const std::string& extra = {}) {
    TShellRun r = RunShell("/usr/bin/python3 " + Quoted(*Dir / "read.py") + " " + mode + " " + Quoted(file) +
                           (extra.empty() ? "" : " " + Quoted(extra)));
    EXPECT_EQ(r.Code, 0) << r.Output;
    return Lines(r.Output);
  }
  // The script names no "dump" mode, so it falls through to the full listing of sheets, cells,
  // merges, columns, rows and breaks.
  static std::vector<std::string> Dump(const std::string& file) { return Read("dump", file); }
  // Keeps, in their order, the lines that start with prefix; rfind(prefix, 0) == 0 is a
  // starts-with test.
  static std::vector<std::string> With(const std::vector<std::string>& lines, const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // Returns the first line that starts with prefix and contains part, or an empty string. Calling
  // find on that empty string gives npos, so an EXPECT_NE against npos fails when no line matched.
  static std::string Find(const std::vector<std::string>& lines, const std::string& prefix, const std::string& part) {
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0 && l.find(part) != std::string::npos) return l;
    return {};
  }
  static TTempDir* Dir;
};
TTempDir* BiffOutputs::Dir = nullptr;

TEST_F(BiffOutputs, PerPageSheetsWithValuesFormatsAndStyles) {
  const auto d = Dump(*Dir / "pages/fixture.xls");
  std::string all;
  for (const auto& l : d) all += l + "\n";
  // The whole dump is attached to every failure in this test.
  SCOPED_TRACE(all);
  // Two sheets of 15 rows by 16 columns, each with grid lines shown.
  EXPECT_EQ(With(d, "SHEET"), (std::vector<std::string>{"SHEET Page 0 15 16 grid=1", "SHEET Page 1 15 16 grid=1"}));
  // Numbers keep their format; texts without a digit stay texts.
  EXPECT_NE(Find(d, "CELL Page 0!", "number 1234.5 ").find("fmt=#,##0.00"), std::string::npos);
  EXPECT_NE(Find(d, "CELL Page 0!", "number -7.5 ").find("fmt=#,##0.000"), std::string::npos);
  EXPECT_FALSE(Find(d, "CELL Page 0!", "text '-' ").empty());
  EXPECT_FALSE(Find(d, "CELL Page 0!", "text '12 pcs' ").empty());
  EXPECT_FALSE(Find(d, "CELL Page 0!", "text '1-2' ").empty());
  // Fonts, fills, turned text, borders.
  // Font sizes come from the pixel height: 15 pixels are 11.25 points.
  EXPECT_NE(Find(d, "CELL Page 0!", "'Courier 11 bold'").find("font=Courier New/225/b/-"), std::string::npos);
  EXPECT_NE(Find(d, "CELL Page 0!", "'transparent'").find("font=Arial/195/-/-"), std::string::npos);
  EXPECT_NE(Find(d, "CELL Page 0!", "'red fill'").find("fill=1"), std::string::npos);
  EXPECT_NE(Find(d, "CELL Page 0!", "'transparent'").find("fill=0"), std::string::npos);
  // xlrd reports the BIFF8 rotation, where 90 is text turned up and 180 is text turned down.
  EXPECT_NE(Find(d, "CELL Page 0!", "'up'").find("rot=90"), std::string::npos);
  EXPECT_NE(Find(d, "CELL Page 0!", "'down'").find("rot=180"), std::string::npos);
  EXPECT_NE(Find(d, "CELL Page 0!", "'f0'").find("borders=1,1,1,1"), std::string::npos);
  EXPECT_NE(Find(d, "CELL Page 0!", "'f5'").find("borders=6,6,6,6"), std::string::npos);
  // Markup becomes runs of the text; control characters go.
  EXPECT_FALSE(Find(d, "CELL Page 0!", "'bold & more'").empty());
  // The 2 x 3 text block is one merged range.
  EXPECT_FALSE(Find(d, "MERGE Page 0 ", "").empty());
  EXPECT_FALSE(Find(d, "CELL Page 0!", "'big text'").empty());
  EXPECT_FALSE(With(d, "COL Page 0 ").empty());
  EXPECT_FALSE(With(d, "ROW Page 0 ").empty());
  // The line must end right after "Page 0 ": a per-page sheet carries no page breaks.
  EXPECT_EQ(Find(d, "BREAKS Page 0", ""), "BREAKS Page 0 ");
}

TEST_F(BiffOutputs, LayoutsGiveTheirSheets) {
  const auto single = Dump(*Dir / "single/table.xls");
  const auto sheets = With(single, "SHEET");
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0].rfind("SHEET Page 0 ", 0), 0u);
  // A page break before each later page's first row: 9 for 10 pages.
  const std::string breaks = Find(single, "BREAKS", "");
  // Three spaces in the head plus 8 between 9 break rows make 11.
  EXPECT_EQ(std::count(breaks.begin(), breaks.end(), ' '), 2 + 9) << breaks;
  const auto pages = With(Dump(*Dir / "pages/table.xls"), "SHEET");
  ASSERT_EQ(pages.size(), 10u);
  EXPECT_EQ(pages[9].rfind("SHEET Page 9 ", 0), 0u);
  // ChunkSize=10 cuts the 120 rows into sheets of ten rows, so there are at least 12 sheets,
  // numbered Page 0, Page 1 and so on.
  const auto chunks = With(Dump(*Dir / "chunks/table.xls"), "SHEET");
  ASSERT_GE(chunks.size(), 12u);
  for (size_t i = 0; i < chunks.size(); ++i)
    EXPECT_EQ(chunks[i].rfind("SHEET Page " + std::to_string(i) + " ", 0), 0u) << chunks[i];
  // Each sheet but the last holds exactly 10 rows and 3 columns; the last one may be shorter.
  for (size_t i = 0; i + 1 < chunks.size(); ++i) EXPECT_NE(chunks[i].find(" 10 3 "), std::string::npos) << chunks[i];
  // Every value of every layout, once.
  for (const char* mode : {"pages", "single", "chunks"}) {
    // A multiset keeps duplicates. A size of 360 (10 x 12 x 3) together with 360 distinct values
    // proves that each value appears exactly once, none lost and none repeated.
    std::multiset<std::string> values;
    for (const auto& l : Read("values", *Dir / (std::string(mode) + "/table.xls")))
      if (l.rfind("V ", 0) == 0) values.insert(l);
    EXPECT_EQ(values.size(), 360u) << mode;
    EXPECT_EQ(values.count("V 'r119c2'"), 1u) << mode;
    EXPECT_EQ(std::set<std::string>(values.begin(), values.end()).size(), 360u) << mode;
  }
}

// The table's columns are 30 pixels wide and its rows 12 high: widths in
// 1/256 of the workbook font's "0" (12-point Arial: 9 pixels), heights in
// twips.
TEST_F(BiffOutputs, ColumnWidthsAndRowHeightsAreThePixels) {
  // All three columns of a page's sheet get the same width, 1138, since every cell is 30 pixels
  // wide.
  const auto d = Dump(*Dir / "pages/table.xls");
  EXPECT_EQ(With(d, "COL Page 3 "),
            (std::vector<std::string>{"COL Page 3 0 1138", "COL Page 3 1 1138", "COL Page 3 2 1138"}));
  std::vector<std::string> rows;
  // 12 pixels at 15 twips per pixel (0.75 points times 20) give 180 twips for each of a page's 12
  // rows.
  for (int r = 0; r < 12; ++r) rows.push_back("ROW Page 3 " + std::to_string(r) + " 180");
  EXPECT_EQ(With(d, "ROW Page 3 "), rows);
  // One sheet for the whole report: the same widths, every row of every page.
  const auto single = Dump(*Dir / "single/table.xls");
  // The single sheet keeps the same three column widths and still gives row 119 the 180-twip
  // height.
  EXPECT_EQ(With(single, "COL Page 0 ").size(), 3u);
  EXPECT_EQ(Find(single, "COL Page 0 2 ", ""), "COL Page 0 2 1138");
  EXPECT_EQ(Find(single, "ROW Page 0 119 ", ""), "ROW Page 0 119 180");
}

TEST_F(BiffOutputs, BlankPageIsAnEmptySheet) {
  const auto sheets = With(Dump(*Dir / "pages/fixture3.xls"), "SHEET");
  ASSERT_EQ(sheets.size(), 3u);
  // The blank page still gets its own sheet, with 0 rows and 0 columns, so the sheet count stays
  // at the page count of 3.
  EXPECT_EQ(sheets[1], "SHEET Page 1 0 0 grid=1");
}

TEST_F(BiffOutputs, CompoundFileEntriesAndProperties) {
  // Sets three document properties; the title carries non-ASCII text as UTF-8 bytes, which the
  // meta check must read back unchanged.
  TShellRun r = RunBiff(*Dir, "Author=Ann Author\nCompany=Firm\nTitle=T\xC3\xADtulo\n",
                    Quoted(*Dir / "fixture.qdp") + " " + Quoted(*Dir / "props.xls") + " --OUTPUT=BIFF8");
  ASSERT_EQ(r.Code, 0) << r.Output;
  // Exactly the three streams (the reader lists them by name).
  const auto entries = Read("entries", *Dir / "props.xls");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].rfind("ENTRY ^EDocumentSummaryInformation 2 ", 0), 0u);
  EXPECT_EQ(entries[1].rfind("ENTRY ^ESummaryInformation 2 ", 0), 0u);
  EXPECT_EQ(entries[2].rfind("ENTRY Workbook 2 ", 0), 0u);
  const auto meta = Read("meta", *Dir / "props.xls");
  EXPECT_NE(std::find(meta.begin(), meta.end(), "META author Ann Author"), meta.end());
  // Only Author was set, yet the last-saved-by property must carry the same name.
  EXPECT_NE(std::find(meta.begin(), meta.end(), "META last_saved_by Ann Author"), meta.end());
  EXPECT_NE(std::find(meta.begin(), meta.end(), "META company Firm"), meta.end());
  EXPECT_NE(std::find(meta.begin(), meta.end(), "META title T\xC3\xADtulo"), meta.end());
}

TEST_F(BiffOutputs, LibreOfficeReadsEveryOutputAndThePictures) {
  // Collects the nine workbooks written by setup and makes an output folder for each layout.
  std::vector<std::string> files;
  for (const char* mode : {"pages", "single", "chunks"})
    for (const char* s : {"fixture", "fixture3", "table"}) {
      fs::create_directories(*Dir / ("lo-" + std::string(mode)));
      files.push_back(*Dir / (std::string(mode) + "/" + s + ".xls"));
    }
  const std::string out = *Dir / "lo";
  fs::create_directories(out);
  // One conversion per layout folder: the names repeat across folders.
  for (const char* mode : {"pages", "single", "chunks"}) {
    std::vector<std::string> some;
    for (const auto& f : files)
      if (f.find("/" + std::string(mode) + "/") != std::string::npos) some.push_back(f);
    const std::string o = *Dir / ("lo-" + std::string(mode));
    TShellRun lo =
        ConvertWithLibreOffice(some, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1", o);
    ASSERT_EQ(lo.Code, 0) << lo.Output;
  }
  // The CSV conversion writes one file per sheet, named after the workbook and the sheet; these
  // two names are what the checks below open.
  const std::string page0 = ReadWholeFile(*Dir / "lo-pages/fixture-Page 0.csv");
  for (const char* v : {"1234.5", "white on black", "big text", "-7.5"})
    EXPECT_NE(page0.find(v), std::string::npos) << v << "\n" << page0;
  const std::string single = ReadWholeFile(*Dir / "lo-single/table-Page 0.csv");
  EXPECT_NE(single.find("r0c0,r0c1,r0c2"), std::string::npos);
  // On the single sheet the first and last rows of the table must both come out, with their cells
  // joined by commas.
  EXPECT_NE(single.find("r119c0,r119c1,r119c2"), std::string::npos);

  // Pictures in every layout; the landscape page's sheet prints landscape.
  TShellRun lo = ConvertWithLibreOffice({*Dir / "pages/fixture3.xls"}, "ods", out);
  ASSERT_EQ(lo.Code, 0) << lo.Output;
  TShellRun z = RunShell("unzip -l " + Quoted(out + "/fixture3.ods"));
  EXPECT_NE(z.Output.find("Pictures/"), std::string::npos) << z.Output;
  // unzip -p prints styles.xml to standard output. fixture3 has both portrait and landscape pages,
  // so both orientations must appear.
  TShellRun styles = RunShell("unzip -p " + Quoted(out + "/fixture3.ods") + " styles.xml");
  EXPECT_NE(styles.Output.find("style:print-orientation=\"landscape\""), std::string::npos);
  EXPECT_NE(styles.Output.find("style:print-orientation=\"portrait\""), std::string::npos);
  // The fixture in the single and chunks layouts must keep its pictures too, each converted into
  // its own folder.
  for (const char* mode : {"single", "chunks"}) {
    const std::string o = *Dir / ("ods-" + std::string(mode));
    fs::create_directories(o);
    lo = ConvertWithLibreOffice({*Dir / (std::string(mode) + "/fixture.xls")}, "ods", o);
    ASSERT_EQ(lo.Code, 0) << lo.Output;
    z = RunShell("unzip -l " + Quoted(o + "/fixture.ods"));
    EXPECT_NE(z.Output.find("Pictures/"), std::string::npos) << mode << "\n" << z.Output;
  }
}

TEST_F(BiffOutputs, ParallelPagesGiveTheSameBytes) {
  std::string first;
  // Runs with 0 workers first, so its bytes are the reference for 2 and 4.
  for (int workers : {0, 2, 4}) {
    const std::string out = *Dir / ("parallel" + std::to_string(workers) + ".xls");
    TShellRun r = RunBiff(*Dir, "ParallelPages=" + std::to_string(workers) + "\n",
                      Quoted(*Dir / "table.qdp") + " " + Quoted(out) + " --OUTPUT=BIFF8");
    ASSERT_EQ(r.Code, 0) << r.Output;
    const std::string bytes = ReadWholeFile(out);
    if (workers == 0) first = bytes;
    else EXPECT_TRUE(bytes == first) << workers << " workers";
  }
  // The default run from setup, made without ParallelPages, must give the same bytes.
  EXPECT_TRUE(first == ReadWholeFile(*Dir / "pages/table.xls"));
  // A report without pages still ends, with one empty sheet.
  WriteTable(*Dir / "nopages.qdp", 0, 0, 0);
  TShellRun none = RunBiff(*Dir, "ParallelPages=2\n",
                           Quoted(*Dir / "nopages.qdp") + " " + Quoted(*Dir / "nopages.xls") + " --OUTPUT=BIFF8");
  ASSERT_EQ(none.Code, 0) << none.Output;
  EXPECT_EQ(With(Read("values", *Dir / "nopages.xls"), "SHEET"), (std::vector<std::string>{"SHEET Page 0 0 0 grid=1"}));
  // Also with pictures, a blank page and three pages.
  std::string pictures;
  // The three-page fixture, pictures and blank page included, must give the same bytes with 0 and
  // 3 workers.
  for (int workers : {0, 3}) {
    const std::string out = *Dir / ("parallelp" + std::to_string(workers) + ".xls");
    TShellRun r = RunBiff(*Dir, "ParallelPages=" + std::to_string(workers) + "\n",
                      Quoted(*Dir / "fixture3.qdp") + " " + Quoted(out) + " --OUTPUT=BIFF8");
    ASSERT_EQ(r.Code, 0) << r.Output;
    if (workers == 0) pictures = ReadWholeFile(out);
    else EXPECT_TRUE(ReadWholeFile(out) == pictures);
  }
}

TEST_F(BiffOutputs, BadOptionsAndOutputsFailClearly) {
  const std::string target = *Dir / "kept.xls";
  // The target holds old content. A run rejected for conflicting options must exit with 1, name
  // the conflict and leave that content as it was.
  WriteWholeFile(target, "old content");
  TShellRun r = RunBiff(*Dir, "SingleSheet=1\nChunkSize=10\n",
                    Quoted(*Dir / "table.qdp") + " " + Quoted(target) + " --OUTPUT=BIFF8");
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("SingleSheet must be False when exporting to chunks"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadWholeFile(target), "old content");

  // The output folder does not exist: the run must fail naming the file and must not create it.
  const std::string missing = *Dir / "no/such/folder/out.xls";
  r = RunBiff(*Dir, "", Quoted(*Dir / "table.qdp") + " " + Quoted(missing) + " --OUTPUT=BIFF8");
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("out.xls"), std::string::npos) << r.Output;
  EXPECT_FALSE(fs::exists(missing));

  WriteWholeFile(*Dir / "broken.qdp", "not a prepared report");
  // No target argument is given here; the run must fail naming the source and must not leave
  // broken.xls beside it.
  r = RunBiff(*Dir, "", Quoted(*Dir / "broken.qdp") + " --OUTPUT=BIFF8");
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("broken.qdp"), std::string::npos) << r.Output;
  EXPECT_FALSE(fs::exists(*Dir / "broken.xls"));
}

TEST_F(BiffOutputs, PasswordProtectsTheWorkbook) {
  // Skips the test where the Python decryption module cannot be imported.
  if (RunShell("/usr/bin/python3 -c 'import msoffcrypto'").Code != 0) GTEST_SKIP() << "python3-msoffcrypto-tool missing";
  const std::string out = *Dir / "secret.xls";
  TShellRun r = RunBiff(*Dir, "Password=s3cret\n", Quoted(*Dir / "table.qdp") + " " + Quoted(out) + " --OUTPUT=BIFF8");
  ASSERT_EQ(r.Code, 0) << r.Output;
  // With the right password the decrypted workbook dumps all ten sheets of the table.
  const auto d = Read("decrypt", out, "s3cret");
  EXPECT_EQ(With(d, "SHEET").size(), 10u);
  // Runs the script directly rather than through Read, whose EXPECT_EQ on the exit code would
  // record the expected failure as a test failure.
  TShellRun wrong = RunShell("/usr/bin/python3 " + Quoted(*Dir / "read.py") + " decrypt " + Quoted(out) + " nope");
  EXPECT_NE(wrong.Code, 0);
}

TEST_F(BiffOutputs, RowsAndColumnsPastTheLimitsContinue) {
  // 700 pages of 100 rows: 70,000 rows and 699 gap rows on one sheet.
  const std::string tall = *Dir / "tall.qdp";
  WriteTable(tall, 700, 100, 1, 10);
  TShellRun r = RunBiff(*Dir, "SingleSheet=1\n", Quoted(tall) + " " + Quoted(*Dir / "tall.xls") + " --OUTPUT=BIFF8");
  ASSERT_EQ(r.Code, 0) << r.Output;
  const auto d = Read("values", *Dir / "tall.xls");
  const auto sheets = With(d, "SHEET");
  ASSERT_EQ(sheets.size(), 2u);
  // The first sheet ends at 65535 rows, and the rest continues on a sheet named "Page 0 (2)".
  EXPECT_EQ(sheets[0].rfind("SHEET Page 0 65535 ", 0), 0u) << sheets[0];
  EXPECT_EQ(sheets[1].rfind("SHEET Page 0 (2) ", 0), 0u) << sheets[1];
  std::set<std::string> values;
  for (const auto& l : d)
    if (l.rfind("V ", 0) == 0) values.insert(l);
  // A set of 70,000 distinct values (700 x 100) means no row was lost at the sheet boundary.
  EXPECT_EQ(values.size(), 70000u);
  EXPECT_EQ(values.count("V 'r69999c0'"), 1u);

  const std::string wide = *Dir / "wide.qdp";
  // One page of 2 rows by 300 columns.
  WriteTable(wide, 1, 2, 300);
  r = RunBiff(*Dir, "", Quoted(wide) + " " + Quoted(*Dir / "wide.xls") + " --OUTPUT=BIFF8");
  ASSERT_EQ(r.Code, 0) << r.Output;
  const auto w = Read("values", *Dir / "wide.xls");
  // The first sheet takes 255 columns and the second the remaining 45 (300 - 255); 2 x 300 gives
  // the 600 values.
  EXPECT_EQ(With(w, "SHEET"), (std::vector<std::string>{"SHEET Page 0 2 255 grid=1", "SHEET Page 0 (2) 2 45 grid=1"}));
  EXPECT_EQ(With(w, "V ").size(), 600u);
}

}  // namespace
