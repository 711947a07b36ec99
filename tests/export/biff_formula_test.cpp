// The formula compiler: token bytes of a table of formulas, the function
// table, references to other sheets through the link table, and the errors.

#include "export/biff/qdxBIFF.h"
#include "export/biff/qdxBIFFFormula.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Renders bytes as upper-case two-digit hex pairs separated by single spaces, high nibble first,
// so a result compares directly with the expected strings. For example, bytes 0x1E and 0x01 give
// "1E 01", and an empty input gives an empty string.
std::string Hex(const std::string& b) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i) out.push_back(' ');
    // Casting to uint8_t before shifting keeps a char with its high bit set from sign-extending
    // into a negative index into the digit table.
    out.push_back(d[uint8_t(b[i]) >> 4]);
    out.push_back(d[uint8_t(b[i]) & 15]);
  }
  return out;
}

// One formula's source text paired with the exact token bytes it must compile to, written in the
// format Hex produces.
struct TCase {
  const char16_t* Text;
  const char* Tokens;
};

// Each case gets a fresh link table and compiler. Sheet indexes from one case therefore cannot
// carry into the next. The last two cases both number their first sheet from zero, and "Sheet2"
// and "sheet2" would otherwise share one entry.
TEST(BiffFormula, TokensOfFormulas) {
  const TCase cases[] = {
      {u"1+2", "1E 01 00 1E 02 00 03"},
      {u"1.5", "1F 00 00 00 00 00 00 F8 3F"},
      {u"70000", "1F 00 00 00 00 00 17 F1 40"},
      {u"A1", "44 00 00 00 C0"},
      {u"$B$3", "44 02 00 01 00"},
      {u"b$3*C4", "44 02 00 01 40 44 03 00 02 C0 05"},
      {u"SUM(A1:B2)", "25 00 00 01 00 00 C0 01 C0 42 01 04 00"},
      {u"sum(A1, 2)", "24 00 00 00 C0 1E 02 00 42 02 04 00"},
      {u"-2^2", "1E 02 00 13 1E 02 00 07"},
      {u"1+2*3", "1E 01 00 1E 02 00 1E 03 00 05 03"},
      {u"(1+2)*3", "1E 01 00 1E 02 00 03 15 1E 03 00 05"},
      {u"50%", "1E 32 00 14"},
      {u"\"a\"\"b\"&\"c\"", "17 03 00 61 22 62 17 01 00 63 08"},
      {u"A1<>2", "44 00 00 00 C0 1E 02 00 0E"},
      {u"A1<=2", "44 00 00 00 C0 1E 02 00 0A"},
      {u"1>=2", "1E 01 00 1E 02 00 0C"},
      {u"1=1", "1E 01 00 1E 01 00 0B"},
      {u"ABS(-1)", "1E 01 00 13 41 18 00"},
      {u"IF(A1>0;\"y\";\"n\")", "44 00 00 00 C0 1E 00 00 0D 17 01 00 79 17 01 00 6E 42 03 01 00"},
      {u"ROUND(1.25, 1)", "1F 00 00 00 00 00 00 F4 3F 1E 01 00 41 1B 00"},
      {u"NOW()", "41 4A 00"},
      {u"TRUE", "1D 01"},
      {u"IF(1,,2)", "1E 01 00 16 1E 02 00 42 03 01 00"},
      {u"VLOOKUP(1,A1:B9,2,FALSE())", "1E 01 00 25 00 00 08 00 00 C0 01 C0 1E 02 00 41 23 00 42 04 66 00"},
      {u"CONCATENATE(\"x\",\"y\")", "17 01 00 78 17 01 00 79 42 02 50 01"},
      {u"DATEIF(1,2,\"d\")", "1E 01 00 1E 02 00 17 01 00 64 41 5F 01"},
      {u"Sheet2!A1", "5A 00 00 00 00 00 C0"},
      {u"'My sheet'!A1:B2+sheet2!C3", "5B 00 00 00 00 01 00 00 C0 01 C0 5A 01 00 02 00 02 C0 03"},
  };
  for (const TCase& c : cases) {
    TBiffLinkTable links;
    TBiffFormulaCompiler compiler(&links);
    std::u16string text = c.Text;
    // Each UTF-16 unit is narrowed to a char only to label failures; this reads correctly for the
    // ASCII texts used here.
    std::string name(text.begin(), text.end());
    // An exception is turned into a failure naming the formula rather than ending the test, so the
    // remaining cases still run.
    try {
      EXPECT_EQ(Hex(compiler.Compile(text)), c.Tokens) << name;
    } catch (const std::exception& e) {
      ADD_FAILURE() << name << ": " << e.what();
    }
  }
}

// Each text must throw EBiffFormulaError with the exact message. Syntax problems give "Invalid
// formula". Unknown functions, a bare name and wrong argument counts give "Cannot compile
// formula". "ZZZ1" gives a third message.
TEST(BiffFormula, ErrorsOfFormulas) {
  struct TBad {
    const char16_t* Text;
    const char* Message;
  };
  const TBad cases[] = {
      {u"SUM(A1", "Invalid formula"},
      {u"1+", "Invalid formula"},
      {u"\"open", "Invalid formula"},
      {u"(1", "Invalid formula"},
      {u"1 2", "Invalid formula"},
      {u"", "Invalid formula"},
      {u"NOSUCH(1)", "Cannot compile formula"},
      {u"somename", "Cannot compile formula"},
      {u"ROUND(1)", "Cannot compile formula"},
      {u"NOW(1)", "Cannot compile formula"},
      {u"A1:", "Invalid formula"},
      {u"ZZZ1", "Cannot emit opcode"},
  };
  for (const TBad& c : cases) {
    TBiffLinkTable links;
    TBiffFormulaCompiler compiler(&links);
    std::u16string text = c.Text;
    std::string name(text.begin(), text.end());
    // If Compile returns normally the case is a failure. An exception of any type other than
    // EBiffFormulaError is not caught here and ends the test.
    try {
      compiler.Compile(text);
      ADD_FAILURE() << name << " compiled";
    } catch (const EBiffFormulaError& e) {
      EXPECT_STREQ(e.what(), c.Message) << name;
    }
  }
  // Without a link table a reference to another sheet cannot be resolved, so compiling one must
  // throw.
  TBiffFormulaCompiler noLinks(nullptr);
  EXPECT_THROW(noLinks.Compile(u"Other!A1"), EBiffFormulaError);
}

// Checks the table as a whole: exactly 120 entries, no name repeated, and no entry whose minimum
// argument count exceeds its maximum.
TEST(BiffFormula, FunctionTable) {
  const auto& table = BiffFunctions();
  EXPECT_EQ(table.size(), 120u);
  std::set<std::string> names;
  for (const TBiffFunction& f : table) {
    EXPECT_TRUE(names.insert(f.Name).second) << f.Name;
    EXPECT_LE(f.MinArgs, f.MaxArgs) << f.Name;
  }
  struct TNumber {
    const char* Name;
    int Number;
  };
  // Lookups use lower-case names. "datedif" and "dateif" must resolve to the same number, and an
  // unknown name must return null.
  for (TNumber n : {TNumber{"count", 0}, {"if", 1}, {"sum", 4}, {"vlookup", 102}, {"concatenate", 336},
                    {"datedif", 351}, {"dateif", 351}, {"error.type", 261}, {"mina", 363}}) {
    const TBiffFunction* f = BiffFindFunction(n.Name);
    ASSERT_NE(f, nullptr) << n.Name;
    EXPECT_EQ(f->Number, n.Number) << n.Name;
  }
  EXPECT_EQ(BiffFindFunction("nosuch"), nullptr);
}

// Sheets are numbered in order of first addition. A name differing only in letter case, "BETA"
// after "Beta", returns the existing index 0 instead of a new one.
TEST(BiffFormula, LinkTableRecords) {
  TBiffLinkTable links;
  EXPECT_EQ(links.AddSheet(u"Beta"), 0);
  EXPECT_EQ(links.AddSheet(u"Gone"), 1);
  EXPECT_EQ(links.AddSheet(u"BETA"), 0);
  TBiffStream s;
  // WriteRecords is given the workbook's own sheet names, here two, and the test pins both records
  // it writes byte for byte.
  links.WriteRecords(s, {u"Alpha", u"beta"});
  // The buffer is sized to the whole stream and filled from position zero.
  std::string b(size_t(s.Size()), '\0');
  s.SetPosition(0);
  s.ReadBuffer(b.data(), b.size());
  EXPECT_EQ(Hex(b),
            "AE 01 04 00 02 00 01 04 "
            "17 00 0E 00 02 00 00 00 01 00 01 00 00 00 FF FF FF FF");
}

}  // namespace
