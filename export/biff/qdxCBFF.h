#pragma once
// Compound files (version 3, 512-byte sectors): a small file system of named
// streams inside one file, as .xls workbooks are stored. The tree of
// entries is built in memory and written in one pass by SaveToStream.
//
// Big streams need not be copied into the tree: an entry can name a source
// stream whose bytes are copied straight to the output when the file is
// written, so a workbook of any size is never held in memory twice.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Streams.h"

// Raised when the tree does not fit the format (a stream or the whole file
// past what its 32-bit fields can address).
class ECbffError : public EStreamError {
public:
  using EStreamError::EStreamError;
};

// A memory stream that grows in blocks of 2^shift bytes.
class TBlockStream : public TMemoryStream {
public:
  explicit TBlockStream(int shift) : FShift(shift) {}

  int Shift() const { return FShift; }
  int64_t BlockSize() const { return int64_t(1) << FShift; }
  // Whole blocks written so far.
  int64_t BlockCount() { return Size() >> FShift; }
  // Appends b until the size is a multiple of the block size.
  void PadToBlock(uint8_t b);

  void WriteUInt8(uint8_t v) { Write(&v, 1); }
  void WriteUInt16(uint16_t v);
  // Writes v little-endian at the current position and returns that offset,
  // so that the value can be patched later with PatchUInt32.
  int64_t WriteUInt32(uint32_t v);
  void PatchUInt32(int64_t offset, uint32_t v);

private:
  int FShift;
};

// One directory entry: a storage (with children) or a stream (with data).
class TCbffDir {
public:
  TCbffDir(std::u16string name, TCbffDir* parent);
  TCbffDir(const TCbffDir&) = delete;
  TCbffDir& operator=(const TCbffDir&) = delete;

  // A new child of this entry; it follows the existing children in the
  // flattened directory. The caller writes the stream's bytes into Data()
  // (or names a source with SetSource).
  TCbffDir* AddChild(const std::u16string& name);

  const std::u16string& Name() const { return FName; }
  TCbffDir* Parent() const { return FParent; }
  TCbffDir* NextSibling() const { return FNextSibling; }
  size_t ChildCount() const { return FChildren.size(); }
  TCbffDir* Child(size_t i) const { return FChildren[i].get(); }

  // The entry's stream data, unless a source is set.
  TBlockStream& Data() { return FData; }
  // The entry's data is the whole of source (not owned; it must live until
  // SaveToStream is done). Replaces Data().
  void SetSource(TStream* source) { FSource = source; }
  TStream* Source() const { return FSource; }
  // Length of the entry's data.
  int64_t DataSize();

  // Directory record fields, filled by TCbffDocument::SaveToStream.
  uint8_t Color = 1;  // 1 = black
  uint8_t ObjectType = 0;
  uint32_t StartSector = 0xFFFFFFFE;
  uint32_t LeftSibling = 0xFFFFFFFF;
  uint32_t RightSibling = 0xFFFFFFFF;
  uint32_t ChildIndex = 0xFFFFFFFF;
  int32_t Index = -1;  // position in the flattened directory

private:
  std::u16string FName;
  TCbffDir* FParent;
  TCbffDir* FNextSibling = nullptr;
  std::vector<std::unique_ptr<TCbffDir>> FChildren;
  TBlockStream FData{4};
  TStream* FSource = nullptr;
};

// One allocation area: sector data and its allocation table.
class TCbffStream {
public:
  explicit TCbffStream(int shift) : Data(shift), FAT(2) {}

  // Appends a chain of sectors holding count bytes of bytes (data padded with
  // 0xFF to the sector size) and returns its first sector. An empty chain
  // adds nothing and returns end of chain (0xFFFFFFFE).
  uint32_t AddChain(const void* bytes, size_t count);
  uint32_t AddChain(TMemoryStream& source) {
    return AddChain(source.Data().data(), source.Data().size());
  }
  // Sectors so far (= allocation table entries).
  uint32_t SectorCount() { return static_cast<uint32_t>(FAT.Size() / 4); }

  TBlockStream Data;
  TBlockStream FAT;  // 32-bit entries, one per sector
};

class TCbffDocument {
public:
  TCbffDocument();

  TCbffDir& Root() { return *FRoot; }

  int SectorShift = 9;
  int MiniSectorShift = 6;
  uint32_t MiniStreamCutoff = 4096;

  // Writes the whole compound file. Stream errors propagate.
  void SaveToStream(TStream& stream);

private:
  std::unique_ptr<TCbffDir> FRoot;
};

// Special sector numbers of the allocation tables.
constexpr uint32_t CbffFreeSect = 0xFFFFFFFF;
constexpr uint32_t CbffEndOfChain = 0xFFFFFFFE;
constexpr uint32_t CbffFatSect = 0xFFFFFFFD;
constexpr uint32_t CbffDifSect = 0xFFFFFFFC;
