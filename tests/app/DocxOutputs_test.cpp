// DOCX documents written by the program as a user runs it, read back by
// python-docx and printed to PDF by LibreOffice.

#include "tests/TestSupport.h"
#include "tests/app/OutputTestSupport.h"
#include "tests/app/ReportFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// The env text goes before the variables, for example a TMPDIR setting. QDX_SETTINGS_FILE points
// at settings.ini in dir, which these tests never write.
TShellRun Convert(const std::string& source, const std::string& target, const TTempDir& dir,
                  const std::string& env = "") {
  return RunShell(env + " QDX_SETTINGS_FILE=" + Quoted(dir / "settings.ini") + " SOURCE_DATE_EPOCH=1765497600 " +
                  Quoted(QDX_PROGRAM) + " " + Quoted(source) + " " + Quoted(target) + " --OUTPUT=DOCX");
}

class DocxOutputs : public ::testing::Test {
 protected:
  // Writes the fixture, copies three sample reports from the source tree and converts all four
  // once. The tests then only read the .docx files; the last test converts again into its own
  // folder.
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    WriteFixture(*Dir / "fixture.qdp", true);
    for (const char* s : {"invoice", "letter", "listing"})
      fs::copy_file(std::string(QDX_SOURCE_DIR) + "/samples/" + s + ".qdp", *Dir / (std::string(s) + ".qdp"));
    for (const char* s : {"fixture", "invoice", "letter", "listing"}) {
      TShellRun r = Convert(*Dir / (std::string(s) + ".qdp"), *Dir / (std::string(s) + ".docx"), *Dir);
      ASSERT_EQ(r.Code, 0) << s << "\n" << r.Output;
    }
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }
  // Runs tests/app/docx_read.py on <name>.docx from Dir and returns its output lines, recording a
  // failure on a non-zero exit.
  static std::vector<std::string> Read(const std::string& name) {
    TShellRun r = RunShell(std::string("/usr/bin/python3 ") + QDX_SOURCE_DIR + "/tests/app/docx_read.py " +
                           Quoted(*Dir / (name + ".docx")));
    EXPECT_EQ(r.Code, 0) << r.Output;
    return Lines(r.Output);
  }
  static std::vector<std::string> Starting(const std::vector<std::string>& lines, const std::string& head) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(head, 0) == 0) out.push_back(l);
    return out;
  }
  static TTempDir* Dir;
};
TTempDir* DocxOutputs::Dir = nullptr;

TEST_F(DocxOutputs, ASectionAndATablePerPage) {
  std::vector<std::string> listing = Read("listing");
  std::vector<std::string> sections = Starting(listing, "SECTION ");
  // Six A4 portrait sections of 210 x 297 mm, one per listing page, each with one table. The
  // fixture's landscape page has the sizes swapped.
  EXPECT_EQ(sections, std::vector<std::string>(6, "SECTION 210.0 297.0 portrait"));
  EXPECT_EQ(Starting(listing, "TABLE ").size(), 6u);
  std::vector<std::string> fixture = Starting(Read("fixture"), "SECTION ");
  EXPECT_EQ(fixture, (std::vector<std::string>{"SECTION 210.0 297.0 portrait", "SECTION 210.0 297.0 portrait",
                                               "SECTION 297.0 210.0 landscape"}));
}

TEST_F(DocxOutputs, TablesHoldThePageTextsInReadingOrder) {
  struct TCase {
    const char* Name;
    std::vector<std::string> Texts;
  } cases[] = {
      {"invoice",
       {"Northwind Garden Supplies", "INVOICE 2026-0147", "Item", "Description", "GS-101", "Garden shears, stainless",
        "Seed mix \"Meadow\" & grasses", "Gloves, size 9 <L>", "Total: 383.74 GBP",
        "Payment within 30 days. Thank you for your order!"}},
      {"listing", {"Stock listing by warehouse", "Warehouse Bradford", "A-1000", "Article 1", "Page 1 of 6"}},
      {"fixture", {"1,234.50", "12 pcs", "up", "down", "f0", "f7", "white on black", "big text", "r1", "bold & more",
                   "tab\there end/second line"}},
  };
  for (const TCase& k : cases) {
    // The first TABLE 0 line has cells joined by '|'; the appended '|' lets the last cell match
    // "|text|" like the others.
    std::string table = Starting(Read(k.Name), "TABLE 0 ").at(0) + "|";
    size_t at = 0;
    for (const std::string& t : k.Texts) {
      // at sits on the separator after the previous match. Searching from at - 1 lets neighbouring
      // cells share that separator and makes texts count only in the given order.
      size_t found = table.find("|" + t + "|", at == 0 ? 0 : at - 1);
      // The first cell has no leading '|'. When the text opens the line, found is set to 7, the
      // space before it; for "TABLE 0 ab|cd|" that gives at = 7 + 2 + 1 = 10, the '|' after "ab",
      // and "|cd|" is then found at 10.
      if (at == 0 && table.rfind("TABLE 0 " + t + "|", 0) == 0) found = 7;
      EXPECT_NE(found, std::string::npos) << k.Name << ": " << t << " after position " << at << "\n" << table;
      // A missing text leaves at unchanged, so the texts after it are still searched from the same
      // place.
      if (found != std::string::npos) at = found + t.size() + 1;
    }
  }
}

TEST_F(DocxOutputs, RunsCarryFontsAndPicturesAreThere) {
  std::vector<std::string> invoice = Read("invoice");
  auto has = [](const std::vector<std::string>& lines, const std::string& l) {
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  };
  // A RUN line holds the quoted text, font name, size in points, bold flag and colour as hex.
  EXPECT_TRUE(has(invoice, "RUN 'Northwind Garden Supplies' Arial 18.0 True 004080")) << invoice.size();
  EXPECT_TRUE(has(invoice, "RUN 'INVOICE 2026-0147' Arial 14.0 True 000000"));
  std::vector<std::string> fixture = Read("fixture");
  EXPECT_TRUE(has(fixture, "RUN 'Courier 11 bold' Courier New 11.0 True 000000"));
  EXPECT_TRUE(has(fixture, "RUN 'white on black' Arial 10.0 False FFFFFF"));
  EXPECT_TRUE(has(fixture, "RUN 'bold' Arial 10.0 True 000000"));  // markup
  // The reader's PICTURES line gives the image count: two in the letter, three in the fixture.
  EXPECT_EQ(Starting(Read("letter"), "PICTURES ").at(0), "PICTURES 2");
  EXPECT_EQ(Starting(fixture, "PICTURES ").at(0), "PICTURES 3");
}

TEST_F(DocxOutputs, LibreOfficePrintsAPageForEveryReportPage) {
  std::vector<std::string> files;
  for (const char* s : {"fixture", "invoice", "letter", "listing"}) files.push_back(*Dir / (std::string(s) + ".docx"));
  const std::string out = *Dir / "pdf";
  fs::create_directories(out);
  // One LibreOffice call prints all four documents to PDF in the same folder.
  TShellRun lo = ConvertWithLibreOffice(files, "pdf", out);
  ASSERT_EQ(lo.Code, 0) << lo.Output;
  struct TCase {
    const char* Name;
    std::vector<const char*> Sizes;  // per page
    std::vector<std::vector<const char*>> Words;
  } cases[] = {
      {"invoice", {"595 x 842"}, {{"INVOICE", "Wheelbarrow", "383.74"}}},
      {"letter", {"595 x 842"}, {{"Müller", "Marchand"}}},
      {"listing",
       std::vector<const char*>(6, "595 x 842"),
       {{"Bradford", "Page 1 of 6"}, {"Page 2 of 6"}, {"Page 3 of 6"}, {"Page 4 of 6"}, {"Page 5 of 6"}, {"Page 6 of 6"}}},
      {"fixture", {"595 x 842", "595 x 842", "842 x 595"}, {{"1,234.50", "red fill"}, {"red fill"}, {"big text"}}},
  };
  for (const TCase& k : cases) {
    const std::string pdf = out + "/" + k.Name + ".pdf";
    std::vector<std::string> sizes = PdfPageSizes(pdf);
    EXPECT_EQ(sizes, std::vector<std::string>(k.Sizes.begin(), k.Sizes.end())) << k.Name;
    // Stops at the shorter of the expected pages and the printed pages, so a missing page fails
    // the size check without reading past the PDF.
    for (size_t p = 0; p < k.Words.size() && p < sizes.size(); ++p) {
      // -f and -l give the same number, so pdftotext prints just that one page to standard output.
      TShellRun text = RunShell("pdftotext -f " + std::to_string(p + 1) + " -l " + std::to_string(p + 1) + " " +
                                Quoted(pdf) + " -");
      for (const char* w : k.Words[p]) EXPECT_NE(text.Output.find(w), std::string::npos) << k.Name << " page " << p + 1 << ": " << w;
    }
  }
}

TEST_F(DocxOutputs, SameInputSameBytesAndBadDestinationsLeaveNothing) {
  TTempDir dir;
  ASSERT_EQ(Convert(*Dir / "letter.qdp", dir / "a.docx", dir).Code, 0);
  ASSERT_EQ(Convert(*Dir / "letter.qdp", dir / "b.docx", dir).Code, 0);
  // The same input converted twice must give identical bytes.
  EXPECT_EQ(ReadWholeFile(dir / "a.docx"), ReadWholeFile(dir / "b.docx"));

  // plain is a file, so plain/out.docx cannot be made. The run must fail naming out.docx and leave
  // nothing in the empty folder given as TMPDIR.
  WriteWholeFile(dir / "plain", "not a folder");
  fs::create_directories(dir / "tmp");
  TShellRun r = Convert(*Dir / "invoice.qdp", dir / "plain/out.docx", dir, "TMPDIR=" + Quoted(dir / "tmp"));
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("out.docx"), std::string::npos) << r.Output;
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  // A prepared report cut off mid-tag must fail naming the source, and no .docx may be written.
  WriteWholeFile(dir / "broken.qdp", "<?xml version=\"1.0\"?><preparedreport><page");
  r = Convert(dir / "broken.qdp", dir / "broken.docx", dir);
  EXPECT_EQ(r.Code, 1) << r.Output;
  EXPECT_NE(r.Output.find("broken.qdp"), std::string::npos) << r.Output;
  EXPECT_FALSE(fs::exists(dir / "broken.docx"));
}

}  // namespace
