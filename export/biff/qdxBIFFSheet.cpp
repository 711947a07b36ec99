// Worksheets: cells, rows, columns, merged ranges, page setup and the
// records of a sheet substream.

#include <algorithm>

#include "export/biff/qdxBIFF.h"
#include "export/biff/qdxEscher.h"

// ---- cells ----

void TBiffCell::Write(TBiffStream& s) const {
  // The base cell writes a BLANK; the derived cells below write their own records with the same
  // row, column and XF head.
  s.StartRecord(BiffRec::BLANK);
  s.WriteUInt16(uint16_t(Row));
  s.WriteUInt16(uint16_t(Column));
  s.WriteUInt16(uint16_t(XF));
  s.EndRecord();
}

// StringIndex points into the workbook's shared string table and takes four bytes.
void TBiffTextCell::Write(TBiffStream& s) const {
  s.StartRecord(BiffRec::LABELSST);
  s.WriteUInt16(uint16_t(Row));
  s.WriteUInt16(uint16_t(Column));
  s.WriteUInt16(uint16_t(XF));
  s.WriteUInt32(uint32_t(StringIndex));
  s.EndRecord();
}

void TBiffNumberCell::Write(TBiffStream& s) const {
  s.StartRecord(BiffRec::NUMBER);
  s.WriteUInt16(uint16_t(Row));
  s.WriteUInt16(uint16_t(Column));
  s.WriteUInt16(uint16_t(XF));
  s.WriteDouble(Value);
  s.EndRecord();
}

void TBiffFormulaCell::Write(TBiffStream& s) const {
  // The record holds 22 fixed bytes before the token bytes (2+2+2+8+2+4+2), so longer token bytes
  // would not fit one record.
  if (Formula.size() > BiffMaxRecordData - 22) throw EBiffError("Assertion failure");
  s.StartRecord(BiffRec::FORMULA);
  s.WriteUInt16(uint16_t(Row));
  s.WriteUInt16(uint16_t(Column));
  s.WriteUInt16(uint16_t(XF));
  s.WriteDouble(0.0);
  // Always calculate: the stored result is only a placeholder, and readers
  // that do not recalculate on load would show it instead of the value.
  s.WriteUInt16(0x0001);
  s.WriteUInt32(0);
  s.WriteUInt16(uint16_t(Formula.size()));
  s.WriteBytes(Formula);
  s.EndRecord();
}

// ---- page setup ----

uint16_t TBiffPageSetup::Options() const {
  // These two bits are always set; the flags below add bits according to the settings.
  uint16_t o = 0x0080 | 0x0400;
  if (LeftToRight) o |= 0x0001;
  if (Orientation == 1) o |= 0x0002;
  if (!Color) o |= 0x0008;
  if (Draft) o |= 0x0010;
  if (Notes) o |= 0x0020;
  if (EndNotes) o |= 0x0200;
  return o;
}

// ---- sheet ----

TBiffSheet::TBiffSheet() = default;
TBiffSheet::~TBiffSheet() = default;

// A negative FFirstRow or FFirstCol means no cell was touched yet, so the first cell sets both
// bounds.
void TBiffSheet::Touch(int row, int column) {
  if (FFirstRow < 0 || row < FFirstRow) FFirstRow = row;
  if (row > FLastRow) FLastRow = row;
  if (FFirstCol < 0 || column < FFirstCol) FFirstCol = column;
  if (column > FLastCol) FLastCol = column;
}

// Rows live in FRows by index, each keeping its cells sorted by column. Adding at the right end is
// a plain append; otherwise a binary search finds the place. A cell at an occupied column replaces
// the old one.
void TBiffSheet::AddCell(std::unique_ptr<TBiffCell> cell) {
  if (!cell || cell->Row < 0 || cell->Row > BiffMaxRow || cell->Column < 0 ||
      cell->Column > BiffMaxColumn)
    throw EBiffError("Assertion failure");
  TBiffRow& row = FRows[cell->Row];
  row.Index = cell->Row;
  Touch(cell->Row, cell->Column);
  auto& cells = row.Cells;
  bool isString = cell->IsString();
  if (cells.empty() || cells.back()->Column < cell->Column) {
    cells.push_back(std::move(cell));
  } else {
    auto it = std::lower_bound(cells.begin(), cells.end(), cell->Column,
                               [](const std::unique_ptr<TBiffCell>& c, int col) { return c->Column < col; });
    if (it != cells.end() && (*it)->Column == cell->Column) {
      // The counts are lowered for the replaced cell and raised again below, so a replacement
      // leaves FCellCount unchanged.
      if ((*it)->IsString()) --FStringCells;
      --FCellCount;
      *it = std::move(cell);
    } else {
      cells.insert(it, std::move(cell));
    }
  }
  ++FCellCount;
  if (isString) ++FStringCells;
}

// Columns outside the sheet are ignored. Only an entry covering exactly this one column is
// updated; otherwise a new entry is inserted, keeping FColumns sorted by First.
void TBiffSheet::SetColumnWidth(int column, int width) {
  if (column < 0 || column > BiffMaxColumn) return;
  width = std::clamp(width, 0, 65280);
  for (TBiffColInfo& c : FColumns) {
    if (c.First == column && c.Last == column) {
      c.Width = uint16_t(width);
      return;
    }
  }
  TBiffColInfo info;
  info.First = info.Last = uint16_t(column);
  info.Width = uint16_t(width);
  auto it = std::lower_bound(FColumns.begin(), FColumns.end(), column,
                             [](const TBiffColInfo& c, int col) { return c.First < col; });
  FColumns.insert(it, info);
}

void TBiffSheet::SetRowHeight(int row, int height) {
  if (row < 0 || row > BiffMaxRow) return;
  auto it = FRows.find(row);
  // Rows without cells are skipped when records are written, so a blank cell at column 0 is added
  // to make the height appear.
  if (it == FRows.end() || it->second.Cells.empty()) AddBlank(row, 0, BiffDefaultXF);
  FRows[row].Height = std::clamp(height, 0, 8191);
}

// A single-cell range is dropped since it merges nothing.
void TBiffSheet::AddMergedRange(const TBiffRect& r) {
  if (r.Right < r.Left || r.Bottom < r.Top || r.Left < 0 || r.Top < 0)
    throw EBiffError("Assertion failure");
  if (r.Left == r.Right && r.Top == r.Bottom) return;
  FMerged.push_back(r);
}

void TBiffSheet::AddPageBreak(int row) {
  // Rows come in order; readers accept at most 1026 breaks on a sheet.
  if (FPageBreaks.size() < 1026) FPageBreaks.push_back(row);
}

// The drawing is created on the first picture; a sheet with no pictures writes no drawing records.
TEscherShape* TBiffSheet::NewPictureShape() {
  if (!FDrawing) FDrawing = std::make_unique<TEscherGroup>();
  return FDrawing->NewShape();
}

// Only cell content, column entries, merges, breaks and the drawing are cleared; the remaining
// members are left as they are.
void TBiffSheet::ClearContent() {
  FRows.clear();
  FColumns.clear();
  FMerged.clear();
  FPageBreaks.clear();
  FDrawing.reset();
}

namespace {

// A record whose whole data is one 16-bit value.
void Rec16(TBiffStream& s, uint16_t id, uint16_t v) {
  s.StartRecord(id);
  s.WriteUInt16(v);
  s.EndRecord();
}

void RecDouble(TBiffStream& s, uint16_t id, double v) {
  s.StartRecord(id);
  s.WriteDouble(v);
  s.EndRecord();
}

}  // namespace

// Records are written in a fixed order: BOF, calculation and print settings, page breaks, margins
// and setup, columns, dimensions, row blocks, drawing, window, merges, EOF. drawingId and
// firstCluster are only passed on to the drawing.
void TBiffSheet::WriteRecords(TBiffStream& s, int drawingId, bool firstSheet, uint32_t firstCluster) const {
  s.StartRecord(BiffRec::BOF);
  s.WriteUInt16(0x0600);
  s.WriteUInt16(0x0010);
  s.WriteUInt16(0x0DBB);  // build
  s.WriteUInt16(0x07CC);  // year
  s.WriteUInt32(0);
  s.WriteUInt32(0x00000006);
  s.EndRecord();

  Rec16(s, BiffRec::CALCMODE, 1);
  Rec16(s, BiffRec::CALCCOUNT, 100);
  Rec16(s, BiffRec::REFMODE, 1);
  Rec16(s, BiffRec::ITERATION, 0);
  RecDouble(s, BiffRec::DELTA, 0.001);
  Rec16(s, BiffRec::SAVERECALC, 1);
  Rec16(s, BiffRec::PRINTHEADERS, 0);
  Rec16(s, BiffRec::PRINTGRIDLINES, 0);
  Rec16(s, BiffRec::GRIDSET, 1);
  s.WriteRecord(BiffRec::GUTS, std::string_view("\0\0\0\0\0\0\0\0", 8));
  s.StartRecord(BiffRec::DEFAULTROWHEIGHT);
  s.WriteUInt16(0);
  s.WriteUInt16(300);
  s.EndRecord();
  Rec16(s, BiffRec::WSBOOL, 0x00C1);

  if (!FPageBreaks.empty()) {
    // Readers accept at most 1026 breaks on a sheet.
    std::vector<int> breaks = FPageBreaks;
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());
    if (breaks.size() > 1026) breaks.resize(1026);
    s.StartRecord(BiffRec::HORIZONTALPAGEBREAKS);
    s.WriteUInt16(uint16_t(breaks.size()));
    for (int r : breaks) {
      s.WriteUInt16(uint16_t(r));
      s.WriteUInt16(0);
      // Each break spans columns 0 to BiffMaxColumn.
      s.WriteUInt16(BiffMaxColumn);
    }
    s.EndRecord();
  }
  s.WriteRecord(BiffRec::HEADER, {});
  s.WriteRecord(BiffRec::FOOTER, {});
  Rec16(s, BiffRec::HCENTER, 0);
  Rec16(s, BiffRec::VCENTER, 0);
  RecDouble(s, BiffRec::LEFTMARGIN, LeftMargin);
  RecDouble(s, BiffRec::TOPMARGIN, TopMargin);
  RecDouble(s, BiffRec::RIGHTMARGIN, RightMargin);
  RecDouble(s, BiffRec::BOTTOMMARGIN, BottomMargin);

  s.StartRecord(BiffRec::PAGESETUP);
  s.WriteUInt16(PageSetup.PaperSize);
  s.WriteUInt16(PageSetup.Scale);
  s.WriteUInt16(PageSetup.FirstPage);
  s.WriteUInt16(PageSetup.FitWidth);
  s.WriteUInt16(PageSetup.FitHeight);
  s.WriteUInt16(PageSetup.Options());
  s.WriteUInt16(PageSetup.HorizontalResolution);
  s.WriteUInt16(PageSetup.VerticalResolution);
  s.WriteDouble(PageSetup.HeaderMargin);
  s.WriteDouble(PageSetup.FooterMargin);
  s.WriteUInt16(PageSetup.Copies);
  s.EndRecord();

  Rec16(s, BiffRec::DEFCOLWIDTH, 8);
  for (const TBiffColInfo& c : FColumns) {
    s.StartRecord(BiffRec::COLINFO);
    s.WriteUInt16(c.First);
    s.WriteUInt16(c.Last);
    s.WriteUInt16(c.Width);
    s.WriteUInt16(c.XF);
    s.WriteUInt16(c.Options);
    s.WriteUInt16(0);
    s.EndRecord();
  }

  s.StartRecord(BiffRec::DIMENSIONS);
  // With no cells the first row and column are written as 0; the last values are one past the end,
  // so cells in rows 2 to 9 give 2 and 10.
  s.WriteUInt32(uint32_t(std::max(FFirstRow, 0)));
  s.WriteUInt32(uint32_t(FLastRow + 1));
  s.WriteUInt16(uint16_t(std::max(FFirstCol, 0)));
  s.WriteUInt16(uint16_t(FLastCol + 1));
  s.WriteUInt16(0);
  s.EndRecord();

  // Row blocks of up to 32 rows, each indexed by a DBCELL.
  auto it = FRows.begin();
  std::vector<const TBiffRow*> block;
  std::vector<int64_t> firstCell;
  while (it != FRows.end()) {
    block.clear();
    // A block covers row indexes, not a count of rows: starting at row 5 it takes rows 5 to 36
    // that exist in FRows.
    int limit = it->first + 31;
    while (it != FRows.end() && it->first <= limit) {
      if (!it->second.Cells.empty()) block.push_back(&it->second);
      ++it;
    }
    // A range holding only rows without cells writes nothing, and no DBCELL.
    if (block.empty()) continue;
    int64_t firstRow = 0;
    for (size_t i = 0; i < block.size(); ++i) {
      const TBiffRow& r = *block[i];
      s.StartRecord(BiffRec::ROW);
      // The first ROW's start is kept for the DBCELL's distance back to it.
      if (i == 0) firstRow = s.RecordStart();
      s.WriteUInt16(uint16_t(r.Index));
      s.WriteUInt16(uint16_t(r.FirstColumn()));
      // The last column is written one past the end.
      s.WriteUInt16(uint16_t(r.LastColumn() + 1));
      // A negative Height writes 0x8000 and leaves option bit 0x0040 clear; a set height writes
      // its value and sets that bit.
      s.WriteUInt16(r.Height >= 0 ? uint16_t(r.Height) : uint16_t(0x8000));
      s.WriteUInt16(0);
      s.WriteUInt16(0);
      uint32_t options = 0x0100 | (uint32_t(BiffDefaultXF) << 16);
      if (r.Height >= 0) options |= 0x0040;
      s.WriteUInt32(options);
      s.EndRecord();
    }
    firstCell.clear();
    for (const TBiffRow* r : block) {
      bool first = true;
      for (const auto& c : r->Cells) {
        int64_t at = s.Size();  // records are appended
        c->Write(s);
        if (first) {
          firstCell.push_back(at);
          first = false;
        }
      }
    }
    s.StartRecord(BiffRec::DBCELL);
    // The first field is the distance from this DBCELL back to the block's first ROW record.
    s.WriteUInt32(uint32_t(s.RecordStart() - firstRow));
    for (size_t i = 0; i < block.size(); ++i) {
      // The first row's cells count from the second ROW record, every other
      // row's from the previous row's first cell.
      int64_t from = i == 0 ? firstRow + 20 : firstCell[i - 1];
      s.WriteUInt16(uint16_t(firstCell[i] - from));
    }
    s.EndRecord();
  }

  // Pictures are written only when the drawing holds at least one shape.
  if (FDrawing && FDrawing->ShapeCount() > 0) FDrawing->WriteRecords(s, drawingId, firstCluster);

  s.StartRecord(BiffRec::WINDOW2);
  uint16_t options = Window2.Options;
  // Only the first sheet is selected and shown: a workbook opened with every
  // sheet selected would edit them all at once.
  if (!firstSheet) options &= uint16_t(~(TBiffWindow2::Selected | TBiffWindow2::Shown));
  s.WriteUInt16(options);
  s.WriteUInt16(Window2.TopRow);
  s.WriteUInt16(Window2.LeftColumn);
  s.WriteUInt16(uint16_t(Window2.GridColor));
  s.WriteUInt16(0);
  s.WriteUInt16(0);
  s.WriteUInt16(0);
  s.WriteUInt32(0);
  s.EndRecord();

  // At most 1026 ranges go into one record, so 2100 ranges are written as 1026, 1026 and 48.
  for (size_t i = 0; i < FMerged.size(); i += 1026) {
    size_t n = std::min<size_t>(1026, FMerged.size() - i);
    s.StartRecord(BiffRec::MERGECELLS);
    s.WriteUInt16(uint16_t(n));
    for (size_t k = i; k < i + n; ++k) {
      const TBiffRect& r = FMerged[k];
      // Row and column values are clamped so they fit the 16-bit fields.
      s.WriteUInt16(uint16_t(std::min(r.Top, 65535)));
      s.WriteUInt16(uint16_t(std::min(r.Bottom, 65535)));
      s.WriteUInt16(uint16_t(std::min(r.Left, 255)));
      s.WriteUInt16(uint16_t(std::min(r.Right, 255)));
    }
    s.EndRecord();
  }

  // EOF closes the sheet's substream.
  s.WriteRecord(BiffRec::EOF_, {});
}
