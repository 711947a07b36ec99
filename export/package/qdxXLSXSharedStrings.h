#pragma once
// The shared-string table of a workbook, written as strings are met: each
// new string goes to a scratch file at once, and only a compact hash index
// stays in memory. The index forgets old entries when it grows large, so a
// string met again much later may be stored twice: readers accept that, and
// memory stays flat for any number of distinct strings.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/Streams.h"

class TqdxXLSXSharedStrings {
 public:
  explicit TqdxXLSXSharedStrings(std::string tempFolder, size_t indexLimit = 1 << 16)
      : FTempFolder(std::move(tempFolder)), FIndexLimit(indexLimit) {}

  // The index of an escaped UTF-8 text.
  int Add(std::string_view escapedText);
  int Count() const { return FCount; }
  // The complete part.
  void Write(TStream& part);

 private:
  struct TKey {
    uint64_t A, B;
    bool operator==(const TKey&) const = default;
  };
  struct TKeyHash {
    size_t operator()(const TKey& k) const { return static_cast<size_t>(k.A ^ (k.B * 0x9E3779B97F4A7C15ull)); }
  };
  void Flush();

  std::string FTempFolder;
  size_t FIndexLimit;
  std::unordered_map<TKey, int, TKeyHash> FIndex;
  std::unique_ptr<TStream> FBody;
  std::string FBuffer;
  int FCount = 0;
};
