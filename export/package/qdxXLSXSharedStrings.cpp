/*
 * Numbers the distinct strings of a workbook as entries of a shared-string table, matching repeats
 * by a pair of 64-bit hashes. Entries collect in a memory buffer that moves to a scratch stream at
 * every 64 KiB. Write then copies the scratch stream if one exists and the buffer otherwise;
 * uniqueCount is the number of indices handed out.
 */
#include "export/package/qdxXLSXSharedStrings.h"

#include "platform/ScratchFile.h"

namespace {
// Two independent 64-bit hashes: a false match needs both to collide.
uint64_t Fnv1a(std::string_view s) {
  // FNV-1a with its standard 64-bit offset basis and prime.
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

uint64_t Mix(std::string_view s) {
  // Seeding with the length sets texts of different lengths apart before any byte is mixed.
  uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
  for (unsigned char c : s) {
    h = (h ^ c) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
  }
  return h;
}

constexpr size_t FlushAt = 1 << 16;
}  // namespace

int TqdxXLSXSharedStrings::Add(std::string_view text) {
  const TKey key{Fnv1a(text), Mix(text)};
  auto found = FIndex.find(key);
  if (found != FIndex.end()) return found->second;
  // At the limit the map is emptied rather than grown, so a text added before then gets a new
  // index and a second entry.
  if (FIndex.size() >= FIndexLimit) FIndex.clear();
  const int index = FCount++;
  FIndex.emplace(key, index);
  FBuffer += "<si><t xml:space=\"preserve\">";
  FBuffer += text;
  FBuffer += "</t></si>";
  if (FBuffer.size() >= FlushAt) Flush();
  return index;
}

void TqdxXLSXSharedStrings::Flush() {
  if (FBuffer.empty()) return;
  // The scratch stream is created at the first flush, so a table whose buffer never reaches 64 KiB
  // never creates one.
  if (!FBody) FBody = CreateScratchStream(FTempFolder);
  FBody->WriteBuffer(FBuffer.data(), FBuffer.size());
  FBuffer.clear();
}

void TqdxXLSXSharedStrings::Write(TStream& part) {
  std::string head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><sst "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"0\" uniqueCount=\"" +
      std::to_string(FCount) + "\">";
  part.WriteBuffer(head.data(), head.size());
  if (FBody) {
    // Flushing the rest first puts the whole body in the scratch stream, in order from position 0.
    Flush();
    FBody->SetPosition(0);
    part.CopyFrom(*FBody, FBody->Size());
  } else {
    part.WriteBuffer(FBuffer.data(), FBuffer.size());
  }
  part.WriteString("</sst>");
}
