// Cell values of the Excel 97 converter: numbers and dates read from the
// texts of cell objects. Kept apart from the workbook so they can be
// checked on their own.

#include <charconv>
#include <cmath>
#include <string>

#include "export/biff/qdxBIFFConverter.h"
#include "export/qdxIEMObject.h"
#include "platform/CodePage.h"
#include "platform/LocaleSettings.h"

namespace {

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

std::u16string_view Trimmed(std::u16string_view t) {
  while (!t.empty() && IsSpace(t.front())) t.remove_prefix(1);
  while (!t.empty() && IsSpace(t.back())) t.remove_suffix(1);
  return t;
}

// The whole of s as one finite double.
std::optional<double> ParseWhole(const std::string& s) {
  if (s.empty()) return std::nullopt;
  double v = 0;
  const char* first = s.data();
  // from_chars takes no leading "+".
  if (*first == '+') ++first;
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Exponent notation: the signs, digits, the first E and the separator.
std::optional<double> ExponentValue(std::u16string_view t, char16_t sep) {
  std::string s;
  bool seenE = false, seenExpSign = false;
  for (char16_t c : t) {
    if (c == u'e' || c == u'E') {
      if (seenE) continue;
      seenE = true;
      s += 'E';
    } else if (c == u'+' || c == u'-') {
      if (!seenE) {
        if (c == u'-') s += '-';
      } else if (!seenExpSign && s.back() == 'E') {
        seenExpSign = true;
        s += static_cast<char>(c);
      }
    } else if (IsDigit(c)) {
      s += static_cast<char>(c);
    } else if (c == sep) {
      s += '.';
    }
  }
  if (auto v = ParseWhole(s)) return v;
  std::string digits;
  for (char16_t c : t)
    if (IsDigit(c)) digits += static_cast<char>(c);
    else if (c == sep) digits += '.';
  return ParseWhole(digits);
}

int DigitsValue(std::u16string_view t, size_t& at, size_t maxDigits) {
  int v = 0;
  size_t n = 0;
  while (at < t.size() && IsDigit(t[at]) && n < maxDigits) {
    v = v * 10 + (t[at] - u'0');
    ++at;
    ++n;
  }
  return n == 0 ? -1 : v;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Days from 1899-12-30 to the date; nothing for an invalid date.
std::optional<double> DaySerial(int y, int m, int d) {
  static const int mdays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return std::nullopt;
  if (d > mdays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0)) return std::nullopt;
  // Days since 0001-01-01.
  auto daysBefore = [](int year) {
    const int py = year - 1;
    return static_cast<int64_t>(py) * 365 + py / 4 - py / 100 + py / 400;
  };
  int64_t days = daysBefore(y);
  for (int i = 1; i < m; ++i) days += mdays[i - 1] + (i == 2 && IsLeap(y) ? 1 : 0);
  days += d - 1;
  return static_cast<double>(days - 693593);  // 1899-12-30 is day 693593
}

// Whether a numeric text holds nothing but a number: digits, separators,
// spaces, currency signs, a sign before the digits, enclosing parentheses,
// a trailing percent sign and (with exponent) one E with its sign. Texts
// such as "12 pcs" or "1-2" are not numbers and stay texts.
bool LooksNumeric(std::u16string_view t, char16_t sep) {
  const std::u16string currency = Utf8ToUtf16(SystemLocale().CurrencyString);
  bool digits = false, exponent = false, open = false;
  for (size_t i = 0; i < t.size(); ++i) {
    const char16_t c = t[i];
    if (IsDigit(c)) {
      digits = true;
    } else if (c == sep || c == u',' || c == u'.' || c == u'\'' || c == 0x2019 || IsSpace(c) || c == 0x202F) {
    } else if (c == u'$' || c == 0x20AC || c == 0xA3 || c == 0xA5 || currency.find(c) != std::u16string::npos) {
    } else if (c == u'-' || c == u'+') {
      const bool afterE = i > 0 && (t[i - 1] == u'e' || t[i - 1] == u'E');
      if (digits && !afterE) return false;
    } else if (c == u'(') {
      if (i != 0) return false;
      open = true;
    } else if (c == u')') {
      if (!open || i + 1 != t.size()) return false;
    } else if (c == u'%') {
      if (i + 1 != t.size() && !(i + 2 == t.size() && t[i + 1] == u')')) return false;
    } else if ((c == u'e' || c == u'E') && digits && !exponent) {
      exponent = true;
    } else {
      return false;
    }
  }
  return digits;
}

}  // namespace

std::optional<double> qdxBiffNumberValue(std::u16string_view text, char16_t separator) {
  const std::u16string_view t = Trimmed(text);
  if (separator == 0) {
    const std::string& s = SystemLocale().DecimalSeparator;
    separator = s.empty() ? u'.' : static_cast<char16_t>(static_cast<unsigned char>(s[0]));
  }
  if (!LooksNumeric(t, separator)) return std::nullopt;
  // Negative: a "-" before the digits, or parentheses.
  double sign = t.front() == u'(' ? -1.0 : 1.0;
  for (char16_t c : t) {
    if (IsDigit(c)) break;
    if (c == u'-') sign = -1.0;
  }
  if (t.find_first_of(u"eE") != std::u16string_view::npos) {
    std::optional<double> v = ExponentValue(t, separator);
    // A number in parentheses is negative also in exponent notation.
    if (v && t.front() == u'(' && *v > 0) *v = -*v;
    return v;
  }
  const size_t k = t.find(separator);
  double integer = 0;
  for (size_t i = 0; i < std::min(k, t.size()); ++i)
    if (IsDigit(t[i])) integer = integer * 10 + (t[i] - u'0');
  double fraction = 0;
  if (k != std::u16string_view::npos)
    for (size_t i = t.size(); i > k + 1; --i)
      if (IsDigit(t[i - 1])) fraction = (static_cast<double>(t[i - 1] - u'0') + fraction) * 0.1;
  const double v = (integer + fraction) * sign;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<double> qdxBiffDateValue(std::u16string_view text) {
  std::u16string s(Trimmed(text));
  for (char16_t& c : s)
    if (c == u'/') c = u'.';
  const std::u16string_view t = s;
  size_t at = 0;
  double value = 0;
  bool any = false;
  auto skipSpaces = [&] {
    while (at < t.size() && IsSpace(t[at])) ++at;
  };
  // A date: day, month and year.
  {
    size_t p = at;
    const int d = DigitsValue(t, p, 2);
    if (d >= 0 && p < t.size() && t[p] == u'.') {
      ++p;
      const int m = DigitsValue(t, p, 2);
      if (m < 0 || p >= t.size() || t[p] != u'.') return std::nullopt;
      ++p;
      const size_t yStart = p;
      int y = DigitsValue(t, p, 4);
      if (y < 0) return std::nullopt;
      if (p - yStart <= 2) y += y < 50 ? 2000 : 1900;
      std::optional<double> serial = DaySerial(y, m, d);
      if (!serial) return std::nullopt;
      value = *serial;
      any = true;
      at = p;
      skipSpaces();
    }
  }
  // A time: hours, minutes, optional seconds, optional AM/PM.
  if (at < t.size()) {
    size_t p = at;
    int h = DigitsValue(t, p, 2);
    if (h < 0 || p >= t.size() || t[p] != u':') return std::nullopt;
    ++p;
    const int n = DigitsValue(t, p, 2);
    if (n < 0) return std::nullopt;
    int sec = 0;
    if (p < t.size() && t[p] == u':') {
      ++p;
      sec = DigitsValue(t, p, 2);
      if (sec < 0) return std::nullopt;
    }
    at = p;
    skipSpaces();
    if (at < t.size()) {
      std::u16string rest(t.substr(at));
      for (char16_t& c : rest)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
      if ((rest != u"AM" && rest != u"PM") || h < 1 || h > 12) return std::nullopt;
      if (rest == u"AM" && h == 12) h = 0;
      if (rest == u"PM" && h != 12) h += 12;
      at = t.size();
    }
    if (h > 23 || n > 59 || sec > 59) return std::nullopt;
    const double fraction = (h * 3600.0 + n * 60.0 + sec) / 86400.0;
    // Before 1899-12-30 the day counts down while the time still counts up.
    value = value < 0 ? value - fraction : value + fraction;
    any = true;
  }
  if (!any || at != t.size()) return std::nullopt;
  return value;
}

std::u16string qdxBiffObjectText(const TqdxIEMObject& obj) {
  std::u16string text;
  for (size_t i = 0; i < obj.Lines.size(); ++i) {
    text += obj.Lines[i];
    text += u"\r\n";
  }
  return text;
}

std::u16string qdxBiffCellText(const std::u16string& text) {
  std::u16string_view t = text;
  if (t.size() >= 2 && t.substr(t.size() - 2) == u"\r\n") t.remove_suffix(2);
  std::u16string out;
  out.reserve(t.size());
  for (char16_t c : t)
    if (c != u'\r') out += c;
  return out;
}
