// Formula texts compiled into parsed-expression tokens.

#include "export/biff/qdxBIFFFormula.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "export/biff/qdxBIFF.h"

namespace {

// Token identifiers (operand tokens get their class added: 0x20 reference,
// 0x40 value, 0x60 array).
enum : uint8_t {
  // Unnumbered entries count up from the one before, so tAdd to tNE run from 0x03 to 0x0E.
  tAdd = 0x03, tSub, tMul, tDiv, tPower, tConcat, tLT, tLE, tEQ, tGE, tGT, tNE,
  tUplus = 0x12, tUminus = 0x13, tPercent = 0x14, tParen = 0x15, tMissArg = 0x16, tStr = 0x17,
  tBool = 0x1D, tInt = 0x1E, tNum = 0x1F,
  tFunc = 0x01, tFuncVar = 0x02, tRef = 0x04, tArea = 0x05, tRef3d = 0x1A, tArea3d = 0x1B,
};
// Operand tokens are ORed with one of these classes, so tRef with ClassV is 0x44.
constexpr uint8_t ClassR = 0x20, ClassV = 0x40, ClassA = 0x60;

// Fields follow TBiffFunction: name, function number, argument classes, result class, MaxArgs,
// then MinArgs. MaxArgs comes before MinArgs, and 30 marks a function that takes a variable number
// of arguments.
const std::vector<TBiffFunction> Functions = {
    {"count", 0, "r", 'v', 30, 0},        {"if", 1, "vrr", 'r', 3, 2},
    {"isna", 2, "v", 'v', 1, 1},          {"iserror", 3, "v", 'v', 1, 1},
    {"sum", 4, "r", 'v', 30, 1},          {"average", 5, "r", 'v', 30, 1},
    {"min", 6, "r", 'v', 30, 1},          {"max", 7, "r", 'v', 30, 1},
    {"row", 8, "r", 'v', 1, 0},           {"column", 9, "r", 'v', 1, 0},
    {"na", 10, "", 'v', 0, 0},            {"dollar", 13, "vv", 'v', 2, 1},
    {"fixed", 14, "vvv", 'v', 3, 1},      {"sqrt", 20, "v", 'v', 1, 1},
    {"exp", 21, "v", 'v', 1, 1},          {"ln", 22, "v", 'v', 1, 1},
    {"log10", 23, "v", 'v', 1, 1},        {"abs", 24, "v", 'v', 1, 1},
    {"int", 25, "v", 'v', 1, 1},          {"sign", 26, "v", 'v', 1, 1},
    {"round", 27, "vv", 'v', 2, 2},       {"lookup", 28, "vrr", 'v', 3, 2},
    {"index", 29, "rvvv", 'r', 4, 2},     {"rept", 30, "vv", 'v', 2, 2},
    {"mid", 31, "vvv", 'v', 3, 3},        {"len", 32, "v", 'v', 1, 1},
    {"value", 33, "v", 'v', 1, 1},        {"true", 34, "", 'v', 0, 0},
    {"false", 35, "", 'v', 0, 0},         {"and", 36, "r", 'v', 30, 1},
    {"or", 37, "r", 'v', 30, 1},          {"not", 38, "v", 'v', 1, 1},
    {"mod", 39, "vv", 'v', 2, 2},         {"text", 48, "vv", 'v', 2, 2},
    {"rand", 63, "", 'v', 0, 0},          {"match", 64, "vrr", 'v', 3, 2},
    {"date", 65, "vvv", 'v', 3, 3},       {"time", 66, "vvv", 'v', 3, 3},
    {"day", 67, "v", 'v', 1, 1},          {"month", 68, "v", 'v', 1, 1},
    {"year", 69, "v", 'v', 1, 1},         {"weekday", 70, "vv", 'v', 2, 1},
    {"hour", 71, "v", 'v', 1, 1},         {"minute", 72, "v", 'v', 1, 1},
    {"second", 73, "v", 'v', 1, 1},       {"now", 74, "", 'v', 0, 0},
    {"areas", 75, "r", 'v', 1, 1},        {"rows", 76, "r", 'v', 1, 1},
    {"columns", 77, "r", 'v', 1, 1},      {"offset", 78, "rvvvv", 'r', 5, 3},
    {"absref", 79, "vr", 'r', 2, 2},      {"relref", 80, "rr", 'v', 2, 2},
    {"search", 82, "vvv", 'v', 3, 2},     {"transpose", 83, "a", 'a', 1, 1},
    {"error", 84, "vv", 'v', 2, 1},       {"type", 86, "v", 'v', 1, 1},
    {"deref", 90, "r", 'v', 1, 1},        {"choose", 100, "vr", 'r', 30, 2},
    {"hlookup", 101, "vrrv", 'v', 4, 3},  {"vlookup", 102, "vrrv", 'v', 4, 3},
    {"isref", 105, "r", 'v', 1, 1},       {"log", 109, "vv", 'v', 2, 1},
    {"char", 111, "v", 'v', 1, 1},        {"lower", 112, "v", 'v', 1, 1},
    {"upper", 113, "v", 'v', 1, 1},       {"left", 115, "vv", 'v', 2, 1},
    {"right", 116, "vv", 'v', 2, 1},      {"exact", 117, "vv", 'v', 2, 2},
    {"trim", 118, "v", 'v', 1, 1},        {"replace", 119, "vvvv", 'v', 4, 4},
    {"substitute", 120, "vvvv", 'v', 4, 3}, {"code", 121, "v", 'v', 1, 1},
    {"find", 124, "vvv", 'v', 3, 2},      {"cell", 125, "vr", 'v', 2, 1},
    {"iserr", 126, "v", 'v', 1, 1},       {"istext", 127, "v", 'v', 1, 1},
    {"isnumber", 128, "v", 'v', 1, 1},    {"isblank", 129, "v", 'v', 1, 1},
    {"t", 130, "r", 'v', 1, 1},           {"n", 131, "r", 'v', 1, 1},
    {"datevalue", 140, "v", 'v', 1, 1},   {"timevalue", 141, "v", 'v', 1, 1},
    {"textref", 147, "vv", 'r', 2, 1},    {"indirect", 148, "vv", 'r', 2, 1},
    {"clean", 162, "v", 'v', 1, 1},       {"counta", 169, "r", 'v', 30, 0},
    {"isnontext", 190, "v", 'v', 1, 1},   {"trunc", 197, "vv", 'v', 2, 1},
    {"islogical", 198, "v", 'v', 1, 1},   {"findb", 205, "vvv", 'v', 3, 2},
    {"searchb", 206, "vvv", 'v', 3, 2},   {"replaceb", 207, "vvvv", 'v', 4, 4},
    {"leftb", 208, "vv", 'v', 2, 1},      {"rightb", 209, "vv", 'v', 2, 1},
    {"midb", 210, "vvv", 'v', 3, 3},      {"lenb", 211, "v", 'v', 1, 1},
    {"roundup", 212, "vv", 'v', 2, 2},    {"rounddown", 213, "vv", 'v', 2, 2},
    {"address", 219, "vvvvv", 'v', 5, 2}, {"today", 221, "", 'v', 0, 0},
    {"evaluate", 257, "v", 'v', 1, 1},    {"error.type", 261, "v", 'v', 1, 1},
    {"confidence", 277, "vvv", 'v', 3, 3}, {"even", 279, "v", 'v', 1, 1},
    {"floor", 285, "vv", 'v', 2, 2},      {"ceiling", 288, "vv", 'v', 2, 2},
    {"odd", 298, "v", 'v', 1, 1},         {"concatenate", 336, "v", 'v', 30, 1},
    {"power", 337, "vv", 'v', 2, 2},      {"subtotal", 344, "vr", 'v', 30, 2},
    {"sumif", 345, "rvr", 'v', 3, 2},     {"countif", 346, "rv", 'v', 2, 2},
    {"countblank", 347, "r", 'v', 1, 1},  {"ispmt", 350, "vvvv", 'v', 4, 4},
    {"datedif", 351, "vvv", 'v', 3, 3},   {"datestring", 352, "v", 'v', 1, 1},
    {"numberstring", 353, "vv", 'v', 2, 2}, {"hyperlink", 359, "vv", 'v', 2, 1},
    {"maxa", 362, "r", 'v', 30, 1},       {"mina", 363, "r", 'v', 30, 1},
};

// Only ASCII capitals are folded, so names that differ only in non-ASCII case stay different.
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

// Equal length and equal letters after ASCII folding, so "Sheet1" matches "SHEET1".
bool SameName(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

// Appends the low n bytes of v, least significant first.
void Put(std::string& out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(char(uint8_t(v >> (8 * i))));
}

// Any code unit above 0x7F counts as a letter, so non-ASCII names are scanned as words.
bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_' || c > 0x7F; }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

struct TCellRef {
  int Row = 0, Col = 0;
  bool RowAbs = false, ColAbs = false;
};

// One A1-style reference at text[pos] ("$A$1", "b2"); advances pos.
bool ParseCellRef(std::u16string_view t, size_t& pos, TCellRef& r) {
  // Works on a copy of the position; pos changes only when the whole reference is accepted.
  size_t p = pos;
  r.ColAbs = p < t.size() && t[p] == u'$';
  if (r.ColAbs) ++p;
  int col = 0, letters = 0;
  while (p < t.size() && ((t[p] >= u'A' && t[p] <= u'Z') || (t[p] >= u'a' && t[p] <= u'z'))) {
    // Letters are read as bijective base 26, so "AB" gives 1*26+2 = 28, stored below as Col 27.
    col = col * 26 + (Lower(t[p]) - u'a' + 1);
    ++p;
    // More than three letters cannot be a column, so the text is left for another reading.
    if (++letters > 3) return false;
  }
  if (letters == 0) return false;
  r.RowAbs = p < t.size() && t[p] == u'$';
  if (r.RowAbs) ++p;
  long row = 0;
  int digits = 0;
  while (p < t.size() && IsDigit(t[p])) {
    row = row * 10 + (t[p] - u'0');
    ++p;
    if (++digits > 7) return false;
  }
  // Rows are 1-based in the text; "A0" and a missing row are not references.
  if (digits == 0 || row == 0) return false;
  // A following letter, digit, '(' or '.' means the text is a longer name: "log10(" reads as
  // column LOG and row 10, is refused here, and is then compiled as a function.
  if (p < t.size() && (IsLetter(t[p]) || IsDigit(t[p]) || t[p] == u'(' || t[p] == u'.')) return false;
  r.Col = col - 1;
  r.Row = int(row - 1);
  pos = p;
  return true;
}

class TParser {
public:
  TParser(std::u16string_view text, TBiffLinkTable* links) : T(text), Links(links) {}

  // The whole formula is parsed in value class, and after it only whitespace may remain; the token
  // bytes are capped at 1800.
  std::string Run() {
    Expression(ClassV);
    Skip();
    // Leftover text, such as a second '.' in "1.2.3" or a trailing ')', makes the formula invalid.
    if (P != T.size()) throw EBiffFormulaError("Invalid formula");
    if (Out.size() > 1800) throw EBiffFormulaError("Cannot compile formula");
    return Out;
  }

private:
  std::u16string_view T;
  TBiffLinkTable* Links;
  size_t P = 0;
  std::string Out;

  // Only space, tab, CR and LF are skipped.
  void Skip() {
    while (P < T.size() && (T[P] == u' ' || T[P] == u'\t' || T[P] == u'\r' || T[P] == u'\n')) ++P;
  }
  // Skip moves P even when the text does not match, so whitespace is consumed either way.
  bool Peek(std::u16string_view s) {
    Skip();
    return T.substr(P, s.size()) == s;
  }
  bool Take(std::u16string_view s) {
    if (!Peek(s)) return false;
    P += s.size();
    return true;
  }

  // Each level below parses the next tighter level and writes tokens in postfix order, operands
  // before their operator: "1+2*3" gives 1, 2, 3, tMul, tAdd. Only the leftmost operand inherits
  // cls; every right-hand operand is parsed as a value.
  void Expression(uint8_t cls) { Comparison(cls); }

  void Comparison(uint8_t cls) {
    Concat(cls);
    for (;;) {
      uint8_t op;
      // Two-character operators are tried first so that "<=" is not read as "<" followed by "=".
      if (Take(u"<=")) op = tLE;
      else if (Take(u">=")) op = tGE;
      else if (Take(u"<>")) op = tNE;
      else if (Take(u"<")) op = tLT;
      else if (Take(u">")) op = tGT;
      else if (Take(u"=")) op = tEQ;
      else return;
      Concat(ClassV);
      Out.push_back(char(op));
    }
  }
  void Concat(uint8_t cls) {
    Additive(cls);
    while (Take(u"&")) {
      Additive(ClassV);
      Out.push_back(char(tConcat));
    }
  }
  void Additive(uint8_t cls) {
    Term(cls);
    for (;;) {
      uint8_t op;
      if (Take(u"+")) op = tAdd;
      else if (Take(u"-")) op = tSub;
      else return;
      Term(ClassV);
      Out.push_back(char(op));
    }
  }
  void Term(uint8_t cls) {
    Power(cls);
    for (;;) {
      uint8_t op;
      if (Take(u"*")) op = tMul;
      else if (Take(u"/")) op = tDiv;
      else return;
      Power(ClassV);
      Out.push_back(char(op));
    }
  }
  // The loop makes "^" left-associative, so 2^3^2 compiles as (2^3)^2.
  void Power(uint8_t cls) {
    Unary(cls);
    while (Take(u"^")) {
      Unary(ClassV);
      Out.push_back(char(tPower));
    }
  }
  // Sign binds tighter than "^": in -2^2 the sign is applied to 2 first and tPower comes
  // afterwards, giving (-2)^2.
  void Unary(uint8_t cls) {
    if (Take(u"-")) {
      Unary(ClassV);
      Out.push_back(char(tUminus));
    } else if (Take(u"+")) {
      Unary(ClassV);
      Out.push_back(char(tUplus));
    } else {
      Primary(cls);
      while (Take(u"%")) Out.push_back(char(tPercent));
    }
  }

  // The column word keeps the column in its low bits and sets 0x4000 when the column is relative
  // and 0x8000 when the row is relative; "$A1" gives 0x8000.
  void EmitRef(uint8_t cls, int ixti, const TCellRef& a, const TCellRef* b) {
    auto col = [](const TCellRef& r) {
      return uint16_t(r.Col | (r.ColAbs ? 0 : 0x4000) | (r.RowAbs ? 0 : 0x8000));
    };
    // b may be null for a single cell; only the references given are checked against 65535 rows
    // and 255 columns.
    for (const TCellRef* r : {&a, b})
      if (r && (r->Row > 65535 || r->Col > 255)) throw EBiffFormulaError("Cannot emit opcode");
    if (b) {
      // A sheet index (ixti >= 0) selects the 3D token and writes the index first; an area lists
      // both rows before both columns.
      Out.push_back(char((ixti >= 0 ? tArea3d : tArea) | cls));
      if (ixti >= 0) Put(Out, uint32_t(ixti), 2);
      Put(Out, uint32_t(a.Row), 2);
      Put(Out, uint32_t(b->Row), 2);
      Put(Out, col(a), 2);
      Put(Out, col(*b), 2);
    } else {
      Out.push_back(char((ixti >= 0 ? tRef3d : tRef) | cls));
      if (ixti >= 0) Put(Out, uint32_t(ixti), 2);
      Put(Out, uint32_t(a.Row), 2);
      Put(Out, col(a), 2);
    }
  }

  // A reference or range at P, after an optional sheet prefix.
  bool Reference(uint8_t cls, int ixti) {
    // On failure P goes back to where it was, so the caller can try another reading of the same
    // text.
    size_t save = P;
    TCellRef a, b;
    if (!ParseCellRef(T, P, a)) {
      P = save;
      return false;
    }
    // The colon must follow directly; whitespace before it ends the reference.
    if (P < T.size() && T[P] == u':') {
      ++P;
      if (!ParseCellRef(T, P, b)) throw EBiffFormulaError("Invalid formula");
      EmitRef(cls, ixti, a, &b);
    } else {
      EmitRef(cls, ixti, a, nullptr);
    }
    return true;
  }

  // A reference to another sheet needs a link table; without one the formula cannot compile.
  int SheetIndex(const std::u16string& name) {
    if (!Links) throw EBiffFormulaError("Cannot compile formula");
    return Links->AddSheet(name);
  }

  void Primary(uint8_t cls) {
    Skip();
    if (P >= T.size()) throw EBiffFormulaError("Invalid formula");
    char16_t c = T[P];
    // The inner expression keeps the class of the surrounding context, and tParen follows its
    // tokens.
    if (c == u'(') {
      ++P;
      Expression(cls);
      if (!Take(u")")) throw EBiffFormulaError("Invalid formula");
      Out.push_back(char(tParen));
      return;
    }
    if (c == u'"') {
      std::u16string s;
      ++P;
      for (;;) {
        if (P >= T.size()) throw EBiffFormulaError("Invalid formula");
        if (T[P] == u'"') {
          // A doubled quote stands for one quote character, so "a""b" yields a"b.
          if (P + 1 < T.size() && T[P + 1] == u'"') {
            s.push_back(u'"');
            P += 2;
            continue;
          }
          ++P;
          break;
        }
        s.push_back(T[P++]);
      }
      // The limit is on the decoded characters, after doubled quotes were merged.
      if (s.size() > 255) throw EBiffFormulaError("Cannot emit opcode");
      Out.push_back(char(tStr));
      Out += BiffEncodeString(s, 1);
      return;
    }
    // A number may start with a point only when a digit follows, as in ".5".
    if (IsDigit(c) || (c == u'.' && P + 1 < T.size() && IsDigit(T[P + 1]))) {
      Number();
      return;
    }
    // A quoted sheet name must be followed directly by '!' and a reference; doubled apostrophes
    // stand for one apostrophe.
    if (c == u'\'') {
      // 'Sheet name'!A1
      std::u16string name;
      ++P;
      for (;;) {
        if (P >= T.size()) throw EBiffFormulaError("Invalid formula");
        if (T[P] == u'\'') {
          if (P + 1 < T.size() && T[P + 1] == u'\'') {
            name.push_back(u'\'');
            P += 2;
            continue;
          }
          ++P;
          break;
        }
        name.push_back(T[P++]);
      }
      if (P >= T.size() || T[P] != u'!') throw EBiffFormulaError("Invalid formula");
      ++P;
      if (!Reference(cls, SheetIndex(name))) throw EBiffFormulaError("Invalid formula");
      return;
    }
    // The scan also takes '.', '$' and digits, so one word can be "Sheet1", "error.type" or
    // "$A$1".
    if (c == u'$' || IsLetter(c)) {
      size_t start = P;
      while (P < T.size() && (IsLetter(T[P]) || IsDigit(T[P]) || T[P] == u'.' || T[P] == u'$')) ++P;
      std::u16string word(T.substr(start, P - start));
      // A '!' right after the word makes the word a sheet name, as in Sheet1!B2.
      if (P < T.size() && T[P] == u'!') {
        ++P;
        if (!Reference(cls, SheetIndex(word))) throw EBiffFormulaError("Invalid formula");
        return;
      }
      // Whitespace may stand between a function name and its '('; after is kept to resume past the
      // word.
      size_t after = P;
      Skip();
      if (P < T.size() && T[P] == u'(') {
        Function(cls, word);
        return;
      }
      // With no '(' the word is read again from its start as a cell reference.
      P = start;
      if (Reference(cls, -1)) return;
      P = after;
      std::u16string lower;
      for (char16_t ch : word) lower.push_back(Lower(ch));
      // Apart from references, only TRUE and FALSE, in any case, are accepted as bare words.
      if (lower == u"true" || lower == u"false") {
        Out.push_back(char(tBool));
        Out.push_back(char(lower == u"true" ? 1 : 0));
        return;
      }
      throw EBiffFormulaError("Cannot compile formula");
    }
    throw EBiffFormulaError("Invalid formula");
  }

  void Number() {
    size_t start = P;
    bool point = false;
    // Only the first point is taken; a second one ends the number.
    while (P < T.size() && (IsDigit(T[P]) || (T[P] == u'.' && !point))) {
      if (T[P] == u'.') point = true;
      ++P;
    }
    // The exponent is taken only when a digit follows it, optionally after a sign; "1e" stops
    // before the 'e' and the leftover makes the formula invalid.
    if (P < T.size() && (T[P] == u'e' || T[P] == u'E')) {
      size_t q = P + 1;
      if (q < T.size() && (T[q] == u'+' || T[q] == u'-')) ++q;
      if (q < T.size() && IsDigit(T[q])) {
        point = true;
        P = q;
        while (P < T.size() && IsDigit(T[P])) ++P;
      }
    }
    std::string s;
    // Only ASCII digits, point, sign and 'e' were scanned, so narrowing each unit to char keeps
    // the text.
    for (size_t i = start; i < P; ++i) s.push_back(char(T[i]));
    double v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || !std::isfinite(v)) throw EBiffFormulaError("Invalid formula");
    // Only a plain integer up to 65535 becomes a two-byte tInt; "70000", "1.0" and "1e3" all
    // become tNum.
    if (!point && v <= 65535) {
      Out.push_back(char(tInt));
      Put(Out, uint32_t(v), 2);
    } else {
      Out.push_back(char(tNum));
      uint64_t bits;
      // The eight bytes of the double are written least significant first.
      std::memcpy(&bits, &v, 8);
      for (int i = 0; i < 8; ++i) Out.push_back(char(uint8_t(bits >> (8 * i))));
    }
  }

  void Function(uint8_t cls, const std::u16string& name) {
    std::string lower;
    for (char16_t ch : name) {
      // Function names must be ASCII because the table holds ASCII names.
      if (ch > 0x7F) throw EBiffFormulaError("Cannot compile formula");
      lower.push_back(char(Lower(ch)));
    }
    const TBiffFunction* f = BiffFindFunction(lower);
    if (!f) throw EBiffFormulaError("Cannot compile formula");
    // Primary has already seen the '(', so this Take always succeeds.
    Take(u"(");
    int argc = 0;
    if (!Take(u")")) {
      for (;;) {
        size_t len = std::strlen(f->ArgClasses);
        // An argument past the end of ArgClasses takes the last letter: in "if" ("vrr") argument 0
        // is a value and arguments 1 and 2 are references; a function with no letters gets values.
        char k = len == 0 ? 'v' : f->ArgClasses[std::min<size_t>(size_t(argc), len - 1)];
        uint8_t argCls = k == 'r' ? ClassR : k == 'a' ? ClassA : ClassV;
        // An empty argument, as in if(a,,b), is written as tMissArg and still counted; ';'
        // separates arguments like ','.
        if (Peek(u",") || Peek(u";") || Peek(u")")) {
          Out.push_back(char(tMissArg));
        } else {
          Expression(argCls);
        }
        ++argc;
        if (Take(u",") || Take(u";")) continue;
        if (Take(u")")) break;
        throw EBiffFormulaError("Invalid formula");
      }
    }
    // The count is checked only after all arguments were written.
    if (argc < f->MinArgs || argc > f->MaxArgs) throw EBiffFormulaError("Cannot compile formula");
    // An array context keeps the array class; a reference context keeps the reference class only
    // for functions whose result is a reference; everything else is a value.
    uint8_t fcls = cls == ClassA ? ClassA : (cls == ClassR && f->ResultClass == 'r') ? ClassR : ClassV;
    // Fixed-count functions write the number alone; others also write the argument count, so
    // sum(A1:B2) gives tFuncVar, 1, then 4.
    if (f->MinArgs == f->MaxArgs) {
      Out.push_back(char(tFunc | fcls));
      Put(Out, f->Number, 2);
    } else {
      Out.push_back(char(tFuncVar | fcls));
      Out.push_back(char(argc));
      Put(Out, f->Number, 2);
    }
  }
};

}  // namespace

const std::vector<TBiffFunction>& BiffFunctions() { return Functions; }

// A linear search over the table, comparing lower-case names exactly.
const TBiffFunction* BiffFindFunction(std::string_view lowerName) {
  // The older spelling of datedif is accepted too.
  if (lowerName == "dateif") lowerName = "datedif";
  for (const TBiffFunction& f : Functions)
    if (lowerName == f.Name) return &f;
  return nullptr;
}

// An empty text is refused before parsing.
std::string TBiffFormulaCompiler::Compile(std::u16string_view text) {
  if (text.empty()) throw EBiffFormulaError("Invalid formula");
  return TParser(text, FLinks).Run();
}

// A name already present, compared case-insensitively in ASCII, returns its existing index, so
// each sheet is listed once; the 1371st new name throws.
int TBiffLinkTable::AddSheet(const std::u16string& name) {
  std::lock_guard lock(FLock);
  for (size_t i = 0; i < FSheets.size(); ++i)
    if (SameName(FSheets[i], name)) return int(i);
  if (FSheets.size() >= 1370) throw EBiffFormulaError("Cannot emit opcode");
  FSheets.push_back(name);
  return int(FSheets.size()) - 1;
}

int TBiffLinkTable::Count() const {
  std::lock_guard lock(FLock);
  return int(FSheets.size());
}

// at() throws std::out_of_range for an index outside the table.
std::u16string TBiffLinkTable::SheetAt(int index) const {
  std::lock_guard lock(FLock);
  return FSheets.at(size_t(index));
}

// The lock is held while writing, so no sheet can be added halfway through the records.
void TBiffLinkTable::WriteRecords(TBiffStream& s, const std::vector<std::u16string>& sheetNames) const {
  std::lock_guard lock(FLock);
  s.StartRecord(BiffRec::SUPBOOK);
  s.WriteUInt16(uint16_t(sheetNames.size()));
  s.WriteUInt16(0x0401);
  s.EndRecord();
  // At most 1370 entries fit one record.
  size_t n = std::min<size_t>(FSheets.size(), 1370);
  s.StartRecord(BiffRec::EXTERNSHEET);
  s.WriteUInt16(uint16_t(n));
  // Each entry writes three 16-bit words: 0, then the sheet's tab index twice; the tab is the
  // position of the first matching name in sheetNames.
  for (size_t i = 0; i < n; ++i) {
    uint16_t tab = 0xFFFF;  // a sheet the workbook does not have
    for (size_t k = 0; k < sheetNames.size(); ++k)
      if (SameName(sheetNames[k], FSheets[i])) {
        tab = uint16_t(k);
        break;
      }
    s.WriteUInt16(0);
    s.WriteUInt16(tab);
    s.WriteUInt16(tab);
  }
  s.EndRecord();
}
