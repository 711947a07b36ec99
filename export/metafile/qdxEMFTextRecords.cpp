/*
 * Rebuilds PolyTextOut and SmallTextOut records as ExtTextOut byte images and parses these with
 * the ExtTextOut classes. This way, text fields are read and bounds-checked in one place.
 */
#include "export/metafile/qdxEMFTextRecords.h"

#include <cstring>

using namespace Emf;

namespace {
void PutU32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}
}  // namespace

// Each string as an ExtTextOut record of its own: the header fields are
// shared, the string's fields take the place of the first string's, offsets
// stay relative to the record.
std::vector<std::unique_ptr<TEMRExtTextOutWObj>> EMFPolyTextStrings(const TEnhMetaObj& r, bool wide) {
  std::vector<std::unique_ptr<TEMRExtTextOutWObj>> out;
  // The string count is at 36, followed by one 40-byte text block per string. Each block is copied
  // over the ExtTextOut block that begins at its reference point.
  constexpr size_t Count = 36, Texts = 40, TextSize = 40;
  const uint32_t n = r.U32(Count);
  if (!r.Valid() || !r.Has(Texts, n, TextSize) || r.Size() < ExtTextOut::Size) return out;
  for (uint32_t i = 0; i < n; ++i) {
    // The whole record is copied, so each string's character and spacing offsets, counted from the
    // record start, still find their data.
    std::string b = r.Bytes();
    PutU32(b, 0, wide ? EMR_EXTTEXTOUTW : EMR_EXTTEXTOUTA);
    std::memmove(&b[ExtTextOut::Reference], r.Bytes().data() + Texts + size_t(i) * TextSize, TextSize);
    std::unique_ptr<TEMRExtTextOutWObj> rec;
    if (wide) rec = std::make_unique<TEMRExtTextOutWObj>(b);
    else rec = std::make_unique<TEMRExtTextOutAObj>(b);
    if (rec->Valid()) out.push_back(std::move(rec));
  }
  return out;
}

std::unique_ptr<TEMRExtTextOutWObj> EMFSmallTextAsExtText(const TEnhMetaObj& r, bool& wide) {
  constexpr uint32_t NoRect = 0x100, SmallChars = 0x200;
  const int32_t x = r.I32(8), y = r.I32(12);
  const uint32_t n = r.U32(16), options = r.U32(20);
  // x and y are at 8 and 12, the count at 16, the options at 20, and three shared fields at 24. A
  // 16-byte rectangle follows at 36 unless NoRect is set, then come the characters.
  const size_t textAt = (options & NoRect) ? 36 : 52;
  const bool small = (options & SmallChars) != 0;
  // wide is set before any check, so the caller learns the character size even when null is
  // returned.
  wide = !small;
  if (!r.Valid() || !r.Has(textAt, n, small ? 1 : 2)) return nullptr;
  std::string b(ExtTextOut::Size, '\0');
  PutU32(b, 0, small ? EMR_EXTTEXTOUTA : EMR_EXTTEXTOUTW);
  std::memcpy(&b[ExtTextOut::GraphicsMode], r.Bytes().data() + 24, 12);
  PutU32(b, ExtTextOut::Reference, uint32_t(x));
  PutU32(b, ExtTextOut::Reference + 4, uint32_t(y));
  PutU32(b, ExtTextOut::nChars, n);
  // The characters are appended right after the fixed part, and no spacing is written.
  PutU32(b, ExtTextOut::offString, ExtTextOut::Size);
  PutU32(b, ExtTextOut::Options, options & ~(NoRect | SmallChars | ETO_GLYPH_INDEX));
  if (!(options & NoRect)) std::memcpy(&b[ExtTextOut::Rectangle], r.Bytes().data() + 36, 16);
  b.append(r.Bytes(), textAt, size_t(n) * (small ? 1 : 2));
  // The image is padded to a multiple of four, for example 90 bytes to 92, and that size goes into
  // the size field.
  b.resize((b.size() + 3) / 4 * 4, '\0');
  PutU32(b, 4, uint32_t(b.size()));
  std::unique_ptr<TEMRExtTextOutWObj> rec;
  if (small) rec = std::make_unique<TEMRExtTextOutAObj>(b);
  else rec = std::make_unique<TEMRExtTextOutWObj>(b);
  if (!rec->Valid()) return nullptr;
  return rec;
}
