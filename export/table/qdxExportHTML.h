#pragma once
// HTML pages built from tables: every object becomes a cell (with its column
// and row spans) of the export matrix's grid, text keeps its look through
// CSS classes and pictures become image files beside the page. One file for
// the whole report, one file per page, or either inside a frameset with a
// page navigator.
//
// The whole report is one grid laid out a page at a time, so memory stays
// flat however long the report is. The style block that precedes the table
// lists styles the layout may still add, so the table goes to a scratch file
// first and follows the head at the end.

#include <memory>
#include <string>
#include <vector>

#include "export/package/qdxImageConverter.h"
#include "export/qdxCanvasPictureRenderer.h"
#include "export/qdxExportBaseDialog.h"
#include "platform/Bitmap.h"

class TqdxIEMatrix;
class TqdxIEMObject;
class TqdxIEMStyle;
class TqdxReportPage;
class TqdxWriter;

// ---- pieces of the markup, shared with the tests ----
// Text for an attribute value or element content: &, <, > and " escaped;
// characters HTML cannot carry (controls other than tab and line breaks,
// unpaired surrogates) dropped; invalid UTF-8 repaired.
std::string qdxHTMLEscape(std::string_view text);
// A file name as a link: every byte other than letters, digits, "-", "_",
// ".", "~" and "/" written as "%" and two upper-case hexadecimal digits;
// backslashes become "/" first.
std::string qdxHTMLPathLink(std::string_view path);
// A font name as a quoted CSS string that cannot end the string, the rule or
// the style element.
std::string qdxCSSString(std::string_view text);
// The rule body of a matrix style: one line per declaration group.
std::string qdxHTMLStyleCSS(const TqdxIEMStyle& style);
// The cell content of a text object: tag runs as <b>, <i>, <u>, <s>, <sub>,
// <sup> and colour spans, lines joined with <br> (or paragraphs when the
// style has a paragraph gap).
std::string qdxHTMLCellText(const TqdxIEMObject& obj, const TqdxIEMStyle* style);
// True for link targets a browser would run rather than follow.
bool qdxHTMLScriptLink(std::string_view target);

class TqdxHTMLExport : public TqdxBaseDialogExportFilter {
 public:
  QDX_CLASS(TqdxHTMLExport)
  explicit TqdxHTMLExport(TqdxBaseComponent* owner = nullptr, bool noRegister = false);
  ~TqdxHTMLExport() override;

  static constexpr const char* FileFilter = "HTML file (*.html)|*.html";
  static constexpr const char* DialogCaption = "Export to HTML table";

  bool Start() override;
  std::string GetDescription() const override { return "HTML file"; }
  void StartPage(TqdxReportPage* page, int index) override;
  void ExportObject(TqdxComponent* obj) override;
  void FinishPage(TqdxReportPage* page, int index) override;
  void Finish() override;
  void AfterFinish() override;

  // ---- published options ----
  bool ExportPictures = true;
  bool ExportStyles = true;
  bool FixedWidth = true;
  bool Background = false;
  bool Centered = false;
  bool EmptyLines = true;
  bool Multipage = false;
  bool Navigator = false;
  bool PicsInSameFolder = false;
  bool AbsLinks = false;
  bool MozillaFrames = false;  // kept for stored settings; no effect
  std::string URLTarget;
  bool Print = false;
  TqdxPictureType PictureType = gpPNG;
  std::vector<std::string> HTMLDocumentBegin, HTMLDocumentBody, HTMLDocumentEnd;

  // The lines a document starts and ends with when the run begins.
  static std::vector<std::string> DefaultDocumentBegin();
  static std::vector<std::string> DefaultDocumentEnd();

  // Not published: off, the report's grid is prepared at once instead of a
  // page at a time (the same table, in memory that grows with the report).
  bool PagedLayout = true;

 private:
  // What one run uses: the published options as Start adjusts them for
  // this export alone.
  struct TRun {
    bool Multipage = false, Navigator = false, ExportPictures = true, PicsInSameFolder = false;
    std::vector<std::string> Begin, End;
    std::string Stem;       // the output's name without folder and extension
    std::string Folder;     // the output's folder, absolute
    std::string AuxName;    // transport name prefix of pictures and page files
    std::string LinkPrefix; // link prefix of pictures (encoded)
    std::string Title;
  };
  class TTableWriter;
  friend class TTableWriter;

  void WriteHead(TqdxWriter& w, int pageNumber);
  std::string SavePicture(TqdxIEMObject& obj, int& width, int& height);
  std::string PageLink(const std::string& target) const;
  void WriteNavigator();
  void WriteFrameset();
  void Cleanup();

  TRun FRun;
  std::unique_ptr<TqdxIEMatrix> FMatrix;
  TqdxCanvasPictureRenderer FRenderer;
  TqdxReportPage* FPage = nullptr;
  TStream* FOut = nullptr;  // the main file: the document or the frameset
  int FPageCounter = 0;
  int FPictureCounter = 0;
  bool FBackgroundSet = false;
  TBitmap FBackgroundBitmap;
};
