#pragma once
// Property set streams (title, author and the other document information of
// a compound file). Every set starts with its code page property, so readers
// know that the 8-bit texts are UTF-8.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Streams.h"

// A format identifier in its stored byte order.
using TOlepsGUID = std::array<uint8_t, 16>;
// "{F29F85E0-4FF9-1068-AB91-08002B27B3D9}" (braces optional) in stored order;
// raises std::invalid_argument on anything else.
TOlepsGUID OlepsGUID(std::string_view text);

extern const TOlepsGUID OlepsFMTID_SummaryInformation;
extern const TOlepsGUID OlepsFMTID_DocSummaryInformation;

// Value types used here.
constexpr uint16_t OlepsVT_I2 = 2;
constexpr uint16_t OlepsVT_I4 = 3;
constexpr uint16_t OlepsVT_LPSTR = 30;
constexpr uint16_t OlepsVT_FILETIME = 64;

// The code page property (property 1) and the code page of our 8-bit text.
constexpr uint32_t OlepsPID_CodePage = 1;
constexpr uint16_t OlepsCodePageUTF8 = 65001;

// One property: the encoded value is the stream's content.
class TOlepsProp : public TMemoryStream {
public:
  TOlepsProp(uint32_t id, uint16_t type) : ID(id), Type(type) {}
  uint32_t ID;
  uint16_t Type;
};

class TOlepsPropSet {
public:
  explicit TOlepsPropSet(const TOlepsGUID& fmtid);

  // An empty property of that type; the caller writes its value.
  TOlepsProp* AddProperty(uint32_t id, uint16_t type);
  // A VT_LPSTR property; nothing is added when text is empty.
  void AddString(uint32_t id, std::string_view text);
  // A VT_FILETIME property (100 ns units since 1601-01-01).
  void AddFileTime(uint32_t id, uint64_t fileTime);
  // A VT_I4 property.
  void AddInt32(uint32_t id, int32_t value);

  const TOlepsGUID& FMTID() const { return FFMTID; }
  size_t Count() const { return FProps.size(); }
  TOlepsProp* Prop(size_t i) const { return FProps[i].get(); }

  // The set's bytes: size, count, the identifier/offset pairs, the values.
  std::string Encode() const;

private:
  TOlepsGUID FFMTID;
  std::vector<std::unique_ptr<TOlepsProp>> FProps;
};

class TOlepsStream {
public:
  // A new set; it already holds the code page property (UTF-8).
  TOlepsPropSet* AddPropertySet(const TOlepsGUID& fmtid);
  void SaveToStream(TStream& stream) const;

private:
  std::vector<std::unique_ptr<TOlepsPropSet>> FSets;
};

// A local date and time (days since 1899-12-30 with the time as fraction)
// as a FILETIME, without time-zone conversion.
uint64_t OlepsDateTimeToFileTime(double dateTime);
