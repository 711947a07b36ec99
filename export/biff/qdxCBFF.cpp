/*
 * Writes a compound file: a tree of TCbffDir nodes is flattened, every leaf's bytes are placed
 * either in a mini-sector chain kept by a TCbffStream or in a run of big sectors, and the FAT, any
 * DIFAT sectors and a 512-byte header are worked out before anything reaches the output.
 * TBlockStream supplies little-endian writes and block padding, which TCbffStream::AddChain uses
 * to append data and its FAT chain together. Big sectors are handed out contiguously in the order
 * segments are added, so each chain is a run of consecutive sector numbers. SaveToStream rewrites
 * the link, color, type and start fields of every entry on each call.
 */
#include "export/biff/qdxCBFF.h"

#include <algorithm>
#include <cstring>

namespace {

void PutU16(uint8_t* p, uint16_t v) {
  // Low byte first, so values are stored little-endian.
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

char16_t UpperChar(char16_t c) {
  // Only ASCII a–z and the Latin-1 range 0xE0–0xFE (skipping 0xF7) are upper-cased, by subtracting
  // 32; every other character compares as itself.
  if (c >= u'a' && c <= u'z') return char16_t(c - 32);
  // Latin-1 lower-case letters (except the German sharp s and y diaeresis).
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return char16_t(c - 32);
  return c;
}

// The order of sibling names in a directory: shorter names first, then by
// upper-case characters.
bool NameLess(const std::u16string& a, const std::u16string& b) {
  // Length decides before content, so "Zz" sorts before "abc".
  if (a.size() != b.size()) return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = UpperChar(a[i]), y = UpperChar(b[i]);
    if (x != y) return x < y;
  }
  return false;
}

std::u16string DirName(const TCbffDir& d) {
  const std::u16string& n = d.Name();
  // Names are cut to 31 code units, so with the terminator they fit the 32 UTF-16 slots (64 bytes)
  // written before offset 64 of each record.
  return n.size() > 31 ? n.substr(0, 31) : n;
}

void Flatten(TCbffDir* d, std::vector<TCbffDir*>& out) {
  // Preorder numbering gives the root index 0 and places each node before its children; these
  // indices become the directory record numbers.
  d->Index = static_cast<int32_t>(out.size());
  out.push_back(d);
  for (size_t i = 0; i < d->ChildCount(); ++i) Flatten(d->Child(i), out);
}

// One piece of the big area: in-memory bytes or a source stream, each padded
// to whole sectors when written.
struct TSegment {
  const TMemoryStream* Mem = nullptr;
  TStream* Src = nullptr;
  int64_t Size = 0;
};

}  // namespace

// ---- TBlockStream ----

void TBlockStream::PadToBlock(uint8_t b) {
  int64_t size = Size();
  // The mask needs BlockSize to be a power of two; with 64-byte blocks and a size of 70, rest is 6
  // and 58 pad bytes are appended.
  int64_t rest = size & (BlockSize() - 1);
  if (rest == 0) return;
  std::string pad(size_t(BlockSize() - rest), char(b));
  Seek(0, TSeekOrigin::soEnd);
  Write(pad.data(), pad.size());
}

void TBlockStream::WriteUInt16(uint16_t v) {
  uint8_t b[2];
  PutU16(b, v);
  Write(b, 2);
}

// The returned offset can later be passed to PatchUInt32 to fill in a value that is not yet known.
int64_t TBlockStream::WriteUInt32(uint32_t v) {
  int64_t at = Position();
  uint8_t b[4];
  PutU32(b, v);
  Write(b, 4);
  return at;
}

void TBlockStream::PatchUInt32(int64_t offset, uint32_t v) {
  std::string& d = Data();
  // Throws rather than writing outside the existing buffer.
  if (offset < 0 || size_t(offset) + 4 > d.size()) throw ECbffError("Assertion failure");
  PutU32(reinterpret_cast<uint8_t*>(&d[size_t(offset)]), v);
}

// ---- TCbffDir ----

TCbffDir::TCbffDir(std::u16string name, TCbffDir* parent) : FName(std::move(name)), FParent(parent) {}

TCbffDir* TCbffDir::AddChild(const std::u16string& name) {
  auto child = std::make_unique<TCbffDir>(name, this);
  TCbffDir* c = child.get();
  // Children are also linked in insertion order through FNextSibling.
  if (!FChildren.empty()) FChildren.back()->FNextSibling = c;
  FChildren.push_back(std::move(child));
  return c;
}

// When a source stream is attached, its size is used instead of the in-memory data.
int64_t TCbffDir::DataSize() { return FSource ? FSource->Size() : FData.Size(); }

// ---- TCbffStream ----

uint32_t TCbffStream::AddChain(const void* bytes, size_t count) {
  // Empty data takes no sectors and is given the end-of-chain marker as its start.
  if (count == 0) return CbffEndOfChain;
  uint32_t first = SectorCount();
  Data.Seek(0, TSeekOrigin::soEnd);
  Data.Write(bytes, count);
  Data.PadToBlock(0xFF);
  uint32_t last = static_cast<uint32_t>(Data.BlockCount());
  FAT.Seek(0, TSeekOrigin::soEnd);
  // Example with 64-byte blocks: if first is 2 and 150 bytes are written, the data grows to 5
  // blocks, so the FAT gets 3, 4 and then end-of-chain.
  for (uint32_t s = first + 1; s < last; ++s) FAT.WriteUInt32(s);
  FAT.WriteUInt32(CbffEndOfChain);
  return first;
}

// ---- TCbffDocument ----

TCbffDocument::TCbffDocument() : FRoot(std::make_unique<TCbffDir>(u"Root Entry", nullptr)) {}

void TCbffDocument::SaveToStream(TStream& stream) {
  const int64_t sectorSize = int64_t(1) << SectorShift;
  const uint32_t entriesPerSector = uint32_t(sectorSize / 4);

  // Flattened directory and tree links. Siblings are chained by name order
  // (each entry's left link is the next smaller name), which keeps the tree a
  // valid search tree; the parent points to the largest name.
  std::vector<TCbffDir*> entries;
  Flatten(FRoot.get(), entries);
  for (TCbffDir* e : entries) {
    // Links are reset first, so entries that are neither a child head nor a left link keep
    // CbffFreeSect.
    e->LeftSibling = e->RightSibling = e->ChildIndex = CbffFreeSect;
    e->Color = 1;
  }
  for (TCbffDir* e : entries) {
    if (e->ChildCount() == 0) continue;
    std::vector<TCbffDir*> kids;
    for (size_t i = 0; i < e->ChildCount(); ++i) kids.push_back(e->Child(i));
    std::stable_sort(kids.begin(), kids.end(),
                     [](TCbffDir* a, TCbffDir* b) { return NameLess(DirName(*a), DirName(*b)); });
    // The parent points at the largest name, and each child links left to the next smaller one,
    // giving a chain that is still a valid search tree; stable_sort keeps insertion order for
    // equal names.
    e->ChildIndex = uint32_t(kids.back()->Index);
    for (size_t i = 1; i < kids.size(); ++i) kids[i]->LeftSibling = uint32_t(kids[i - 1]->Index);
  }

  // Allocation: streams in flattened order, small ones in the mini area.
  TCbffStream mini(MiniSectorShift);
  std::vector<TSegment> segments;
  uint32_t bigSectors = 0;
  std::vector<uint32_t> fat;
  auto addBig = [&](const TMemoryStream* mem, TStream* src, int64_t size) -> uint32_t {
    if (size <= 0) return CbffEndOfChain;
    // Rounds up; for example, 5000 bytes with 512-byte sectors need 10 sectors.
    int64_t n = (size + sectorSize - 1) / sectorSize;
    if (int64_t(bigSectors) + n >= int64_t(CbffDifSect) - 1)
      throw ECbffError("The compound file is too large");
    uint32_t first = bigSectors;
    // Sectors are consecutive, so each one points to the next and the last one ends the chain.
    for (int64_t i = 1; i < n; ++i) fat.push_back(uint32_t(first + i));
    fat.push_back(CbffEndOfChain);
    bigSectors += uint32_t(n);
    segments.push_back({mem, src, size});
    return first;
  };
  std::vector<int64_t> sizes(entries.size(), 0);
  for (size_t i = 1; i < entries.size(); ++i) {
    TCbffDir* e = entries[i];
    if (e->ChildCount() > 0) {
      // Entries with children get type 1, start sector 0 and size 0; only leaves carry data.
      e->ObjectType = 1;
      e->StartSector = 0;
      continue;
    }
    e->ObjectType = 2;
    int64_t size = e->DataSize();
    // The size is stored in a 32-bit record field.
    if (size > int64_t(0xFFFFFFFF))
      throw ECbffError("The stream is too large for a compound file");
    sizes[i] = size;
    if (size == 0) {
      e->StartSector = CbffEndOfChain;
    } else if (size < int64_t(MiniStreamCutoff)) {
      if (e->Source()) {
        std::string bytes(size_t(size), '\0');
        e->Source()->SetPosition(0);
        e->Source()->ReadBuffer(bytes.data(), bytes.size());
        e->StartSector = mini.AddChain(bytes.data(), bytes.size());
      } else {
        e->StartSector = mini.AddChain(e->Data());
      }
    } else if (e->Source()) {
      e->StartSector = addBig(nullptr, e->Source(), size);
    } else {
      e->StartSector = addBig(&e->Data(), nullptr, size);
    }
  }
  // The root is handled last so that the mini data is complete; its start and size describe the
  // whole mini area.
  TCbffDir* root = entries[0];
  root->ObjectType = 5;
  root->StartSector = addBig(&mini.Data, nullptr, mini.Data.Size());
  sizes[0] = mini.Data.Size();

  // Directory records; unused records to the end of the sector are free.
  TMemoryStream dir;
  size_t records = entries.size();
  size_t perSector = size_t(sectorSize / 128);
  // Rounds up to whole sectors; with 512-byte sectors (4 records each), 5 entries give 8 records,
  // 3 of them free.
  size_t total = (records + perSector - 1) / perSector * perSector;
  dir.Data().assign(total * 128, '\0');
  for (size_t i = 0; i < total; ++i) {
    uint8_t* r = reinterpret_cast<uint8_t*>(&dir.Data()[i * 128]);
    if (i >= records) {
      // Free records are all zero except their three link fields.
      PutU32(r + 68, CbffFreeSect);
      PutU32(r + 72, CbffFreeSect);
      PutU32(r + 76, CbffFreeSect);
      continue;
    }
    TCbffDir* e = entries[i];
    std::u16string name = DirName(*e);
    for (size_t k = 0; k < name.size(); ++k) PutU16(r + 2 * k, uint16_t(name[k]));
    // Byte length including the terminator: "Root Entry" gives 10 × 2 + 2 = 22.
    PutU16(r + 64, uint16_t(name.size() * 2 + 2));
    r[66] = e->ObjectType;
    r[67] = e->Color;
    PutU32(r + 68, e->LeftSibling);
    PutU32(r + 72, e->RightSibling);
    PutU32(r + 76, e->ChildIndex);
    PutU32(r + 116, e->StartSector);
    PutU32(r + 120, uint32_t(sizes[i]));
  }
  uint32_t dirStart = addBig(&dir, nullptr, dir.Size());

  uint32_t miniFatStart = CbffEndOfChain, miniFatSectors = 0;
  // The mini FAT gets sectors only when some stream went to the mini area.
  if (mini.FAT.Size() > 0) {
    miniFatStart = addBig(&mini.FAT, nullptr, mini.FAT.Size());
    miniFatSectors = uint32_t((mini.FAT.Size() + sectorSize - 1) / sectorSize);
  }

  // The FAT must also describe its own sectors and those of the DIFAT.
  uint64_t a = uint64_t(fat.size()) * 4, t = a, f = 0, d = 0;
  for (;;) {
    f = (t + sectorSize - 1) / sectorSize;
    // The header holds 109 FAT sector numbers; each DIFAT sector holds the rest, entriesPerSector
    // − 1 at a time, with the last slot kept for the link to the next one.
    d = f > 109 ? (f - 109 + entriesPerSector - 2) / (entriesPerSector - 1) : 0;
    uint64_t nt = a + 4 * (f + d);
    if (nt == t) break;
    t = nt;
  }
  uint32_t fatStart = bigSectors;
  if (uint64_t(bigSectors) + f + d >= uint64_t(CbffDifSect) - 1)
    throw ECbffError("The compound file is too large");
  for (uint64_t i = 0; i < f; ++i) fat.push_back(CbffFatSect);
  for (uint64_t i = 0; i < d; ++i) fat.push_back(CbffDifSect);
  // FAT sectors come right after all chains, and DIFAT sectors follow them.
  uint32_t difatStart = uint32_t(fatStart + f);
  // The FAT is filled up to whole sectors with free entries.
  fat.resize(size_t(f * entriesPerSector), CbffFreeSect);

  // Header.
  uint8_t h[512];
  std::memset(h, 0, sizeof h);
  static const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
  std::memcpy(h, sig, 8);
  PutU16(h + 0x18, 0x003E);
  PutU16(h + 0x1A, 3);
  PutU16(h + 0x1C, 0xFFFE);
  PutU16(h + 0x1E, uint16_t(SectorShift));
  PutU16(h + 0x20, uint16_t(MiniSectorShift));
  PutU32(h + 0x2C, uint32_t(f));
  PutU32(h + 0x30, dirStart);
  PutU32(h + 0x38, MiniStreamCutoff);
  PutU32(h + 0x3C, miniFatStart);
  PutU32(h + 0x40, miniFatSectors);
  PutU32(h + 0x44, d > 0 ? difatStart : CbffEndOfChain);
  PutU32(h + 0x48, uint32_t(d));
  // Only the first 109 FAT sectors are listed here; the DIFAT lists the others.
  for (uint32_t i = 0; i < 109; ++i)
    PutU32(h + 0x4C + 4 * i, i < f ? fatStart + i : CbffFreeSect);
  stream.WriteBuffer(h, sizeof h);

  // Sectors: the chains in order, the FAT, the DIFAT.
  std::string pad;
  auto padTo = [&](int64_t size) {
    // Uses 0xFF padding, the same as AddChain.
    int64_t rest = size % sectorSize;
    if (rest == 0) return;
    pad.assign(size_t(sectorSize - rest), char(0xFF));
    stream.WriteBuffer(pad.data(), pad.size());
  };
  for (const TSegment& s : segments) {
    if (s.Mem) {
      stream.WriteBuffer(s.Mem->Data().data(), size_t(s.Size));
    } else {
      // Sources are copied from position 0 in 64 KiB pieces, so they are never loaded whole.
      s.Src->SetPosition(0);
      std::string buf(size_t(1) << 16, '\0');
      int64_t left = s.Size;
      while (left > 0) {
        size_t n = size_t(std::min<int64_t>(left, int64_t(buf.size())));
        s.Src->ReadBuffer(buf.data(), n);
        stream.WriteBuffer(buf.data(), n);
        left -= int64_t(n);
      }
    }
    // Padding keeps each segment starting at the sector that addBig gave it.
    padTo(s.Size);
  }
  {
    std::string bytes(fat.size() * 4, '\0');
    for (size_t i = 0; i < fat.size(); ++i)
      PutU32(reinterpret_cast<uint8_t*>(&bytes[i * 4]), fat[i]);
    stream.WriteBuffer(bytes.data(), bytes.size());
  }
  if (d > 0) {
    std::vector<uint32_t> difat(size_t(d * entriesPerSector), CbffFreeSect);
    uint64_t k = 0;
    // FAT sector 109 onward is spread over the DIFAT; with 128 entries per sector, 127 go into
    // each DIFAT sector.
    for (uint64_t n = 109; n < f; ++n, ++k) {
      uint64_t sector = k / (entriesPerSector - 1), slot = k % (entriesPerSector - 1);
      difat[size_t(sector * entriesPerSector + slot)] = uint32_t(fatStart + n);
    }
    // The last slot of each DIFAT sector holds the next DIFAT sector, or end-of-chain in the final
    // one.
    for (uint64_t s = 0; s < d; ++s)
      difat[size_t(s * entriesPerSector + entriesPerSector - 1)] =
          s + 1 < d ? uint32_t(difatStart + s + 1) : CbffEndOfChain;
    std::string bytes(difat.size() * 4, '\0');
    for (size_t i = 0; i < difat.size(); ++i)
      PutU32(reinterpret_cast<uint8_t*>(&bytes[i * 4]), difat[i]);
    stream.WriteBuffer(bytes.data(), bytes.size());
  }
}
