#pragma once
// XML spreadsheets (the 2003 XML workbook format): document properties, a
// style per matrix style, and worksheets whose rows and cells follow one
// export-matrix grid over the whole report. The grid is laid out a page at a
// time on the document's columns, so memory stays flat whatever the length;
// the worksheets go to a scratch file first, since the styles that precede
// them are complete only after the last page.
//
// The rows can be spread over several worksheets: per design page, per
// design page unless a page prints on its previous one, or in chunks of a
// fixed number of rows.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "document/qdxFormat.h"
#include "document/qdxPage.h"
#include "export/qdxExportBaseDialog.h"

class TqdxIEMatrix;
class TqdxIEMStyle;
class TqdxEnumInfo;

enum TqdxSplitToSheet : uint8_t { ssNotSplit, ssRPages, ssPrintOnPrev, ssRowsCount };
const TqdxEnumInfo& qdxSplitToSheetEnum();

// The text of a String cell or a sheet name, as UTF-8 XML text: tab and line
// feed as character references, carriage returns and other control
// characters dropped (XML 1.0 has no place for them), &, ", < and >
// escaped, unpaired surrogates as U+FFFD.
std::string qdxXMLCellText(std::u16string_view text);
// The number a numeric cell's text stands for ("1,234.50" gives
// "1234.50"), or empty when the text is not wholly one number.
std::string qdxXMLNumberText(std::u16string_view text, const TqdxFormat& format);
// The spreadsheet number format of a display format string ("%2.3f" gives
// "0.000"); empty when none is written ("", "%2.2n").
std::string qdxXMLNumberFormat(const std::string& formatStr);
// The lines of one style block, each ending in CR LF.
std::string qdxXMLStyleBlock(const TqdxIEMStyle& style, int index);

// Worksheet names as spreadsheets accept them: at most 31 characters, none
// of []:*?/\ and unique (ignoring case) within the workbook.
class TqdxXMLSheetNames {
 public:
  std::u16string Make(std::u16string_view wanted);

 private:
  std::set<std::u16string> FUsed;  // upper case
};

class TqdxXMLExport : public TqdxBaseDialogExportFilter {
 public:
  QDX_CLASS(TqdxXMLExport)
  explicit TqdxXMLExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TqdxXMLExport() override;

  static constexpr const char* Description = "Excel table (XML)";
  static constexpr const char* FileFilter = "XML Excel file (*.xml)|*.xml";

  bool Start() override;
  std::string GetDescription() const override { return Description; }
  void StartPage(TqdxReportPage* page, int index) override;
  void ExportObject(TqdxComponent* obj) override;
  void FinishPage(TqdxReportPage* page, int index) override;
  void Finish() override;

  // ---- published options ----
  bool ExportStyles = true;
  bool ExportPageBreaks = true;  // effective only together with EmptyLines
  bool Wysiwyg = true;           // grid tolerance 0.5 pixels instead of 10
  bool Background = true;
  std::string Creator = "Quodex";
  bool EmptyLines = true;
  // Rows per worksheet: a value > 0 also selects ssRowsCount, one <= 0
  // stores 0 and selects ssNotSplit.
  int32_t GetRowsCount() const { return FRowsCount; }
  void SetRowsCount(int32_t value);
  TqdxSplitToSheet Split = ssNotSplit;

  // The maker's address in the document's second processing instruction.
  static constexpr const char* HomeSite = "";

 private:
  struct TDesignPage {
    std::string Name;
    int32_t PaperSize = 9;
    TqdxPrinterOrientation Orientation = poPortrait;
  };
  class TBodyWriter;
  friend class TBodyWriter;
  const TDesignPage* FindDesignPage(const std::string& name) const;
  void WriteDocument(TStream& out);
  void Cleanup();

  int32_t FRowsCount = 0;
  std::unique_ptr<TqdxIEMatrix> FMatrix;
  bool FPageBreaks = false;  // this run's: ExportPageBreaks and EmptyLines
  bool FFirstPage = true;
  double FLeftMargin = 0, FTopMargin = 0, FRightMargin = 0, FBottomMargin = 0;  // mm, first page
  TqdxPrinterOrientation FOrientation = poPortrait;
  std::vector<TDesignPage> FDesignPages;
  TqdxReportPage* FPage = nullptr;
};
