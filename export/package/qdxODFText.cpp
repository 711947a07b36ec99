/*
 * Converts one line of UTF-16 cell text into UTF-8 OpenDocument paragraph content in a single
 * pass, escaping markup characters and turning spaces and tabs into the elements that keep them.
 * It also formats lengths and colours.
 */
#include "export/package/qdxODFText.h"

#include <cstdio>

#include "export/package/qdxOfficeOpen.h"
#include "platform/CodePage.h"

namespace {
// Writes n spaces as one element: <text:s/> for one, <text:s text:c="n"/> for more, and nothing
// for zero or fewer. The count's ASCII digits are widened directly to UTF-16.
void Spaces(std::u16string& out, int n) {
  if (n <= 0) return;
  if (n == 1) {
    out += u"<text:s/>";
    return;
  }
  std::string c = std::to_string(n);
  out += u"<text:s text:c=\"" + std::u16string(c.begin(), c.end()) + u"\"/>";
}
}  // namespace

std::string qdxODFLineText(std::u16string_view line, bool continuesText) {
  std::u16string_view text = line;
  if (text.size() >= 2 && text.substr(text.size() - 2) == u"\r\n") text.remove_suffix(2);
  std::u16string out;
  out.reserve(text.size() + 16);
  int run = 0;           // spaces pending
  bool afterText = continuesText;
  // A pending run after text keeps one literal space and encodes the rest; for example, three
  // spaces after text give a space and <text:s text:c="2"/>. At the start of a line, all three go
  // into the element. A run at the end of the line is flushed the same way.
  auto flush = [&] {
    if (run == 0) return;
    if (afterText) {
      out += u' ';
      Spaces(out, run - 1);
    } else {
      Spaces(out, run);
    }
    run = 0;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u' ') {
      ++run;
      continue;
    }
    if (c == u'\t') {
      flush();
      out += u"<text:tab/>";
      // A tab counts as text, so a space right after it stays literal.
      afterText = true;
      continue;
    }
    if (c < 32 || c == 0xFFFE || c == 0xFFFF) continue;  // LF, CR and the other controls
    // Unpaired surrogates cannot be written either.
    if (c >= 0xD800 && c <= 0xDBFF) {
      // A high surrogate is kept only together with a following low surrogate, and both are copied
      // at once. A lone one is dropped.
      if (i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        flush();
        out += c;
        out += text[++i];
        afterText = true;
      }
      continue;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) continue;
    flush();
    switch (c) {
      case u'&': out += u"&amp;"; break;
      case u'"': out += u"&quot;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default: out += c;
    }
    afterText = true;
  }
  flush();
  return Utf16ToUtf8(out);
}

std::string qdxODFNumber(double value, int decimals) { return qdxFloatText(value, decimals); }

std::string qdxODFColor(int32_t color) {
  char buf[8];
  // ColorToRGBValue yields 0xRRGGBB; for example, 0xFF0000 prints as "#ff0000".
  std::snprintf(buf, sizeof buf, "#%06x", ColorToRGBValue(color));
  return buf;
}
