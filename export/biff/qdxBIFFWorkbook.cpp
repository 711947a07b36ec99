// The workbook: shared tables, sheets and the Workbook stream.

#include <sys/random.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "export/biff/qdxBIFF.h"
#include "export/biff/qdxBIFFFormula.h"
#include "export/biff/qdxEscher.h"
#include "export/pdf/qdxRC4.h"
#include "export/pdf/qdxmd5.h"
#include "platform/Font.h"
#include "platform/ScratchFile.h"
#include "platform/TextMeasure.h"

namespace {

constexpr size_t ReadChunk = size_t(1) << 20;

// Appends strings to memory or a scratch file and reads them back by index.
class TStringStore {
public:
  // Strings are stored back to back. FOffsets holds each start, and a string ends where the next
  // one starts, or at FSize for the last. The scratch file is created lazily on the first Append
  // when file caching is on.
  TStringStore(bool useFile, const std::string& folder) : FUseFile(useFile), FFolder(folder) {}

  int Count() const { return int(FOffsets.size()); }

  int Append(const std::string& bytes) {
    if (FUseFile && !FFile) FFile = CreateScratchStream(FFolder);
    FOffsets.push_back(FSize);
    FBuf.append(bytes);
    FSize += int64_t(bytes.size());
    // Flushing only after a whole string is appended means no string is ever split between file
    // and buffer. Get therefore reads each string from exactly one of the two.
    if (FFile && FBuf.size() >= ReadChunk) Flush();
    return int(FOffsets.size()) - 1;
  }

  std::string Get(int i) {
    int64_t from = FOffsets[size_t(i)];
    int64_t to = size_t(i) + 1 < FOffsets.size() ? FOffsets[size_t(i) + 1] : FSize;
    std::string out(size_t(to - from), '\0');
    if (out.empty()) return out;  // an empty string: no bytes to look for
    if (from >= FBufStart) {
      std::memcpy(out.data(), FBuf.data() + (from - FBufStart), out.size());
    } else if (!ReadScratchAt(*FFile, out.data(), out.size(), from)) {
      FFile->Seek(from, TSeekOrigin::soBeginning);
      FFile->ReadBuffer(out.data(), out.size());
    }
    return out;
  }

  // The index of a string equal to key (of hash h), or -1.
  int Find(const std::string& key, uint32_t h) {
    // The slot table is open-addressed with linear probing. Its size is a power of two, so masking
    // the hash picks the first slot. A slot of -1 ends the search, and the stored hash is compared
    // before any string is read.
    if (FSlots.empty()) return -1;
    size_t mask = FSlots.size() - 1;
    for (size_t k = h & mask;; k = (k + 1) & mask) {
      int32_t i = FSlots[k];
      if (i < 0) return -1;
      if (FHashes[k] != h) continue;
      // Recently met strings are compared in memory; others are read back.
      TCached& c = FCache[h & (FCache.size() - 1)];
      if (c.Index == i) {
        // The cached key already is string i, so a mismatch means i is not the key, and the probe
        // moves on without reading back.
        if (c.Key == key) return i;
        continue;
      }
      if (Get(i) == key) {
        c.Index = i;
        c.Key = key;
        return i;
      }
    }
  }

  // A new string does not enter the cache: in a long report most strings
  // are met once, and each would push out one that repeats. A string takes
  // its place there when it is found again.
  int Add(const std::string& key, uint32_t h) {
    int i = Append(key);
    // The table grows once more than half its slots would be used, which keeps probe runs short.
    if (size_t(Count()) * 2 > FSlots.size()) Grow();
    Place(h, i);
    return i;
  }

  // Reads every string in order.
  template <class F>
  void ForEach(F f) {
    // Everything is flushed first so that the file alone holds all strings in file mode.
    Flush();
    std::string chunk;
    int64_t chunkStart = 0;
    if (!FFile) chunk = FBuf;
    for (size_t i = 0; i < FOffsets.size(); ++i) {
      int64_t from = FOffsets[i];
      int64_t to = i + 1 < FOffsets.size() ? FOffsets[i + 1] : FSize;
      if (FFile && (from < chunkStart || to > chunkStart + int64_t(chunk.size()))) {
        chunkStart = from;
        // A chunk is ReadChunk bytes, or the whole string when it is longer, cut at FSize. Strings
        // are then served from the chunk until one reaches beyond it.
        size_t n = size_t(std::max<int64_t>(to - from, std::min<int64_t>(int64_t(ReadChunk), FSize - from)));
        chunk.resize(n);
        FFile->Seek(from, TSeekOrigin::soBeginning);
        FFile->ReadBuffer(chunk.data(), n);
      }
      f(std::string_view(chunk).substr(size_t(from - chunkStart), size_t(to - from)));
    }
  }

private:
  void Flush() {
    if (!FFile || FBuf.empty()) return;
    FFile->Seek(FBufStart, TSeekOrigin::soBeginning);
    FFile->WriteBuffer(FBuf.data(), FBuf.size());
    FBufStart += int64_t(FBuf.size());
    FBuf.clear();
  }

  void Place(uint32_t h, int32_t i) {
    size_t mask = FSlots.size() - 1;
    size_t k = h & mask;
    while (FSlots[k] >= 0) k = (k + 1) & mask;
    FSlots[k] = i;
    FHashes[k] = h;
  }
  void Grow() {
    std::vector<int32_t> slots = std::move(FSlots);
    std::vector<uint32_t> hashes = std::move(FHashes);
    // The new size is double the old one, at least 1024, and stays a power of two so masking
    // works. Every used slot is re-placed by its stored hash.
    size_t n = std::max<size_t>(1024, slots.size() * 2);
    FSlots.assign(n, -1);
    FHashes.assign(n, 0);
    for (size_t k = 0; k < slots.size(); ++k)
      if (slots[k] >= 0) Place(hashes[k], slots[k]);
  }

  struct TCached {
    int32_t Index = -1;
    std::string Key;
  };
  // An open-addressing index: string number and hash per slot.
  std::vector<int32_t> FSlots;
  std::vector<uint32_t> FHashes;
  // Big enough that the strings a long report repeats (labels, codes,
  // amounts) are found here rather than read back from the file, which costs
  // two system calls each; about 2.5 MB whatever the report's length.
  std::vector<TCached> FCache = std::vector<TCached>(size_t(1) << 16);
  bool FUseFile;
  std::string FFolder;
  std::unique_ptr<TStream> FFile;
  std::string FBuf;
  int64_t FBufStart = 0;
  int64_t FSize = 0;
  std::vector<int64_t> FOffsets;
};

// A string as stored for comparison and the SST: character count (4 bytes),
// run count (2), the characters (2 bytes each), the runs.
std::string StringKey(const TBiffUCS& s) {
  std::string k;
  k.reserve(6 + s.Text.size() * 2 + s.Runs.size() * 4);
  uint32_t n = uint32_t(s.Text.size());
  for (int i = 0; i < 4; ++i) k.push_back(char(uint8_t(n >> (8 * i))));
  k.push_back(char(uint8_t(s.Runs.size())));
  k.push_back(char(uint8_t(s.Runs.size() >> 8)));
  for (char16_t c : s.Text) {
    k.push_back(char(uint8_t(c)));
    k.push_back(char(uint8_t(c >> 8)));
  }
  for (const TBiffRun& r : s.Runs) {
    k.push_back(char(uint8_t(r.FirstChar)));
    k.push_back(char(uint8_t(r.FirstChar >> 8)));
    k.push_back(char(uint8_t(r.Font)));
    k.push_back(char(uint8_t(r.Font >> 8)));
  }
  return k;
}

// Reads a little-endian 16-bit value at byte offset at.
uint16_t U16(std::string_view b, size_t at) { return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8)); }

// Complementary multiply-with-carry generator for the salt and verifier.
class TCMWC {
public:
  TCMWC(uint32_t x, uint32_t c) : FX(x), FC(c % 0xFFFFDA60u) {
    // The first outputs of small seeds are small too.
    for (int i = 0; i < 16; ++i) Next();
  }
  uint32_t Next() {
    uint64_t t = uint64_t(0xFFFFDA61u) * FX + FC;
    FC = uint32_t(t >> 32);
    FX = 0xFFFFFFFFu - uint32_t(t);
    return FX;
  }

private:
  uint32_t FX, FC;
};

// Offset and Length locate the sheet's records inside the shared SheetRecords stream.
struct TSheetEntry {
  std::u16string Name;
  uint8_t Visibility = 0;
  uint8_t Type = 0;
  int64_t Offset = 0;
  int64_t Length = 0;
};

}  // namespace

// RC4 protection of the Workbook stream: keys per 1024-byte block.
class TBiffRC4 {
public:
  // The password's UTF-16LE bytes are hashed with MD5. Sixteen copies of the first 5 digest bytes
  // followed by the salt are hashed again, and the first 5 bytes of that second digest form the
  // base key.
  TBiffRC4(const std::u16string& password, const uint8_t salt[16]) {
    std::string pw;
    for (char16_t c : password) {
      pw.push_back(char(uint8_t(c)));
      pw.push_back(char(uint8_t(c >> 8)));
    }
    TqdxMD5::TDigest h0 = TqdxMD5::Of(pw);
    std::string buf;
    for (int i = 0; i < 16; ++i) {
      buf.append(reinterpret_cast<const char*>(h0.data()), 5);
      buf.append(reinterpret_cast<const char*>(salt), 16);
    }
    TqdxMD5::TDigest h1 = TqdxMD5::Of(buf);
    std::memcpy(FBase, h1.data(), 5);
  }
  // Positions the key stream at stream offset pos.
  void SeekTo(int64_t pos) {
    // Rekeys when the position is in another block or behind the key stream, then discards key
    // bytes up to pos. For example, pos 2050 rekeys block 2 at 2048 and skips 2 bytes.
    int64_t block = pos >> 10;
    if (block != FBlock || pos < FPos) {
      Key(uint32_t(block));
      FPos = block << 10;
    }
    Skip(pos - FPos);
  }
  // XORs the key stream into n bytes at the current position.
  void Crypt(uint8_t* p, size_t n) {
    while (n > 0) {
      if ((FPos >> 10) != FBlock) Key(uint32_t(FPos >> 10));
      // Crypts at most up to the end of the current 1024-byte block. The loop then rekeys for the
      // next block, so one call may span several blocks.
      size_t k = size_t(std::min<int64_t>(int64_t(n), ((FBlock + 1) << 10) - FPos));
      FRC4.Crypt(p, p, k);
      p += k;
      n -= k;
      FPos += int64_t(k);
    }
  }
  void Skip(int64_t n) {
    uint8_t scratch[1024];
    while (n > 0) {
      size_t k = size_t(std::min<int64_t>(n, 1024));
      std::memset(scratch, 0, k);
      Crypt(scratch, k);
      n -= int64_t(k);
    }
  }
  // The block key is MD5 of the 5 base bytes followed by the little-endian block number. RC4
  // restarts from it.
  void Key(uint32_t block) {
    uint8_t k[9];
    std::memcpy(k, FBase, 5);
    for (int i = 0; i < 4; ++i) k[5 + i] = uint8_t(block >> (8 * i));
    TqdxMD5::TDigest d = TqdxMD5::Of(k, 9);
    FRC4.Start(d.data(), 16);
    FBlock = block;
  }

private:
  uint8_t FBase[5];
  TqdxRC4 FRC4;
  int64_t FBlock = -1;
  int64_t FPos = 0;
};

struct TBiffWorkbook::TImpl {
  TImpl(bool useFileCache, const std::string& folder)
      : UseFileCache(useFileCache), Folder(folder), Strings(useFileCache, folder) {
    if (useFileCache) Pictures.UseScratch(folder);
  }

  bool UseFileCache;
  std::string Folder;

  // Each table has its own mutex, so sheets filling different tables do not wait for each other.
  // AddSheet takes PictureLock while it already holds SheetLock.
  std::mutex StringLock, SheetLock, XFLock, ColorLock, StyleLock, PictureLock, FontLock, FormatLock,
      LinkLock;

  TStringStore Strings;

  std::vector<TSheetEntry> Sheets;
  std::unique_ptr<TBiffStream> SheetRecords;
  int64_t StringCells = 0;
  int Drawings = 0;
  uint32_t NextCluster = 1;

  std::vector<TBiffFont> Fonts;
  std::unordered_multimap<uint32_t, int> FontIndex;
  std::vector<TBiffXF> XFs;
  std::unordered_multimap<uint32_t, int> XFIndex;
  std::vector<TBiffUCS> Formats;
  TqdxColor Colors[64] = {};
  int ColorCount = 0;
  std::vector<TBiffStyle> Styles;
  TEscherStorage Pictures;
  std::unique_ptr<TBiffLinkTable> Links;

  std::u16string Password;
  bool SeedsSet = false;
  uint32_t Seed1 = 0, Seed2 = 0;
};

TBiffWorkbook::TBiffWorkbook(bool useFileCache, const std::string& tempFolder)
    : F(std::make_unique<TImpl>(useFileCache, tempFolder)) {
  // The first 8 colours fill the fixed slots, so ColorCount starts at 8 and AddColor adds new
  // colours from index 8.
  static const TqdxColor initial[8] = {0x000000, 0xFFFFFF, 0x0000FF, 0x00FF00,
                                       0xFF0000, 0x00FFFF, 0xFF00FF, 0xFFFF00};
  for (TqdxColor c : initial) F->Colors[F->ColorCount++] = c;
  // XFs 0 to 14 are style XFs, and only XF 0 marks its attributes as used. XF 15 is a locked cell
  // XF with parent 0.
  for (int i = 0; i < 16; ++i) {
    TBiffXF xf;
    xf.Style = true;
    xf.Parent = 0xFFF;
    xf.UsedAttributes = i == 0 ? 0x3F : 0;
    if (i == 15) {
      xf.Style = false;
      xf.Parent = 0;
      xf.Locked = true;
      xf.UsedAttributes = 0;
    }
    F->XFs.push_back(xf);
    F->XFIndex.emplace(xf.Hash(), i);
  }
  F->Styles.push_back(TBiffStyle{});
  // Four default fonts are stored. AddFont maps later positions past font index 4.
  for (int i = 0; i < 4; ++i) {
    TBiffFont font;
    F->Fonts.push_back(font);
    F->FontIndex.emplace(font.Hash(), i);
  }
}

TBiffWorkbook::~TBiffWorkbook() = default;

void TBiffWorkbook::AddSheet(std::unique_ptr<TBiffSheet> sheet) {
  if (!sheet) throw EBiffError("Assertion failure");
  std::lock_guard lock(F->SheetLock);
  // All sheets append their records to one shared stream, created on the first sheet. SaveToStream
  // copies it into the Workbook stream.
  if (!F->SheetRecords) F->SheetRecords = std::make_unique<TBiffStream>(F->UseFileCache, F->Folder);
  TSheetEntry e;
  e.Name = sheet->Name;
  e.Visibility = sheet->Visibility;
  e.Type = sheet->SheetType;
  e.Offset = F->SheetRecords->Size();
  int drawingId = 0;
  uint32_t firstCluster = 0;
  // Sheets with shapes get drawing IDs numbered from 1 and consecutive cluster ranges, with as
  // many clusters as ClusterCount gives for their shape count.
  if (sheet->Drawing() && sheet->Drawing()->ShapeCount() > 0) {
    drawingId = ++F->Drawings;
    int shapes = sheet->Drawing()->ShapeCount();
    firstCluster = F->NextCluster;
    F->NextCluster += TEscherStorage::ClusterCount(shapes);
    std::lock_guard pl(F->PictureLock);
    F->Pictures.NoteDrawing(drawingId, firstCluster, shapes);
  }
  // Only the first sheet added gets true for the first-sheet argument. The EndRecord after it
  // closes any record the sheet left open, so the measured length covers it.
  sheet->WriteRecords(*F->SheetRecords, drawingId, F->Sheets.empty(), firstCluster);
  F->SheetRecords->EndRecord();
  e.Length = F->SheetRecords->Size() - e.Offset;
  F->StringCells += sheet->StringCellCount();
  F->Sheets.push_back(std::move(e));
  // The sheet's content is cleared once its records are in the shared stream.
  sheet->ClearContent();
}

int TBiffWorkbook::SheetCount() const {
  std::lock_guard lock(F->SheetLock);
  return int(F->Sheets.size());
}

std::u16string TBiffWorkbook::SheetName(int index) const {
  std::lock_guard lock(F->SheetLock);
  return F->Sheets.at(size_t(index)).Name;
}

int TBiffWorkbook::AddString(const std::u16string& text) {
  TBiffUCS s;
  s.Text = text;
  return AddString(s);
}

int TBiffWorkbook::AddString(const TBiffUCS& text) {
  std::string key = StringKey(text);
  // The key is built and hashed before the lock is taken, which keeps the locked part to the
  // lookup and append.
  uint32_t h = BiffHash(key.data(), key.size());
  std::lock_guard lock(F->StringLock);
  int i = F->Strings.Find(key, h);
  return i >= 0 ? i : F->Strings.Add(key, h);
}

int TBiffWorkbook::AddFont(const TBiffFont& font) {
  uint32_t h = font.Hash();
  std::lock_guard lock(F->FontLock);
  int found = -1;
  auto range = F->FontIndex.equal_range(h);
  for (auto it = range.first; it != range.second; ++it)
    if (F->Fonts[size_t(it->second)] == font && (found < 0 || it->second < found)) found = it->second;
  if (found < 0) {
    found = int(F->Fonts.size());
    F->Fonts.push_back(font);
    F->FontIndex.emplace(h, found);
  }
  // Returned indices skip 4. For example, the fifth stored font (position 4) is returned as 5.
  // FontAt maps back: 5 gives position 4, 4 gives position 0, and 0 to 3 give themselves.
  return found >= 4 ? found + 1 : found;
}

int TBiffWorkbook::FontCount() const {
  std::lock_guard lock(F->FontLock);
  return int(F->Fonts.size());
}

TBiffFont TBiffWorkbook::FontAt(int index) const {
  std::lock_guard lock(F->FontLock);
  size_t i = index > 4 ? size_t(index - 1) : size_t(index == 4 ? 0 : index);
  return F->Fonts.at(i);
}

int TBiffWorkbook::AddXF(const TBiffXF& xf) {
  uint32_t h = xf.Hash();
  std::lock_guard lock(F->XFLock);
  int found = -1;
  auto range = F->XFIndex.equal_range(h);
  for (auto it = range.first; it != range.second; ++it)
    if (F->XFs[size_t(it->second)] == xf && (found < 0 || it->second < found)) found = it->second;
  // An identical XF is returned even when the table is full. Only new XFs past 4050 fall back to
  // BiffDefaultXF.
  if (found >= 0) return found;
  // Readers refuse more cell formats than this: the rest keep the default.
  if (F->XFs.size() >= 4050) return BiffDefaultXF;
  F->XFs.push_back(xf);
  F->XFIndex.emplace(h, int(F->XFs.size()) - 1);
  return int(F->XFs.size()) - 1;
}

int TBiffWorkbook::XFCount() const {
  std::lock_guard lock(F->XFLock);
  return int(F->XFs.size());
}

TBiffXF TBiffWorkbook::XFAt(int index) const {
  std::lock_guard lock(F->XFLock);
  return F->XFs.at(size_t(index));
}

int TBiffWorkbook::AddFormat(const std::u16string& text, int index) {
  std::lock_guard lock(F->FormatLock);
  for (const TBiffUCS& f : F->Formats)
    if (f.Text == text) return f.FormatIndex;
  auto used = [&](int i) {
    for (const TBiffUCS& f : F->Formats)
      if (f.FormatIndex == i) return true;
    return false;
  };
  if (index >= 0) {
    if (used(index)) throw EBiffError("Format #" + std::to_string(index) + " already exists");
  } else {
    // Automatic numbers start at 164 plus the count of stored formats and skip taken numbers. For
    // example, with 164 and 165 stored, the next is 166.
    index = 164 + int(F->Formats.size());
    while (used(index)) ++index;
  }
  TBiffUCS f;
  f.Text = text;
  f.FormatIndex = index;
  F->Formats.push_back(std::move(f));
  return index;
}

int TBiffWorkbook::AddColor(TqdxColor color) {
  TqdxColor c = qdxColorToRGB(color) & 0xFFFFFF;
  std::lock_guard lock(F->ColorLock);
  if (F->ColorCount < 8) {
    F->Colors[F->ColorCount] = c;
    return F->ColorCount++;
  }
  // Colours from index 7 onward are compared by the sum of the per-channel XOR of their bytes. For
  // example, 0x000080 against 0x000000 scores 128.
  int best = -1, bestDistance = 1 << 30;
  for (int i = 7; i < F->ColorCount; ++i) {
    uint32_t x = uint32_t(F->Colors[i] ^ c);
    int d = int((x & 0xFF) + ((x >> 8) & 0xFF) + ((x >> 16) & 0xFF));
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  // An exact match, or a full palette of 64, returns the closest colour. Otherwise the colour gets
  // a new slot.
  if (bestDistance == 0 || F->ColorCount >= 64) return best;
  F->Colors[F->ColorCount] = c;
  return F->ColorCount++;
}

TqdxColor TBiffWorkbook::ColorAt(int index) const {
  std::lock_guard lock(F->ColorLock);
  return index >= 0 && index < 64 ? F->Colors[index] : 0;
}

int TBiffWorkbook::ColorCount() const {
  std::lock_guard lock(F->ColorLock);
  return F->ColorCount;
}

int TBiffWorkbook::AddStyle(const TBiffStyle& style) {
  std::lock_guard lock(F->StyleLock);
  for (size_t i = 0; i < F->Styles.size(); ++i)
    if (F->Styles[i] == style) return int(i);
  F->Styles.push_back(style);
  return int(F->Styles.size()) - 1;
}

int TBiffWorkbook::AddPicture(const std::string& bytes, int blipType) {
  std::lock_guard lock(F->PictureLock);
  return F->Pictures.Add(bytes, blipType);
}

void TBiffWorkbook::SetPassword(const std::u16string& password) {
  if (password.size() > 255) throw EBiffError("The password is too long");
  F->Password = password;
}

bool TBiffWorkbook::Protected() const { return !F->Password.empty(); }

void TBiffWorkbook::SetSaltSeeds(uint32_t a, uint32_t b) {
  F->SeedsSet = true;
  F->Seed1 = a;
  F->Seed2 = b;
}

TBiffLinkTable& TBiffWorkbook::LinkTable() {
  std::lock_guard lock(F->LinkLock);
  if (!F->Links) F->Links = std::make_unique<TBiffLinkTable>();
  return *F->Links;
}

int TBiffWorkbook::TextWidth(const TBiffFont& font, const std::u16string& text) {
  TFontDesc desc;
  std::string name;
  // Non-ASCII characters in the face name become "?".
  for (char16_t c : font.Name) name.push_back(c < 0x80 ? char(c) : '?');
  desc.FaceName = name;
  // Twentieths of a point to pixels at 96 per inch, as a character height.
  desc.Height = -int32_t((int64_t(font.Height) * 96 + 720) / 1440);
  desc.Weight = font.Weight;
  desc.Italic = (font.Options & TBiffFont::Italic) != 0;
  desc.Underline = font.Underline != 0;
  desc.StrikeOut = (font.Options & TBiffFont::StrikeOut) != 0;
  desc.CharSet = font.Charset;
  TFont f(desc);
  return TextExtent(f, text).Width;
}

// ---- writing ----

namespace {

// Writes a record whose body is a single 16-bit value.
void Rec16(TBiffStream& s, uint16_t id, uint16_t v) {
  s.StartRecord(id);
  s.WriteUInt16(v);
  s.EndRecord();
}

// Shared strings, split into CONTINUE records as the format requires: a
// string that does not fit whole starts a new record, and characters that
// overflow a record continue in the next one after a repeated option byte.
class TSSTWriter {
public:
  explicit TSSTWriter(TBiffStream& s) : S(s) {}

  void Start(uint32_t total, uint32_t unique) {
    S.StartRecord(BiffRec::SST);
    S.WriteUInt32(total);
    S.WriteUInt32(unique);
  }

  void Add(std::string_view key) {
    uint32_t n = uint32_t(uint8_t(key[0]) | (uint8_t(key[1]) << 8) | (uint8_t(key[2]) << 16) |
                          (uint32_t(uint8_t(key[3])) << 24));
    uint16_t runs = U16(key, 4);
    std::string_view chars = key.substr(6, size_t(n) * 2);
    std::string_view runBytes = key.substr(6 + size_t(n) * 2, size_t(runs) * 4);
    bool narrow = true;
    for (size_t i = 0; i < n; ++i)
      if (chars[2 * i + 1] != 0) narrow = false;
    uint8_t flags = uint8_t((narrow ? 0 : 1) | (runs ? 8 : 0));
    size_t header = 3 + (runs ? 2 : 0);
    // The fit test counts two bytes per character even for narrow strings. A string that fails it
    // starts in a fresh CONTINUE, so the string header never ends a record.
    if (header + size_t(n) * 2 + runBytes.size() > Left()) Continue();
    // Longer than 65535 characters cannot be counted; cut.
    if (n > 0xFFFF) n = 0xFFFF;
    S.WriteUInt16(uint16_t(n));
    S.WriteUInt8(flags);
    if (runs) S.WriteUInt16(runs);
    size_t width = narrow ? 1 : 2;
    size_t i = 0;
    while (i < n) {
      // When no whole character fits, a CONTINUE begins and repeats the option byte. Characters
      // then resume in the new record, so none is split between records.
      size_t fit = Left() / width;
      if (fit == 0) {
        Continue();
        S.WriteUInt8(uint8_t(narrow ? 0 : 1));
        continue;
      }
      size_t k = std::min<size_t>(fit, n - i);
      if (narrow) {
        std::string part(k, '\0');
        for (size_t j = 0; j < k; ++j) part[j] = chars[2 * (i + j)];
        S.WriteBytes(part);
      } else {
        S.WriteBytes(chars.substr(2 * i, 2 * k));
      }
      i += k;
    }
    for (size_t r = 0; r < runBytes.size(); r += 4) {
      // Each 4-byte run moves to a new CONTINUE when fewer than 4 bytes are left.
      if (Left() < 4) Continue();
      S.WriteBytes(runBytes.substr(r, 4));
    }
  }

  void Finish() { S.EndRecord(); }

private:
  // RecordLength is the open record's body length, so this is the room left before the maximum.
  size_t Left() const { return BiffMaxRecordData - S.RecordLength(); }
  void Continue() { S.StartRecord(BiffRec::CONTINUE); }
  TBiffStream& S;
};

// buf is the caller's, reused from call to call: a workbook of ten thousand
// sheets would otherwise allocate and clear a megabyte for each.
void CopyRange(TBiffStream& from, int64_t offset, int64_t length, TBiffStream& to, std::string& buf) {
  // The buffer only ever grows, to at most ReadChunk, and is filled chunk by chunk from offset
  // onto the end of the target stream.
  if (buf.size() < size_t(std::min<int64_t>(length, int64_t(ReadChunk))))
    buf.resize(size_t(std::min<int64_t>(length, int64_t(ReadChunk))));
  from.SetPosition(offset);
  to.Seek(0, TSeekOrigin::soEnd);
  while (length > 0) {
    size_t n = size_t(std::min<int64_t>(length, int64_t(buf.size())));
    from.ReadBuffer(buf.data(), n);
    to.WriteBuffer(buf.data(), n);
    length -= int64_t(n);
  }
}

// These records pass through EncryptStream unencrypted.
bool ClearRecord(uint16_t id) {
  return id == BiffRec::BOF || id == BiffRec::FILEPASS || id == BiffRec::INTERFACEHDR ||
         id == BiffRec::USREXCL || id == BiffRec::FILELOCK || id == BiffRec::RRDINFO ||
         id == BiffRec::RRDHEAD;
}

// Encrypts every record of the stream in place.
void EncryptStream(TBiffStream& s, TBiffRC4& rc4) {
  int64_t size = s.Size();
  int64_t pos = 0;
  std::string chunk;
  while (pos < size) {
    // Each pass reads a chunk and crypts only the records that lie wholly inside it. The next pass
    // starts at the first record that was cut off. A pass that holds no whole record raises.
    size_t n = size_t(std::min<int64_t>(int64_t(ReadChunk) + 8228, size - pos));
    chunk.resize(n);
    s.SetPosition(pos);
    s.ReadBuffer(chunk.data(), n);
    size_t at = 0;
    while (at + 4 <= n) {
      uint16_t id = U16(chunk, at), len = U16(chunk, at + 2);
      if (at + 4 + len > n) break;
      uint8_t* data = reinterpret_cast<uint8_t*>(&chunk[at + 4]);
      // The key stream is positioned at the record's stream offset, and its 4 header bytes are
      // skipped, so headers stay plain while key positions still count them.
      rc4.SeekTo(pos + int64_t(at));
      rc4.Skip(4);
      if (ClearRecord(id)) {
        rc4.Skip(len);
      } else if (id == BiffRec::BOUNDSHEET && len >= 4) {
        // A BOUNDSHEET's first 4 body bytes, the sheet offset, stay plain. The rest of the record
        // is crypted.
        rc4.Skip(4);
        rc4.Crypt(data + 4, len - 4u);
      } else {
        rc4.Crypt(data, len);
      }
      at += 4 + len;
    }
    if (at == 0) throw EBiffError("Assertion failure");
    s.SetPosition(pos);
    s.WriteBuffer(chunk.data(), at);
    pos += int64_t(at);
  }
}

}  // namespace

void TBiffWorkbook::SaveToStream(TStream& out) {
  TBiffStream s(F->UseFileCache, F->Folder);
  SaveToStream(s);
  s.SetPosition(0);
  out.CopyFrom(s, s.Size());
}

void TBiffWorkbook::SaveToStream(TBiffStream& s) {
  // Saving requires an empty stream and raises otherwise.
  if (s.Size() != 0) throw EBiffError("Assertion failure");
  TImpl& d = *F;
  // A workbook needs a sheet.
  if (d.Sheets.empty()) {
    // A workbook with no sheets gets one empty sheet named "Page 0".
    auto empty = std::make_unique<TBiffSheet>();
    empty->Name = u"Page 0";
    AddSheet(std::move(empty));
  }
  std::unique_ptr<TBiffRC4> rc4;

  s.StartRecord(BiffRec::BOF);
  s.WriteUInt16(0x0600);
  s.WriteUInt16(0x0005);
  s.WriteUInt16(0x0DBB);
  s.WriteUInt16(0x07CC);
  s.WriteUInt32(0);
  s.WriteUInt32(0x00000006);
  s.EndRecord();

  if (!d.Password.empty()) {
    uint32_t a = d.Seed1, b = d.Seed2;
    // Fixed seeds from SetSaltSeeds give the same salt every time. Without them, the seeds come
    // from getrandom, and a short read raises.
    if (!d.SeedsSet) {
      uint32_t seeds[2] = {0, 0};
      if (getrandom(seeds, sizeof seeds, 0) != ssize_t(sizeof seeds))
        throw EBiffError("No random source for the workbook's salt");
      a = seeds[0];
      b = seeds[1];
    }
    TCMWC gen(a, b);
    uint8_t salt[16], verifier[16];
    for (int i = 0; i < 16; i += 4) {
      uint32_t v = gen.Next();
      std::memcpy(salt + i, &v, 4);
    }
    for (int i = 0; i < 16; i += 4) {
      uint32_t v = gen.Next();
      std::memcpy(verifier + i, &v, 4);
    }
    // The verifier followed by its MD5 is crypted with the block 0 key and stored with the salt in
    // FILEPASS.
    rc4 = std::make_unique<TBiffRC4>(d.Password, salt);
    TqdxMD5::TDigest vh = TqdxMD5::Of(verifier, 16);
    uint8_t enc[32];
    std::memcpy(enc, verifier, 16);
    std::memcpy(enc + 16, vh.data(), 16);
    rc4->Key(0);
    rc4->Crypt(enc, 32);
    s.StartRecord(BiffRec::FILEPASS);
    s.WriteUInt16(1);
    s.WriteUInt16(1);
    s.WriteUInt16(1);
    s.WriteBytes(salt, 16);
    s.WriteBytes(enc, 32);
    s.EndRecord();
  }

  Rec16(s, BiffRec::INTERFACEHDR, 1200);
  Rec16(s, BiffRec::MMS, 0);
  s.WriteRecord(BiffRec::INTERFACEEND, {});
  {
    // WRITEACCESS is four fixed bytes padded with spaces to 112 bytes.
    std::string w("\x02\x00\x00\x00", 4);
    w.resize(112, ' ');
    s.WriteRecord(BiffRec::WRITEACCESS, w);
  }
  Rec16(s, BiffRec::CODEPAGE, 1200);
  Rec16(s, BiffRec::DSF, 0);
  // TABID is written only up to 4112 sheets.
  if (!d.Sheets.empty() && d.Sheets.size() <= 4112) {
    s.StartRecord(BiffRec::TABID);
    for (size_t i = 0; i < d.Sheets.size(); ++i) s.WriteUInt16(uint16_t(i + 1));
    s.EndRecord();
  }
  Rec16(s, BiffRec::WINDOWPROTECT, 0);
  Rec16(s, BiffRec::PROTECT, 0);
  Rec16(s, BiffRec::PASSWORD, 0);
  Rec16(s, BiffRec::PROT4REV, 0);
  Rec16(s, BiffRec::PROT4REVPASS, 0);
  s.StartRecord(BiffRec::WINDOW1);
  s.WriteUInt16(Window.Left);
  s.WriteUInt16(Window.Top);
  s.WriteUInt16(Window.Width);
  s.WriteUInt16(Window.Height);
  s.WriteUInt16(Window.Options);
  s.WriteUInt16(Window.ActiveSheet);
  s.WriteUInt16(Window.FirstSheet);
  s.WriteUInt16(Window.SelectedSheets);
  s.WriteUInt16(Window.TabRatio);
  s.EndRecord();
  Rec16(s, BiffRec::BACKUP, 0);
  Rec16(s, BiffRec::HIDEOBJ, 0);
  Rec16(s, BiffRec::DATEMODE, 0);
  Rec16(s, BiffRec::PRECISION, 1);
  Rec16(s, BiffRec::REFRESHALL, 0);
  Rec16(s, BiffRec::BOOKBOOL, 0);

  for (const TBiffFont& f : d.Fonts) {
    s.StartRecord(BiffRec::FONT);
    // Heights are clamped to 20 to 8191 twentieths of a point.
    s.WriteUInt16(std::clamp<uint16_t>(f.Height, 20, 8191));
    // Bit 0 repeats the weight for readers that look at it instead.
    s.WriteUInt16(uint16_t((f.Options & ~1u) | (f.Weight >= 700 ? 1 : 0)));
    s.WriteUInt16(f.Color);
    s.WriteUInt16(f.Weight);
    s.WriteUInt16(f.Escapement);
    s.WriteUInt8(f.Underline);
    s.WriteUInt8(f.Family);
    s.WriteUInt8(f.Charset);
    s.WriteUInt8(0);
    // Font and format names are cut to 255 characters, and sheet names below to 31.
    s.WriteBytes(BiffEncodeString(std::u16string_view(f.Name).substr(0, 255), 1));
    s.EndRecord();
  }
  for (const TBiffUCS& f : d.Formats) {
    s.StartRecord(BiffRec::FORMAT);
    s.WriteUInt16(uint16_t(f.FormatIndex));
    s.WriteBytes(BiffEncodeString(std::u16string_view(f.Text).substr(0, 255), 2));
    s.EndRecord();
  }
  for (const TBiffXF& xf : d.XFs) s.WriteRecord(BiffRec::XF, xf.Encode());
  for (const TBiffStyle& st : d.Styles) {
    s.StartRecord(BiffRec::STYLE);
    if (st.BuiltIn) {
      s.WriteUInt16(uint16_t(st.XF | 0x8000));
      s.WriteUInt8(st.BuiltInId);
      s.WriteUInt8(st.Level);
    } else {
      s.WriteUInt16(uint16_t(st.XF & 0x0FFF));
      s.WriteBytes(BiffEncodeString(std::u16string_view(st.Name).substr(0, 255), 2));
    }
    s.EndRecord();
  }
  s.StartRecord(BiffRec::PALETTE);
  s.WriteUInt16(56);
  // Colours 8 to 63 form 56 entries. Slots not yet used hold 0.
  for (int i = 8; i < 64; ++i) s.WriteUInt32(uint32_t(d.Colors[i]) & 0xFFFFFF);
  s.EndRecord();
  Rec16(s, BiffRec::USESELFS, 0);

  std::vector<int64_t> boundPos;
  for (const TSheetEntry& e : d.Sheets) {
    s.StartRecord(BiffRec::BOUNDSHEET);
    // Records the position of each sheet's offset field, right after the BOUNDSHEET header. The
    // loop at the end fills it in.
    boundPos.push_back(s.Size());
    s.WriteUInt32(0);
    s.WriteUInt8(e.Visibility);
    s.WriteUInt8(e.Type);
    s.WriteBytes(BiffEncodeString(std::u16string_view(e.Name).substr(0, 31), 1));
    s.EndRecord();
  }
  s.StartRecord(BiffRec::COUNTRY);
  s.WriteUInt16(7);
  s.WriteUInt16(7);
  s.EndRecord();

  if (d.Pictures.Count() > 0) d.Pictures.WriteRecords(s);

  if (d.Strings.Count() > 0) {
    TSSTWriter sst(s);
    // The total counts string cells, clamped to 32 bits. The unique count is the number of
    // distinct stored strings.
    sst.Start(uint32_t(std::min<int64_t>(d.StringCells, 0xFFFFFFFF)), uint32_t(d.Strings.Count()));
    d.Strings.ForEach([&](std::string_view key) { sst.Add(key); });
    sst.Finish();
  }

  if (d.Links && d.Links->Count() > 0) {
    std::vector<std::u16string> names;
    for (const TSheetEntry& e : d.Sheets) names.push_back(e.Name);
    d.Links->WriteRecords(s, names);
  }
  s.WriteRecord(BiffRec::EOF_, {});

  std::string copyBuffer;
  for (size_t i = 0; i < d.Sheets.size(); ++i) {
    // Each sheet's offset is the current size, where its records are about to be copied.
    s.Patch(boundPos[i], uint32_t(s.Size()));
    CopyRange(*d.SheetRecords, d.Sheets[i].Offset, d.Sheets[i].Length, s, copyBuffer);
  }
  // Sheet offsets are 32-bit, so a larger stream raises before any encryption.
  if (s.Size() > int64_t(0xFFFFFFFF)) throw EBiffError("The workbook is too large");
  // Encryption runs last, once every patch is done.
  if (rc4) EncryptStream(s, *rc4);
  s.Seek(0, TSeekOrigin::soEnd);
}
