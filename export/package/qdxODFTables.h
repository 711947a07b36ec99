#pragma once
// The tables of an OpenDocument body, written row by row from export-matrix
// grids into a scratch stream: a table per page (or one for the whole
// report), spanned and covered cells, numbers, texts, tagged text as spans,
// links and pictures. The row and span styles it needs are collected as it
// goes, for the automatic styles written before the body.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "export/package/qdxImageConverter.h"
#include "export/package/qdxOfficeOpen.h"

class TqdxCustomIOTransport;
class TqdxIEMatrix;
class TqdxIEMObject;

struct TqdxODFBodyContext {
  TqdxWriter* Out = nullptr;  // the body
  TqdxCustomIOTransport* Container = nullptr;
  TqdxPictureType PictureType = gpPNG;
  bool Text = false;  // a text document: paragraphs carry styles, frames sit in paragraphs
  bool PageBreaks = true;
};

class TqdxODFTables {
 public:
  explicit TqdxODFTables(TqdxODFBodyContext& context) : FContext(context) {}

  // columns: the grid's X positions.
  void BeginTable(const std::string& name, const std::string& styleName, const std::vector<double>& columns);
  // Rows first..last of the matrix's current grid. With breakBefore the
  // first of them starts a printed page. Empty rows at the table's start and
  // end are left out.
  void WriteRows(TqdxIEMatrix& m, int first, int last, bool breakBefore);
  void EndTable();
  // A table with no row gets one empty row and cell: a table must have both.
  int TablesWritten() const { return FTables; }
  // Height of the rows of the last table, in pixels.
  double LastTableHeight() const { return FHeight; }

  // Automatic styles collected: rows, then spans.
  std::string CollectedStyles() const;
  // File names of the pictures written, in order ("Pictures/Pic0.png").
  const std::vector<std::string>& Pictures() const { return FPictures; }

 private:
  struct TPendingRow {
    std::string Style;
    double Height;
  };
  std::string RowStyle(double height, bool pageBreak);
  std::string SpanStyle(int32_t color, uint8_t style);
  void WriteRow(TqdxIEMatrix& m, int r, const std::string& style);
  void WriteObjectCell(TqdxIEMatrix& m, TqdxIEMObject& obj, int index);
  void WritePicture(TqdxIEMObject& obj);
  void WriteParagraph(const std::string& content, int styleNo);
  void FlushCovered(int& covered);

  TqdxODFBodyContext& FContext;
  TqdxWriter& Out() { return *FContext.Out; }
  int FColumns = 0;
  bool FRowsWritten = false;
  std::vector<TPendingRow> FPendingEmpty;
  int FTables = 0;
  double FHeight = 0;
  std::map<std::string, bool> FRowStyles;  // name -> page break
  std::vector<std::string> FRowStyleOrder;
  std::map<std::pair<int32_t, uint8_t>, int> FSpanStyles;
  std::vector<std::pair<int32_t, uint8_t>> FSpanOrder;
  std::vector<std::string> FPictures;
};
