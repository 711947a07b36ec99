// XLSX workbooks written by the program as a user runs it, read back by
// openpyxl and LibreOffice.

#include "document/qdxNumbers.h"
#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tests/app/ReportFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace {

TShellRun RunProgram(const std::string& args, const TTempDir& dir) {
  return RunShell("QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") + " SOURCE_DATE_EPOCH=1765497600 " +
                  Quoted(QDX_PROGRAM) + " " + args);
}

std::string CopySample(const std::string& name, const TTempDir& dir) {
  std::string target = dir / name;
  fs::copy_file(std::string(QDX_SOURCE_DIR) + "/samples/" + name, target);
  return target;
}

std::string Reader() { return std::string("/usr/bin/python3 ") + QDX_SOURCE_DIR + "/tests/app/xlsx_read.py"; }

class XlsxOutputs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    WriteFixture(*Dir / "fixture.qdp");
    for (const char* s : {"invoice.qdp", "letter.qdp", "listing.qdp"}) CopySample(s, *Dir);
    // The three sheet modes, each in a folder of its own.
    const char* modes[][2] = {{"single", ""}, {"pages", "SingleSheet=0\n"}, {"chunks", "SingleSheet=0\nChunkSize=10\n"}};
    for (const auto& mode : modes) {
      fs::create_directories(*Dir / mode[0]);
      WriteWholeFile(*Dir / (std::string(mode[0]) + ".ini"), std::string("[TqdxXLSXExport]\n") + mode[1]);
      for (const char* s : {"fixture", "invoice", "letter", "listing"}) {
        TShellRun r = RunShell("QDX_SETTINGS_FILE=" + Quoted(*Dir / (std::string(mode[0]) + ".ini")) +
                               " SOURCE_DATE_EPOCH=1765497600 " + Quoted(QDX_PROGRAM) + " " +
                               Quoted(*Dir / (std::string(s) + ".qdp")) + " " +
                               Quoted(*Dir / (std::string(mode[0]) + "/" + s + ".xlsx")) + " --OUTPUT=XLSX");
        ASSERT_EQ(r.Code, 0) << mode[0] << " " << s << "\n" << r.Output;
      }
    }
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  static std::vector<std::string> Dump(const std::string& mode, const std::string& name) {
    TShellRun r = RunShell(Reader() + " dump " + Quoted(*Dir / (mode + "/" + name + ".xlsx")));
    EXPECT_EQ(r.Code, 0) << r.Output;
    return Lines(r.Output);
  }
  static TTempDir* Dir;
};
TTempDir* XlsxOutputs::Dir = nullptr;

TEST_F(XlsxOutputs, FixtureValuesFormatsAndStylesReadBack) {
  std::vector<std::string> d = Dump("single", "fixture");
  std::string all;
  for (const auto& l : d) all += l + "\n";
  SCOPED_TRACE(all);
  // The first page's cell holding a value.
  auto cellWith = [&](const std::string& value) {
    for (const auto& l : d)
      if (l.rfind("CELL Page 1!", 0) == 0 && l.find(value) != std::string::npos) return l;
    return std::string();
  };
  // Numbers only where the whole text is one.
  EXPECT_NE(cellWith(" float 1234.5 ").find(" fmt=#,##0.00 "), std::string::npos);
  EXPECT_FALSE(cellWith(" str '12 pcs' ").empty());
  EXPECT_FALSE(cellWith(" str '-' ").empty());
  EXPECT_FALSE(cellWith(" str '1-2' ").empty());
  EXPECT_NE(cellWith(" float -7.5 ").find(" fmt=#,##0.000 "), std::string::npos);
  EXPECT_NE(cellWith("'up'").find(" rot=90 "), std::string::npos);
  EXPECT_NE(cellWith("'down'").find(" rot=180 "), std::string::npos);
  const char* borders[] = {"thin", "dashed", "dotted", "dashDot", "dashDotDot", "double", "dashDot", "thin"};
  for (int i = 0; i < 8; ++i) {
    std::string b = borders[i];
    EXPECT_NE(cellWith("'f" + std::to_string(i) + "'").find(" border=" + b + "," + b + "," + b + "," + b + " "),
              std::string::npos)
        << i;
  }
  // Fills: black is a black fill (its white text stays readable),
  // transparent has none, red is red.
  EXPECT_NE(cellWith("'white on black'").find("FFFFFFFF fill=solid:FF000000"), std::string::npos);
  EXPECT_NE(cellWith("'transparent'").find(" fill=None:"), std::string::npos);
  EXPECT_NE(cellWith("'red fill'").find(" fill=solid:FFFF0000"), std::string::npos);
  EXPECT_NE(cellWith("'Courier 11 bold'").find(" font=Courier New,11.0,b1,i0,"), std::string::npos);
  // Markup stripped, forbidden controls dropped, line breaks kept.
  EXPECT_FALSE(cellWith("'bold & more'").empty());
  EXPECT_FALSE(cellWith("'tabhere end\\nsecond line'").empty());
  // The 2 x 3 text is one merged range with the value in its first cell.
  std::string big = cellWith("'big text'");
  ASSERT_FALSE(big.empty());
  std::string ref = big.substr(12, big.find(' ', 12) - 12);
  bool merged = false;
  for (const auto& l : d)
    if (l.rfind("MERGE Page 1 " + ref + ":", 0) == 0) {
      // Three rows from its first cell, as many columns as the grid cuts it in.
      const int row = std::stoi(ref.substr(1));
      const std::string end = l.substr(l.find(':') + 1);
      EXPECT_EQ(std::stoi(end.substr(end.find_first_of("0123456789"))), row + 2) << l;
      merged = true;
    }
  EXPECT_TRUE(merged);
  // The cells its neighbours cut it into carry no value.
  const int bigRow = std::stoi(ref.substr(1));
  EXPECT_FALSE(cellWith("'r1'").empty());
  EXPECT_TRUE(cellWith("!B" + std::to_string(bigRow) + " ").empty());
  // One picture per page; the second page starts on a printed page of its own.
  EXPECT_NE(d[0].find(" images=2"), std::string::npos) << d[0];
  EXPECT_NE(d[0].find(" breaks=") , std::string::npos);
  EXPECT_EQ(d[0].find(" breaks= "), std::string::npos) << "the page break is missing: " << d[0];
}

TEST_F(XlsxOutputs, SheetModes) {
  // One sheet per page.
  std::vector<std::string> pages = Dump("pages", "listing");
  int sheets = 0;
  for (const auto& l : pages) sheets += l.rfind("SHEET ", 0) == 0;
  EXPECT_EQ(sheets, 6);
  EXPECT_EQ(pages[0].rfind("SHEET Page 1 ", 0), 0u);
  // Chunks of ten rows, the last one shorter.
  std::vector<std::string> chunks = Dump("chunks", "listing");
  std::vector<int> rows;
  for (const auto& l : chunks)
    if (l.rfind("SHEET ", 0) == 0) rows.push_back(std::stoi(l.substr(l.find(" rows=") + 6)));
  ASSERT_GT(rows.size(), 2u);
  for (size_t i = 0; i + 1 < rows.size(); ++i) EXPECT_EQ(rows[i], 10) << i;
  EXPECT_LE(rows.back(), 10);
  // The same cells in every mode: chunks hold the single sheet's rows.
  std::vector<std::string> single = Dump("single", "listing");
  auto values = [](const std::vector<std::string>& dump) {
    std::vector<std::string> v;
    for (const auto& l : dump)
      if (l.rfind("CELL ", 0) == 0) v.push_back(l.substr(l.find(' ', l.find('!')) + 1));
    return v;
  };
  EXPECT_EQ(values(chunks), values(single));
}

TEST_F(XlsxOutputs, ListingBreaksAtItsPageStarts) {
  std::vector<std::string> d = Dump("single", "listing");
  // Each page of the listing starts with its page header "Stock listing by
  // warehouse"; the breaks fall right before those rows.
  std::vector<int> headerRows;
  for (const auto& l : d)
    if (l.rfind("CELL ", 0) == 0 && l.find("'Stock listing by warehouse'") != std::string::npos) {
      std::string ref = l.substr(l.find('!') + 1, l.find(' ', l.find('!')) - l.find('!') - 1);
      headerRows.push_back(std::stoi(ref.substr(ref.find_first_of("0123456789"))));
    }
  ASSERT_EQ(headerRows.size(), 6u);
  std::string breaks = d[0].substr(d[0].find(" breaks=") + 8);
  breaks = breaks.substr(0, breaks.find(' '));
  std::string expect;
  for (size_t i = 1; i < headerRows.size(); ++i) {
    // The break after row k (1-based) starts the next page at row k + 1; the
    // row above a page header is the gap between the pages.
    expect += (expect.empty() ? "" : ",") + std::to_string(headerRows[i] - 2);
  }
  EXPECT_EQ(breaks, expect);
}

TEST_F(XlsxOutputs, PicturesKeepTheirTypeAndAnchor) {
  // A picture whose rows cross a chunk's end is anchored where it starts:
  // both pictures of the fixture are there in every mode.
  for (const char* mode : {"single", "pages", "chunks"}) {
    int images = 0;
    for (const auto& l : Dump(mode, "fixture"))
      if (l.rfind("SHEET ", 0) == 0) images += std::stoi(l.substr(l.find(" images=") + 8));
    EXPECT_EQ(images, 2) << mode;
  }
  // Every picture type stores files of its own kind under its own name.
  const char* types[][3] = {{"gpPNG", "png", "image/png"},   {"gpBMP", "bmp", "image/bmp"},
                            {"gpEMF", "emf", "image/x-emf"}, {"gpWMF", "wmf", "image/x-wmf"},
                            {"gpJPG", "jpg", "image/jpeg"},  {"gpGIF", "gif", "image/gif"}};
  for (int i = 0; i < 6; ++i) {
    const auto& t = types[i];
    std::string ini = *Dir / (std::string(t[0]) + ".ini"), out = *Dir / (std::string(t[0]) + "/letter.xlsx");
    WriteWholeFile(ini, std::string("[TqdxXLSXExport]\nPictureType=") + std::to_string(i) + "\n");
    fs::create_directories(fs::path(out).parent_path());
    TShellRun r = RunShell("QDX_SETTINGS_FILE=" + Quoted(ini) + " " + Quoted(QDX_PROGRAM) + " " +
                           Quoted(*Dir / "letter.qdp") + " " + Quoted(out) + " --OUTPUT=XLSX");
    ASSERT_EQ(r.Code, 0) << r.Output;
    std::string check = std::string("import sys, zipfile, openpyxl\n") +
                        "z = zipfile.ZipFile(sys.argv[1]); ext, mime = sys.argv[2], sys.argv[3]\n"
                        "media = [n for n in z.namelist() if n.startswith('xl/media/')]\n"
                        "assert media and all(n.endswith('.' + ext) for n in media), media\n"
                        "types = z.read('[Content_Types].xml').decode()\n"
                        "assert ('Extension=\"%s\" ContentType=\"%s\"' % (ext, mime)) in types, types\n"
                        "magic = {'png': b'\\x89PNG', 'bmp': b'BM', 'emf': b'\\x01\\x00\\x00\\x00', "
                        "'wmf': b'\\xd7\\xcd\\xc6\\x9a', 'jpg': b'\\xff\\xd8', 'gif': b'GIF8'}[ext]\n"
                        "assert all(z.read(n).startswith(magic) for n in media)\n"
                        "openpyxl.load_workbook(sys.argv[1])\n";
    WriteWholeFile(*Dir / "media.py", check);
    r = RunShell("/usr/bin/python3 " + Quoted(*Dir / "media.py") + " " + Quoted(out) + " " + t[1] + " " +
                 Quoted(t[2]));
    EXPECT_EQ(r.Code, 0) << t[0] << "\n" << r.Output;
  }
}

TEST_F(XlsxOutputs, EveryPartIsWellFormedXml) {
  for (const char* mode : {"single", "pages", "chunks"})
    for (const char* s : {"fixture", "invoice", "letter", "listing"}) {
      std::string parts = *Dir / (std::string("parts-") + mode + "-" + s);
      fs::create_directories(parts);
      TShellRun r = RunShell("cd " + Quoted(parts) + " && /usr/bin/python3 -m zipfile -e " +
                             Quoted(*Dir / (std::string(mode) + "/" + s + ".xlsx")) +
                             " . && find . -name '*.xml' -o -name '*.rels' | xargs xmllint --noout");
      EXPECT_EQ(r.Code, 0) << mode << " " << s << "\n" << r.Output;
    }
}

TEST_F(XlsxOutputs, LibreOfficeReadsTheSameValues) {
  std::vector<std::string> files;
  for (const char* mode : {"single", "pages", "chunks"})
    for (const char* s : {"fixture", "invoice", "letter", "listing"}) {
      std::string copy = *Dir / (std::string("lo-in/") + mode + "-" + s + ".xlsx");
      fs::create_directories(fs::path(copy).parent_path());
      fs::copy_file(*Dir / (std::string(mode) + "/" + s + ".xlsx"), copy);
      files.push_back(copy);
    }
  std::string out = *Dir / "lo-out";
  fs::create_directories(out);
  TShellRun lo = ConvertWithLibreOffice(
      files, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1", out);
  ASSERT_EQ(lo.Code, 0) << lo.Output;
  for (const std::string& f : files) {
    std::string prefix = out + "/" + fs::path(f).stem().string();
    TShellRun r = RunShell(Reader() + " compare " + Quoted(f) + " " + Quoted(prefix));
    EXPECT_EQ(r.Code, 0) << f << "\n" << r.Output;
  }
}

TEST_F(XlsxOutputs, SameInputSameBytes) {
  TTempDir dir;
  CopySample("letter.qdp", dir);
  ASSERT_EQ(RunProgram(Quoted(dir / "letter.qdp") + " " + Quoted(dir / "a.xlsx") + " --OUTPUT=XLSX", dir).Code, 0);
  ASSERT_EQ(RunProgram(Quoted(dir / "letter.qdp") + " " + Quoted(dir / "b.xlsx") + " --OUTPUT=XLSX", dir).Code, 0);
  EXPECT_EQ(ReadWholeFile(dir / "a.xlsx"), ReadWholeFile(dir / "b.xlsx"));
}

TEST_F(XlsxOutputs, BadInputLeavesNoWorkbook) {
  TTempDir dir;
  WriteWholeFile(dir / "broken.qdp", "<?xml version=\"1.0\"?><preparedreport><page");
  TShellRun r = RunProgram(Quoted(dir / "broken.qdp") + " --OUTPUT=XLSX", dir);
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("broken.qdp"), std::string::npos) << r.Output;
  EXPECT_FALSE(fs::exists(dir / "broken.xlsx"));

  // A destination that cannot be created: its folder is a file. The scratch
  // folders of the run go to a private temporary folder, which must end
  // empty.
  CopySample("invoice.qdp", dir);
  WriteWholeFile(dir / "plain", "not a folder");
  fs::create_directories(dir / "tmp");
  r = RunShell("TMPDIR=" + Quoted(dir / "tmp") + " QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") + " " +
               Quoted(QDX_PROGRAM) + " " + Quoted(dir / "invoice.qdp") + " " + Quoted(dir / "plain/out.xlsx") +
               " --OUTPUT=XLSX");
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("out.xlsx"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadWholeFile(dir / "plain"), "not a folder");
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

}  // namespace
