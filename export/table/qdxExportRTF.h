#pragma once
// Rich Text Format: the whole report is laid into one export matrix, every
// grid row becomes a table row, every object a cell (merged across columns
// by its right edge and across rows by vertical merging); pages become
// sections with their own paper size, margins and orientation.
//
// The matrix is laid out a page at a time, so a report of any length keeps
// one page of objects in memory. The font and colour tables precede the body
// but are complete only after it: the body goes to a scratch file first.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "export/package/qdxImageConverter.h"
#include "export/qdxCanvasPictureRenderer.h"
#include "export/qdxExportBaseDialog.h"
#include "export/qdxExportMatrix.h"

class TqdxIEMObject;
class TqdxIEMStyle;
class TqdxWriter;
struct TqdxEnumInfo;

enum TqdxHeaderFooterMode : uint8_t { hfText, hfPrint, hfNone };
const TqdxEnumInfo& qdxHeaderFooterModeEnum();

// The font and colour tables of one document. Indexes are stable: entries
// are only appended.
class TqdxRTFTables {
 public:
  // 0-based position of the name; a new name is appended with its charset
  // (the charset of a known name is not compared).
  int FontIndex(const std::string& name, int charset);
  // 1-based position of the colour entry (0 is the automatic colour).
  int ColorIndex(TqdxColor color);
  // "{\fonttbl...}" and "{\colortbl;...}", each as lines of at most 254
  // characters (unless one entry is longer), CR LF after each line.
  std::string FontTable() const;
  std::string ColorTable() const;
  int FontCount() const { return static_cast<int>(FFonts.size()); }

 private:
  std::vector<std::pair<std::string, int>> FFonts;
  std::map<std::string, int> FFontIndex;
  std::vector<std::string> FColors;
  std::map<std::string, int> FColorIndex;
};

// Text in RTF: "\", "{", "}" escaped; with paragraphs a CR LF becomes "\par",
// else "\line" (a final CR LF stays as it is); characters from 128 on become
// "\u" + signed 16-bit code + "\'3f"; unpaired surrogates become U+FFFD.
std::string qdxRTFText(const std::u16string& text, bool paragraphs = false);
// A link target as the HYPERLINK field's quoted argument: "\", "{", "}"
// escaped, '"' and control characters percent-encoded.
std::string qdxRTFLinkTarget(const std::string& target);

class TqdxRTFExport : public TqdxBaseDialogExportFilter {
 public:
  QDX_CLASS(TqdxRTFExport)
  explicit TqdxRTFExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TqdxRTFExport() override;

  static constexpr const char* FileFilter = "RTF file (*.rtf)|*.rtf";
  static constexpr const char* DialogCaption = "Export to RTF";

  bool Start() override;
  std::string GetDescription() const override { return "RTF file"; }
  void StartPage(TqdxReportPage* page, int index) override;
  void ExportObject(TqdxComponent* obj) override;
  void FinishPage(TqdxReportPage* page, int index) override;
  void Finish() override;

  // ---- published options ----
  bool ExportPageBreaks = true;
  bool ExportPictures = true;
  bool Wysiwyg = true;
  TqdxPictureType PictureType = gpPNG;
  TqdxHeaderFooterMode HeaderFooterMode = hfText;
  bool AutoSize = false;
  std::string Creator = "Quodex";

  // Where the RTF source of rich-text objects comes from (handed to the
  // matrix); none: rich-text objects give empty cells.
  TqdxIEMatrix::TRichTextSource RichTextSource;
  // Off: one whole-document grid instead of a page at a time (for
  // comparing the two).
  bool PagedLayout = true;
  // Messages of rich-text objects that could not be merged, last run.
  std::vector<std::string> RichTextErrors;

  // The content of one cell as written into the row buffer (tests).
  std::string CellContent(TqdxIEMObject& obj, double scale);
  std::string Borders(const TqdxIEMStyle& style);
  TqdxRTFTables& Tables() { return FTables; }

 private:
  void WriteBody(TqdxWriter& out);
  // The rows of the loaded grid, first to last (inclusive).
  void WriteRows(TqdxWriter& out, int pass, int first, int last);
  void PageSetup(TqdxWriter& out, int page);
  void Register(TqdxIEMObject& obj);
  std::string TextContent(TqdxIEMObject& obj, const TqdxIEMStyle& style, double scale);
  std::string PictureContent(TqdxIEMObject& obj);
  void Cleanup();

  std::unique_ptr<TqdxIEMatrix> FMatrix;
  TqdxCanvasPictureRenderer FRenderer;
  TqdxRTFTables FTables;
  std::map<const TqdxIEMObject*, std::string> FMerged;
  // Made once per style (the tables only grow, so indexes stay valid).
  std::map<int, std::string> FFontHeads, FCellDefs, FBorders;
  std::map<std::string, std::string> FParagraphs;  // rich cells of the loaded page
  TqdxReportPage* FPage = nullptr;
  bool FSavedSuppress = false;
  // Pass state.
  int FBreakPage = 0;
  int FRowPage = 0;  // the page of the rows being written, by the page records
  double FScale = 15;
};
