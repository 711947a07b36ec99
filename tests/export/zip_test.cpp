// The zip archive writer: exact bytes of small archives, ZIP64 records only
// where counts and sizes need them, sources opened one at a time, failures
// that name the entry, and whole archives read back by Python's zipfile.

#include "export/package/qdxZip.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <tuple>

namespace {

// ---------------------------------------------------------------------------
// Reading archives back

uint16_t U16(const std::string& b, size_t at) {
  // Reads a little-endian 16-bit value, low byte first: the bytes 0x34 then 0x12 give 0x1234.
  // string::at throws std::out_of_range past the end, so a truncated archive fails the test
  // instead of reading past the buffer.
  return static_cast<uint16_t>(static_cast<uint8_t>(b.at(at)) | static_cast<uint8_t>(b.at(at + 1)) << 8);
}
// Joins two 16-bit halves, the lower address holding the low half, as the archive stores every
// multi-byte field.
uint32_t U32(const std::string& b, size_t at) { return U16(b, at) | static_cast<uint32_t>(U16(b, at + 2)) << 16; }
// Same composition one level up: the value at at is the low 32 bits and the one at at + 4 the high
// 32 bits.
uint64_t U64(const std::string& b, size_t at) { return U32(b, at) | static_cast<uint64_t>(U32(b, at + 4)) << 32; }

// Each record starts with one of these values as read by U32; every reader below checks it before
// trusting the fields that follow.
constexpr uint32_t LocalSignature = 0x04034B50;
constexpr uint32_t CentralSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
// A 32-bit size or offset holding this value means the real 64-bit value is in the entry's ZIP64
// extra field.
constexpr uint32_t Max32 = 0xFFFFFFFF;

// Throwing rather than asserting stops a parse at the first inconsistency, so later reads never
// index from a corrupt offset.
void Check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("malformed archive: " + what);
}

// "504b 0304 ..." to bytes; spaces are for the reader.
std::string Hex(const std::string& text) {
  // Spaces are dropped first so that digit pairs may straddle them. Then each pair becomes one
  // byte; an odd trailing digit is ignored, and an empty text gives an empty string.
  std::string bytes;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return bytes;
}

// zlib's crc32 seeded with 0; an empty string gives 0, which the stored-empty case checks.
uint32_t Crc(const std::string& s) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

// Deflated entry data in an archive carries no zlib header or trailer, so it goes through the raw
// form.
std::string Inflate(const std::string& data) { return InflateRaw(data); }

// Fields in the order of the local header. The two sizes are the 32-bit values as stored, possibly
// Max32. DataAt is the offset where the entry's data begins.
struct TLocalHeader {
  uint16_t Version, Flags, Method, Time, Date;
  uint32_t Crc, CompressedSize32, Size32;
  std::string Name, Extra;
  size_t DataAt;
};

// The local header is 30 fixed bytes, then the name, then the extra field. For "a.txt" with no
// extra field, DataAt is at + 30 + 5 + 0 = at + 35.
TLocalHeader ReadLocal(const std::string& zip, size_t at) {
  Check(U32(zip, at) == LocalSignature, "local header signature at " + std::to_string(at));
  TLocalHeader h{U16(zip, at + 4), U16(zip, at + 6), U16(zip, at + 8), U16(zip, at + 10), U16(zip, at + 12),
                 U32(zip, at + 14), U32(zip, at + 18), U32(zip, at + 22), "", "", 0};
  const size_t nameLength = U16(zip, at + 26), extraLength = U16(zip, at + 28);
  h.Name = zip.substr(at + 30, nameLength);
  h.Extra = zip.substr(at + 30 + nameLength, extraLength);
  h.DataAt = at + 30 + nameLength + extraLength;
  return h;
}

// A central directory record with its ZIP64 values already resolved.
struct TCentralRecord {
  // MadeBy and Version are the two version fields of a central record; the 64-bit sizes and offset
  // hold real values after ZIP64 resolution.
  uint16_t MadeBy, Version, Flags, Method, Time, Date;
  uint32_t Crc;
  uint64_t CompressedSize, Size, Offset;
  std::string Name, Extra;
};

struct TDirectory {
  // Zip64 records whether a ZIP64 locator was found. ClassicCount keeps the classic end record's
  // count, which is 0xFFFF when the real count lives in the ZIP64 record. Count, Size and Offset
  // describe the directory itself.
  bool Zip64 = false;
  uint16_t ClassicCount = 0;
  uint64_t Count = 0, Size = 0, Offset = 0;
  std::vector<TCentralRecord> Entries;
};

// Reads the directory from the end of an archive. tail holds the archive's
// bytes from offset start on (all of it by default), so that the directory
// of a huge archive can be read without the rest.
TDirectory ReadDirectory(const std::string& tail, uint64_t start = 0) {
  // 22 bytes is the size of an end record without a comment, the smallest archive there is.
  Check(tail.size() >= 22, "too short");
  // Turns an archive offset into an index into tail. It refuses offsets before start or past the
  // tail's end, so a bad stored offset stops the parse instead of reading elsewhere.
  auto at = [&](uint64_t offset) {
    Check(offset >= start && offset - start < tail.size(), "offset " + std::to_string(offset) + " outside");
    return static_cast<size_t>(offset - start);
  };
  // Without an archive comment, the end record is the last 22 bytes of the archive.
  const uint64_t end = start + tail.size() - 22;  // no archive comment
  Check(U32(tail, at(end)) == EndSignature, "end record");
  TDirectory d;
  d.ClassicCount = U16(tail, at(end + 10));
  // The record holds the entry count twice, for this disk and for the whole archive; with a single
  // disk the two must agree.
  Check(U16(tail, at(end + 8)) == d.ClassicCount, "entry counts");
  d.Count = d.ClassicCount;
  d.Size = U32(tail, at(end + 12));
  d.Offset = U32(tail, at(end + 16));
  // A ZIP64 locator is 20 bytes placed right before the end record. Checking for it needs at least
  // 20 + 22 = 42 bytes.
  d.Zip64 = tail.size() >= 42 && U32(tail, at(end - 20)) == Zip64LocatorSignature;
  if (d.Zip64) {
    const size_t locator = at(end - 20);
    // Disk of the ZIP64 record is 0 and the total disk count is 1: a single-disk archive.
    Check(U32(tail, locator + 4) == 0 && U32(tail, locator + 16) == 1, "ZIP64 locator disks");
    const uint64_t recordOffset = U64(tail, locator + 8);
    // The ZIP64 end record is 56 bytes long and must sit directly before its locator, leaving no
    // gap.
    Check(recordOffset + 56 == end - 20, "ZIP64 end record right before its locator");
    const size_t record = at(recordOffset);
    // The stored size, 44, counts the record without its first 12 bytes (signature and the size
    // field itself): 56 - 12 = 44.
    Check(U32(tail, record) == Zip64EndSignature && U64(tail, record + 4) == 44, "ZIP64 end record");
    Check(U16(tail, record + 12) == 45 && U16(tail, record + 14) == 45, "ZIP64 end record versions");
    Check(U32(tail, record + 16) == 0 && U32(tail, record + 20) == 0, "ZIP64 end record disks");
    Check(U64(tail, record + 24) == U64(tail, record + 32), "ZIP64 entry counts");
    d.Count = U64(tail, record + 32);
    d.Size = U64(tail, record + 40);
    d.Offset = U64(tail, record + 48);
    // The directory must end exactly where the ZIP64 end record begins.
    Check(d.Offset + d.Size == recordOffset, "ZIP64 directory ends at its end record");
  } else {
    // Without ZIP64 the directory runs straight up to the classic end record.
    Check(d.Offset + d.Size == end, "directory ends at the end record");
  }
  uint64_t offset = d.Offset;
  // Records are read back to back. Each is 46 fixed bytes plus its name and extra field, and the
  // offset advances by that total.
  for (uint64_t i = 0; i < d.Count; ++i) {
    const size_t p = at(offset);
    Check(U32(tail, p) == CentralSignature, "central record signature");
    // Field offsets within the record: CRC at 16, compressed size at 20, size at 24, local header
    // offset at 42.
    TCentralRecord r{U16(tail, p + 4),  U16(tail, p + 6),  U16(tail, p + 8),  U16(tail, p + 10),
                     U16(tail, p + 12), U16(tail, p + 14), U32(tail, p + 16), U32(tail, p + 20),
                     U32(tail, p + 24), U32(tail, p + 42), "",                ""};
    const size_t nameLength = U16(tail, p + 28), extraLength = U16(tail, p + 30);
    // Comment length, disk number, internal attributes and external attributes must all be zero:
    // the writer sets none of them.
    Check(U16(tail, p + 32) == 0 && U16(tail, p + 34) == 0 && U16(tail, p + 36) == 0 && U32(tail, p + 38) == 0,
          "comment, disk and attributes");
    r.Name = tail.substr(p + 46, nameLength);
    r.Extra = tail.substr(p + 46 + nameLength, extraLength);
    // The overflowing values, in this order, from the ZIP64 extra field.
    size_t value = 4;
    // Only fields that read Max32 appear in the extra field, always in the order size, compressed
    // size, offset. A field that fits takes no slot.
    for (uint64_t* field : {&r.Size, &r.CompressedSize, &r.Offset})
      if (*field == Max32) {
        // Id 1 marks a ZIP64 extra field, and there must be 8 bytes left for each overflowing
        // value.
        Check(U16(r.Extra, 0) == 1 && value + 8 <= r.Extra.size(), "ZIP64 extra field of " + r.Name);
        *field = U64(r.Extra, value);
        value += 8;
      }
    // The extra field must be empty or exactly the ZIP64 field, with nothing else in it. For two
    // sizes, value ends at 4 + 16 = 20, the field's size is 16, and the extra field is 20 bytes.
    Check(r.Extra.empty() || (value == r.Extra.size() && U16(r.Extra, 2) == value - 4), "extra field of " + r.Name);
    d.Entries.push_back(std::move(r));
    offset += 46 + nameLength + extraLength;
  }
  // The bytes consumed by all records must equal the directory size from the end record.
  Check(offset == d.Offset + d.Size, "directory size");
  return d;
}

// ---------------------------------------------------------------------------
// Sources and outputs

// Pseudo-random letters, spaces and line ends: text that deflates well.
std::string Letters(size_t size) {
  // A linear congruential generator with a fixed seed: the same size always gives the same text.
  // Drawing from ten symbols keeps the text repetitive enough to deflate well.
  std::string s(size, ' ');
  uint32_t state = 12345;
  for (char& c : s) {
    state = state * 1103515245 + 12345;
    c = "abcdefgh \n"[(state >> 16) % 10];
  }
  return s;
}

// Bytes that deflate cannot shrink.
std::string Noise(size_t size) {
  std::string s(size, '\0');
  // A fixed-seed xorshift generator, taking bits from the middle of the state for each byte. The
  // output has no structure that deflate could exploit.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  for (char& c : s) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    c = static_cast<char>(state >> 24);
  }
  return s;
}

// Deterministic bytes made on the fly, a pattern repeated: nothing of the
// stream's size is ever held. A short pattern of letters compresses well;
// noise longer than deflate's window does not. Optionally fails (FailAt) or
// ends before its announced size (EndAt), to play a broken source.
class TGeneratedStream : public TStream {
public:
  // The default pattern is 4093 bytes of Letters, so the data repeats with that period.
  explicit TGeneratedStream(int64_t size, std::string pattern = Letters(4093))
      : FSize(size), FPattern(std::move(pattern)) {}

  // FailAt makes a read throw; EndAt makes reads stop early. A negative value turns either one
  // off.
  int64_t FailAt = -1;
  int64_t EndAt = -1;

  size_t Read(void* buffer, size_t count) override {
    const int64_t end = EndAt >= 0 ? EndAt : FSize;
    // Throws once a read would reach past FailAt; reads that end at or before it still succeed, so
    // the failure comes midway through the data.
    if (FailAt >= 0 && FPos + static_cast<int64_t>(count) > FailAt) throw EStreamError("the disk is unreadable");
    // Shortens the read to what is left before the end: 0 at or past the end, which the writer
    // sees as the source running dry.
    count = static_cast<size_t>(std::clamp<int64_t>(end - FPos, 0, static_cast<int64_t>(count)));
    auto* out = static_cast<char*>(buffer);
    for (size_t done = 0; done < count;) {
      // Position within the repeating pattern. With a 4093-byte pattern at FPos 5000, copying
      // starts at offset 907 and wraps at 4093.
      const size_t from = static_cast<size_t>(FPos % static_cast<int64_t>(FPattern.size()));
      const size_t n = std::min(count - done, FPattern.size() - from);
      std::memcpy(out + done, FPattern.data() + from, n);
      done += n;
      FPos += static_cast<int64_t>(n);
    }
    return count;
  }
  size_t Write(const void*, size_t) override { throw EStreamError("a generated stream is read only"); }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    // soEnd counts from FSize, the announced size, even when EndAt makes the data stop earlier.
    FPos = offset + (origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPos : FSize);
    return FPos;
  }
  int64_t Size() override { return FSize; }

  // The first size bytes, for comparing small outputs.
  static std::string Text(int64_t size) {
    // A fresh stream read from position 0 gives the same bytes a TGeneratedStream of any larger
    // size starts with, so small outputs can be compared with whole strings.
    TGeneratedStream s(size);
    std::string text(static_cast<size_t>(size), '\0');
    s.ReadBuffer(text.data(), text.size());
    return text;
  }

private:
  int64_t FSize;
  int64_t FPos = 0;
  std::string FPattern;
};

TqdxZipEntry Text(std::string name, std::string text) {
  // The factory captures its own copy of the text; every call makes a new memory stream, so the
  // writer may open it whenever it chooses.
  return {std::move(name), [text = std::move(text)] { return std::make_unique<TMemoryStream>(text); }};
}

// The archive is taken by value, so a caller's settings such as DosDate apply to this call only.
std::string Zip(const std::vector<TqdxZipEntry>& files, TqdxZipArchive archive = {}) {
  TMemoryStream out;
  archive.SaveToStream(out, files);
  return out.Data();
}

// Reads an archive with Python's zipfile: testzip's verdict, then per entry
// name, method, size and the contents of those up to a megabyte.
struct TPythonEntry {
  // Method is the compression type Python reports. Data is empty for entries over a megabyte,
  // because the script prints no hex for them.
  std::string Name;
  // -1 stays only if no method field was parsed.
  int Method = -1;
  uint64_t Size = 0;
  std::string Data;
  // Defaulted comparison lets whole entry lists be compared in one assertion.
  bool operator==(const TPythonEntry&) const = default;
};
struct TPythonRead {
  // testzip's verdict as printed, "None" when every entry checks out.
  std::string TestZip;
  std::vector<TPythonEntry> Entries;
};

TPythonRead ReadWithPython(const TTempDir& dir, const std::string& file) {
  // The script prints testzip's result on the first line, then one tab-separated line per entry;
  // the contents are hex so that binary data survives the text pipe.
  WriteWholeFile(dir / "read.py",
                 "import sys, zipfile\n"
                 "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                 "    print(z.testzip())\n"
                 "    for i in z.infolist():\n"
                 "        data = z.read(i).hex() if i.file_size <= 1 << 20 else ''\n"
                 "        print(i.filename, i.compress_type, i.file_size, data, sep='\\t')\n");
  // Both paths are wrapped in single quotes so that spaces in them reach Python as single
  // arguments.
  TShellRun run = RunShell("/usr/bin/python3 '" + dir / "read.py" + "' '" + file + "'");
  // The output is cut to 2000 characters so that a failure message stays readable.
  EXPECT_EQ(run.Code, 0) << run.Output.substr(0, 2000);
  TPythonRead result;
  std::istringstream lines(run.Output);
  // The first line is always testzip's result; every following line is one entry.
  std::getline(lines, result.TestZip);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    TPythonEntry e;
    std::string method, size, hex;
    std::getline(fields, e.Name, '\t');
    std::getline(fields, method, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, hex, '\t');
    e.Method = std::stoi(method);
    e.Size = std::stoull(size);
    // Python's hex has no spaces, and an empty field gives an empty Data.
    e.Data = Hex(hex);
    result.Entries.push_back(std::move(e));
  }
  return result;
}

// count bytes of a file from offset on (to its end when count is 0).
std::string ReadPart(const std::string& file, int64_t offset, int64_t count = 0) {
  TFileStream in(file, TFileMode::fmOpenRead);
  // A count of 0 means everything from offset to the end of the file.
  if (count == 0) count = in.Size() - offset;
  std::string bytes(static_cast<size_t>(count), '\0');
  in.SetPosition(offset);
  in.ReadBuffer(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

// ---------------------------------------------------------------------------
// Exact bytes

TEST(ZipFormat, EmptyListGivesOnlyTheEndRecord) {
  // An empty list gives nothing but the 22-byte end record, with zero counts, size and offset.
  EXPECT_EQ(Zip({}), Hex("504b0506 0000 0000 0000 0000 00000000 00000000 0000"));
}

TEST(ZipFormat, StoredEntryByteForByte) {
  TqdxZipArchive archive;
  // A fixed date and time keep the header bytes independent of the clock, so the whole archive can
  // be compared byte for byte.
  archive.DosDate = 0x5A21;  // 2025-01-01
  archive.DosTime = 0x6B3C;  // 13:25:56
  // crc32("hello") = 0x3610A686
  const std::string expected = Hex(
      "504b0304 1400 0000 0000 3c6b 215a 86a61036 05000000 05000000 0500 0000 612e747874"
      "68656c6c6f"
      "504b0102 1400 1400 0000 0000 3c6b 215a 86a61036 05000000 05000000 0500 0000 0000 0000 0000 00000000"
      "00000000 612e747874"
      "504b0506 0000 0000 0100 0100 33000000 28000000 0000");
  EXPECT_EQ(Zip({Text("a.txt", "hello")}, archive), expected);
}

// The threshold sits at 128 bytes: up to 128 the data is stored, above it deflated. The choice
// depends only on the size, even when deflating makes the data larger.
TEST(ZipFormat, SmallSourcesAreStoredOthersDeflated) {
  struct {
    const char* What;
    std::string Data;
    uint16_t Method;
  } cases[] = {
      {"empty", "", 0},
      {"128 bytes", TGeneratedStream::Text(128), 0},
      {"129 bytes", TGeneratedStream::Text(129), 8},
      {"129 bytes of noise, larger once deflated", Noise(129), 8},
      {"200000 bytes of text", TGeneratedStream::Text(200000), 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string zip = Zip({Text("f.bin", c.Data)});
    const TLocalHeader local = ReadLocal(zip, 0);
    const TDirectory dir = ReadDirectory(zip);
    ASSERT_EQ(dir.Entries.size(), 1u);
    const TCentralRecord& central = dir.Entries[0];
    EXPECT_EQ(local.Version, 20);
    EXPECT_EQ(local.Flags, 0);
    EXPECT_EQ(local.Method, c.Method);
    EXPECT_EQ(local.Crc, Crc(c.Data));
    // The sizes are written in the local header itself, so a reader needs no data descriptor after
    // the data.
    EXPECT_EQ(local.Size32, c.Data.size());
    EXPECT_EQ(local.Extra, "");
    // The data ends exactly where the directory begins, so nothing follows the data, not even a
    // data descriptor.
    EXPECT_EQ(local.DataAt + local.CompressedSize32, dir.Offset);  // data fills the gap exactly
    const std::string data = zip.substr(local.DataAt, local.CompressedSize32);
    EXPECT_EQ(c.Method == 0 ? data : Inflate(data), c.Data);
    if (c.Data.empty()) {
      EXPECT_EQ(local.Crc, 0u);
    }
    // Noise(129) deflates to more than 129 bytes, yet the method is still 8: the size decides, not
    // the result.
    if (c.Data == Noise(129)) {
      EXPECT_GT(local.CompressedSize32, 129u);
    }
    if (c.Data.size() == 200000) {
      EXPECT_LT(local.CompressedSize32, 20000u);
    }

    // The central record repeats the local header's fields. MadeBy equals Version, which is 20 for
    // entries without ZIP64.
    EXPECT_EQ(std::tie(central.MadeBy, central.Version, central.Flags, central.Method, central.Crc),
              std::tie(local.Version, local.Version, local.Flags, local.Method, local.Crc));
    EXPECT_EQ(central.CompressedSize, local.CompressedSize32);
    EXPECT_EQ(central.Size, c.Data.size());
    EXPECT_EQ(central.Offset, 0u);
    EXPECT_EQ(central.Extra, "");
  }
}

TEST(ZipFormat, NamesLoseTheRootFolderAndUseSlashes) {
  struct {
    std::string Root, Path, Name;
  } cases[] = {
      {"/tmp/doc/", "/tmp/doc/xl/workbook.xml", "xl/workbook.xml"},
      {"/tmp/doc/", "/tmp/doc/META-INF\\manifest.xml", "META-INF/manifest.xml"},
      {"C:\\doc\\", "C:\\doc\\word\\media\\image1.png", "word/media/image1.png"},
      {"/tmp/doc/", "other/file.xml", "other/file.xml"},             // not below the root
      {"/tmp/doc/", "/TMP/DOC/file.xml", "/TMP/DOC/file.xml"},       // case matters
      {"/tmp/doc/", "a/tmp/doc/file.xml", "a/tmp/doc/file.xml"},     // only from the start
      {"/tmp/doc/", "/tmp/doc//tmp/doc/x.xml", "/tmp/doc/x.xml"},    // only once
      {"", "xl\\worksheets\\sheet1.xml", "xl/worksheets/sheet1.xml"},  // no root
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    TqdxZipArchive archive;
    archive.RootFolder = c.Root;
    const std::string zip = Zip({Text(c.Path, "x")}, archive);
    EXPECT_EQ(ReadLocal(zip, 0).Name, c.Name);
    EXPECT_EQ(ReadDirectory(zip).Entries.at(0).Name, c.Name);
  }
}

// The entries are in no sorted order, including a name that differs from another only in case: the
// directory must keep the caller's order.
TEST(ZipFormat, DirectoryFollowsTheListAndPointsAtLocalHeaders) {
  const std::vector<std::pair<std::string, std::string>> files = {
      {"z.xml", "<z/>"},
      {"a.xml", TGeneratedStream::Text(5000)},
      {"m/content.xml", ""},
      {"b/c.png", Noise(3000)},
      {"A.xml", "<A/>"},
  };
  std::vector<TqdxZipEntry> entries;
  // Contents include empty, stored and deflated data, so offsets are checked across every kind.
  for (const auto& [name, data] : files) entries.push_back(Text(name, data));
  TqdxZipArchive archive;
  archive.DosDate = 0x5A21;
  archive.DosTime = 0x6B3C;
  const std::string zip = Zip(entries, archive);
  const TDirectory dir = ReadDirectory(zip);
  ASSERT_EQ(dir.Entries.size(), files.size());
  size_t expectedOffset = 0;
  for (size_t i = 0; i < files.size(); ++i) {
    const TCentralRecord& central = dir.Entries[i];
    SCOPED_TRACE(central.Name);
    EXPECT_EQ(central.Name, files[i].first);
    EXPECT_EQ(central.Offset, expectedOffset);  // one after the other, in list order
    const TLocalHeader local = ReadLocal(zip, static_cast<size_t>(central.Offset));
    EXPECT_EQ(local.Name, central.Name);
    EXPECT_EQ(std::tie(local.Method, local.Crc, local.Date, local.Time),
              std::tie(central.Method, central.Crc, central.Date, central.Time));
    EXPECT_EQ(std::make_pair(local.Date, local.Time), std::make_pair(uint16_t{0x5A21}, uint16_t{0x6B3C}));
    EXPECT_EQ(local.CompressedSize32, central.CompressedSize);
    EXPECT_EQ(local.Size32, central.Size);
    const std::string data = zip.substr(local.DataAt, local.CompressedSize32);
    EXPECT_EQ(local.Method == 0 ? data : Inflate(data), files[i].second);
    // The next local header must start right where this entry's data ends.
    expectedOffset = local.DataAt + local.CompressedSize32;
  }
  EXPECT_EQ(dir.Offset, expectedOffset);
  EXPECT_FALSE(dir.Zip64);
}

TEST(ZipFormat, MimetypeComesFirstStoredWithoutExtraField) {
  const std::string mimetype = "application/vnd.oasis.opendocument.spreadsheet";
  // The three entries are the mimetype, a large deflated file, and a manifest given with a
  // backslash in its name.
  const std::string zip = Zip({Text("mimetype", mimetype), Text("content.xml", TGeneratedStream::Text(3000)),
                               Text("META-INF\\manifest.xml", TGeneratedStream::Text(700))});
  // The first local header's name starts at byte 30, right after the fixed part; "mimetype" is 8
  // bytes long, so its data starts at 38.
  EXPECT_EQ(zip.substr(30, 8), "mimetype");
  EXPECT_EQ(zip.substr(38, mimetype.size()), mimetype);
  EXPECT_EQ(U16(zip, 8), 0);   // stored
  EXPECT_EQ(U16(zip, 28), 0);  // no extra field
  EXPECT_EQ(ReadDirectory(zip).Entries.at(0).Extra, "");
}

TEST(ZipFormat, SameInputsGiveSameBytesWhereverTheyStart) {
  auto entries = [] {
    return std::vector<TqdxZipEntry>{Text("mimetype", "application/vnd.oasis.opendocument.text"),
                                     Text("content.xml", TGeneratedStream::Text(40000)),
                                     Text("Pictures/1.png", Noise(900))};
  };
  TqdxZipArchive archive;
  archive.DosDate = 0x5A21;
  const std::string once = Zip(entries(), archive);
  // Two runs over fresh sources give identical bytes: nothing but the inputs and the fixed date
  // goes into the output.
  EXPECT_EQ(Zip(entries(), archive), once);

  // Written after other bytes, the archive is the same: its offsets count
  // from its own start.
  TMemoryStream out("prefix");
  out.Seek(0, TSeekOrigin::soEnd);
  archive.SaveToStream(out, entries());
  // The archive bytes equal those written at position 0: its offsets count from its own start, not
  // the stream's.
  EXPECT_EQ(out.Data(), "prefix" + once);
}

TEST(ZipDosDateTime, FieldsPackedAndClamped) {
  struct {
    int Year, Month, Day, Hour, Minute, Second;
    uint16_t Date, Time;
  } cases[] = {
      {1980, 1, 1, 0, 0, 0, 0x0021, 0x0000},
      {2025, 1, 1, 13, 25, 56, 0x5A21, 0x6B3C},
      {2025, 1, 1, 13, 25, 57, 0x5A21, 0x6B3C},  // two-second steps
      {2024, 2, 29, 23, 59, 59, 0x585D, 0xBF7D},
      {1979, 12, 31, 23, 59, 59, 0x0021, 0x0000},
      {1601, 6, 15, 12, 0, 0, 0x0021, 0x0000},
      {2107, 12, 31, 23, 59, 58, 0xFF9F, 0xBF7D},
      {2108, 1, 1, 0, 0, 0, 0xFF9F, 0xBF7D},
      {3000, 7, 4, 10, 30, 0, 0xFF9F, 0xBF7D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Year) + "-" + std::to_string(c.Month) + "-" + std::to_string(c.Day) + " " +
                 std::to_string(c.Hour) + ":" + std::to_string(c.Minute) + ":" + std::to_string(c.Second));
    // Starting from 1 rather than 0 shows that the function really writes both outputs.
    uint16_t date = 1, time = 1;
    qdxDosDateTime(c.Year, c.Month, c.Day, c.Hour, c.Minute, c.Second, date, time);
    EXPECT_EQ(date, c.Date);
    EXPECT_EQ(time, c.Time);
  }
}

// ---------------------------------------------------------------------------
// Sources

TEST(ZipSources, EachOpensOnceWhenItsEntryIsWrittenAndIsFreedBeforeTheNext) {
  struct TCounted : TMemoryStream {
    // Alive counts the sources that exist at any moment; the constructor raises it and the
    // destructor lowers it.
    TCounted(std::string data, int& alive) : TMemoryStream(std::move(data)), Alive(alive) { ++Alive; }
    ~TCounted() override { --Alive; }
    int& Alive;
  };
  constexpr int Count = 2000;
  int alive = 0;
  int mostAliveAtOpen = 0;
  std::vector<int> opened;
  std::vector<uint64_t> outputSizeAtOpen;
  TMemoryStream out;
  std::vector<TqdxZipEntry> entries;
  for (int i = 0; i < Count; ++i)
    entries.push_back({"part" + std::to_string(i) + ".xml", [&, i] {
                         // Zero here at every open means that each earlier source was destroyed
                         // before the next one was opened.
                         mostAliveAtOpen = std::max(mostAliveAtOpen, alive);
                         opened.push_back(i);
                         // The output's size at open time shows how much had been written before
                         // this entry began.
                         outputSizeAtOpen.push_back(out.Data().size());
                         auto source = std::make_unique<TCounted>(TGeneratedStream::Text(i % 300), alive);
                         // The writer must rewind the source itself, since this one is handed over
                         // positioned at its end.
                         source->Seek(0, TSeekOrigin::soEnd);  // read from the start all the same
                         return source;
                       }});
  TqdxZipArchive().SaveToStream(out, entries);
  EXPECT_EQ(alive, 0);
  EXPECT_EQ(mostAliveAtOpen, 0);
  const TDirectory dir = ReadDirectory(out.Data());
  ASSERT_EQ(dir.Entries.size(), static_cast<size_t>(Count));
  ASSERT_EQ(opened.size(), static_cast<size_t>(Count));
  for (size_t i = 0; i < opened.size(); ++i) {
    ASSERT_EQ(opened[i], static_cast<int>(i));
    // Opened when every entry before it was complete and nothing of its own written.
    ASSERT_EQ(outputSizeAtOpen[i], dir.Entries[i].Offset);
  }
  // Entry i holds i % 300 bytes, so entry 299 is the largest at 299 bytes.
  EXPECT_EQ(dir.Entries[299].Size, 299u);
  EXPECT_EQ(dir.Entries[299].Crc, Crc(TGeneratedStream::Text(299)));
}

// ---------------------------------------------------------------------------
// Failures

TEST(ZipFailures, BrokenSourceIsNamed) {
  using TOpen = std::function<std::unique_ptr<TStream>()>;
  // Each case gives a source that fails in a different way, and the detail text the error message
  // must contain.
  struct {
    const char* What;
    TOpen Open;
    std::string Detail;
  } cases[] = {
      {"open throws", [] () -> std::unique_ptr<TStream> { throw std::runtime_error("permission denied"); },
       "permission denied"},
      {"open throws a file error",
       [] () -> std::unique_ptr<TStream> { throw EFOpenError("Cannot open file \"/tmp/w.xml\""); },
       "Cannot open file \"/tmp/w.xml\""},
      {"open gives nothing", [] { return std::unique_ptr<TStream>(); }, "cannot be opened"},
      {"no source at all", nullptr, "no source"},
      {"read fails midway",
       [] {
         auto s = std::make_unique<TGeneratedStream>(300000);
         s->FailAt = 150000;
         return s;
       },
       "the disk is unreadable"},
      {"source shorter than its size",
       [] {
         auto s = std::make_unique<TGeneratedStream>(1000);
         s->EndAt = 500;
         return s;
       },
       "ended after 500 of its 1000 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    bool lastOpened = false;
    // The broken entry sits between two good ones and has a backslash in its name; the message
    // must show that name with a slash.
    std::vector<TqdxZipEntry> entries = {Text("a.txt", "fine"), {"xl\\workbook.xml", c.Open},
                                         {"z.txt", [&] {
                                            lastOpened = true;
                                            return std::make_unique<TMemoryStream>("z");
                                          }}};
    TMemoryStream out;
    try {
      TqdxZipArchive().SaveToStream(out, entries);
      ADD_FAILURE() << "no error";
    } catch (const EStreamError& e) {
      const std::string message = e.what();
      // The message starts with the entry's name as stored, followed by the source's own reason.
      EXPECT_EQ(message.rfind("Cannot add \"xl/workbook.xml\" to the archive: ", 0), 0u) << message;
      EXPECT_NE(message.find(c.Detail), std::string::npos) << message;
    }
    // The third entry's factory never runs, so no source after the failing one is opened.
    EXPECT_FALSE(lastOpened);  // the writer stops at the first failure
  }
}

TEST(ZipFailures, BrokenOutputIsNamed) {
  // Fails writes past a byte count, or any seek back.
  class TBrokenOutput : public TMemoryStream {
  public:
    // writeLimit bounds the position that any write may reach; seekFails refuses every seek from
    // the beginning.
    TBrokenOutput(size_t writeLimit, bool seekFails) : FWriteLimit(writeLimit), FSeekFails(seekFails) {}
    size_t Write(const void* buffer, size_t count) override {
      // A write fails if it would reach past the limit; writes ending exactly at it still succeed.
      if (Position() + static_cast<int64_t>(count) > static_cast<int64_t>(FWriteLimit))
        throw EStreamError("the disk is full");
      return TMemoryStream::Write(buffer, count);
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
      // Seeks from the current position or from the end still work; only soBeginning fails.
      if (FSeekFails && origin == TSeekOrigin::soBeginning) throw EStreamError("the output cannot seek");
      return TMemoryStream::Seek(offset, origin);
    }

  private:
    size_t FWriteLimit;
    bool FSeekFails;
  };
  // "a.txt" takes bytes 0 to 39, "b.txt" 40 to 79, the directory follows.
  struct {
    const char* What;
    size_t WriteLimit;
    bool SeekFails;
    std::string Message;
  } cases[] = {
      {"first header", 10, false, "Cannot add \"a.txt\" to the archive: the disk is full"},
      {"second entry's data", 75, false, "Cannot add \"b.txt\" to the archive: the disk is full"},
      {"directory", 100, false, "Cannot write the directory of the archive: the disk is full"},
      {"seek back to the header", 1000, true, "Cannot add \"a.txt\" to the archive: the output cannot seek"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TBrokenOutput out(c.WriteLimit, c.SeekFails);
    try {
      TqdxZipArchive().SaveToStream(out, {Text("a.txt", "hello"), Text("b.txt", "world")});
      ADD_FAILURE() << "no error";
    } catch (const EStreamError& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

// ---------------------------------------------------------------------------
// Whole archives through Python's zipfile

TEST(ZipPython, MixedArchiveReadsBack) {
  // Sizes sit on both sides of the 128-byte threshold, along with an empty entry and
  // incompressible data.
  const std::vector<std::pair<std::string, std::string>> files = {
      {"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
      {"content.xml", TGeneratedStream::Text(70000)},
      {"Pictures/noise.png", Noise(5000)},
      {"empty.txt", ""},
      {"exactly 128.bin", Noise(128)},
      {"META-INF/manifest.xml", TGeneratedStream::Text(129)},
  };
  std::vector<TqdxZipEntry> entries;
  for (const auto& [name, data] : files) entries.push_back(Text(name, data));
  TTempDir dir;
  {
    TFileStream out(dir / "mixed.zip", TFileMode::fmCreate);
    TqdxZipArchive().SaveToStream(out, entries);
  }
  const TPythonRead read = ReadWithPython(dir, dir / "mixed.zip");
  EXPECT_EQ(read.TestZip, "None");
  std::vector<TPythonEntry> expected;
  // The expected method follows the size rule alone: 8 above 128 bytes, 0 otherwise.
  for (const auto& [name, data] : files) expected.push_back({name, data.size() > 128 ? 8 : 0, data.size(), data});
  EXPECT_EQ(read.Entries, expected);
}

TEST(ZipPython, ManyEntriesUseZip64EndRecordsOnlyWhenCounted) {
  struct {
    int Count;
    bool Zip64;
  } cases[] = {{65534, false}, {65535, true}, {70000, true}};
  TTempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Count);
    // Small stored entries in sixteen folders, a deflated one now and then.
    auto name = [](int i) { return "d" + std::to_string(i % 16) + "/" + std::to_string(i); };
    // Every thousandth entry gets text longer than 128 bytes, so deflated entries are mixed in
    // among the stored ones.
    auto data = [](int i) { return i % 1000 == 0 ? TGeneratedStream::Text(1000 + i) : "entry " + std::to_string(i); };
    std::vector<TqdxZipEntry> entries;
    for (int i = 0; i < c.Count; ++i) entries.push_back(Text(name(i), data(i)));
    const std::string file = dir / ("many" + std::to_string(c.Count) + ".zip");
    {
      TFileStream out(file, TFileMode::fmCreate);
      TqdxZipArchive().SaveToStream(out, entries);
    }
    const TDirectory directory = ReadDirectory(ReadWholeFile(file));
    EXPECT_EQ(directory.Zip64, c.Zip64);
    EXPECT_EQ(directory.Count, static_cast<uint64_t>(c.Count));
    // With ZIP64 the classic count reads 0xFFFF; without it the count is exact.
    EXPECT_EQ(directory.ClassicCount, c.Zip64 ? 0xFFFF : c.Count);

    const TPythonRead read = ReadWithPython(dir, file);
    EXPECT_EQ(read.TestZip, "None");
    ASSERT_EQ(read.Entries.size(), static_cast<size_t>(c.Count));
    for (int i = 0; i < c.Count; ++i) {
      const TPythonEntry& e = read.Entries[static_cast<size_t>(i)];
      ASSERT_EQ(e.Name, name(i));
      ASSERT_EQ(e.Data, data(i));
    }
  }
}

// Slow by nature: 4.5 GiB go through deflate and back through Python.
TEST(ZipHeavy, FourAndAHalfGigabyteEntry) {
  QDX_SKIP_HEAVY_UNDER_SANITIZERS();
  // 4608 MiB: the size does not fit 32 bits, but the repeating letters deflate to a few megabytes.
  static constexpr int64_t Size = 4608LL * 1024 * 1024;  // 4.5 GiB
  TTempDir dir;
  const std::string file = dir / "big.zip";
  {
    TFileStream out(file, TFileMode::fmCreate);
    TqdxZipArchive().SaveToStream(
        out, {{"data/big.bin", [] { return std::make_unique<TGeneratedStream>(Size); }}, Text("after.txt", "after")});
  }
  const std::string zip = ReadWholeFile(file);  // well compressed: a few megabytes
  const TDirectory directory = ReadDirectory(zip);
  ASSERT_EQ(directory.Entries.size(), 2u);
  const TCentralRecord& big = directory.Entries[0];
  EXPECT_EQ(big.Size, static_cast<uint64_t>(Size));
  EXPECT_EQ(big.Version, 45);
  // 4 bytes for the id and size, plus two 8-byte sizes: 20 bytes. The offset is 0 and fits, so it
  // takes no slot.
  EXPECT_EQ(big.Extra.size(), 20u);  // both sizes, not the offset
  const TLocalHeader local = ReadLocal(zip, 0);
  EXPECT_EQ(local.Version, 45);
  // Both local sizes read Max32, so readers take them from the extra field.
  EXPECT_EQ(std::tie(local.Size32, local.CompressedSize32), std::tie(Max32, Max32));
  ASSERT_EQ(local.Extra.size(), 20u);
  EXPECT_EQ(U16(local.Extra, 0), 1);
  EXPECT_EQ(U16(local.Extra, 2), 16);
  EXPECT_EQ(U64(local.Extra, 4), static_cast<uint64_t>(Size));
  EXPECT_EQ(U64(local.Extra, 12), big.CompressedSize);
  EXPECT_EQ(local.Crc, big.Crc);
  EXPECT_EQ(directory.Entries[1].Offset, local.DataAt + big.CompressedSize);
  EXPECT_EQ(directory.Entries[1].Extra, "");  // nothing overflows for the small one
  // The compressed output stays under 4 GiB, so the directory's offset and count fit the classic
  // end record.
  EXPECT_FALSE(directory.Zip64);

  const TPythonRead read = ReadWithPython(dir, file);
  EXPECT_EQ(read.TestZip, "None");
  ASSERT_EQ(read.Entries.size(), 2u);
  EXPECT_EQ(read.Entries[0].Name, "data/big.bin");
  EXPECT_EQ(read.Entries[0].Size, static_cast<uint64_t>(Size));
  EXPECT_EQ(read.Entries[1].Name, "after.txt");
  EXPECT_EQ(read.Entries[1].Size, 5u);
}

// Slower still (about two minutes): 4 GiB of noise that deflate cannot
// shrink, so that the entries after it and the directory start past 4 GiB of
// output. The file is that large for the duration of the test.
TEST(ZipHeavy, EntriesPastFourGigabytesOfOutput) {
  QDX_SKIP_HEAVY_UNDER_SANITIZERS();
  // Under 4 GiB itself, but its deflated form is not (nor deflate's bound).
  static constexpr int64_t NoiseSize = 0xFFFFFFFFLL - 1000;
  const std::string text = Letters(5000);
  TTempDir dir;
  const std::string file = dir / "far.zip";
  {
    TFileStream out(file, TFileMode::fmCreate);
    TqdxZipArchive().SaveToStream(
        out, {{"noise.bin", [] { return std::make_unique<TGeneratedStream>(NoiseSize, Noise(1 << 20)); }},
              Text("after.txt", "after"), Text("text.xml", text)});
  }
  // The last 10000 bytes hold the two small entries and the directory; the small entries stay
  // small once deflated.
  const int64_t tailStart = static_cast<int64_t>(std::filesystem::file_size(file)) - 10000;
  const std::string tail = ReadPart(file, tailStart);
  const TDirectory directory = ReadDirectory(tail, static_cast<uint64_t>(tailStart));
  EXPECT_TRUE(directory.Zip64);  // for the directory's offset: three entries fit the classic count
  EXPECT_EQ(directory.ClassicCount, 3);
  // The classic end record keeps the real directory size, which fits, but marks the offset with
  // Max32.
  EXPECT_EQ(U32(tail, tail.size() - 22 + 12), directory.Size);
  EXPECT_EQ(U32(tail, tail.size() - 22 + 16), Max32);
  ASSERT_EQ(directory.Entries.size(), 3u);

  const TCentralRecord& noise = directory.Entries[0];
  EXPECT_EQ(noise.Size, static_cast<uint64_t>(NoiseSize));
  EXPECT_GT(noise.CompressedSize, Max32);
  EXPECT_EQ(noise.Extra.size(), 20u);  // both sizes, as in its local header
  EXPECT_EQ(noise.Offset, 0u);
  // The first 100 bytes cover the 30-byte header, the 9-byte name and the 20-byte extra field.
  const TLocalHeader noiseLocal = ReadLocal(ReadPart(file, 0, 100), 0);
  EXPECT_EQ(noiseLocal.Version, 45);
  ASSERT_EQ(noiseLocal.Extra.size(), 20u);
  EXPECT_EQ(U64(noiseLocal.Extra, 4), static_cast<uint64_t>(NoiseSize));
  EXPECT_EQ(U64(noiseLocal.Extra, 12), noise.CompressedSize);

  uint64_t expectedOffset = noiseLocal.DataAt + noise.CompressedSize;
  for (size_t i = 1; i < 3; ++i) {
    const TCentralRecord& e = directory.Entries[i];
    SCOPED_TRACE(e.Name);
    EXPECT_EQ(e.Offset, expectedOffset);
    EXPECT_EQ(e.Version, 45);
    // 4 bytes of id and size plus one 8-byte offset: 12 bytes, because only the offset past 4 GiB
    // overflows.
    EXPECT_EQ(e.Extra.size(), 12u);  // the offset only
    // The archive offset is turned into an index into tail by subtracting where tail starts.
    const TLocalHeader local = ReadLocal(tail, static_cast<size_t>(e.Offset - static_cast<uint64_t>(tailStart)));
    EXPECT_EQ(local.Name, e.Name);
    EXPECT_EQ(local.Version, 45);
    EXPECT_EQ(local.Extra, "");  // its sizes fit
    EXPECT_EQ(local.CompressedSize32, e.CompressedSize);
    // The next entry starts where this one's data ends, counted as an archive offset again.
    expectedOffset = static_cast<uint64_t>(tailStart) + local.DataAt + local.CompressedSize32;
  }
  EXPECT_EQ(directory.Offset, expectedOffset);

  const TPythonRead read = ReadWithPython(dir, file);
  EXPECT_EQ(read.TestZip, "None");
  // Empty data for noise.bin: it is over a megabyte, so the script prints no hex for it.
  const std::vector<TPythonEntry> expected = {{"noise.bin", 8, static_cast<uint64_t>(NoiseSize), ""},
                                              {"after.txt", 0, 5, "after"},
                                              {"text.xml", 8, 5000, text}};
  EXPECT_EQ(read.Entries, expected);
}
