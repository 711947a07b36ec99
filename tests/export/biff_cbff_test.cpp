// Compound files and property sets: exact header, directory and allocation
// table of small trees, the DIFAT of a file past 109 FAT sectors, and whole
// files read back by Python's olefile.

#include "export/biff/qdxCBFF.h"
#include "export/biff/qdxOLEPS.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Reads a little-endian 16-bit value from the byte string. std::string::at throws
// std::out_of_range past the end, so a file that is too short fails the test with an exception
// instead of reading stray memory.
uint16_t U16(const std::string& b, size_t at) {
  return uint16_t(uint8_t(b.at(at)) | uint8_t(b.at(at + 1)) << 8);
}
// Joins two 16-bit halves, the low half first. For example, the bytes FE FF FF FF give 0xFFFFFFFE.
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | uint32_t(U16(b, at + 2)) << 16; }

// Ends a chain in the FAT and the mini FAT. The header also uses it as the first DIFAT sector when
// there is none, and the directory uses it as the start of an empty stream.
constexpr uint32_t EndOfChain = 0xFFFFFFFE;
// Marks free FAT and mini FAT entries, unused DIFAT slots, and absent left, right or child links
// in directory records.
constexpr uint32_t NoStream = 0xFFFFFFFF;

std::string Save(TCbffDocument& doc) {
  TMemoryStream out;
  doc.SaveToStream(out);
  return out.Data();
}

// Sector n begins after the 512-byte header, at 512 + n * 512. For a sector past the end, substr
// returns a shorter string or throws.
std::string Sector(const std::string& file, uint32_t n) { return file.substr(512 + size_t(n) * 512, 512); }

struct TEntry {
  std::u16string Name;
  uint8_t Type;
  uint32_t Left, Right, Child, Start, Size;
};

// Each directory record takes 128 bytes. The name length at offset 64 counts bytes including the
// two-byte terminator, so the loop stops one unit early. For example, "Root Entry" is stored with
// length 22 and yields 10 characters.
TEntry Entry(const std::string& file, uint32_t dirStart, size_t index) {
  // Directories here fit the sectors that follow dirStart.
  std::string r = file.substr(512 + size_t(dirStart) * 512 + index * 128, 128);
  TEntry e;
  size_t len = U16(r, 64);
  for (size_t i = 0; i + 2 < len; i += 2) e.Name.push_back(char16_t(U16(r, i)));
  e.Type = uint8_t(r[66]);
  e.Left = U32(r, 68);
  e.Right = U32(r, 72);
  e.Child = U32(r, 76);
  e.Start = U32(r, 116);
  e.Size = U32(r, 120);
  return e;
}

// Appends n copies of c to the entry's stream data.
void Fill(TCbffDir* d, size_t n, char c) { d->Data().WriteString(std::string(n, c)); }

// Worked sizes: 20000 bytes need 40 sectors of 512 (0 to 39). The 300 and 200 bytes need 5 and 4
// mini sectors of 64, so 9 mini sectors take 576 bytes, which is 2 big sectors (40 and 41).
// Sectors 42, 43 and 44 then follow, 45 in all.
TEST(BiffCompoundFile, ThreeStreamsGoToTheBigAndTheMiniArea) {
  TCbffDocument doc;
  Fill(doc.Root().AddChild(u"Workbook"), 20000, 'w');
  Fill(doc.Root().AddChild(u"\x05SummaryInformation"), 300, 's');
  Fill(doc.Root().AddChild(u"\x05" u"DocumentSummaryInformation"), 200, 'd');
  std::string f = Save(doc);

  // 40 sectors of stream, 2 of mini stream (9 mini sectors), directory,
  // mini FAT, FAT.
  ASSERT_EQ(f.size(), 512u + 45 * 512);
  EXPECT_EQ(f.substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
  EXPECT_EQ(U16(f, 0x18), 0x3E);
  EXPECT_EQ(U16(f, 0x1A), 3);
  EXPECT_EQ(U16(f, 0x1C), 0xFFFE);
  // Shifts 9 and 6 give the 512-byte sectors and 64-byte mini sectors that the rest of this test
  // counts with.
  EXPECT_EQ(U16(f, 0x1E), 9);
  EXPECT_EQ(U16(f, 0x20), 6);
  EXPECT_EQ(U32(f, 0x2C), 1u);   // FAT sectors
  EXPECT_EQ(U32(f, 0x30), 42u);  // directory
  // The two small streams, which are below this size, land in the mini stream, while the
  // 20000-byte one does not.
  EXPECT_EQ(U32(f, 0x38), 4096u);
  EXPECT_EQ(U32(f, 0x3C), 43u);  // mini FAT
  EXPECT_EQ(U32(f, 0x40), 1u);
  // One FAT sector fits in the header's own slots, so no DIFAT sector is chained and the count
  // below is 0.
  EXPECT_EQ(U32(f, 0x44), EndOfChain);
  EXPECT_EQ(U32(f, 0x48), 0u);
  EXPECT_EQ(U32(f, 0x4C), 44u);
  for (int i = 1; i < 109; ++i) EXPECT_EQ(U32(f, 0x4C + 4 * i), NoStream);

  std::string fat = Sector(f, 44);
  // The first stream's chain runs 0→1→…→39 and ends there.
  for (uint32_t s = 0; s < 39; ++s) EXPECT_EQ(U32(fat, s * 4), s + 1);
  EXPECT_EQ(U32(fat, 39 * 4), EndOfChain);
  // The mini stream occupies sectors 40 and 41. The directory and the mini FAT take one sector
  // each.
  EXPECT_EQ(U32(fat, 40 * 4), 41u);
  EXPECT_EQ(U32(fat, 41 * 4), EndOfChain);
  EXPECT_EQ(U32(fat, 42 * 4), EndOfChain);
  EXPECT_EQ(U32(fat, 43 * 4), EndOfChain);
  // The FAT sector's own entry holds this marker rather than a chain link.
  EXPECT_EQ(U32(fat, 44 * 4), 0xFFFFFFFDu);
  for (uint32_t s = 45; s < 128; ++s) EXPECT_EQ(U32(fat, s * 4), NoStream);

  std::string miniFat = Sector(f, 43);
  // The first small stream uses mini sectors 0 to 4 and the second uses 5 to 8.
  std::vector<uint32_t> expect = {1, 2, 3, 4, EndOfChain, 6, 7, 8, EndOfChain};
  for (size_t i = 0; i < expect.size(); ++i) EXPECT_EQ(U32(miniFat, i * 4), expect[i]) << i;
  EXPECT_EQ(U32(miniFat, 9 * 4), NoStream);

  // Records appear in the order the entries were added, with the root at index 0.
  TEntry root = Entry(f, 42, 0), wb = Entry(f, 42, 1), si = Entry(f, 42, 2), dsi = Entry(f, 42, 3);
  EXPECT_EQ(root.Name, u"Root Entry");
  EXPECT_EQ(root.Type, 5);
  // The root's start and size describe the mini stream container: big sector 40 and 9 * 64 = 576
  // bytes.
  EXPECT_EQ(root.Start, 40u);
  EXPECT_EQ(root.Size, 576u);
  EXPECT_EQ(root.Child, 3u);  // the last added stream
  EXPECT_EQ(dsi.Left, 2u);    // ... whose left is the one before it
  // The three names sort by length, 8 < 19 < 27 units, so each later entry is greater and the left
  // links step back one record at a time.
  EXPECT_EQ(si.Left, 1u);
  EXPECT_EQ(wb.Left, NoStream);
  for (const TEntry& e : {wb, si, dsi}) {
    EXPECT_EQ(e.Type, 2);
    EXPECT_EQ(e.Right, NoStream);
    EXPECT_EQ(e.Child, NoStream);
  }
  EXPECT_EQ(wb.Start, 0u);
  EXPECT_EQ(wb.Size, 20000u);
  // Start is counted in mini sectors for streams under the cutoff and in big sectors otherwise, so
  // 0 appears for both.
  EXPECT_EQ(si.Start, 0u);
  EXPECT_EQ(si.Size, 300u);
  EXPECT_EQ(dsi.Start, 5u);
  EXPECT_EQ(dsi.Size, 200u);
  EXPECT_EQ(f.substr(512, 20000), std::string(20000, 'w'));
  EXPECT_EQ(Sector(f, 0)[0], 'w');
  EXPECT_EQ(Sector(f, 40).substr(0, 300), std::string(300, 's'));
  // The bytes from 300 to the end of the fifth mini sector (320) are expected to be 0xFF.
  EXPECT_EQ(Sector(f, 40).substr(300, 20), std::string(20, '\xFF'));
  // Mini sector 5 starts at 5 * 64 = 320 bytes into the mini stream.
  EXPECT_EQ(Sector(f, 40).substr(320, 192), std::string(192, 'd'));
}

TEST(BiffCompoundFile, UnusedDirectoryRecordsAreFreeEntries) {
  struct TCase {
    int Streams;
    size_t Sectors;
  };
  // Four records fit in one 512-byte sector. Three streams plus the root fill one sector; four
  // streams plus the root need two.
  for (TCase c : {TCase{3, 1}, TCase{4, 2}}) {
    TCbffDocument doc;
    for (int i = 0; i < c.Streams; ++i) Fill(doc.Root().AddChild(u"S" + std::u16string(1, char16_t(u'0' + i))), 10, 'x');
    std::string f = Save(doc);
    uint32_t dir = U32(f, 0x30);
    // Reads the only FAT sector named in the header, which is enough for files this small.
    std::string fat = Sector(f, U32(f, 0x4C));
    // The directory chain's length.
    size_t n = 1;
    // Walks the directory chain from its first sector, counting sectors until EndOfChain.
    for (uint32_t s = dir; U32(fat, s * 4) != EndOfChain; s = U32(fat, s * 4)) ++n;
    EXPECT_EQ(n, c.Sectors);
    // Checks the records after the last used one. With 3 streams the range 4..3 is empty; with 4
    // streams records 5 to 7 are checked.
    for (size_t i = size_t(c.Streams) + 1; i < c.Sectors * 4; ++i) {
      std::string r = f.substr(512 + size_t(dir) * 512 + i * 128, 128);
      // Sectors of a chain are consecutive here.
      EXPECT_EQ(r.substr(0, 68), std::string(68, '\0'));
      EXPECT_EQ(U32(r, 68), NoStream);
      EXPECT_EQ(U32(r, 72), NoStream);
      EXPECT_EQ(U32(r, 76), NoStream);
      EXPECT_EQ(r.substr(80), std::string(48, '\0'));
    }
  }
}

TEST(BiffCompoundFile, EmptyStreamHasNoChain) {
  TCbffDocument doc;
  doc.Root().AddChild(u"Empty");
  Fill(doc.Root().AddChild(u"Small"), 100, 'a');
  std::string f = Save(doc);
  TEntry empty = Entry(f, U32(f, 0x30), 1), small = Entry(f, U32(f, 0x30), 2);
  EXPECT_EQ(empty.Type, 2);
  // An empty stream gets no sector at all; its start is EndOfChain and its size is 0.
  EXPECT_EQ(empty.Start, EndOfChain);
  EXPECT_EQ(empty.Size, 0u);
  EXPECT_EQ(small.Start, 0u);  // the empty stream took no mini sector
  std::string miniFat = Sector(f, U32(f, 0x3C));
  // 100 bytes take two mini sectors, 0 and 1.
  EXPECT_EQ(U32(miniFat, 0), 1u);
  EXPECT_EQ(U32(miniFat, 4), EndOfChain);
  EXPECT_EQ(U32(miniFat, 8), NoStream);
}

TEST(BiffCompoundFile, SiblingsFollowNameOrder) {
  TCbffDocument doc;
  for (const char16_t* n : {u"bb", u"C", u"a"}) Fill(doc.Root().AddChild(n), 10, 'x');
  std::string f = Save(doc);
  uint32_t dir = U32(f, 0x30);
  // Name order: "a" < "C" (same length, upper case) < "bb" (longer).
  EXPECT_EQ(Entry(f, dir, 0).Child, 1u);
  EXPECT_EQ(Entry(f, dir, 1).Left, 2u);
  EXPECT_EQ(Entry(f, dir, 2).Left, 3u);
  EXPECT_EQ(Entry(f, dir, 3).Left, NoStream);
}

TEST(BiffCompoundFile, LongNamesAreCut) {
  TCbffDocument doc;
  Fill(doc.Root().AddChild(std::u16string(40, u'n')), 10, 'x');
  std::string f = Save(doc);
  TEntry e = Entry(f, U32(f, 0x30), 1);
  // The 40-character name is stored as its first 31 characters, which leaves room for the
  // terminator in the 64-byte name field.
  EXPECT_EQ(e.Name, std::u16string(31, u'n'));
}

TEST(BiffCompoundFile, ManyFatSectorsUseDifatSectors) {
  // 120 FAT sectors' worth of data: 120 * 128 sectors.
  TCbffDocument doc;
  // The 15360 data sectors alone need 120 FAT sectors of 128 entries each. The FAT's own sectors
  // push the total past 120, and so past the header's 109 slots.
  TMemoryStream big(std::string(size_t(120) * 128 * 512, '\x5A'));
  doc.Root().AddChild(u"Big")->SetSource(&big);
  std::string f = Save(doc);
  uint32_t fatSectors = U32(f, 0x2C);
  EXPECT_GT(fatSectors, 109u);
  uint32_t difatCount = U32(f, 0x48);
  // Each DIFAT sector holds 127 FAT sector numbers plus a link to the next DIFAT sector, hence the
  // ceiling division.
  EXPECT_EQ(difatCount, (fatSectors - 109 + 126) / 127);
  uint32_t difat = U32(f, 0x44);
  std::string d = Sector(f, difat);
  uint32_t firstFat = U32(f, 0x4C);
  // The FAT sectors are consecutive, so DIFAT entry i names the sector 109 + i places after the
  // first one.
  for (uint32_t i = 0; i < fatSectors - 109; ++i) EXPECT_EQ(U32(d, i * 4), firstFat + 109 + i);
  for (uint32_t i = fatSectors - 109; i < 127; ++i) EXPECT_EQ(U32(d, i * 4), NoStream);
  // The last slot links to the next DIFAT sector; here there is none.
  EXPECT_EQ(U32(d, 127 * 4), EndOfChain);
  // The FAT marks its own sectors and the DIFAT sector.
  auto fatEntry = [&](uint32_t k) { return U32(Sector(f, firstFat + k / 128), (k % 128) * 4); };
  for (uint32_t i = 0; i < fatSectors; ++i) EXPECT_EQ(fatEntry(firstFat + i), 0xFFFFFFFDu);
  EXPECT_EQ(fatEntry(firstFat + fatSectors), 0xFFFFFFFCu);
  EXPECT_EQ(difat, firstFat + fatSectors);

  TTempDir dir;
  WriteWholeFile(dir / "big.cf", f);
  // Needs python3 with the olefile package. The script prints the stream's length and whether
  // every byte is 'Z' (0x5A).
  TShellRun r = RunShell("/usr/bin/python3 -c \"import olefile,sys; o=olefile.OleFileIO(sys.argv[1]); "
                         "d=o.openstream('Big').read(); print(len(d), d == b'Z'*len(d))\" " +
                         dir / "big.cf");
  EXPECT_EQ(r.Code, 0) << r.Output;
  EXPECT_EQ(r.Output, std::to_string(120 * 128 * 512) + " True\n");
}

TEST(BiffPropertySet, BytesOfOneSet) {
  TOlepsStream ps;
  TOlepsPropSet* set = ps.AddPropertySet(OlepsFMTID_DocSummaryInformation);
  set->AddString(2, "Cat");
  set->AddString(15, "");  // left out
  set->AddInt32(19, 0);
  TMemoryStream out;
  ps.SaveToStream(out);
  const std::string& b = out.Data();
  std::string expect;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) expect.push_back(char(uint8_t(v >> (8 * i))));
  };
  // The expected bytes begin with the stream header: byte order mark, version 0, the 32-bit field,
  // a zeroed 16-byte block and a count of one set.
  put(0xFFFE, 2);
  put(0, 2);
  put(0x00020001, 4);
  expect.append(16, '\0');
  put(1, 4);
  // The format id of the document summary set, followed by the set's offset.
  expect += std::string("\x02\xD5\xCD\xD5\x9C\x2E\x1B\x10\x93\x97\x08\x00\x2B\x2C\xF9\xAE", 16);
  // The offset is 2 + 2 + 4 + 16 + 4 + 16 + 4 = 48, the end of the stream header.
  put(48, 4);
  // The set: size, count, (id, offset) x 3, values.
  put(8 + 24 + 8 + 12 + 8, 4);
  put(3, 4);
  // Property 1, the code page, sits right after the pair table at 8 + 24 = 32. The string follows
  // at 40, and property 19 at 40 + 12 = 52.
  put(1, 4);
  put(32, 4);
  put(2, 4);
  put(40, 4);
  put(19, 4);
  put(52, 4);
  // The code page is a 2-byte integer (type 2) padded to 4 bytes. 65001 is UTF-8.
  put(2, 2);
  put(0, 2);
  put(65001, 2);
  put(0, 2);
  // Type 30 is a narrow string. Its length of 4 counts the terminating null.
  put(30, 2);
  put(0, 2);
  put(4, 4);
  expect += std::string("Cat\0", 4);
  // Type 3 is a 4-byte integer, here the value 0 for property 19.
  put(3, 2);
  put(0, 2);
  put(0, 4);
  EXPECT_EQ(b, expect);
}

TEST(BiffPropertySet, OlefileReadsTheDocumentProperties) {
  TCbffDocument doc;
  Fill(doc.Root().AddChild(u"Workbook"), 5000, 'w');
  TMemoryStream si, dsi;
  {
    TOlepsStream ps;
    TOlepsPropSet* set = ps.AddPropertySet(OlepsFMTID_SummaryInformation);
    // The title holds UTF-8 bytes. The script decodes it itself, while author, category and
    // company print as Python bytes.
    set->AddString(2, "Quarterly \xC3\xBC" "bersicht");
    set->AddString(4, "Ann");
    // 45000.5 is a day serial with half a day; the expected output shows it at noon.
    set->AddFileTime(12, OlepsDateTimeToFileTime(45000.5));
    set->AddInt32(19, 0);
    ps.SaveToStream(si);
  }
  {
    TOlepsStream ps;
    TOlepsPropSet* set = ps.AddPropertySet(OlepsFMTID_DocSummaryInformation);
    set->AddString(2, "Reports");
    set->AddString(15, "Acme Ltd");
    ps.SaveToStream(dsi);
  }
  doc.Root().AddChild(u"\x05SummaryInformation")->Data().WriteString(si.Data());
  doc.Root().AddChild(u"\x05" u"DocumentSummaryInformation")->Data().WriteString(dsi.Data());
  TTempDir dir;
  {
    // The file stream is scoped so it is closed before Python opens the file.
    TFileStream file(dir / "p.cf", TFileMode::fmCreate);
    doc.SaveToStream(file);
  }
  const char* script =
      "import olefile,sys\n"
      "o=olefile.OleFileIO(sys.argv[1])\n"
      "for e in o.listdir(streams=True, storages=True): print(repr('/'.join(e)), o.get_type(e), o.get_size(e))\n"
      "m=o.get_metadata()\n"
      "print(m.codepage & 0xFFFF, m.title.decode('utf-8'), m.author, m.create_time, m.category, m.company)\n";
  WriteWholeFile(dir / "read.py", script);
  TShellRun r = RunShell("/usr/bin/python3 " + dir / "read.py" + " " + dir / "p.cf");
  EXPECT_EQ(r.Code, 0) << r.Output;
  // Each stream is reported with type 2 and a size equal to the bytes it was given.
  EXPECT_EQ(r.Output, "'\\x05DocumentSummaryInformation' 2 " + std::to_string(dsi.Size()) +
                          "\n'\\x05SummaryInformation' 2 " + std::to_string(si.Size()) +
                          "\n'Workbook' 2 5000\n"
                          "65001 Quarterly \xC3\xBC" "bersicht b'Ann' 2023-03-15 12:00:00 b'Reports' b'Acme Ltd'\n");
}

}  // namespace
