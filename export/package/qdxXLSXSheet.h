#pragma once
// Worksheets of a workbook, written row by row from export-matrix grids.
// A sheet is opened with the document's columns and takes rows from one or
// more grids (a whole grid, or the pages of a paged matrix one after the
// other); when it holds as many rows as a sheet may (the chunk size, or the
// 1,048,576 rows a worksheet can have) the writer closes it and continues on
// a new one. Merged ranges, pictures and page breaks follow the rows; only
// the current page's merge ranges are held in memory.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "document/qdxPage.h"
#include "export/package/qdxImageConverter.h"
#include "export/package/qdxOfficeOpen.h"
#include "export/package/qdxXLSXSharedStrings.h"
#include "export/package/qdxXLSXStyles.h"

class TqdxCustomIOTransport;
class TqdxIEMatrix;
class TqdxIEMObject;

// Letters of a 0-based column: 0 "A", 25 "Z", 26 "AA", 701 "ZZ", 702 "AAA".
std::string qdxColumnLetters(int column);
// The number a cell's text stands for, in the form a worksheet stores, when
// the whole trimmed text is one finite number with the given separators
// ("1,234.50" with "," and "." gives "1234.50"); empty otherwise.
std::string qdxXLSXNumberText(std::u16string_view text, char16_t thousands, char16_t decimal);

struct TqdxXLSXSheetGeometry {
  double LeftMargin = 0, TopMargin = 0, RightMargin = 0, BottomMargin = 0;  // mm
  int32_t PaperSize = 9;
  TqdxPrinterOrientation Orientation = poPortrait;
};

// What the sheets share with the rest of the workbook.
struct TqdxXLSXBook {
  TqdxCustomIOTransport* Container = nullptr;
  TqdxWriter* ContentTypes = nullptr;
  TqdxWriter* Workbook = nullptr;
  TqdxWriter* WorkbookRels = nullptr;
  TqdxXLSXStyles* Styles = nullptr;
  TqdxXLSXSharedStrings* Strings = nullptr;
  TqdxPictureType PictureType = gpPNG;
  TqdxXLSXSheetGeometry Geometry;
  int SheetCount = 0;
};

class TqdxXLSXSheetWriter {
 public:
  static constexpr int MaxSheetRows = 1048576;

  TqdxXLSXSheetWriter(TqdxXLSXBook& book, int rowLimit, bool pageBreaks);
  ~TqdxXLSXSheetWriter();

  // Opens the first sheet; columns are the grid's X positions.
  void Begin(const std::vector<double>& columns);
  // Rows first..last of the matrix's current grid. A new grid (the next
  // page of a paged matrix) starts with NewGrid.
  void WriteRows(TqdxIEMatrix& m, int first, int last);
  // The matrix's objects are about to change: settles their merged ranges.
  // With breakBefore the next row written starts a printed page.
  void NewGrid(bool breakBefore);
  // Closes the current sheet.
  void End();
  // Cell formats are cached per matrix style; a matrix whose styles were
  // cleared needs a new cache.
  void ForgetStyles() { FXfOfStyle.clear(); }

 private:
  struct TRange {
    int MinCol, MinRow, MaxCol, MaxRow;
  };
  void OpenSheet();
  void CloseSheet();
  void WriteCell(TqdxIEMatrix& m, TqdxIEMObject& obj, int index, int c, int r);
  void WritePicture(TqdxIEMatrix& m, TqdxIEMObject& obj, int index, int c);
  void FlushMerges();
  int XfOf(TqdxIEMatrix& m, int styleNo);

  TqdxXLSXBook& FBook;
  int FRowLimit;
  bool FPageBreaks;
  std::vector<double> FColumns;
  std::vector<std::string> FLetters;
  std::vector<int> FXfOfStyle;
  std::u16string FTextBuffer;

  // The open sheet.
  bool FOpen = false;
  int FSheet = 0;
  TStream* FPart = nullptr;
  std::unique_ptr<TqdxWriter> FOut;
  int64_t FDimensionAt = 0;
  int FRows = 0;        // rows written to this sheet
  int FMaxColumn = -1;  // last column written
  std::map<int, TRange> FMerges;
  std::unique_ptr<TStream> FMergeFile;
  std::string FMergeText;
  int FMergeCount = 0;
  std::vector<int> FBreaks;
  bool FBreakPending = false;
  int FPictures = 0;
  TStream* FDrawingPart = nullptr;
  std::unique_ptr<TqdxWriter> FDrawing;
  TStream* FDrawingRelsPart = nullptr;
  std::unique_ptr<TqdxWriter> FDrawingRels;
};
