#pragma once
// Text-writing helpers of the zip-packaged exports: a buffered part writer,
// de-duplicating tables whose indices other parts refer to, XML escaping
// that never produces a document readers refuse, colour and time
// conversions, and the folders of a package.

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "document/qdxGraphics.h"
#include "platform/Streams.h"

class TqdxCustomIOTransport;

// Writes text to a stream; nothing for an empty text. The system code page is
// UTF-8, so 8-bit text and its UTF-8 form are the same bytes; invalid bytes
// are repaired when utf8 is asked for, so a part is always valid UTF-8.
void WriteToStream(TStream& stream, std::string_view text, bool utf8);

// A table whose items keep the index of their first insertion; adding an
// equal string again returns that index. Lookups are hashed, so a table of
// many thousand entries stays linear to build.
class TqdxStrList {
 public:
  int Add(std::string text);
  int IndexOf(const std::string& text) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  const std::string& operator[](int index) const { return FItems[static_cast<size_t>(index)]; }
  void Clear();

 private:
  std::vector<std::string> FItems;
  std::unordered_map<std::string, int> FIndex;
};

// A buffered writer over a part's stream. Texts collect in memory and go to
// the stream in large blocks; Flush (or destruction) writes the rest.
class TqdxWriter {
 public:
  explicit TqdxWriter(TStream& stream) : FStream(&stream) {}
  TqdxWriter(std::unique_ptr<TStream> stream) : FStream(stream.get()), FOwned(std::move(stream)) {}
  ~TqdxWriter();
  TqdxWriter(const TqdxWriter&) = delete;
  TqdxWriter& operator=(const TqdxWriter&) = delete;

  void Write(std::string_view text, bool utf8 = false);
  void WriteArray(std::initializer_list<std::string_view> texts, bool utf8 = false);
  // printf-like formatting of whole numbers and strings (%d, %s, %x, widths).
  // Numbers with decimals go through qdxFloatText, which never depends on
  // the locale.
  void WriteFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "<name count="n">", every item followed by CR LF, "</name>".
  void WriteList(std::string_view name, const TqdxStrList& list);
  void Flush();
  TStream& Stream() { return *FStream; }

 private:
  TStream* FStream;
  std::unique_ptr<TStream> FOwned;
  std::string FBuffer;
};

// XML text of a UTF-16 text: &, ", < and > escaped (apostrophes stay), and the
// characters XML 1.0 forbids (controls other than tab, LF and CR, unpaired
// surrogates, U+FFFE and U+FFFF) dropped.
std::u16string EscapeXML(std::u16string_view text);
// The same for 8-bit (UTF-8) text; the result is UTF-8.
std::string EscapeXMLUtf8(std::string_view text);
// A text of at least two characters ending in CR LF loses them.
std::u16string RemoveTrailingLineBreak(std::u16string_view text);
// 0xRRGGBB of a colour (system colours resolved first).
uint32_t ColorToRGBValue(TqdxColor color);
// "FF" and six hexadecimal digits, upper case: the ARGB form of a colour.
std::string ARGBText(TqdxColor color);
// A number with the given count of decimals and a period, whatever the
// locale; ties to even as the C library rounds them.
std::string qdxFloatText(double value, int decimals);
// Asks the transport to create each folder below its base, parents first.
void CreateFolders(TqdxCustomIOTransport& transport, std::initializer_list<std::string_view> names);

// A local date-time (days since 1899-12-30) as UTC, through the time zone
// in force at that moment.
double LocalToUTC(double localDateTime);

// The one time stamp of a package, used for every zip entry and for the
// document properties: SOURCE_DATE_EPOCH when set (reproducible builds), else
// the run's creation time (days since 1899-12-30, local time).
struct TqdxPackageTime {
  std::tm Local{};  // zip entry times are local
  std::tm Utc{};    // document properties are UTC
};
TqdxPackageTime qdxPackageTime(double creationTime);
// "yyyy-mm-ddThh:nn:ssZ".
std::string qdxW3CDateTime(const std::tm& utc);
