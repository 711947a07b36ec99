// Workbook records: exact bytes of FONT, XF, a row block with its DBCELL, a
// shared string split over CONTINUE records, MERGECELLS and FILEPASS, and the
// rules of the shared tables (fonts, colours, formats, strings).

#include "export/biff/qdxBIFF.h"
#include "export/biff/qdxEscher.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads a little-endian 16-bit value, so bytes "70 00" give 0x0070. at() throws std::out_of_range
// rather than reading past the end.
uint16_t U16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b.at(at)) | uint8_t(b.at(at + 1)) << 8);
}
// Two little-endian halves with the low half first; "00 00 01 00" gives 0x00010000.
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }

std::string Hex(const std::string& b) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) out.push_back(' ');
    out.push_back(d[uint8_t(b[i]) >> 4]);
    out.push_back(d[uint8_t(b[i]) & 15]);
  }
  return out;
}

// One record as split by Records: its id, its payload without the 4-byte header, and the offset of
// that header in the stream. The offset lets tests compare against positions that other records
// store.
struct TRec {
  uint16_t Id;
  std::string Data;
  size_t Pos;
};

// At each position, reads a 16-bit id and a 16-bit length, then moves 4 plus length bytes on. For
// example, a header "FC 00 0E 00" yields id 0x00FC with 14 payload bytes, and the next header
// starts 18 bytes later.
std::vector<TRec> Records(const std::string& s) {
  std::vector<TRec> out;
  size_t at = 0;
  while (at + 4 <= s.size()) {
    uint16_t id = U16(s, at), len = U16(s, at + 2);
    out.push_back({id, s.substr(at + 4, len), at});
    at += 4 + len;
  }
  // Fails when a length runs past the end of the stream or leftover bytes are too few for a
  // header, because the walk would then not stop exactly at the end.
  EXPECT_EQ(at, s.size());
  return out;
}

std::string StreamBytes(TBiffStream& s) {
  std::string out(size_t(s.Size()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(out.data(), out.size());
  return out;
}

std::string WorkbookBytes(TBiffWorkbook& wb) {
  TBiffStream s;
  wb.SaveToStream(s);
  return StreamBytes(s);
}

// Writes one sheet into its own stream without a workbook around it, so record offsets start at
// zero.
std::string SheetBytes(const TBiffSheet& sheet) {
  TBiffStream s;
  sheet.WriteRecords(s, 0, true);
  return StreamBytes(s);
}

// Keeps the records of one id in stream order, so index 0 is the first one written.
std::vector<TRec> Only(const std::vector<TRec>& recs, uint16_t id) {
  std::vector<TRec> out;
  for (const TRec& r : recs)
    if (r.Id == id) out.push_back(r);
  return out;
}

// The added font gets index 5 yet is the fifth record written. Index 4 is never assigned, so
// records 0 to 3 hold fonts 0 to 3 and record 4 holds font 5. Record 0 is the workbook's own first
// font.
TEST(BiffRecords, FontRecord) {
  TBiffWorkbook wb;
  TBiffFont f;
  f.Height = 200;
  f.Options = TBiffFont::Italic;
  f.Weight = 700;
  f.Color = 9;
  f.Underline = 1;
  f.Name = u"Tahoma";
  EXPECT_EQ(wb.AddFont(f), 5);
  auto fonts = Only(Records(WorkbookBytes(wb)), 0x0031);
  ASSERT_EQ(fonts.size(), 5u);
  EXPECT_EQ(Hex(fonts[0].Data), "F0 00 00 00 FF 7F 90 01 00 00 00 00 00 00 05 00 41 72 69 61 6C");
  EXPECT_EQ(Hex(fonts[4].Data), "C8 00 03 00 09 00 BC 02 00 00 01 00 00 00 06 00 54 61 68 6F 6D 61");
}

TEST(BiffRecords, FontHeightIsClipped) {
  // Heights are clamped on output: 5 is raised to 20, 9000 is lowered to 8191, and 300 is kept.
  // The added font is always the last record, so back() is the one checked.
  for (auto [h, stored] : {std::pair<uint16_t, uint16_t>{5, 20}, {9000, 8191}, {300, 300}}) {
    TBiffWorkbook wb;
    TBiffFont f;
    f.Height = h;
    wb.AddFont(f);
    auto fonts = Only(Records(WorkbookBytes(wb)), 0x0031);
    EXPECT_EQ(U16(fonts.back().Data, 0), stored) << h;
  }
}

TEST(BiffRecords, XFRecords) {
  TBiffWorkbook wb;
  // A fresh workbook already writes 16 records of this id before any XF is added.
  auto xfs = Only(Records(WorkbookBytes(wb)), 0x00E0);
  ASSERT_EQ(xfs.size(), 16u);
  EXPECT_EQ(Hex(xfs[0].Data), "00 00 00 00 F5 FF 20 00 00 00 00 00 00 00 00 00 00 00 C0 20");
  EXPECT_EQ(Hex(xfs[1].Data), "00 00 00 00 F5 FF 20 00 00 FC 00 00 00 00 00 00 00 00 C0 20");
  EXPECT_EQ(Hex(xfs[15].Data), "00 00 00 00 01 00 20 00 00 00 00 00 00 00 00 00 00 00 C0 20");

  TBiffXF xf;
  xf.Font = 5;
  xf.Format = 164;
  xf.HAlign = 3;
  xf.VAlign = 1;
  xf.Wrap = true;
  xf.Rotation = 90;
  xf.Indent = 2;
  xf.ReadingOrder = 2;
  xf.UsedAttributes = 63;
  xf.BorderLeft = 1;
  xf.BorderTop = 2;
  xf.BorderRight = 5;
  xf.BorderBottom = 6;
  xf.BorderLeftColor = 8;
  xf.BorderRightColor = 9;
  xf.BorderTopColor = 10;
  xf.BorderBottomColor = 11;
  xf.Pattern = 1;
  xf.PatternColor = 12;
  xf.PatternBgColor = 65;
  // Pins the exact encoding of an XF with every field set, independent of any workbook.
  EXPECT_EQ(Hex(xf.Encode()), "05 00 A4 00 01 00 1B 5A 82 FC 51 62 88 04 8A 05 00 04 8C 20");
  // AddXF shares equal XFs: the same value returns 16 twice, changing only Indent yields 17, and a
  // default-constructed XF matches the existing index 15.
  EXPECT_EQ(wb.AddXF(xf), 16);
  EXPECT_EQ(wb.AddXF(xf), 16);
  xf.Indent = 3;
  EXPECT_EQ(wb.AddXF(xf), 17);
  EXPECT_EQ(wb.AddXF(TBiffXF{}), 15) << "the default cell format is XF 15";
}

// Cells are added out of column order within row 1 and the test expects them sorted. It finds the
// first record of id 0x0208 and checks the fixed sequence around it: one such record per row 0 to
// 2, then the cells by row and column, then the 0x00D7 record.
TEST(BiffRecords, RowBlockWithDBCell) {
  TBiffSheet sheet;
  sheet.AddNumber(0, 0, 15, 1.5);
  sheet.AddBlank(1, 2, 15);
  sheet.AddBlank(1, 1, 16);
  sheet.AddText(2, 0, 15, 7);
  // The height 600 is 0x0258, stored as "58 02" in the second 0x0208 record.
  sheet.SetRowHeight(1, 600);
  auto recs = Records(SheetBytes(sheet));
  size_t i = 0;
  while (recs[i].Id != 0x0208) ++i;
  ASSERT_GT(i, 0u);
  EXPECT_EQ(recs[i - 1].Id, 0x0200);
  EXPECT_EQ(Hex(recs[i - 1].Data), "00 00 00 00 03 00 00 00 00 00 03 00 00 00");
  EXPECT_EQ(Hex(recs[i].Data), "00 00 00 00 01 00 00 80 00 00 00 00 00 01 0F 00");
  EXPECT_EQ(Hex(recs[i + 1].Data), "01 00 01 00 03 00 58 02 00 00 00 00 40 01 0F 00");
  EXPECT_EQ(Hex(recs[i + 2].Data), "02 00 00 00 01 00 00 80 00 00 00 00 00 01 0F 00");
  EXPECT_EQ(recs[i + 3].Id, 0x0203);
  EXPECT_EQ(Hex(recs[i + 3].Data), "00 00 00 00 0F 00 00 00 00 00 00 00 F8 3F");
  EXPECT_EQ(recs[i + 4].Id, 0x0201);
  // Column 1 comes before column 2 although the blank at column 2 was added first.
  EXPECT_EQ(Hex(recs[i + 4].Data), "01 00 01 00 10 00");
  EXPECT_EQ(Hex(recs[i + 5].Data), "01 00 02 00 0F 00");
  EXPECT_EQ(recs[i + 6].Id, 0x00FD);
  EXPECT_EQ(Hex(recs[i + 6].Data), "02 00 00 00 0F 00 07 00 00 00");
  EXPECT_EQ(recs[i + 7].Id, 0x00D7);
  // 60 bytes of ROW records and 52 of cells; the first row's cells start 40
  // bytes after the second ROW record, the next rows' 18 and 20 bytes after
  // the previous row's first cell.
  EXPECT_EQ(Hex(recs[i + 7].Data), "70 00 00 00 28 00 12 00 14 00");
  // The distance from the first 0x0208 record to the 0x00D7 record is 0x70 = 112 bytes, the same
  // 60 + 52 that the 0x00D7 payload stores first.
  EXPECT_EQ(recs[i + 7].Pos - recs[i].Pos, 0x70u);
}

// Forty one-cell rows split into blocks of 32 and 8. Each 0x00D7 payload holds 4 bytes plus 2 per
// row of its block, for example 4 + 2 * 32 = 68.
TEST(BiffRecords, FortyRowsGiveTwoBlocks) {
  TBiffSheet sheet;
  for (int r = 0; r < 40; ++r) sheet.AddNumber(r, 0, 15, r);
  auto recs = Records(SheetBytes(sheet));
  std::vector<int> rowsPerBlock;
  int rows = 0;
  for (const TRec& r : recs) {
    if (r.Id == 0x0208) ++rows;
    if (r.Id == 0x00D7) {
      rowsPerBlock.push_back(rows);
      EXPECT_EQ(r.Data.size(), 4 + 2 * size_t(rows));
      rows = 0;
    }
  }
  EXPECT_EQ(rowsPerBlock, (std::vector<int>{32, 8}));
}

// A sheet holding only a number writes no 0x00FC record, and exactly one 0x0200 record.
TEST(BiffRecords, SingleCellSheetWithoutText) {
  TBiffWorkbook wb;
  auto sheet = std::make_unique<TBiffSheet>();
  sheet->AddNumber(0, 0, 15, 3);
  wb.AddSheet(std::move(sheet));
  auto recs = Records(WorkbookBytes(wb));
  EXPECT_TRUE(Only(recs, 0x00FC).empty());
  auto dims = Only(recs, 0x0200);
  ASSERT_EQ(dims.size(), 1u);
  EXPECT_EQ(Hex(dims[0].Data), "00 00 00 00 01 00 00 00 00 00 01 00 00 00");
  // BOUNDSHEET points at the sheet's BOF.
  auto bound = Only(recs, 0x0085);
  ASSERT_EQ(bound.size(), 1u);
  // The 32-bit value at the start of the 0x0085 payload must equal the header offset of a record.
  // The search loop relies on a record starting exactly there.
  size_t bof = U32(bound[0].Data, 0);
  size_t k = 0;
  while (recs[k].Pos != bof) ++k;
  EXPECT_EQ(recs[k].Id, 0x0809);
  EXPECT_EQ(U16(recs[k].Data, 2), 0x10);
}

// 5000 copies of a character above 0xFF take two bytes each, 10000 bytes in all, and are split.
// The first 0x003C record is filled to 8223 bytes: a 2-byte length (0x1388 = 5000), a flag byte,
// and 8220 bytes, which is 4110 characters. The remaining 890 follow in a second 0x003C record,
// which opens with its own flag byte.
TEST(BiffRecords, LongSharedStringContinues) {
  TBiffWorkbook wb;
  std::u16string text(5000, u'\x4E2D');
  wb.AddString(u"abc");
  wb.AddString(text);
  auto sheet = std::make_unique<TBiffSheet>();
  sheet->AddText(0, 0, 15, 0);
  sheet->AddText(1, 0, 15, 1);
  sheet->AddText(2, 0, 15, 1);
  wb.AddSheet(std::move(sheet));
  auto recs = Records(WorkbookBytes(wb));
  size_t i = 0;
  while (recs[i].Id != 0x00FC) ++i;
  // The 0x00FC record holds only the short string; the long one starts in the next record.
  EXPECT_EQ(Hex(recs[i].Data), "03 00 00 00 02 00 00 00 03 00 00 61 62 63");
  ASSERT_EQ(recs[i + 1].Id, 0x003C);
  ASSERT_EQ(recs[i + 1].Data.size(), 8223u);
  EXPECT_EQ(Hex(recs[i + 1].Data.substr(0, 5)), "88 13 01 2D 4E");
  ASSERT_EQ(recs[i + 2].Id, 0x003C);
  ASSERT_EQ(recs[i + 2].Data.size(), 1u + 890 * 2);
  EXPECT_EQ(Hex(recs[i + 2].Data.substr(0, 3)), "01 2D 4E");
  EXPECT_NE(recs[i + 3].Id, 0x003C);
}

// 2000 two-cell ranges are written as records of at most 1026 ranges of 8 bytes each: 1026 + 974.
// The one-cell range adds nothing. The first range of the second record is range 1026, whose
// values 2052 and 2053 appear as "04 08 05 08", followed by 0 and 1.
TEST(BiffRecords, MergedRangesInRecordsOf1026) {
  TBiffSheet sheet;
  for (int i = 0; i < 2000; ++i) sheet.AddMergedRange({0, i * 2, 1, i * 2 + 1});
  sheet.AddMergedRange({3, 3, 3, 3});  // one cell: no range
  auto merges = Only(Records(SheetBytes(sheet)), 0x00E5);
  ASSERT_EQ(merges.size(), 2u);
  EXPECT_EQ(U16(merges[0].Data, 0), 1026);
  EXPECT_EQ(merges[0].Data.size(), 2u + 1026 * 8);
  EXPECT_EQ(U16(merges[1].Data, 0), 974);
  EXPECT_EQ(Hex(merges[1].Data.substr(2, 8)), "04 08 05 08 00 00 01 00");
  // A range whose first value exceeds its third is refused with EBiffError.
  EXPECT_THROW(sheet.AddMergedRange({2, 0, 1, 0}), EBiffError);
}

// Two sheets give two 0x023E records that differ in their first 16-bit field: 0x06B6 for the first
// sheet, 0x00B6 for the second.
TEST(BiffRecords, WindowSelectsTheFirstSheetOnly) {
  TBiffWorkbook wb;
  for (int i = 0; i < 2; ++i) wb.AddSheet(std::make_unique<TBiffSheet>());
  auto w = Only(Records(WorkbookBytes(wb)), 0x023E);
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(Hex(w[0].Data), "B6 06 00 00 00 00 40 00 00 00 00 00 00 00 00 00 00 00");
  EXPECT_EQ(U16(w[1].Data, 0), 0x00B6);
}

// The first font gets 0 and the next distinct ones get 5, 6 and 7. A font equal to an earlier one
// returns that index, so height 300 again gives 5. FontAt reads by these same indexes: font 7 has
// 300 + 2 * 20 = 340.
TEST(BiffRecords, FontIndexFourIsSkipped) {
  TBiffWorkbook wb;
  TBiffFont f;
  EXPECT_EQ(wb.AddFont(f), 0);
  std::vector<int> got;
  for (int i = 0; i < 3; ++i) {
    f.Height = uint16_t(300 + i * 20);
    got.push_back(wb.AddFont(f));
  }
  EXPECT_EQ(got, (std::vector<int>{5, 6, 7}));
  f.Height = 300;
  EXPECT_EQ(wb.AddFont(f), 5);
  EXPECT_EQ(wb.FontAt(5).Height, 300);
  EXPECT_EQ(wb.FontAt(7).Height, 340);
}

// A new colour takes the next free slot from 8 onward. A repeat, or an exact match with one of the
// first slots such as 0xFFFF00 at 7, returns the existing slot. Filling 9 to 63 brings ColorCount
// to 64.
TEST(BiffRecords, ColoursFillSlotsThenMapToTheNearest) {
  TBiffWorkbook wb;
  EXPECT_EQ(wb.AddColor(0x123456), 8);
  EXPECT_EQ(wb.AddColor(0x123456), 8);
  EXPECT_EQ(wb.AddColor(0xFFFF00), 7) << "an exact match among the initial slots";
  for (int i = 9; i < 64; ++i) EXPECT_EQ(wb.AddColor(TqdxColor(i * 0x020000 + 0x40)), i);
  EXPECT_EQ(wb.ColorCount(), 64);
  // The 65th distinct colour: the nearest slot.
  EXPECT_EQ(wb.AddColor(0x123457), 8);
  // Slot i holds i * 0x020000 + 0x40, so slot 38 holds 0x4C0040 (38 * 2 = 76 = 0x4C), the nearest
  // to 0x4C0041.
  EXPECT_EQ(wb.AddColor(0x4C0041), 38);
  auto pal = Only(Records(WorkbookBytes(wb)), 0x0092);
  ASSERT_EQ(pal.size(), 1u);
  // The palette record holds a 2-byte count, 0x38 = 56, then 4 bytes per colour. The first entry
  // is slot 8's 0x123456 with its low byte first.
  EXPECT_EQ(pal[0].Data.size(), 2u + 56 * 4);
  EXPECT_EQ(Hex(pal[0].Data.substr(0, 6)), "38 00 56 34 12 00");
}

// Automatic numbers start at 164, and repeated text returns its earlier number. An explicit number
// is taken as given, and reusing one throws the message checked below. The test then expects 167
// for the next new text.
TEST(BiffRecords, NumberFormats) {
  TBiffWorkbook wb;
  EXPECT_EQ(wb.AddFormat(u"0.000"), 164);
  EXPECT_EQ(wb.AddFormat(u"#,##0.0"), 165);
  EXPECT_EQ(wb.AddFormat(u"0.000"), 164);
  EXPECT_EQ(wb.AddFormat(u"dd/mm", 200), 200);
  try {
    wb.AddFormat(u"other", 165);
    FAIL();
  } catch (const EBiffError& e) {
    EXPECT_STREQ(e.what(), "Format #165 already exists");
  }
  EXPECT_EQ(wb.AddFormat(u"new"), 167);
  auto fmts = Only(Records(WorkbookBytes(wb)), 0x041E);
  ASSERT_EQ(fmts.size(), 4u);
  // Format 164 appears as "A4 00", followed by the text length 5 and the characters of "0.000".
  EXPECT_EQ(Hex(fmts[0].Data), "A4 00 05 00 00 30 2E 30 30 30");
}

// Strings are shared only when both text and runs match. Plain "bold" and rich "bold" differ,
// changing one run's font gives a third index, and the empty string gets its own index 3. The
// 0x00FC record lists all four in index order, although only one cell refers to a string.
TEST(BiffRecords, StringsAreSharedByContent) {
  TBiffWorkbook wb;
  TBiffUCS rich;
  rich.Text = u"bold";
  rich.Runs = {{0, 5}, {2, 6}};
  EXPECT_EQ(wb.AddString(u"bold"), 0);
  EXPECT_EQ(wb.AddString(rich), 1);
  EXPECT_EQ(wb.AddString(rich), 1);
  rich.Runs[1].Font = 7;
  EXPECT_EQ(wb.AddString(rich), 2);
  EXPECT_EQ(wb.AddString(u"bold"), 0);
  EXPECT_EQ(wb.AddString(u""), 3);
  auto sheet = std::make_unique<TBiffSheet>();
  sheet->AddText(0, 0, 15, 1);
  wb.AddSheet(std::move(sheet));
  auto sst = Only(Records(WorkbookBytes(wb)), 0x00FC);
  ASSERT_EQ(sst.size(), 1u);
  EXPECT_EQ(Hex(sst[0].Data),
            "01 00 00 00 04 00 00 00 "
            "04 00 00 62 6F 6C 64 "
            "04 00 08 02 00 62 6F 6C 64 00 00 05 00 02 00 06 00 "
            "04 00 08 02 00 62 6F 6C 64 00 00 05 00 02 00 07 00 "
            "00 00 00");
}

TEST(BiffRecords, FileCacheGivesTheSameBytes) {
  // Builds the same three-sheet workbook with or without the file cache. Each sheet's 500 text
  // cells with strings that grow row by row push the output past 100000 bytes, and both builds
  // must produce identical bytes.
  auto build = [](bool cache) {
    TBiffWorkbook wb(cache);
    for (int s = 0; s < 3; ++s) {
      auto sheet = std::make_unique<TBiffSheet>();
      sheet->Name = u"S" + std::u16string(1, char16_t(u'0' + s));
      for (int r = 0; r < 500; ++r)
        sheet->AddText(r, s, 15, wb.AddString(u"row " + std::u16string(1, char16_t(u'A' + r % 26)) +
                                              std::u16string(size_t(r), u'x')));
      wb.AddSheet(std::move(sheet));
    }
    return WorkbookBytes(wb);
  };
  std::string mem = build(false), file = build(true);
  EXPECT_GT(mem.size(), 100000u);
  EXPECT_TRUE(mem == file);
}

// 8225 payload bytes are refused when the record is closed. WriteValue(1, 5) throws, and so does
// AddBlank at row 65535 or column 255.
TEST(BiffRecords, OversizedRecordIsRefused) {
  TBiffStream s;
  s.StartRecord(0x00FC);
  s.WriteBytes(std::string(8225, 'x'));
  EXPECT_THROW(s.EndRecord(), EBiffError);
  EXPECT_THROW(s.WriteValue(1, 5), EBiffError);
  TBiffSheet sheet;
  EXPECT_THROW(sheet.AddBlank(65535, 0, 15), EBiffError);
  EXPECT_THROW(sheet.AddBlank(0, 255, 15), EBiffError);
}

// Breaks added as 40 then 10 are written sorted in one 0x001B record: 10 = 0x0A before 40 = 0x28.
TEST(BiffRecords, PageSetupAndBreaks) {
  TBiffSheet sheet;
  sheet.PageSetup.PaperSize = 8;
  sheet.PageSetup.Orientation = 0;
  sheet.PageSetup.Copies = 2;
  sheet.AddPageBreak(40);
  sheet.AddPageBreak(10);
  // The width 70000 does not fit in 16 bits, so the test pins its written form in the 0x007D
  // record below.
  sheet.SetColumnWidth(3, 70000);
  auto recs = Records(SheetBytes(sheet));
  auto ps = Only(recs, 0x00A1);
  ASSERT_EQ(ps.size(), 1u);
  EXPECT_EQ(Hex(ps[0].Data),
            "08 00 64 00 00 00 01 00 01 00 80 04 2C 01 2C 01 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 02 00");
  auto hb = Only(recs, 0x001B);
  ASSERT_EQ(hb.size(), 1u);
  EXPECT_EQ(Hex(hb[0].Data), "02 00 0A 00 00 00 FE 00 28 00 00 00 FE 00");
  auto ci = Only(recs, 0x007D);
  ASSERT_EQ(ci.size(), 1u);
  EXPECT_EQ(Hex(ci[0].Data), "03 00 03 00 00 FF 0F 00 00 00 00 00");
}

// A long report on one sheet: the sheet keeps its first 1026 breaks, as
// many as readers accept, and every later sheet keeps its own.
TEST(BiffRecords, ASheetKeepsTheBreaksReadersAccept) {
  TBiffSheet sheet;
  for (int r = 1; r <= 3000; ++r) sheet.AddPageBreak(r * 20);
  auto hb = Only(Records(SheetBytes(sheet)), 0x001B);
  ASSERT_EQ(hb.size(), 1u);
  // The payload holds a 2-byte count, 0x0402 = 1026, and 6 bytes per break.
  ASSERT_EQ(hb[0].Data.size(), 2u + 6u * 1026u);
  EXPECT_EQ(Hex(hb[0].Data.substr(0, 2)), "02 04");
  EXPECT_EQ(Hex(hb[0].Data.substr(2 + 6 * 1025, 2)), "28 50");  // row 20,520
}

// Identical picture bytes share index 0 and different bytes get 1. The first 0x00EB record is full
// at 8224 bytes, so the loop appends each following 0x003C payload to rebuild the whole drawing
// group before its length field is checked against the total minus the 8-byte header.
TEST(BiffRecords, BigPictureContinuesTheDrawingGroup) {
  TBiffWorkbook wb;
  std::string png(20000, 'p');
  EXPECT_EQ(wb.AddPicture(png, BiffBlip::PNG), 0);
  EXPECT_EQ(wb.AddPicture(png, BiffBlip::PNG), 0);
  EXPECT_EQ(wb.AddPicture(std::string(10, 'q'), BiffBlip::PNG), 1);
  auto sheet = std::make_unique<TBiffSheet>();
  sheet->AddBlank(0, 0, 15);
  TEscherShape* shape = sheet->NewPictureShape();
  shape->BlipIndex = 0;
  shape->SetCells(1, 2, 3, 5);
  wb.AddSheet(std::move(sheet));
  auto recs = Records(WorkbookBytes(wb));
  size_t i = 0;
  while (recs[i].Id != 0x00EB) ++i;
  std::string dgg = recs[i].Data;
  EXPECT_EQ(dgg.size(), 8224u);
  while (recs[i + 1].Id == 0x003C) dgg += recs[++i].Data;
  EXPECT_EQ(U16(dgg, 2), 0xF000);
  EXPECT_EQ(U32(dgg, 4), dgg.size() - 8);
  // Drawing group: one drawing of one picture.
  EXPECT_EQ(Hex(dgg.substr(8, 40)),
            "00 00 06 F0 18 00 00 00 02 04 00 00 02 00 00 00 02 00 00 00 01 00 00 00 "
            "01 00 00 00 02 00 00 00 2F 00 01 F0 " +
                Hex(dgg.substr(44, 4)));
  // The first picture is counted twice.
  EXPECT_EQ(U32(dgg, 8 + 32 + 8 + 8 + 2 + 16 + 2 + 4), 2u);

  // The single 0x00EC record holds one container whose length field covers everything after its
  // 8-byte header. The picture shape is its last 72 bytes.
  auto draw = Only(recs, 0x00EC);
  ASSERT_EQ(draw.size(), 1u);
  std::string d = draw[0].Data;
  EXPECT_EQ(U16(d, 2), 0xF002);
  EXPECT_EQ(U32(d, 4), d.size() - 8);
  // Shape: picture frame 1025 with BLIP 1, anchored B3 to D6, then client data.
  std::string shapeTail = d.substr(d.size() - 72);
  EXPECT_EQ(Hex(shapeTail.substr(0, 24)),
            "0F 00 04 F0 40 00 00 00 B2 04 0A F0 08 00 00 00 01 04 00 00 00 0A 00 00");
  EXPECT_EQ(Hex(shapeTail.substr(24, 14)), "13 00 0B F0 06 00 00 00 04 41 01 00 00 00");
  EXPECT_EQ(Hex(shapeTail.substr(38, 26)),
            "00 00 10 F0 12 00 00 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 05 00 00 00");
  EXPECT_EQ(Hex(shapeTail.substr(64)), "00 00 11 F0 00 00 00 00");
  auto obj = Only(recs, 0x005D);
  ASSERT_EQ(obj.size(), 1u);
  EXPECT_EQ(U16(obj[0].Data, 4), 8);
}

// A workbook given no sheets still writes one 0x0085 record and two 0x0809 records.
TEST(BiffRecords, WorkbookWithoutSheetsGetsAnEmptyOne) {
  TBiffWorkbook wb;
  auto recs = Records(WorkbookBytes(wb));
  auto bound = Only(recs, 0x0085);
  ASSERT_EQ(bound.size(), 1u);
  EXPECT_EQ(Hex(bound[0].Data.substr(4)), "00 00 06 00 50 61 67 65 20 30");
  EXPECT_EQ(Only(recs, 0x0809).size(), 2u);
}

// A password of 255 UTF-16 units is accepted and 256 throws EBiffError. Setting an empty password
// turns protection off again.
TEST(BiffRecords, PasswordLimit) {
  TBiffWorkbook wb;
  EXPECT_NO_THROW(wb.SetPassword(std::u16string(255, u'p')));
  EXPECT_TRUE(wb.Protected());
  EXPECT_THROW(wb.SetPassword(std::u16string(256, u'p')), EBiffError);
  wb.SetPassword(u"");
  EXPECT_FALSE(wb.Protected());
}

}  // namespace

namespace {

// Fixed seeds make the 0x002F record reproducible byte for byte, and it must be the second record,
// right after the first 0x0809. Changing one seed must change the 16 bytes starting at payload
// offset 6.
TEST(BiffRecords, FilePassWithFixedSeeds) {
  TBiffWorkbook wb;
  wb.SetPassword(u"pw");
  wb.SetSaltSeeds(1, 2);
  auto recs = Records(WorkbookBytes(wb));
  ASSERT_GE(recs.size(), 3u);
  EXPECT_EQ(recs[0].Id, 0x0809);
  EXPECT_EQ(recs[1].Id, 0x002F);
  // Type 1 (RC4), version 1.1, salt, encrypted verifier and its hash.
  EXPECT_EQ(Hex(recs[1].Data),
            "01 00 01 00 01 00 B5 B6 A1 4C 46 0B B4 9F 07 73 D2 E9 8A 80 A1 04 ED A1 12 BA BF 74 BA 14 D4 1C "
            "23 3A 44 50 04 37 9B 33 72 4C D6 09 5F EA 34 14 97 FA 6B F1 18 62");
  // Other seeds, other salt.
  TBiffWorkbook other;
  other.SetPassword(u"pw");
  other.SetSaltSeeds(1, 3);
  EXPECT_NE(Records(WorkbookBytes(other))[1].Data.substr(6, 16), recs[1].Data.substr(6, 16));
}

}  // namespace
