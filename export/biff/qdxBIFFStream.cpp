// The record stream of a workbook and the string encodings of its records.

#include <algorithm>
#include <cstring>

#include "export/biff/qdxBIFF.h"
#include "platform/ScratchFile.h"

namespace {
constexpr size_t FileBufferLimit = size_t(1) << 20;
}

// Adds each byte into h and mixes it with a shift-left add and a shift-right xor, then ends with
// three more shift steps so the last bytes also reach the high bits. The same bytes and seed
// always give the same value.
uint32_t BiffHash(const void* data, size_t count, uint32_t seed) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t h = seed;
  for (size_t i = 0; i < count; ++i) {
    h += p[i];
    h += h << 10;
    h ^= h >> 6;
  }
  h += h << 3;
  h ^= h >> 11;
  h += h << 15;
  return h;
}

// Decodes UTF-8 into UTF-16. A lead byte that does not start a complete sequence of the matching
// length becomes U+FFFD and consumes only itself, so decoding resumes at the very next byte.
std::u16string BiffWide(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t c = uint8_t(s[i]);
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size() && (uint8_t(s[i + 1]) & 0xC0) == 0x80) {
      cp = ((c & 0x1Fu) << 6) | (uint8_t(s[i + 1]) & 0x3Fu);
      len = 2;
    } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size() && (uint8_t(s[i + 1]) & 0xC0) == 0x80 &&
               (uint8_t(s[i + 2]) & 0xC0) == 0x80) {
      cp = ((c & 0x0Fu) << 12) | ((uint8_t(s[i + 1]) & 0x3Fu) << 6) | (uint8_t(s[i + 2]) & 0x3Fu);
      len = 3;
    } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size() && (uint8_t(s[i + 1]) & 0xC0) == 0x80 &&
               (uint8_t(s[i + 2]) & 0xC0) == 0x80 && (uint8_t(s[i + 3]) & 0xC0) == 0x80) {
      cp = ((c & 0x07u) << 18) | ((uint8_t(s[i + 1]) & 0x3Fu) << 12) |
           ((uint8_t(s[i + 2]) & 0x3Fu) << 6) | (uint8_t(s[i + 3]) & 0x3Fu);
      len = 4;
    }
    i += len;
    // Code points above U+FFFF become surrogate pairs. For U+1F600, cp - 0x10000 is 0xF600, so the
    // pair is 0xD83D (0xD800 + 0x3D) then 0xDE00 (0xDC00 + 0x200).
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      cp -= 0x10000;
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

static bool AllNarrow(std::u16string_view text) {
  for (char16_t c : text)
    if (c > 0xFF) return false;
  return true;
}

// Layout: the character count in countSize bytes (1, or 2 when countSize is 2), little-endian.
// Then an option byte with bit 0 for two-byte characters and bit 3 for runs, a two-byte run count
// only when there are runs, the characters, and four bytes per run. For example, "Ab" with count
// size 1 and no runs is 02 00 41 62.
std::string BiffEncodeString(std::u16string_view text, int countSize, const std::vector<TBiffRun>& runs) {
  std::string out;
  size_t n = text.size();
  out.push_back(char(uint8_t(n)));
  if (countSize == 2) out.push_back(char(uint8_t(n >> 8)));
  // One byte per character is used only when every character is at most 0xFF. A single wider one
  // makes the whole text two bytes per character.
  bool narrow = AllNarrow(text);
  uint8_t flags = (narrow ? 0 : 1) | (runs.empty() ? 0 : 8);
  out.push_back(char(flags));
  if (!runs.empty()) {
    out.push_back(char(uint8_t(runs.size())));
    out.push_back(char(uint8_t(runs.size() >> 8)));
  }
  for (char16_t c : text) {
    out.push_back(char(uint8_t(c)));
    if (!narrow) out.push_back(char(uint8_t(c >> 8)));
  }
  for (const TBiffRun& r : runs) {
    out.push_back(char(uint8_t(r.FirstChar)));
    out.push_back(char(uint8_t(r.FirstChar >> 8)));
    out.push_back(char(uint8_t(r.Font)));
    out.push_back(char(uint8_t(r.Font >> 8)));
  }
  return out;
}

// ---- TBiffStream ----

TBiffStream::TBiffStream(bool useFileCache, const std::string& tempFolder) {
  if (useFileCache) FFile = CreateScratchStream(tempFolder);
}

TBiffStream::~TBiffStream() = default;

// Writes the buffered window at its file offset FBufStart. The window then restarts where those
// bytes ended.
void TBiffStream::Flush() {
  if (!FFile || FBuf.empty()) return;
  FFile->Seek(FBufStart, TSeekOrigin::soBeginning);
  FFile->WriteBuffer(FBuf.data(), FBuf.size());
  FBufStart += int64_t(FBuf.size());
  FBuf.clear();
}

// In memory mode bytes go into FMem at FPos, growing it as needed. In file mode, a write that
// starts inside the buffered window, or exactly at its end, lands in FBuf. Any other position is
// written straight to the file after a flush.
size_t TBiffStream::Write(const void* buffer, size_t count) {
  if (count == 0) return 0;  // an empty record body may come without bytes
  const char* p = static_cast<const char*>(buffer);
  if (!FFile) {
    size_t pos = size_t(FPos);
    if (pos + count > FMem.size()) FMem.resize(pos + count);
    std::memcpy(&FMem[pos], p, count);
  } else if (FPos >= FBufStart && FPos <= FBufStart + int64_t(FBuf.size())) {
    size_t at = size_t(FPos - FBufStart);
    if (at + count > FBuf.size()) FBuf.resize(at + count);
    std::memcpy(&FBuf[at], p, count);
    // The buffer is not flushed while a record is open. Its header therefore stays in memory, and
    // EndRecord can patch the length there.
    if (FBuf.size() >= FileBufferLimit && !FOpen) Flush();
  } else {
    // A patch of bytes already in the file.
    Flush();
    FFile->Seek(FPos, TSeekOrigin::soBeginning);
    FFile->WriteBuffer(p, count);
    // The flush emptied the buffer, so the window restarts at the current end of the file.
    FBufStart = FFile->Size();
  }
  FPos += int64_t(count);
  if (FPos > FSize) FSize = FPos;
  return count;
}

size_t TBiffStream::Read(void* buffer, size_t count) {
  // Reads stop at FSize. In file mode a flush comes first so that the file holds every byte
  // written.
  if (count == 0 || FPos >= FSize) return 0;
  size_t n = size_t(std::min<int64_t>(int64_t(count), FSize - FPos));
  if (!FFile) {
    std::memcpy(buffer, &FMem[size_t(FPos)], n);
  } else {
    Flush();
    FFile->Seek(FPos, TSeekOrigin::soBeginning);
    FFile->ReadBuffer(buffer, n);
  }
  FPos += int64_t(n);
  return n;
}

int64_t TBiffStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == TSeekOrigin::soBeginning ? 0 : origin == TSeekOrigin::soCurrent ? FPos : FSize;
  int64_t p = base + offset;
  if (p < 0) throw EStreamError("Seek before the start of a stream");
  // Seeking beyond FSize writes zeros from FSize up to the target. The gap then reads back as
  // zeros and FSize grows to the target.
  if (p > FSize) {
    // Seeking past the end extends with zeros, as files do.
    int64_t keep = FPos;
    FPos = FSize;
    std::string zeros(size_t(p - FSize), '\0');
    Write(zeros.data(), zeros.size());
    FPos = keep;
  }
  FPos = p;
  return FPos;
}

int64_t TBiffStream::Size() { return FSize; }

// Any open record is closed first. The new record always starts at the end of the stream, with a
// length of 0 that EndRecord fills in later.
void TBiffStream::StartRecord(uint16_t id) {
  EndRecord();
  Seek(0, TSeekOrigin::soEnd);
  FRecordStart = FPos;
  uint8_t h[4] = {uint8_t(id), uint8_t(id >> 8), 0, 0};
  FOpen = true;
  Write(h, 4);
}

void TBiffStream::EndRecord() {
  if (!FOpen) return;
  // The length is every byte after the 4-byte header. It is taken from FSize because record bodies
  // are appended at the end. A body longer than BiffMaxRecordData raises.
  int64_t length = FSize - FRecordStart - 4;
  FOpen = false;
  if (length > int64_t(BiffMaxRecordData)) throw EBiffError("Assertion failure");
  uint8_t l[2] = {uint8_t(length), uint8_t(length >> 8)};
  int64_t keep = FSize;
  FPos = FRecordStart + 2;
  Write(l, 2);
  FPos = keep;
  if (FFile && FBuf.size() >= FileBufferLimit) Flush();
}

// Writes the low size bytes of value, least significant first. For example, 0x12345678 with size 2
// gives 78 56.
void TBiffStream::WriteValue(uint32_t value, int size) {
  if (size < 1 || size > 4) throw EBiffError("Assertion failure");
  uint8_t b[4];
  for (int i = 0; i < size; ++i) b[i] = uint8_t(value >> (8 * i));
  Write(b, size_t(size));
}

void TBiffStream::WriteDouble(double v) {
  uint64_t bits;
  // The double's bits are copied out and written least significant byte first, whatever the host's
  // byte order.
  std::memcpy(&bits, &v, 8);
  uint8_t b[8];
  for (int i = 0; i < 8; ++i) b[i] = uint8_t(bits >> (8 * i));
  Write(b, 8);
}

// Overwrites four bytes within data already written, little-endian, and leaves the current
// position unchanged.
void TBiffStream::Patch(int64_t position, uint32_t value) {
  if (position < 0 || position + 4 > FSize) throw EBiffError("Assertion failure");
  int64_t keep = FPos;
  FPos = position;
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  Write(b, 4);
  FPos = keep;
}

void TBiffStream::WriteRecord(uint16_t id, std::string_view data) {
  StartRecord(id);
  WriteBytes(data);
  EndRecord();
}
