/*
 * Shared text tools of the package exports: a buffered writer, a string table with hashed lookups,
 * XML escaping of UTF-16 and UTF-8 text, and number, colour and time formatting. It also creates
 * folders inside a transport. A TqdxWriter keeps text in FBuffer until the buffer reaches FlushAt
 * or Flush is called, so the stream holds everything only after Flush or destruction.
 */
#include "export/package/qdxOfficeOpen.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "export/qdxIOTransport.h"
#include "platform/CodePage.h"

namespace {
// 1 << 16 is 65536 bytes.
constexpr size_t FlushAt = 1 << 16;

bool AllowedInXml(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF;
}

template <typename Out>
void AppendEscaped(Out& out, char32_t c) {
  switch (c) {
    case '&': for (char ch : std::string_view("&amp;")) out.push_back(ch); break;
    case '"': for (char ch : std::string_view("&quot;")) out.push_back(ch); break;
    case '<': for (char ch : std::string_view("&lt;")) out.push_back(ch); break;
    case '>': for (char ch : std::string_view("&gt;")) out.push_back(ch); break;
    default: break;
  }
}
}  // namespace

void WriteToStream(TStream& stream, std::string_view text, bool utf8) {
  if (text.empty()) return;
  if (utf8) {
    std::string fixed = FixUtf8(text);
    stream.WriteBuffer(fixed.data(), fixed.size());
  } else {
    stream.WriteBuffer(text.data(), text.size());
  }
}

// ---- TqdxStrList ----

int TqdxStrList::Add(std::string text) {
  // A duplicate returns its first index without being added again. A new text is stored both as a
  // map key and in FItems.
  auto found = FIndex.find(text);
  if (found != FIndex.end()) return found->second;
  const int index = static_cast<int>(FItems.size());
  FIndex.emplace(text, index);
  FItems.push_back(std::move(text));
  return index;
}

int TqdxStrList::IndexOf(const std::string& text) const {
  auto found = FIndex.find(text);
  return found == FIndex.end() ? -1 : found->second;
}

void TqdxStrList::Clear() {
  FItems.clear();
  FIndex.clear();
}

// ---- TqdxWriter ----

TqdxWriter::~TqdxWriter() {
  // A destructor must not throw; writers whose output matters call Flush.
  try {
    Flush();
  } catch (...) {
  }
}

void TqdxWriter::Write(std::string_view text, bool utf8) {
  // Only invalid text is repaired and copied; anything else is appended as given. Reaching FlushAt
  // sends the whole buffer, so every block except the last is at least 65536 bytes.
  if (utf8 && !IsValidUtf8(text))
    FBuffer += FixUtf8(text);
  else
    FBuffer.append(text);
  if (FBuffer.size() >= FlushAt) Flush();
}

void TqdxWriter::WriteArray(std::initializer_list<std::string_view> texts, bool utf8) {
  for (std::string_view t : texts) Write(t, utf8);
}

void TqdxWriter::WriteFormat(const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list copy;
  // vsnprintf consumes args, so a copy is kept for a second pass when the output does not fit in
  // 512 bytes. For example, n = 600 gives a 601-byte buffer, which is then resized to 600. A
  // formatting error (n < 0) writes nothing.
  va_copy(copy, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    va_end(copy);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    va_end(copy);
    Write(std::string_view(small, static_cast<size_t>(n)));
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, copy);
  va_end(copy);
  big.resize(static_cast<size_t>(n));
  Write(big);
}

void TqdxWriter::WriteList(std::string_view name, const TqdxStrList& list) {
  // %.*s is given the name's length because a string_view need not end in a null character.
  WriteFormat("<%.*s count=\"%d\">", static_cast<int>(name.size()), name.data(), list.Count());
  for (int i = 0; i < list.Count(); ++i) {
    Write(list[i]);
    Write("\r\n");
  }
  WriteFormat("</%.*s>", static_cast<int>(name.size()), name.data());
}

void TqdxWriter::Flush() {
  if (FBuffer.empty()) return;
  FStream->WriteBuffer(FBuffer.data(), FBuffer.size());
  FBuffer.clear();
}

// ---- escaping ----

std::u16string EscapeXML(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // A surrogate pair is copied before AllowedInXml runs, because that check rejects each half on
    // its own.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      out.push_back(c);
      out.push_back(text[++i]);
      continue;
    }
    if (!AllowedInXml(c)) continue;
    if (c == '&' || c == '"' || c == '<' || c == '>')
      AppendEscaped(out, c);
    else
      out.push_back(c);
  }
  return out;
}

std::string EscapeXMLUtf8(std::string_view text) {
  // Text is nearly always valid UTF-8 already: repair (and copy) only when not.
  std::string repaired;
  if (!IsValidUtf8(text)) {
    repaired = FixUtf8(text);
    text = repaired;
  }
  const std::string_view valid = text;
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size();) {
    unsigned char b = static_cast<unsigned char>(valid[i]);
    // The sequence length comes from the lead byte, and the loop stops at a sequence cut short by
    // the end of the text.
    size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + len > valid.size()) break;
    char32_t c = b;
    if (len > 1) {
      // The lead byte keeps its low 7 - len bits; for example, 0xC3 0xA9 gives 0x03 and then (0x03
      // << 6) | 0x29 = 0xE9.
      c = b & (0xFF >> (len + 1));
      for (size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    }
    if (AllowedInXml(c)) {
      if (c == '&' || c == '"' || c == '<' || c == '>')
        AppendEscaped(out, c);
      else
        out.append(valid.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::u16string RemoveTrailingLineBreak(std::u16string_view text) {
  if (text.size() >= 2 && text.substr(text.size() - 2) == u"\r\n") return std::u16string(text.substr(0, text.size() - 2));
  return std::u16string(text);
}

uint32_t ColorToRGBValue(TqdxColor color) {
  uint32_t c = static_cast<uint32_t>(qdxColorToRGB(color));
  // Swaps the low and the third byte; for example, 0x0000FF becomes 0xFF0000.
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

std::string ARGBText(TqdxColor color) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "FF%06X", ColorToRGBValue(color));
  return buf;
}

std::string qdxFloatText(double value, int decimals) {
  // %.*f rounds exactly; only the decimal character depends on the locale.
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  std::string s(buf, n > 0 ? static_cast<size_t>(n) : 0);
  // Any comma becomes a period, for locales whose decimal character is a comma.
  for (char& c : s)
    if (c == ',') c = '.';
  // Only these two spellings lose their minus sign, so "-0.000" keeps it.
  if (s == "-0.00" || s == "-0") s.erase(0, 1);
  return s;
}

void CreateFolders(TqdxCustomIOTransport& transport, std::initializer_list<std::string_view> names) {
  for (std::string_view name : names) {
    // Each name is walked segment by segment from the root. Existing nodes are reused, so a shared
    // prefix creates its folder once, with parents before children.
    TqdxNode* folder = &transport.Root();
    size_t start = 0;
    for (;;) {
      size_t slash = name.find('/', start);
      std::string part(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      TqdxNode* next = folder->Find(part);
      if (next == nullptr) {
        next = folder->Add(part, true);
        transport.CreateContainer(*next);
      }
      folder = next;
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
  }
}

// ---- time ----

double LocalToUTC(double localDateTime) {
  // 25569 days separate 1899-12-30 from 1970-01-01, so the local time is read as Unix seconds as
  // if it were UTC. gmtime_r splits it into fields, and mktime with tm_isdst = -1 reads those
  // fields in the local zone, letting the C library choose daylight saving.
  double localSeconds = std::nearbyint((localDateTime - 25569.0) * 86400.0);
  std::time_t ls = static_cast<std::time_t>(localSeconds);
  std::tm broken{};
  gmtime_r(&ls, &broken);
  broken.tm_isdst = -1;
  std::time_t instant = std::mktime(&broken);
  return static_cast<double>(instant) / 86400.0 + 25569.0;
}

TqdxPackageTime qdxPackageTime(double creationTime) {
  TqdxPackageTime t;
  // Only a set, fully numeric, non-negative SOURCE_DATE_EPOCH is used; anything else falls through
  // to the creation time.
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != '\0') {
    char* end = nullptr;
    long long v = std::strtoll(epoch, &end, 10);
    if (end != nullptr && *end == '\0' && v >= 0) {
      std::time_t s = static_cast<std::time_t>(v);
      gmtime_r(&s, &t.Utc);
      t.Local = t.Utc;  // a reproducible stamp does not depend on the time zone
      return t;
    }
  }
  // The local time read as if it were UTC gives its broken-down form; the
  // time zone then gives the true instant.
  std::time_t ls = static_cast<std::time_t>(std::nearbyint((creationTime - 25569.0) * 86400.0));
  gmtime_r(&ls, &t.Local);
  std::time_t instant = static_cast<std::time_t>(std::nearbyint((LocalToUTC(creationTime) - 25569.0) * 86400.0));
  gmtime_r(&instant, &t.Utc);
  return t;
}

std::string qdxW3CDateTime(const std::tm& utc) {
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the offsets.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buf;
}
