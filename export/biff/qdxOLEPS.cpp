/*
 * Builds property set streams as bytes. A TOlepsStream owns its sets, and each set owns properties
 * whose encoded value bytes are written into the property's own memory stream. AddPropertySet
 * first puts a code page property into every new set, and callers then add strings, times and
 * integers after it. Encode lays one set out as size, count, identifier/offset pairs and 4-byte
 * aligned values. SaveToStream writes a fixed header, one identifier/offset entry per set, then
 * the encoded sets, with every integer little-endian through Put.
 */
#include "export/biff/qdxOLEPS.h"

#include <cmath>
#include <stdexcept>

namespace {

// Appends the low `size` bytes of v, least significant first, and drops any higher bytes: Put(s,
// 0x1234, 2) appends 0x34 then 0x12.
void Put(std::string& out, uint64_t v, int size) {
  for (int i = 0; i < size; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

// Returns -1 for anything that is not a hex digit, so the caller can reject the text.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TOlepsGUID OlepsGUID(std::string_view text) {
  // A 38-character braced form is cut down to its 36-character core, so both forms share the
  // checks below.
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-')
    throw std::invalid_argument("Invalid GUID");
  uint8_t raw[16];
  int n = 0;
  // Hex digits are read in pairs while dashes are skipped; each dash-separated group has an even
  // length, so pairs never cross a dash, and the n >= 16 check keeps writes inside raw.
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '-') continue;
    int hi = HexDigit(text[i]), lo = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
    if (hi < 0 || lo < 0 || n >= 16) throw std::invalid_argument("Invalid GUID");
    raw[n++] = uint8_t(hi * 16 + lo);
    ++i;
  }
  if (n != 16) throw std::invalid_argument("Invalid GUID");
  // The first three groups are stored little-endian.
  TOlepsGUID g{};
  // Worked example: "00112233-4455-6677-8899-AABBCCDDEEFF" gives 33 22 11 00 55 44 77 66 followed
  // by 88 99 AA BB CC DD EE FF.
  g[0] = raw[3]; g[1] = raw[2]; g[2] = raw[1]; g[3] = raw[0];
  g[4] = raw[5]; g[5] = raw[4];
  g[6] = raw[7]; g[7] = raw[6];
  for (int i = 8; i < 16; ++i) g[size_t(i)] = raw[i];
  return g;
}

const TOlepsGUID OlepsFMTID_SummaryInformation = OlepsGUID("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}");
const TOlepsGUID OlepsFMTID_DocSummaryInformation = OlepsGUID("{D5CDD502-2E9C-101B-9397-08002B2CF9AE}");

TOlepsPropSet::TOlepsPropSet(const TOlepsGUID& fmtid) : FFMTID(fmtid) {}

TOlepsProp* TOlepsPropSet::AddProperty(uint32_t id, uint16_t type) {
  FProps.push_back(std::make_unique<TOlepsProp>(id, type));
  return FProps.back().get();
}

void TOlepsPropSet::AddString(uint32_t id, std::string_view text) {
  // An empty text adds no property at all, so Count() does not change.
  if (text.empty()) return;
  std::string v;
  // The length counts the terminator. For "abc" the length is 4 and the value is 8 bytes with no
  // padding. For "abcd" the value is 4 + 5 = 9 bytes, padded to 12.
  Put(v, text.size() + 1, 4);
  v.append(text);
  v.push_back('\0');
  while (v.size() % 4) v.push_back('\0');
  AddProperty(id, OlepsVT_LPSTR)->WriteString(v);
}

void TOlepsPropSet::AddFileTime(uint32_t id, uint64_t fileTime) {
  std::string v;
  // The low 32 bits come first, then the high 32 bits.
  Put(v, fileTime & 0xFFFFFFFFu, 4);
  Put(v, fileTime >> 32, 4);
  AddProperty(id, OlepsVT_FILETIME)->WriteString(v);
}

void TOlepsPropSet::AddInt32(uint32_t id, int32_t value) {
  std::string v;
  // The value's two's-complement bits are stored, so -1 becomes FF FF FF FF.
  Put(v, uint32_t(value), 4);
  AddProperty(id, OlepsVT_I4)->WriteString(v);
}

std::string TOlepsPropSet::Encode() const {
  std::string data;
  std::vector<uint32_t> offsets;
  // Offsets count from the start of the set: 8 bytes for size and count, plus 8 per property. With
  // three properties the first value sits at offset 32.
  const size_t head = 8 + 8 * FProps.size();
  for (const auto& p : FProps) {
    while (data.size() % 4) data.push_back('\0');
    offsets.push_back(uint32_t(head + data.size()));
    // Each value is its 2-byte type, two zero bytes, then the bytes the property holds.
    Put(data, p->Type, 2);
    Put(data, 0, 2);
    data.append(p->Data());
  }
  while (data.size() % 4) data.push_back('\0');
  std::string out;
  // The stored size includes the header, so it equals the length of the returned string.
  Put(out, head + data.size(), 4);
  Put(out, FProps.size(), 4);
  for (size_t i = 0; i < FProps.size(); ++i) {
    Put(out, FProps[i]->ID, 4);
    Put(out, offsets[i], 4);
  }
  out.append(data);
  return out;
}

TOlepsPropSet* TOlepsStream::AddPropertySet(const TOlepsGUID& fmtid) {
  FSets.push_back(std::make_unique<TOlepsPropSet>(fmtid));
  TOlepsPropSet* set = FSets.back().get();
  // Readers take 8-bit strings in this code page; ours are UTF-8.
  std::string v;
  // The 2-byte code page is followed by two zero bytes, which fill the value to 4 bytes.
  Put(v, OlepsCodePageUTF8, 2);
  Put(v, 0, 2);
  set->AddProperty(OlepsPID_CodePage, OlepsVT_I2)->WriteString(v);
  return set;
}

void TOlepsStream::SaveToStream(TStream& stream) const {
  std::string out;
  // The header is 28 bytes: two 2-byte fields, a 4-byte field, 16 zero bytes and the 4-byte set
  // count.
  Put(out, 0xFFFE, 2);
  Put(out, 0, 2);
  Put(out, 0x00020001, 4);
  out.append(16, '\0');
  Put(out, FSets.size(), 4);
  std::vector<std::string> sets;
  for (const auto& s : FSets) sets.push_back(s->Encode());
  // Set offsets count from the start of the stream, after 20 bytes per set (16 for the identifier,
  // 4 for the offset). With two sets the first starts at 68.
  size_t offset = 28 + 20 * FSets.size();
  for (size_t i = 0; i < FSets.size(); ++i) {
    // The identifier is already in stored order and is copied as it is.
    out.append(reinterpret_cast<const char*>(FSets[i]->FMTID().data()), 16);
    Put(out, offset, 4);
    offset += sets[i].size();
  }
  for (const auto& s : sets) out.append(s);
  stream.WriteBuffer(out.data(), out.size());
}

uint64_t OlepsDateTimeToFileTime(double dateTime) {
  // 1899-12-30 is 109205 days after 1601-01-01.
  double ticks = (dateTime + 109205.0) * 864000000000.0;
  // Zero, negative and NaN results all give 0, because the negated comparison is also true for
  // NaN.
  if (!(ticks > 0)) return 0;
  // Values too large for uint64_t are capped before the conversion, which would otherwise be
  // undefined.
  if (ticks >= 1.8e19) return UINT64_MAX;
  // Adding 0.5 before truncating rounds to the nearest unit.
  return uint64_t(ticks + 0.5);
}
