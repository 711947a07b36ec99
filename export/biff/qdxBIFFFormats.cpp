// Fonts and cell formats: hashing and the XF record.

#include "export/biff/qdxBIFF.h"

// Each field is written little-endian into a byte string (Height to Escapement as two bytes,
// Underline, Family and Charset as one), then each UTF-16 unit of Name as two bytes, and the
// string is hashed. Fonts with equal fields therefore build equal bytes and get equal hashes.
uint32_t TBiffFont::Hash() const {
  std::string k;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) k.push_back(char(uint8_t(v >> (8 * i))));
  };
  put(Height, 2);
  put(Options, 2);
  put(Color, 2);
  put(Weight, 2);
  put(Escapement, 2);
  put(Underline, 1);
  put(Family, 1);
  put(Charset, 1);
  for (char16_t c : Name) put(c, 2);
  return BiffHash(k.data(), k.size());
}

// Hashes the encoded record bytes, so two XFs that would write identical bytes always get the same
// hash.
uint32_t TBiffXF::Hash() const {
  std::string e = Encode();
  return BiffHash(e.data(), e.size());
}

// Builds 20 bytes: 2+2+2+1+1+1+1+4+4+2.
std::string TBiffXF::Encode() const {
  std::string out;
  auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
  };
  put(Font, 2);
  put(Format, 2);
  // Parent keeps only its low 12 bits, placed in bits 4 to 15 above the four flags.
  uint16_t prot = uint16_t((Locked ? 1 : 0) | (Hidden ? 2 : 0) | (Style ? 4 : 0) | (Prefix123 ? 8 : 0) |
                           ((Parent & 0x0FFF) << 4));
  put(prot, 2);
  put(uint8_t((HAlign & 7) | (Wrap ? 8 : 0) | ((VAlign & 7) << 4) | (LastLineJustify ? 0x80 : 0)), 1);
  put(Rotation, 1);
  put(uint8_t((Indent & 0x0F) | (Shrink ? 0x10 : 0) | ((ReadingOrder & 3) << 6)), 1);
  // Style XFs say which attributes they do not define, cell XFs which they do.
  uint8_t used = Style ? uint8_t(~UsedAttributes & 0x3F) : uint8_t(UsedAttributes & 0x3F);
  // The six flags go to bits 2 to 7; for example UsedAttributes 0x01 gives 0x04 on a cell XF but
  // (0x3E << 2), 0xF8, on a style XF.
  put(uint8_t(used << 2), 1);
  uint32_t b1 = uint32_t(BorderLeft & 0x0F) | (uint32_t(BorderRight & 0x0F) << 4) |
                (uint32_t(BorderTop & 0x0F) << 8) | (uint32_t(BorderBottom & 0x0F) << 12) |
                (uint32_t(BorderLeftColor & 0x7F) << 16) | (uint32_t(BorderRightColor & 0x7F) << 23) |
                (uint32_t(Diagonal & 3) << 30);
  put(b1, 4);
  uint32_t b2 = uint32_t(BorderTopColor & 0x7F) | (uint32_t(BorderBottomColor & 0x7F) << 7) |
                (uint32_t(DiagonalColor & 0x7F) << 14) | (uint32_t(DiagonalStyle & 0x0F) << 21) |
                (uint32_t(Pattern & 0x3F) << 26);
  put(b2, 4);
  put(uint32_t(PatternColor & 0x7F) | (uint32_t(PatternBgColor & 0x7F) << 7), 2);
  return out;
}
