// Office drawing records of the workbook's pictures.

#include "export/biff/qdxEscher.h"

#include <algorithm>

#include "export/biff/qdxBIFF.h"
#include "export/pdf/qdxmd5.h"
#include "platform/ScratchFile.h"

namespace {

// Appends the n low bytes of v, least significant first: for v = 0x1234 and n = 2 it appends 0x34
// then 0x12, and n = 4 adds two zero bytes after them.
void Put(std::string& out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

// Instance of a BLIP record of each type (one identifier).
uint16_t BlipInstance(int type) {
  // Any type not listed gets the PNG value.
  switch (type) {
    case BiffBlip::EMF: return 0x3D4;
    case BiffBlip::WMF: return 0x216;
    case BiffBlip::PICT: return 0x542;
    case BiffBlip::JPEG: return 0x46A;
    case BiffBlip::DIB: return 0x7A8;
    default: return 0x6E0;  // PNG
  }
}

// Metafiles get the longer BLIP header in Emit; other types get a single extra byte after the
// identifier.
bool IsMetafile(int type) { return type == BiffBlip::EMF || type == BiffBlip::WMF || type == BiffBlip::PICT; }

// Writes data as record id followed by CONTINUE records of at most 8224 bytes.
void WriteSplit(TBiffStream& s, uint16_t id, std::string_view data) {
  // The do-while writes one record even when data is empty. For 20000 bytes it writes 8224 under
  // id, then 8224 and 3552 as CONTINUE records.
  size_t at = 0;
  do {
    size_t n = std::min(BiffMaxRecordData, data.size() - at);
    s.WriteRecord(id, data.substr(at, n));
    at += n;
    id = BiffRec::CONTINUE;
  } while (at < data.size());
}

}  // namespace

void EscherHeader(std::string& out, uint16_t version, uint16_t instance, uint16_t type, uint32_t length) {
  // Version goes in the low 4 bits and instance in the high 12 bits, so version 2 with instance 5
  // gives 0x0052; instance bits above 12 fall off when Put keeps 2 bytes.
  Put(out, uint32_t((version & 0x0F) | (instance << 4)), 2);
  Put(out, type, 2);
  Put(out, length, 4);
}

TEscherStorage::TEscherStorage() = default;
TEscherStorage::~TEscherStorage() = default;

void TEscherStorage::UseScratch(const std::string& folder) {
  // The scratch stream is created only on the next Add; pictures added before this call stay in
  // memory.
  FUseScratch = true;
  FFolder = folder;
}

std::string TEscherStorage::BlipBytes(const TBlip& b) {
  // A negative Offset marks a picture held in memory; otherwise Size bytes are read back from the
  // scratch file on every call.
  if (b.Offset < 0) return b.Bytes;
  std::string out(b.Size, '\0');
  FScratch->Seek(b.Offset, TSeekOrigin::soBeginning);
  FScratch->ReadBuffer(out.data(), out.size());
  return out;
}

int TEscherStorage::Add(const std::string& bytes, int blipType) {
  // A picture is shared only when type, MD5, size and the full bytes all match, so equal digests
  // alone never merge two pictures.
  TqdxMD5::TDigest d = TqdxMD5::Of(bytes);
  std::string uid(reinterpret_cast<const char*>(d.data()), 16);
  for (size_t i = 0; i < FBlips.size(); ++i) {
    TBlip& b = FBlips[i];
    if (b.Type == blipType && b.Uid == uid && b.Size == bytes.size() && BlipBytes(b) == bytes) {
      ++b.Refs;
      return int(i);
    }
  }
  TBlip b{{}, uid, blipType, 1, uint32_t(bytes.size()), -1};
  if (FUseScratch) {
    // Seeking first is needed because BlipBytes may have moved the scratch position.
    if (!FScratch) FScratch = CreateScratchStream(FFolder);
    FScratch->Seek(FScratchSize, TSeekOrigin::soBeginning);
    FScratch->WriteBuffer(bytes.data(), bytes.size());
    b.Offset = FScratchSize;
    FScratchSize += int64_t(bytes.size());
  } else {
    b.Bytes = bytes;
  }
  FBlips.push_back(std::move(b));
  return int(FBlips.size()) - 1;
}

void TEscherStorage::NoteDrawing(int drawingId, uint32_t firstCluster, int shapeCount) {
  FDrawings.push_back(TDrawing{drawingId, firstCluster, shapeCount});
}

// Hands the container's bytes to out in order, each picture separately.
template <class F>
void TEscherStorage::Emit(F&& out) {
  // Drawing group record: identifier clusters of every drawing.
  uint32_t spidMax = 0, clusters = 0, saved = 0;
  std::string fidcl;
  for (const TDrawing& d : FDrawings) {
    // One identifier more than shapes, for the group shape. 1500 shapes take 1501 identifiers in 2
    // clusters, listed as 1024 and 477.
    uint32_t ids = uint32_t(d.Shapes) + 1;
    uint32_t n = ClusterCount(d.Shapes);
    for (uint32_t c = 0; c < n; ++c) {
      Put(fidcl, uint32_t(d.Id), 4);
      Put(fidcl, std::min<uint32_t>(1024, ids - c * 1024), 4);
    }
    clusters += n;
    saved += ids;
    // One past the drawing's last identifier; FirstCluster 1 with 3 shapes gives 1028.
    spidMax = std::max(spidMax, d.FirstCluster * 1024 + ids);
  }
  // With no drawings, spidMax is set to 1025.
  if (spidMax == 0) spidMax = 1024 + 1;
  std::string fdgg;
  Put(fdgg, spidMax, 4);
  Put(fdgg, clusters + 1, 4);
  Put(fdgg, saved, 4);
  Put(fdgg, uint32_t(FDrawings.size()), 4);
  fdgg += fidcl;

  // Each picture: the FBSE fields and the BLIP record's header, then its bytes.
  std::vector<std::string> heads;
  uint64_t storeSize = 0;
  for (const TBlip& b : FBlips) {
    // Each head holds everything but the picture bytes, so the bytes are fetched only when they
    // are output.
    std::string blipHead = b.Uid;
    if (IsMetafile(b.Type)) {
      // Uncompressed metafile: size, bounds and size in EMUs unknown (0).
      Put(blipHead, b.Size, 4);
      blipHead.append(16 + 8, '\0');
      Put(blipHead, b.Size, 4);
      blipHead.push_back(char(0xFE));
      blipHead.push_back(char(0xFE));
    } else {
      blipHead.push_back(char(0xFF));
    }
    // For a 1000-byte PNG: 16-byte identifier + 1 byte + 1000 = 1017.
    uint32_t blipLength = uint32_t(blipHead.size() + b.Size);
    std::string fbse;
    fbse.push_back(char(b.Type));
    fbse.push_back(char(b.Type));
    fbse += b.Uid;
    Put(fbse, 0x00FF, 2);
    // The BLIP record with its 8-byte header: 1025 in that example.
    Put(fbse, 8 + blipLength, 4);
    Put(fbse, uint32_t(b.Refs), 4);
    Put(fbse, 0, 4);
    fbse.append(4, '\0');
    std::string head;
    // The FBSE fields total 36 bytes, so that PNG's record length is 36 + 8 + 1017 = 1061 and its
    // head is 69 bytes.
    EscherHeader(head, 2, uint16_t(b.Type), 0xF007, uint32_t(fbse.size() + 8 + blipLength));
    head += fbse;
    EscherHeader(head, 0, BlipInstance(b.Type), uint16_t(0xF018 + b.Type), blipLength);
    head += blipHead;
    storeSize += head.size() + b.Size;
    heads.push_back(std::move(head));
  }
  // Keeps storeSize, and body, which adds only a few bytes, within their 32-bit length fields.
  if (storeSize > 0xFFFFFF00u) throw EBiffError("The pictures are too large for a workbook");

  // Three 6-byte properties (2-byte id, 4-byte value); the count 3 is the instance given at 308.
  std::string opt;
  Put(opt, 0x00BF, 2);
  Put(opt, 0x00080008, 4);
  Put(opt, 0x0181, 2);
  Put(opt, 0x08000041, 4);
  Put(opt, 0x01C0, 2);
  Put(opt, 0x08000040, 4);

  std::string start;
  // Lengths are all known before anything is output, so no header needs patching afterwards.
  uint64_t body = 8 + fdgg.size() + 8 + storeSize + 8 + opt.size();
  EscherHeader(start, 0xF, 0, 0xF000, uint32_t(body));
  EscherHeader(start, 0, 0, 0xF006, uint32_t(fdgg.size()));
  start += fdgg;
  EscherHeader(start, 0xF, uint16_t(FBlips.size()), 0xF001, uint32_t(storeSize));
  out(std::string_view(start));
  for (size_t i = 0; i < FBlips.size(); ++i) {
    out(std::string_view(heads[i]));
    out(std::string_view(BlipBytes(FBlips[i])));
  }
  std::string end;
  EscherHeader(end, 3, 3, 0xF00B, uint32_t(opt.size()));
  end += opt;
  out(std::string_view(end));
}

std::string TEscherStorage::Encode() {
  std::string all;
  Emit([&](std::string_view part) { all.append(part); });
  return all;
}

// Each part is spread over MSODRAWINGGROUP and as many CONTINUE records as it needs, so a picture
// is never joined with the rest into one string.
void TEscherStorage::WriteRecords(TBiffStream& s) {
  s.StartRecord(BiffRec::MSODRAWINGGROUP);
  Emit([&](std::string_view part) {
    while (!part.empty()) {
      size_t room = BiffMaxRecordData - s.RecordLength();
      if (room == 0) {
        s.StartRecord(BiffRec::CONTINUE);
        continue;
      }
      size_t n = std::min(room, part.size());
      s.WriteBytes(part.substr(0, n));
      part.remove_prefix(n);
    }
  });
  s.EndRecord();
}

TEscherShape* TEscherGroup::NewShape() {
  FShapes.push_back(std::make_unique<TEscherShape>());
  return FShapes.back().get();
}

void TEscherGroup::WriteRecords(TBiffStream& s, int drawingId, uint32_t firstCluster) const {
  // A sheet with no shapes writes no records.
  if (FShapes.empty()) return;
  if (firstCluster == 0) firstCluster = uint32_t(drawingId);
  // The group shape takes identifier base, and shape k takes base + k + 1.
  const uint32_t base = firstCluster * 1024;
  const uint32_t n = uint32_t(FShapes.size());
  // The group shape's container is 48 bytes and each picture shape's is 80, counting headers.
  constexpr uint32_t PatriarchSize = 8 + 8 + 16 + 8 + 8;
  constexpr uint32_t ShapeSize = 8 + (8 + 8) + (8 + 6) + (8 + 18) + 8;

  std::string head;
  uint32_t spgr = PatriarchSize + ShapeSize * n;
  // For two shapes: spgr = 48 + 160 = 208, so the outer length is 16 + 8 + 208 = 232.
  EscherHeader(head, 0xF, 0, 0xF002, (8 + 8) + 8 + spgr);
  EscherHeader(head, 0, uint16_t(drawingId), 0xF008, 8);
  Put(head, n + 1, 4);
  Put(head, base + n, 4);
  EscherHeader(head, 0xF, 0, 0xF003, spgr);
  EscherHeader(head, 0xF, 0, 0xF004, PatriarchSize - 8);
  EscherHeader(head, 1, 0, 0xF009, 16);
  head.append(16, '\0');
  EscherHeader(head, 2, 0, 0xF00A, 8);
  Put(head, base, 4);
  Put(head, 5, 4);

  for (uint32_t k = 0; k < n; ++k) {
    const TEscherShape& sh = *FShapes[k];
    // The first shape's MSODRAWING also carries the drawing headers; each shape's records are
    // followed by its OBJ record.
    std::string rec = k == 0 ? head : std::string();
    EscherHeader(rec, 0xF, 0, 0xF004, ShapeSize - 8);
    EscherHeader(rec, 2, 75, 0xF00A, 8);
    Put(rec, base + k + 1, 4);
    Put(rec, 0x0A00, 4);  // has an anchor, has a shape type
    EscherHeader(rec, 3, 1, 0xF00B, 6);
    Put(rec, 0x4104, 2);  // the picture, as a BLIP reference
    // BLIP references are 1-based, while the storage's indexes are 0-based.
    Put(rec, uint32_t(sh.BlipIndex + 1), 4);
    EscherHeader(rec, 0, 0, 0xF010, 18);
    for (uint16_t v : {sh.AnchorFlags, sh.Col1, sh.DX1, sh.Row1, sh.DY1, sh.Col2, sh.DX2, sh.Row2, sh.DY2})
      Put(rec, v, 2);
    EscherHeader(rec, 0, 0, 0xF011, 0);
    WriteSplit(s, BiffRec::MSODRAWING, rec);

    std::string obj;
    Put(obj, 0x15, 2);  // common object data
    Put(obj, 0x12, 2);
    Put(obj, 8, 2);     // picture
    // Object ids run 1..n in shape order within the sheet.
    Put(obj, k + 1, 2);
    Put(obj, 0x6011, 2);
    obj.append(12, '\0');
    Put(obj, 0x07, 2);  // clipboard format: unspecified
    Put(obj, 2, 2);
    Put(obj, 0xFFFF, 2);
    Put(obj, 0x08, 2);  // picture options
    Put(obj, 2, 2);
    Put(obj, 0, 2);
    Put(obj, 0, 4);     // end
    s.WriteRecord(BiffRec::OBJ, obj);
  }
}
