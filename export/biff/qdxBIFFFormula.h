#pragma once
// Formulas: a formula text (without its leading "=") compiled into the
// parsed-expression bytes of a FORMULA record, and the link table through
// which formulas refer to other sheets of the workbook.

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class TBiffStream;

// "Invalid formula", "Cannot compile formula" or "Cannot emit opcode".
class EBiffFormulaError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Sheets referred to by formulas, in the order first met. Safe to use from
// several threads.
class TBiffLinkTable {
public:
  // The EXTERNSHEET index of a sheet name (case-insensitive).
  int AddSheet(const std::u16string& name);
  int Count() const;
  std::u16string SheetAt(int index) const;
  // SUPBOOK and EXTERNSHEET, with sheetNames the workbook's sheets in order
  // (a name not among them refers to no sheet).
  void WriteRecords(TBiffStream& s, const std::vector<std::u16string>& sheetNames) const;

private:
  mutable std::mutex FLock;
  std::vector<std::u16string> FSheets;
};

// One entry of the function table.
struct TBiffFunction {
  const char* Name;       // lower case
  uint16_t Number;        // the format's function number
  const char* ArgClasses; // per argument: r reference, v value, a array (last repeats)
  char ResultClass;       // r, v or a
  int MaxArgs;
  int MinArgs;
};
// The table of 120 functions; nullptr when the name is unknown.
const TBiffFunction* BiffFindFunction(std::string_view lowerName);
const std::vector<TBiffFunction>& BiffFunctions();

class TBiffFormulaCompiler {
public:
  // links: where references to other sheets are registered (may be null:
  // such references are then refused).
  explicit TBiffFormulaCompiler(TBiffLinkTable* links) : FLinks(links) {}
  // The parsed-expression bytes of a formula. Raises EBiffFormulaError.
  std::string Compile(std::u16string_view text);

private:
  TBiffLinkTable* FLinks;
};
