#include "export/package/qdxZip.h"

#include <algorithm>
#include <exception>
#include <limits>

#include <zlib.h>

namespace {

constexpr uint32_t LocalHeaderSignature = 0x04034B50;
constexpr uint32_t CentralHeaderSignature = 0x02014B50;
constexpr uint32_t EndSignature = 0x06054B50;
constexpr uint32_t Zip64EndSignature = 0x06064B50;
constexpr uint32_t Zip64LocatorSignature = 0x07064B50;
constexpr uint16_t Zip64ExtraId = 0x0001;
constexpr uint16_t VersionClassic = 20;
constexpr uint16_t VersionZip64 = 45;
constexpr uint16_t MethodStored = 0;
constexpr uint16_t MethodDeflated = 8;
// Deflating a few bytes gains nothing and costs a compressor reset.
constexpr uint64_t StoredLimit = 128;
// A 32-bit field holding this value says "see the ZIP64 record"; the value
// itself therefore never fits a classic field.
constexpr uint64_t Max32 = 0xFFFFFFFF;
constexpr uint64_t Max16 = 0xFFFF;
constexpr size_t ChunkSize = 64 * 1024;

// Builds a record of little-endian fields.
class TRecord {
public:
  TRecord& U16(uint64_t v) { return Put(v, 2); }
  TRecord& U32(uint64_t v) { return Put(v, 4); }
  TRecord& U64(uint64_t v) { return Put(v, 8); }
  TRecord& Bytes(const std::string& s) {
    Data += s;
    return *this;
  }

  std::string Data;

private:
  TRecord& Put(uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) Data.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return *this;
  }
};

// An entry as its headers describe it; kept for the central directory.
struct TEntryRecord {
  std::string Name;
  uint16_t Method = MethodStored;
  // The local header carries the sizes in a ZIP64 extra field. Decided before
  // the data is written, from the largest size the entry could reach.
  bool Zip64Sizes = false;
  uint32_t Crc = 0;
  uint64_t Size = 0;
  uint64_t CompressedSize = 0;
  uint64_t Offset = 0;

  bool Zip64Offset() const { return Offset >= Max32; }
  uint16_t Version() const { return Zip64Sizes || Zip64Offset() ? VersionZip64 : VersionClassic; }
};

std::string LocalHeader(const TEntryRecord& e, uint16_t date, uint16_t time) {
  TRecord r;
  r.U32(LocalHeaderSignature).U16(e.Version()).U16(0).U16(e.Method).U16(time).U16(date).U32(e.Crc);
  if (e.Zip64Sizes)
    r.U32(Max32).U32(Max32);
  else
    r.U32(e.CompressedSize).U32(e.Size);
  r.U16(e.Name.size()).U16(e.Zip64Sizes ? 20 : 0).Bytes(e.Name);
  if (e.Zip64Sizes) r.U16(Zip64ExtraId).U16(16).U64(e.Size).U64(e.CompressedSize);
  return r.Data;
}

void AppendCentralRecord(TRecord& r, const TEntryRecord& e, uint16_t date, uint16_t time) {
  // Only the values that overflow go into the extra field, in this order. An
  // entry whose local header had the sizes there repeats them here, so that
  // both headers agree.
  TRecord values;
  if (e.Zip64Sizes) values.U64(e.Size).U64(e.CompressedSize);
  if (e.Zip64Offset()) values.U64(e.Offset);
  TRecord extra;
  if (!values.Data.empty()) extra.U16(Zip64ExtraId).U16(values.Data.size()).Bytes(values.Data);

  r.U32(CentralHeaderSignature).U16(e.Version()).U16(e.Version()).U16(0).U16(e.Method);
  r.U16(time).U16(date).U32(e.Crc);
  r.U32(e.Zip64Sizes ? Max32 : e.CompressedSize).U32(e.Zip64Sizes ? Max32 : e.Size);
  r.U16(e.Name.size()).U16(extra.Data.size()).U16(0);  // no comment
  r.U16(0).U16(0).U32(0);                              // disk, internal and external attributes
  r.U32(e.Zip64Offset() ? Max32 : e.Offset).Bytes(e.Name).Bytes(extra.Data);
}

// Raw deflate (no zlib wrapper), one compressor reset for every entry.
class TDeflater {
public:
  TDeflater() {
    if (deflateInit2(&Stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw EStreamError("the compressor cannot start");
  }
  ~TDeflater() { deflateEnd(&Stream); }
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;

  void Reset() {
    if (deflateReset(&Stream) != Z_OK) throw EStreamError("the compressor cannot restart");
  }
  // The largest compressed size of size bytes.
  uint64_t Bound(uint64_t size) {
    if (size > std::numeric_limits<uLong>::max()) return std::numeric_limits<uint64_t>::max();
    return deflateBound(&Stream, static_cast<uLong>(size));
  }

  z_stream Stream{};
};

class TZipWriter {
public:
  TZipWriter(TStream& output, const TqdxZipArchive& archive)
      : FOutput(output), FArchive(archive), FBase(output.Position()), FIn(ChunkSize), FOut(ChunkSize) {}

  void Add(const TqdxZipEntry& entry) {
    const std::string name = EntryName(entry.Name);
    try {
      AddNamed(name, entry);
    } catch (const std::exception& e) {
      throw EStreamError("Cannot add \"" + name + "\" to the archive: " + e.what());
    }
  }

  void Finish() {
    try {
      WriteDirectory();
    } catch (const std::exception& e) {
      throw EStreamError(std::string("Cannot write the directory of the archive: ") + e.what());
    }
  }

private:
  std::string EntryName(const std::string& path) const {
    std::string name = path;
    if (!FArchive.RootFolder.empty() && name.starts_with(FArchive.RootFolder))
      name.erase(0, FArchive.RootFolder.size());
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
  }

  void AddNamed(const std::string& name, const TqdxZipEntry& entry) {
    if (name.size() > Max16) throw EStreamError("the name is longer than 65535 bytes");
    if (!entry.Open) throw EStreamError("the entry has no source");
    // Owned here only: the source is freed as soon as its entry is written.
    std::unique_ptr<TStream> source = entry.Open();
    if (!source) throw EStreamError("the source cannot be opened");
    const int64_t size = source->Size();
    if (size < 0) throw EStreamError("the source has no size");
    source->SetPosition(0);

    TEntryRecord e;
    e.Name = name;
    e.Size = static_cast<uint64_t>(size);
    e.Offset = FPosition;
    if (entry.Deflated) {
      AddDeflated(*source, e, *entry.Deflated);
      return;
    }
    TDeflater* deflater = nullptr;
    if (e.Size > StoredLimit) {
      e.Method = MethodDeflated;
      if (!FDeflater) FDeflater = std::make_unique<TDeflater>();
      deflater = FDeflater.get();
      deflater->Reset();
    }
    // The header comes before the data, so the decision rests on the worst
    // case; deflate may well exceed the source size.
    const uint64_t largest = deflater ? std::max(e.Size, deflater->Bound(e.Size)) : e.Size;
    e.Zip64Sizes = largest >= Max32;

    WriteOutput(LocalHeader(e, FArchive.DosDate, FArchive.DosTime));
    WriteData(*source, e, deflater);
    if (!e.Zip64Sizes && e.CompressedSize >= Max32) throw EStreamError("the compressed data outgrew its bound");

    // Complete the local header (same length: its extra field was already
    // decided) and return to the end.
    const std::string header = LocalHeader(e, FArchive.DosDate, FArchive.DosTime);
    FOutput.SetPosition(FBase + static_cast<int64_t>(e.Offset));
    WriteRaw(header.data(), header.size());
    FOutput.SetPosition(FBase + static_cast<int64_t>(FPosition));
    FEntries.push_back(std::move(e));
  }

  // A source that is already raw deflate data: its bytes as they are.
  void AddDeflated(TStream& source, TEntryRecord& e, const TqdxZipEntry::TDeflated& data) {
    const uint64_t compressed = e.Size;
    e.Method = MethodDeflated;
    e.Size = data.Size;
    e.Crc = data.Crc;
    e.Zip64Sizes = std::max(e.Size, compressed) >= Max32;
    WriteOutput(LocalHeader(e, FArchive.DosDate, FArchive.DosTime));
    uint64_t remaining = compressed;
    while (remaining > 0) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, ChunkSize));
      ReadChunk(source, n, compressed - remaining, compressed);
      WriteOutput(FIn.data(), n);
      remaining -= n;
    }
    e.CompressedSize = compressed;
    const std::string header = LocalHeader(e, FArchive.DosDate, FArchive.DosTime);
    FOutput.SetPosition(FBase + static_cast<int64_t>(e.Offset));
    WriteRaw(header.data(), header.size());
    FOutput.SetPosition(FBase + static_cast<int64_t>(FPosition));
    FEntries.push_back(std::move(e));
  }

  // Reads the source once in chunks: CRC, then deflate or copy, straight to
  // the output.
  void WriteData(TStream& source, TEntryRecord& e, TDeflater* deflater) {
    uLong crc = crc32(0, nullptr, 0);
    uint64_t remaining = e.Size;
    do {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(remaining, ChunkSize));
      ReadChunk(source, n, e.Size - remaining, e.Size);
      remaining -= n;
      crc = crc32(crc, FIn.data(), static_cast<uInt>(n));
      if (deflater)
        Deflate(deflater->Stream, n, remaining == 0, e);
      else {
        WriteOutput(FIn.data(), n);
        e.CompressedSize += n;
      }
    } while (remaining > 0);
    e.Crc = static_cast<uint32_t>(crc);
  }

  void ReadChunk(TStream& source, size_t count, uint64_t done, uint64_t size) {
    size_t got = 0;
    while (got < count) {
      const size_t n = source.Read(FIn.data() + got, count - got);
      if (n == 0)
        throw EStreamError("the source ended after " + std::to_string(done + got) + " of its " +
                           std::to_string(size) + " bytes");
      got += n;
    }
  }

  void Deflate(z_stream& z, size_t count, bool last, TEntryRecord& e) {
    z.next_in = FIn.data();
    z.avail_in = static_cast<uInt>(count);
    const int flush = last ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    do {
      z.next_out = FOut.data();
      z.avail_out = static_cast<uInt>(FOut.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw EStreamError("the compressor failed");
      const size_t produced = FOut.size() - z.avail_out;
      WriteOutput(FOut.data(), produced);
      e.CompressedSize += produced;
    } while (z.avail_out == 0);
    if (last && rc != Z_STREAM_END) throw EStreamError("the compressor did not finish");
  }

  void WriteDirectory() {
    const uint64_t directoryOffset = FPosition;
    TRecord chunk;
    for (const TEntryRecord& e : FEntries) {
      AppendCentralRecord(chunk, e, FArchive.DosDate, FArchive.DosTime);
      if (chunk.Data.size() >= ChunkSize) {
        WriteOutput(chunk.Data);
        chunk.Data.clear();
      }
    }
    WriteOutput(chunk.Data);
    const uint64_t directorySize = FPosition - directoryOffset;
    const uint64_t count = FEntries.size();

    TRecord end;
    // 0xFFFF entries already need the ZIP64 end: that count is the marker.
    if (count >= Max16 || directorySize >= Max32 || directoryOffset >= Max32) {
      const uint64_t zip64EndOffset = FPosition;
      end.U32(Zip64EndSignature).U64(44).U16(VersionZip64).U16(VersionZip64).U32(0).U32(0);
      end.U64(count).U64(count).U64(directorySize).U64(directoryOffset);
      end.U32(Zip64LocatorSignature).U32(0).U64(zip64EndOffset).U32(1);
    }
    end.U32(EndSignature).U16(0).U16(0).U16(std::min(count, Max16)).U16(std::min(count, Max16));
    end.U32(std::min(directorySize, Max32)).U32(std::min(directoryOffset, Max32)).U16(0);
    WriteOutput(end.Data);
  }

  void WriteOutput(const std::string& bytes) { WriteOutput(bytes.data(), bytes.size()); }
  void WriteOutput(const void* data, size_t count) {
    WriteRaw(data, count);
    FPosition += count;
  }
  void WriteRaw(const void* data, size_t count) {
    if (count > 0 && FOutput.Write(data, count) != count) throw EStreamError("the output took only part of the data");
  }

  TStream& FOutput;
  const TqdxZipArchive& FArchive;
  const int64_t FBase;     // where the archive starts in the output
  uint64_t FPosition = 0;  // end of what was written, from FBase
  std::vector<TEntryRecord> FEntries;
  std::unique_ptr<TDeflater> FDeflater;
  std::vector<unsigned char> FIn, FOut;
};

}  // namespace

void TqdxZipArchive::SaveToStream(TStream& output, const std::vector<TqdxZipEntry>& files) {
  TZipWriter writer(output, *this);
  for (const TqdxZipEntry& entry : files) writer.Add(entry);
  writer.Finish();
}

void TqdxZipArchive::SaveToStream(TStream& output, const std::function<void(const TAdd& add)>& produce) {
  TZipWriter writer(output, *this);
  produce([&writer](const TqdxZipEntry& entry) { writer.Add(entry); });
  writer.Finish();
}

void qdxDosDateTime(int year, int month, int day, int hour, int minute, int second, uint16_t& date,
                    uint16_t& time) {
  if (year < 1980) {
    year = 1980, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  } else if (year > 2107) {
    year = 2107, month = 12, day = 31, hour = 23, minute = 59, second = 59;
  }
  month = std::clamp(month, 1, 12);
  day = std::clamp(day, 1, 31);
  hour = std::clamp(hour, 0, 23);
  minute = std::clamp(minute, 0, 59);
  second = std::clamp(second, 0, 59);
  date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}
