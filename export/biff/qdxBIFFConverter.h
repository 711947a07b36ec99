#pragma once
// The Excel 97 sheet converter: turns the grid of an export matrix (a whole
// page, or the pages of a paged matrix one after the other) into sheets of
// the workbook model: cells with their values (text, rich text, numbers,
// dates, formulas), cell formats, merged ranges, column widths, row heights,
// page setup, page breaks and pictures.
//
// A sheet holds at most 65,535 rows and 255 columns. What does not fit
// continues on further sheets named after the first with " (2)", " (3)" ...
// appended; merged ranges and pictures stay on the sheet of their first
// cell, clamped to its limits. In the chunk layout the rows are cut into
// sheets of ChunkSize rows named "Page 0", "Page 1" ...
//
// All calls into the workbook happen on the thread that runs the converter;
// the export runs every converter on its own thread in page order, so that
// no index of the workbook's tables depends on timing.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/qdxPage.h"

class TqdxIEMatrix;
class TqdxIEMObject;
class TqdxIEMStyle;
class TqdxBiffStyles;
class TBiffWorkbook;
class TBiffSheet;

// The geometry of the last finished page.
struct TqdxPageInfo {
  double PaperWidth = 210, PaperHeight = 297;  // mm
  double LeftMargin = 0, RightMargin = 0, TopMargin = 0, BottomMargin = 0;  // mm
  TqdxPrinterOrientation Orientation = poPortrait;
  int32_t PageCount = 1;  // copies
  int32_t PaperSize = 9;  // the paper's code
};

// Everything a conversion needs.
struct TqdxBiffPageOptions {
  TqdxIEMatrix* Matrix = nullptr;
  TqdxPageInfo PageInfo;
  std::string SheetName;    // empty: "Page " and SheetNumber
  int32_t SheetNumber = 0;  // also the first page for page breaks
  int32_t FirstColumn = 0, FirstRow = 0;    // first matrix column and row converted
  int32_t ColumnCount = 0, RowCount = 0;    // 0: all there are
  bool Pictures = true;
  bool SingleSheet = false;  // page breaks between the report's pages
  bool FitPages = false;
  bool GridLines = true;
  bool ExportFormulas = true;
  TBiffWorkbook* Workbook = nullptr;
  int32_t SpaceWidth = 0;  // pixels of three spaces in the workbook's first font
  int32_t ZeroWidth = 0;   // pixels of "0" in that font
  double RowHeightScale = 1.0;
  // Rows per sheet in the chunk layout; 0: one (continued) sheet.
  int32_t ChunkSize = 0;
};

// PNG files of a matrix's pictures made ahead (on a worker thread), by
// object index.
using TqdxBiffPreparedPictures = std::map<int, std::string>;

// ---- value conversions (no workbook involved) ----

// The number a numeric cell's text stands for: the separator is the given
// one (the system's when 0); thousands separators, currency signs and
// spaces are ignored; a leading "-" or "(" makes it negative; exponent
// notation is read. Nothing when the text has no digit or does not read.
std::optional<double> qdxBiffNumberValue(std::u16string_view text, char16_t separator);
// The date and time of a text "d.m.yyyy", "d.m.yyyy h:n[:s]" or "h:n[:s]"
// ("/" may stand for "."; years below 100 are 2000-2049 and 1950-1999) as
// days since 1899-12-30; nothing when it is none.
std::optional<double> qdxBiffDateValue(std::u16string_view text);
// The text of a cell object: its lines joined with CR LF.
std::u16string qdxBiffObjectText(const TqdxIEMObject& obj);
// The text a text cell stores: without one trailing CR LF, without CRs.
std::u16string qdxBiffCellText(const std::u16string& text);
// The longest text a cell holds.
inline constexpr size_t qdxBiffMaxCellText = 32767;
inline constexpr int32_t qdxBiffMaxRows = 65535;    // rows 0 to 65,534
inline constexpr int32_t qdxBiffMaxColumns = 255;   // columns 0 to 254

// Renders a cell object's picture as PNG; empty when it has none.
std::string qdxBiffPicturePng(TqdxIEMObject& obj);
// PNG files of every picture of a prepared matrix.
TqdxBiffPreparedPictures qdxBiffPreparePictures(TqdxIEMatrix& matrix);

// Converts grids into sheets; sheets are added to the workbook as they are
// finished, in order.
class TqdxBiffConverter {
 public:
  explicit TqdxBiffConverter(const TqdxBiffPageOptions& options);
  ~TqdxBiffConverter();
  TqdxBiffConverter(const TqdxBiffConverter&) = delete;
  TqdxBiffConverter& operator=(const TqdxBiffConverter&) = delete;

  // The rows of the matrix's current grid (the options' slice of it) follow
  // the rows converted so far. pageBreak: a printed page starts with the
  // first of them. prepared: PNG files made ahead, or none.
  void AddGrid(TqdxIEMatrix& matrix, bool pageBreak, const TqdxBiffPreparedPictures* prepared = nullptr);
  // Adds the open sheets to the workbook; with no sheet at all, an empty one
  // (a workbook needs a sheet, and a blank page is an empty sheet).
  void Finish();

  // Where finished sheets go instead of the workbook (tests look at them).
  using TSheetSink = std::function<void(std::unique_ptr<TBiffSheet>)>;
  void SetSink(TSheetSink sink) { FSink = std::move(sink); }

  // Notes of the conversion (texts cut to the cell limit).
  const std::vector<std::string>& Errors() const { return FErrors; }
  int SheetsAdded() const { return FSheetsAdded; }

 private:
  struct TOpenSheet;
  TOpenSheet& SheetFor(int row, int col);
  void OpenBand(int band);
  void CloseBand();
  void AddCell(TqdxIEMObject& obj, int row, int col);
  void AddPicture(TqdxIEMatrix& m, TqdxIEMObject& obj, int index, int row, int col);
  std::string SheetNameFor(int band, int colBand) const;
  void ApplyColumns(TOpenSheet& s, int colBand);
  void ApplyRows(TOpenSheet& s);
  void NoteCut(const TBiffSheet& sheet, size_t length);

  TqdxBiffPageOptions FOptions;
  std::unique_ptr<TqdxBiffStyles> FStyles;
  const TqdxBiffPreparedPictures* FPrepared = nullptr;
  int FRowsPerSheet;
  int FColumnBands = 1;
  int FBand = -1;  // row band of the open sheets
  std::vector<std::unique_ptr<TOpenSheet>> FOpen;
  int FNextRow = 0;  // logical row the next grid starts at
  int FSheetsAdded = 0;
  std::vector<double> FColumnPx;  // widths of the converted columns, pixels
  std::vector<std::string> FErrors;
  TSheetSink FSink;
};

// Converts the options' slice of a prepared matrix into one sheet (and its
// continuations) and adds them to the workbook. Returns the notes.
std::vector<std::string> qdxBiffConvertSheet(const TqdxBiffPageOptions& options,
                                             const TqdxBiffPreparedPictures* prepared = nullptr);
