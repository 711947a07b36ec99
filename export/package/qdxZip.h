#pragma once
// A zip archive writer for the package formats (spreadsheets, documents and
// presentations are zip files of XML parts and pictures).
//
// It streams: each entry's source is opened only when that entry is written,
// read once in chunks while its CRC is computed and its bytes compressed
// straight into the output, and freed before the next entry. Memory stays
// flat whatever the entry sizes, and an archive of thousands of parts never
// holds thousands of open files. The output must be seekable: each local
// header is written first and completed once its data is known.
//
// Small entries (128 bytes or less) are stored, all others deflated. ZIP64
// records appear exactly where sizes, offsets or the entry count need them,
// so an ordinary archive keeps the classic layout byte for byte (a document
// package's leading "mimetype" entry must have no extra field).

#include "platform/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct TqdxZipEntry {
  std::string Name;                                // path; may contain "\\" (mapped to "/")
  std::function<std::unique_ptr<TStream>()> Open;  // opens the source; called once, right when the entry is written
  // Set when the source already holds the entry's raw deflate data (a part
  // compressed while it was written): the CRC-32 and size of the data it
  // stands for. The bytes are copied as they are.
  struct TDeflated {
    uint32_t Crc = 0;
    uint64_t Size = 0;
  };
  std::optional<TDeflated> Deflated = std::nullopt;
};

class TqdxZipArchive {
public:
  // Removed from the start of entry names (exact, case-sensitive); empty:
  // nothing removed. Lets callers pass the paths of a folder they built.
  std::string RootFolder;
  // One timestamp for every entry of the archive (1980-01-01 by default), so
  // the same inputs always give the same bytes.
  uint16_t DosDate = 0x21;
  uint16_t DosTime = 0;

  // Writes the whole archive to output from its current position, entries in
  // list order. Offsets inside the archive count from where it starts, so the
  // archive's bytes do not depend on what precedes it. Raises EStreamError
  // naming the entry when a source cannot be opened or read, or the output
  // fails; the partial output is the caller's to remove.
  void SaveToStream(TStream& output, const std::vector<TqdxZipEntry>& files);
  // The same with entries handed one at a time: `produce` calls `add` for
  // each, in archive order, so no list of the entries is ever held.
  using TAdd = std::function<void(const TqdxZipEntry&)>;
  void SaveToStream(TStream& output, const std::function<void(const TAdd& add)>& produce);
};

// DOS date and time (two-second resolution) of a broken-down local time.
// Years before 1980 clamp to 1980-01-01 00:00:00, after 2107 to the last
// representable moment; other fields are kept within their ranges.
void qdxDosDateTime(int year, int month, int day, int hour, int minute, int second, uint16_t& date,
                    uint16_t& time);
