// Whole workbooks read back by independent readers: xlrd (cells, long shared
// strings, merges, fonts, cell formats, widths, heights, page breaks),
// olefile (the compound file's entries and properties), LibreOffice (values,
// formulas, pictures) and msoffcrypto (RC4 protection).

#include "export/biff/qdxBIFF.h"
#include "export/biff/qdxBIFFFormula.h"
#include "export/biff/qdxCBFF.h"
#include "export/biff/qdxEscher.h"
#include "export/biff/qdxOLEPS.h"
#include "platform/Bitmap.h"
#include "platform/PngFile.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>

namespace {

// Reads a little-endian 16-bit value at the given offset. at() throws std::out_of_range instead of
// reading past the end. For example, the bytes 0x09 0x08 give 0x0809.
uint16_t U16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b.at(at)) | uint8_t(b.at(at + 1)) << 8);
}
// Joins two little-endian halves, low word first, into one 32-bit value. BOUNDSHEET stores its
// stream position this way.
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }

// A workbook file as the export writes it: the Workbook stream and the two
// property streams.
void WriteXls(TBiffWorkbook& wb, const std::string& path, bool fileCache = false) {
  // With fileCache set, the Workbook stream is built through its file-backed path, yet the
  // finished file must match the in-memory one byte for byte, as the FileCache test checks.
  TBiffStream stream(fileCache);
  wb.SaveToStream(stream);
  TCbffDocument doc;
  // The entry keeps a pointer to stream, so stream has to outlive doc.SaveToStream at the end of
  // this function.
  doc.Root().AddChild(u"Workbook")->SetSource(&stream);
  {
    TOlepsStream ps;
    TOlepsPropSet* set = ps.AddPropertySet(OlepsFMTID_SummaryInformation);
    // olefile reads property ids 2 and 4 back as title and author, and id 15 in the second set as
    // company; the olefile test checks all three.
    set->AddString(2, "Test book");
    set->AddString(4, "Tester");
    set->AddInt32(19, 0);
    // The leading \x05 byte is part of the stream name, and olefile shows it in the entry list.
    ps.SaveToStream(doc.Root().AddChild(u"\x05SummaryInformation")->Data());
  }
  {
    TOlepsStream ps;
    TOlepsPropSet* set = ps.AddPropertySet(OlepsFMTID_DocSummaryInformation);
    set->AddString(15, "Acme");
    ps.SaveToStream(doc.Root().AddChild(u"\x05" u"DocumentSummaryInformation")->Data());
  }
  TFileStream file(path, TFileMode::fmCreate);
  doc.SaveToStream(file);
}

TShellRun Python(const TTempDir& dir, const std::string& script, const std::string& args) {
  // The script is written into the temporary folder and run with its arguments; the caller gets
  // the exit code and the output.
  WriteWholeFile(dir / "script.py", script);
  return RunShell("/usr/bin/python3 " + dir / "script.py" + " " + args);
}

std::string PngBytes(int w, int h) {
  TBitmap bmp(w, h);
  // A fixed seed gives the same pixels, and so the same PNG, on every run, which keeps file sizes
  // and comparisons repeatable.
  uint32_t seed = 2463534242u;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Noise, so that the file does not compress below a record's size.
      seed ^= seed << 13;
      seed ^= seed >> 17;
      seed ^= seed << 5;
      // Only the low 24 bits of the xorshift state become the colour.
      bmp.SetPixel(x, y, TColor(seed & 0xFFFFFF));
    }
  TMemoryStream m;
  WritePng(m, bmp);
  return m.Data();
}

// Two sheets with every kind of cell and format the converter uses.
void FillSample(TBiffWorkbook& wb) {
  TBiffFont font;
  font.Name = u"Tahoma";
  font.Height = 200;
  font.Weight = 700;
  font.Options = TBiffFont::Italic;
  // Colours are given as 0x00BBGGRR: xlrd reads 0x0000FF back as (255, 0, 0) and 0x336699 as (153,
  // 102, 51).
  font.Color = uint16_t(wb.AddColor(0x0000FF));
  font.Underline = 1;
  int fontIndex = wb.AddFont(font);

  TBiffXF xf;
  xf.UsedAttributes = 63;
  xf.Font = uint16_t(fontIndex);
  xf.HAlign = 2;
  xf.VAlign = 0;
  xf.Wrap = true;
  xf.BorderLeft = 1;
  xf.BorderLeftColor = uint8_t(wb.AddColor(0x00FF00));
  xf.BorderBottom = 5;
  xf.BorderBottomColor = uint8_t(wb.AddColor(0x336699));
  xf.Pattern = 1;
  xf.PatternColor = uint8_t(wb.AddColor(0x00FFFF));
  xf.PatternBgColor = 65;
  // xlrd reports this XF as index 16, numberXF as 17 and BiffDefaultXF as 15, and the expected
  // output of the xlrd test relies on these numbers.
  int fancy = wb.AddXF(xf);
  TBiffXF numberXF;
  numberXF.UsedAttributes = 63;
  // A custom number format, which xlrd finds through format_map as "#,##0.000".
  numberXF.Format = uint16_t(wb.AddFormat(u"#,##0.000"));
  numberXF.HAlign = 3;
  numberXF.Rotation = 90;
  int numbers = wb.AddXF(numberXF);

  auto sheet = std::make_unique<TBiffSheet>();
  sheet->Name = u"Data";
  sheet->AddText(0, 0, fancy, wb.AddString(u"Name"));
  sheet->AddText(0, 1, BiffDefaultXF, wb.AddString(u"Gr\u00FC\u00DFe \u4E2D\u6587"));
  sheet->AddNumber(1, 0, numbers, 1234.5);
  sheet->AddNumber(1, 1, BiffDefaultXF, -0.25);
  sheet->AddBlank(1, 2, fancy);
  // The 5000 CJK characters and the 20003 Latin ones are longer than one record holds, so the
  // shared string must continue over several records. xlrd reports such strings as (length, first
  // two, last three).
  sheet->AddText(2, 0, BiffDefaultXF, wb.AddString(std::u16string(5000, u'\x4E2D')));
  sheet->AddText(3, 0, BiffDefaultXF, wb.AddString(std::u16string(20000, u'x') + u"END"));
  // Adds the same text as cell (0, 0) again; both cells read back as 'Name'.
  sheet->AddText(4, 3, BiffDefaultXF, wb.AddString(u"Name"));
  // The fields run first column, first row, last column, last row. {0, 5, 2, 6} comes back from
  // xlrd as (5, 7, 0, 3): rows 5 to 6 and columns 0 to 2, with exclusive ends.
  sheet->AddMergedRange({0, 5, 2, 6});
  sheet->AddBlank(5, 0, fancy);
  sheet->SetColumnWidth(0, 5000);
  sheet->SetColumnWidth(3, 1234);
  sheet->SetRowHeight(1, 600);
  sheet->SetRowHeight(10, 300);  // a row without cells
  // xlrd reads this back as the break (3, 0, 254).
  sheet->AddPageBreak(3);
  sheet->PageSetup.Orientation = 0;
  sheet->PageSetup.PaperSize = 8;
  sheet->LeftMargin = 0.5;
  for (int i = 0; i < 3; ++i) {
    TEscherShape* shape = sheet->NewPictureShape();
    // Widths alternate between 60 and 70 pixels, so the pictures are not all the same blob.
    shape->BlipIndex = wb.AddPicture(PngBytes(60 + (i % 2) * 10, 50), BiffBlip::PNG);
    shape->SetCells(5, i * 4, 7, i * 4 + 3);
  }
  wb.AddSheet(std::move(sheet));

  auto other = std::make_unique<TBiffSheet>();
  other->Name = u"Other \u00E9";
  other->AddNumber(0, 0, BiffDefaultXF, 42);
  other->AddNumber(1, 0, BiffDefaultXF, 8);
  // The compiler gets the link table, which the cross-sheet reference Data!B2 needs.
  TBiffFormulaCompiler compiler(&wb.LinkTable());
  // Evaluates to (42 + 8) * 2 = 100, the third line LibreOffice writes for this sheet.
  other->AddCell(std::make_unique<TBiffFormulaCell>(2, 0, BiffDefaultXF, compiler.Compile(u"SUM(A1:A2)*2")));
  // Data!B2 holds -0.25, so the result is 0.75.
  other->AddCell(std::make_unique<TBiffFormulaCell>(3, 0, BiffDefaultXF, compiler.Compile(u"Data!B2+1")));
  other->AddCell(std::make_unique<TBiffFormulaCell>(4, 0, BiffDefaultXF,
                                                    compiler.Compile(u"CONCATENATE(\"a\",\"\"\"b\",UPPER(\"c\"))")));
  wb.AddSheet(std::move(other));
  // A sheet without a name or cells comes back named 'Sheet' with no rows.
  wb.AddSheet(std::make_unique<TBiffSheet>());  // an empty sheet
}

// Prints one fact per line so that the whole output can be compared as one string. Long strings
// shrink to their length and ends.
const char* XlrdScript = R"(
import sys, xlrd
b = xlrd.open_workbook(sys.argv[1], formatting_info=True)
print(b.nsheets, [s.name for s in b.sheets()])
s = b.sheet_by_index(0)
print(s.nrows, s.ncols)
for r in range(s.nrows):
    for c in range(s.ncols):
        cell = s.cell(r, c)
        if cell.ctype == xlrd.XL_CELL_EMPTY: continue
        v = cell.value
        if isinstance(v, str) and len(v) > 20: v = (len(v), v[:2], v[-3:])
        print(r, c, cell.ctype, repr(v), cell.xf_index)
print(sorted(s.merged_cells))
print(s.colinfo_map[0].width, s.colinfo_map[3].width)
print(s.rowinfo_map[1].height, s.rowinfo_map[10].height, s.rowinfo_map[0].height)
print(s.horizontal_page_breaks)
xf = b.xf_list[s.cell_xf_index(0, 0)]
f = b.font_list[xf.font_index]
print(f.name, f.height, f.bold, f.italic, f.underline_type, b.colour_map[f.colour_index])
print(xf.alignment.hor_align, xf.alignment.vert_align, xf.alignment.text_wrapped)
print(xf.border.left_line_style, b.colour_map[xf.border.left_colour_index], xf.border.bottom_line_style, b.colour_map[xf.border.bottom_colour_index])
print(xf.background.fill_pattern, b.colour_map[xf.background.pattern_colour_index])
nx = b.xf_list[s.cell_xf_index(1, 0)]
print(nx.alignment.hor_align, nx.alignment.rotation, b.format_map[nx.format_key].format_str)
o = b.sheet_by_index(1)
print(o.nrows, o.cell_value(0, 0), o.cell_value(1, 0))
print(b.sheet_by_index(2).nrows)
)";

TEST(BiffWorkbook, XlrdReadsEverySheetCellAndFormat) {
  TTempDir dir;
  TBiffWorkbook wb;
  FillSample(wb);
  WriteXls(wb, dir / "sample.xls");
  TShellRun r = Python(dir, XlrdScript, dir / "sample.xls");
  ASSERT_EQ(r.Code, 0) << r.Output;
  // Row 10 has no cells, yet it shows up as a blank at (10, 0) with XF 15, which makes nrows 11.
  // Row 0 reports a height of 0.
  EXPECT_EQ(r.Output,
            "3 ['Data', 'Other \u00E9', 'Sheet']\n"
            "11 4\n"
            "0 0 1 'Name' 16\n"
            "0 1 1 'Gr\u00FC\u00DFe \u4E2D\u6587' 15\n"
            "1 0 2 1234.5 17\n"
            "1 1 2 -0.25 15\n"
            "1 2 6 '' 16\n"
            "2 0 1 (5000, '\u4E2D\u4E2D', '\u4E2D\u4E2D\u4E2D') 15\n"
            "3 0 1 (20003, 'xx', 'END') 15\n"
            "4 3 1 'Name' 15\n"
            "5 0 6 '' 16\n"
            "10 0 6 '' 15\n"
            "[(5, 7, 0, 3)]\n"
            "5000 1234\n"
            "600 300 0\n"
            "[(3, 0, 254)]\n"
            "Tahoma 200 1 1 1 (255, 0, 0)\n"
            "2 0 1\n"
            "1 (0, 255, 0) 5 (153, 102, 51)\n"
            "1 (255, 255, 0)\n"
            "3 90 #,##0.000\n"
            "5 42.0 8.0\n"
            "0\n");
}

TEST(BiffWorkbook, FileCacheWorkbookReadsTheSame) {
  // Runs once plain and once encrypted. Fixed salt seeds make the encrypted bytes repeatable, so
  // the two files can still be compared.
  for (bool password : {false, true}) {
    TTempDir dir;
    // This workbook uses its file cache in the temporary folder while plain stays in memory; both
    // get the same content.
    TBiffWorkbook wb(true, dir.Path().string());
    TBiffWorkbook plain;
    for (TBiffWorkbook* w : {&wb, &plain}) {
      FillSample(*w);
      if (password) {
        w->SetPassword(u"pw");
        w->SetSaltSeeds(1, 2);
      }
    }
    WriteXls(wb, dir / "cached.xls", true);
    WriteXls(plain, dir / "plain.xls");
    std::string cached = ReadWholeFile(dir / "cached.xls");
    // A file over 40000 bytes shows that the pictures and long strings were really written, not
    // just two equally short files.
    EXPECT_GT(cached.size(), 40000u);
    EXPECT_TRUE(cached == ReadWholeFile(dir / "plain.xls")) << password;
  }
}

TEST(BiffWorkbook, SharedTablesFromSeveralThreads) {
  TBiffWorkbook wb;
  // got[t][i] is the string index that thread t got on its i-th call.
  std::vector<std::vector<int>> got(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        // Every thread meets the same strings, fonts and colours in its own order.
        int k = (i * (t + 1) * 7919) % 2000;
        // Each k gives its own string: k % 50 x's and the letter 'A' + k / 50. For example, k =
        // 123 gives "s", 23 x's and "C".
        got[size_t(t)].push_back(wb.AddString(u"s" + std::u16string(size_t(k % 50), u'x') +
                                               std::u16string(1, char16_t(u'A' + k / 50))));
        TBiffFont f;
        f.Height = uint16_t(200 + k % 10);
        wb.AddFont(f);
        // Thirty greys with equal channels; for example, k % 30 = 2 gives 0x020202.
        wb.AddColor(TqdxColor(k % 30) * 0x010101);
      }
    });
  for (auto& th : threads) th.join();
  std::map<int, int> seen;
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 2000; ++i) {
      int k = (i * (t + 1) * 7919) % 2000;
      // The first report of k sets the expected index, and every later report of k, from any
      // thread, must match it.
      auto [it, fresh] = seen.emplace(k, got[size_t(t)][size_t(i)]);
      EXPECT_EQ(it->second, got[size_t(t)][size_t(i)]) << k;
    }
  std::set<int> indexes;
  for (auto& [k, i] : seen) indexes.insert(i);
  // Distinct strings must have got distinct indexes.
  EXPECT_EQ(indexes.size(), seen.size());
  // With the indexes distinct, a largest index of count - 1 means no index beyond the string count
  // was handed out.
  EXPECT_EQ(*indexes.rbegin(), int(seen.size()) - 1);
  // The ten distinct heights must add ten fonts to the four expected beforehand, and the thirty
  // greys must add thirty colours to eight.
  EXPECT_EQ(wb.FontCount(), 4 + 10);
  EXPECT_EQ(wb.ColorCount(), 8 + 30);
}

TEST(BiffWorkbook, OlefileSeesTheThreeEntriesInOrder) {
  TTempDir dir;
  TBiffWorkbook wb;
  FillSample(wb);
  WriteXls(wb, dir / "sample.xls");
  // olefile lists the directory entries in order; entry type 5 is the root and type 2 a stream.
  TShellRun r = Python(dir,
                       "import sys, olefile\n"
                       "o = olefile.OleFileIO(sys.argv[1])\n"
                       "print([(repr(d.name), d.entry_type) for d in o.direntries if d is not None])\n"
                       "m = o.get_metadata()\n"
                       "print(m.title, m.author, m.company)\n",
                       dir / "sample.xls");
  ASSERT_EQ(r.Code, 0) << r.Output;
  // The names go through repr twice, once in the script and once when the list prints, so the \x05
  // backslash is doubled.
  EXPECT_EQ(r.Output,
            "[(\"'Root Entry'\", 5), (\"'Workbook'\", 2), (\"'\\\\x05SummaryInformation'\", 2), "
            "(\"'\\\\x05DocumentSummaryInformation'\", 2)]\n"
            "b'Test book' b'Tester' b'Acme'\n");
}

TEST(BiffWorkbook, LibreOfficeReadsValuesFormulasAndPictures) {
  TTempDir dir;
  {
    TBiffWorkbook wb;
    FillSample(wb);
    WriteXls(wb, dir / "values.xls");
  }
  {
    TBiffWorkbook wb;
    auto sheet = std::make_unique<TBiffSheet>();
    sheet->Name = u"Pictures";
    sheet->AddText(0, 0, BiffDefaultXF, wb.AddString(u"picture below"));
    std::string png = PngBytes(120, 90);
    // The larger picture is over 8224 bytes, so it cannot fit in one record; the noise in PngBytes
    // keeps it that large.
    ASSERT_GT(png.size(), 8224u);
    for (int i = 0; i < 2; ++i) {
      TEscherShape* shape = sheet->NewPictureShape();
      shape->BlipIndex = wb.AddPicture(i == 0 ? png : PngBytes(10, 10), BiffBlip::PNG);
      shape->SetCells(1, 2 + i * 6, 4, 7 + i * 6);
    }
    wb.AddSheet(std::move(sheet));
    WriteXls(wb, dir / "pictures.xls");
  }
  std::filesystem::create_directories(dir.Path() / "csv");
  std::filesystem::create_directories(dir.Path() / "ods");
  // LibreOffice writes one CSV per sheet, named after the file and the sheet, and the two reads
  // below rely on those names.
  TShellRun csv = ConvertWithLibreOffice({dir / "values.xls"},
                                         "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                                         dir / "csv");
  ASSERT_EQ(csv.Code, 0) << csv.Output;
  std::string data = ReadWholeFile(dir / "csv/values-Data.csv");
  std::string other = ReadWholeFile(dir / "csv/values-Other \xC3\xA9.csv");
  // Only the first two lines are compared: the header row and the two numbers, padded with empty
  // fields to four columns.
  EXPECT_EQ(data.substr(0, data.find('\n', data.find('\n') + 1) + 1),
            "Name,Gr\xC3\xBC\xC3\x9F" "e \xE4\xB8\xAD\xE6\x96\x87,,\n"
            "1234.5,-0.25,,\n");
  // The 20003-character string only has to show up as a run of x's.
  EXPECT_NE(data.find(std::string(30, 'x')), std::string::npos);
  EXPECT_EQ(other, "42\n8\n100\n0.75\n\"a\"\"bC\"\n") << other;

  TShellRun ods = ConvertWithLibreOffice({dir / "pictures.xls"}, "ods", dir / "ods");
  ASSERT_EQ(ods.Code, 0) << ods.Output;
  TShellRun list = Python(dir,
                          "import sys, zipfile\n"
                          "z = zipfile.ZipFile(sys.argv[1])\n"
                          "print(sum(1 for n in z.namelist() if n.startswith('Pictures/')))\n"
                          "c = z.read('content.xml').decode()\n"
                          "print(c.count('<draw:frame'), 'picture below' in c)\n",
                          dir / "ods/pictures.ods");
  ASSERT_EQ(list.Code, 0) << list.Output;
  // Two pictures are stored under Pictures/, two frames are in content.xml, and the text cell
  // survives.
  EXPECT_EQ(list.Output, "2\n2 True\n");
}

// Finds the FILEPASS record right after BOF and checks its verifier with its own RC4 and MD5. It
// then lets msoffcrypto decrypt and xlrd read the result; a refused key prints "refused" and exits
// with 0.
const char* DecryptScript = R"(
import sys, io, struct, hashlib, msoffcrypto, olefile, xlrd
path, password = sys.argv[1], sys.argv[2]
# The verifier, checked with our own RC4 and MD5.
def rc4(key, data):
    S = list(range(256)); j = 0
    for i in range(256):
        j = (j + S[i] + key[i % len(key)]) % 256; S[i], S[j] = S[j], S[i]
    i = j = 0; out = bytearray()
    for b in data:
        i = (i + 1) % 256; j = (j + S[i]) % 256; S[i], S[j] = S[j], S[i]
        out.append(b ^ S[(S[i] + S[j]) % 256])
    return bytes(out)
wbs = olefile.OleFileIO(path).openstream('Workbook').read()
bof_len = struct.unpack_from('<H', wbs, 2)[0]
fp = 4 + bof_len
rid, rlen = struct.unpack_from('<HH', wbs, fp)
data = wbs[fp + 4: fp + 4 + rlen]
salt, ever, ehash = data[6:22], data[22:38], data[38:54]
h0 = hashlib.md5(password.encode('utf-16-le')).digest()[:5]
base = hashlib.md5((h0 + salt) * 16).digest()[:5]
plain = rc4(hashlib.md5(base + struct.pack('<I', 0)).digest(), ever + ehash)
print(hex(rid), rlen, data[:6].hex(), hashlib.md5(plain[:16]).digest() == plain[16:])
try:
    f = msoffcrypto.OfficeFile(open(path, 'rb'))
    f.load_key(password=password)
    out = io.BytesIO()
    f.decrypt(out)
except Exception as e:
    print('refused', type(e).__name__)
    sys.exit(0)
b = xlrd.open_workbook(file_contents=out.getvalue())
print([s.name for s in b.sheets()], b.sheet_by_index(0).cell_value(0, 1), b.sheet_by_index(0).cell_value(1, 0), b.sheet_by_index(1).cell_value(0, 0))
)";

TEST(BiffWorkbook, ProtectedWorkbookDecryptsWithItsPasswordOnly) {
  TTempDir dir;
  TBiffWorkbook wb;
  FillSample(wb);
  wb.SetPassword(u"s\u00E9cret");
  wb.SetSaltSeeds(12345, 67890);
  WriteXls(wb, dir / "locked.xls");

  // The password goes to the script in UTF-8, quoted for the shell.
  TShellRun good = Python(dir, DecryptScript, dir / "locked.xls 's\xC3\xA9" "cret'");
  ASSERT_EQ(good.Code, 0) << good.Output;
  // FILEPASS has id 0x2f and 54 bytes, and the verifier check prints True only for the right
  // password.
  EXPECT_EQ(good.Output,
            "0x2f 54 010001000100 True\n"
            "['Data', 'Other \u00E9', 'Sheet'] Gr\u00FC\u00DFe \u4E2D\u6587 1234.5 42.0\n");
  TShellRun bad = Python(dir, DecryptScript, dir / "locked.xls wrong");
  ASSERT_EQ(bad.Code, 0) << bad.Output;
  // With a wrong password, the first line ends in False and msoffcrypto refuses the key.
  EXPECT_EQ(bad.Output.substr(bad.Output.find('\n') + 1), "refused InvalidKeyError\n");
  EXPECT_NE(bad.Output.find(" False\n"), std::string::npos);

  // Record headers, BOF, FILEPASS, INTERFACEHDR and the stream positions in
  // BOUNDSHEET stay readable; the same seeds give the same bytes.
  TBiffStream s;
  TBiffWorkbook again;
  FillSample(again);
  again.SetPassword(u"s\u00E9cret");
  again.SetSaltSeeds(12345, 67890);
  again.SaveToStream(s);
  std::string b(size_t(s.Size()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(b.data(), b.size());
  size_t at = 0;
  int bound = 0;
  // Walks the record headers: a 2-byte id, a 2-byte length, then that many bytes. Since the
  // headers stay readable, the walk must land exactly on the end of the stream.
  while (at < b.size()) {
    uint16_t id = U16(b, at), len = U16(b, at + 2);
    if (at == 0) {
      // The data that opens the BOF record stays unencrypted.
      EXPECT_EQ(b.substr(4, 4), std::string("\x00\x06\x05\x00", 4));
    }
    if (id == 0x00E1) {
      EXPECT_EQ(U16(b, at + 4), 1200);
    }
    if (id == 0x0085) {
      // BOUNDSHEET's first field is the offset of its sheet's BOF, which must point at a readable
      // BOF record with id 0x0809.
      uint32_t pos = U32(b, at + 4);
      ASSERT_LT(pos + 8, b.size());
      EXPECT_EQ(U16(b, pos), 0x0809);
      EXPECT_EQ(U16(b, pos + 6), 0x0010);
      ++bound;
    }
    at += 4 + len;
  }
  EXPECT_EQ(at, b.size());
  // One BOUNDSHEET for each of the three sheets.
  EXPECT_EQ(bound, 3);
}

}  // namespace
