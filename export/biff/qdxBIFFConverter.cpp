/*
 * Turns the cells of an export matrix into sheets of a BIFF workbook model: each cell becomes a
 * blank, number, formula, plain or rich string with an XF format, and merged ranges and PNG
 * pictures are added on each object's first visit. Rows run on one logical row number across every
 * AddGrid call. SheetFor cuts that number into bands of FRowsPerSheet rows, and each band has one
 * open sheet per 255 columns. A new band closes the open sheets, applying row heights, and hands
 * them to the sink or the workbook. Finish must be called last so the final band is handed over.
 */
#include "export/biff/qdxBIFFConverter.h"

#include <algorithm>
#include <cmath>

#include "document/qdxHTMLTags.h"
#include "export/biff/qdxBIFF.h"
#include "export/biff/qdxBIFFFormula.h"
#include "export/biff/qdxBIFFStyles.h"
#include "export/biff/qdxEscher.h"
#include "export/package/qdxImageConverter.h"
#include "export/qdxCanvasPictureRenderer.h"
#include "export/qdxExportMatrix.h"
#include "platform/CodePage.h"

namespace {

// std::nearbyint uses the current rounding mode, which by default sends halves to the even
// neighbour, so 2.5 gives 2 and 3.5 gives 4.
int Nearest(double v) { return static_cast<int>(std::nearbyint(v)); }

// Pixel width of "0" when the workbook's font could not be measured.
constexpr int FallbackZeroWidth = 7;
// The tallest row a sheet shows, in twips (409.5 points).
constexpr int MaxRowTwips = 8190;

// Returns the first UTF-16 unit of a UTF-8 string, or 0 when there is none. Callers pass 0 on as a
// separator, which the number parser reads as the system's separator.
char16_t FirstChar(const std::string& utf8) {
  if (utf8.empty()) return 0;
  const std::u16string w = Utf8ToUtf16(utf8);
  return w.empty() ? 0 : w[0];
}

}  // namespace

// A vector picture that has a size wins. Otherwise the raster picture is used, and a sized-less
// vector only when no raster exists. A picture with no extent or no data gives an empty string.
// The object's pictures are released after encoding.
std::string qdxBiffPicturePng(TqdxIEMObject& obj) {
  if (obj.TextCell) return {};
  TqdxIEMPicture* vector = obj.GetVectorPicture();
  TqdxIEMPicture* raster = vector == nullptr || !vector->HasSize() ? obj.GetPicture() : nullptr;
  TqdxIEMPicture* picture = raster != nullptr ? raster : vector;
  if (picture == nullptr || picture->Width <= 0 || picture->Height <= 0 || picture->Data.empty()) return {};
  TBitmap bitmap;
  TqdxGraphic graphic;
  if (picture == vector) {
    graphic.Emf = picture->Data;
    graphic.Width = picture->Width;
    graphic.Height = picture->Height;
  } else {
    bitmap = qdxDecodeRenderedBitmap(*picture);
    graphic.Bitmap = &bitmap;
  }
  TMemoryStream out;
  SaveGraphicAs(graphic, out, gpPNG);
  obj.ReleasePictures();
  return std::move(out.Data());
}

// Objects whose PNG comes out empty get no map entry, and AddPicture then treats them as having no
// picture.
TqdxBiffPreparedPictures qdxBiffPreparePictures(TqdxIEMatrix& matrix) {
  TqdxBiffPreparedPictures pictures;
  for (int i = 0; i < matrix.ObjectCount(); ++i) {
    TqdxIEMObject* obj = matrix.ObjectAt(i);
    if (obj == nullptr || obj->TextCell) continue;
    std::string png = qdxBiffPicturePng(*obj);
    if (!png.empty()) pictures.emplace(i, std::move(png));
  }
  return pictures;
}

// RowPx is indexed by the row within the sheet. Entries stay -1 until a grid row lands there, and
// ApplyRows skips those rows.
struct TqdxBiffConverter::TOpenSheet {
  std::unique_ptr<TBiffSheet> Sheet;
  std::vector<int> RowPx;  // heights of the sheet's rows so far, pixels; -1: none
};

// Negative slice values become 0, which means "all". A chunk size is capped at qdxBiffMaxRows - 1,
// so ChunkSize 100000 gives 65534 rows per sheet, and no chunk size gives 65535.
TqdxBiffConverter::TqdxBiffConverter(const TqdxBiffPageOptions& options) : FOptions(options) {
  FOptions.FirstColumn = std::max(FOptions.FirstColumn, 0);
  FOptions.FirstRow = std::max(FOptions.FirstRow, 0);
  FOptions.ColumnCount = std::max(FOptions.ColumnCount, 0);
  FOptions.RowCount = std::max(FOptions.RowCount, 0);
  FRowsPerSheet = FOptions.ChunkSize > 0 ? std::min(FOptions.ChunkSize, qdxBiffMaxRows - 1) : qdxBiffMaxRows;
}

TqdxBiffConverter::~TqdxBiffConverter() = default;

// In the chunk layout each row band gets its own "Page N", with N = SheetNumber + band computed in
// 64 bits, and only column bands add " (k)". Otherwise all sheets share one base and are numbered
// row-major. With 2 column bands, band 1 and column band 0 give k = 2, that is "Base (3)".
std::string TqdxBiffConverter::SheetNameFor(int band, int colBand) const {
  std::string base;
  int k;  // 0-based number of the continuation
  if (FOptions.ChunkSize > 0) {
    base = "Page " + std::to_string(static_cast<int64_t>(FOptions.SheetNumber) + band);
    k = colBand;
  } else {
    base = FOptions.SheetName.empty() ? "Page " + std::to_string(FOptions.SheetNumber) : FOptions.SheetName;
    k = band * FColumnBands + colBand;
  }
  return k == 0 ? base : base + " (" + std::to_string(k + 1) + ")";
}

// Opens one sheet per column band. Margins go from millimetres to inches. Orientation is 0 for
// landscape and 1 for portrait, a paper code outside 1..117 falls back to 9, and copies are
// clamped to 1..32767.
void TqdxBiffConverter::OpenBand(int band) {
  FBand = band;
  const TqdxPageInfo& pi = FOptions.PageInfo;
  for (int cb = 0; cb < FColumnBands; ++cb) {
    auto s = std::make_unique<TOpenSheet>();
    s->Sheet = std::make_unique<TBiffSheet>();
    TBiffSheet& sh = *s->Sheet;
    sh.Name = Utf8ToUtf16(SheetNameFor(band, cb));
    if (!FOptions.GridLines) sh.Window2.Options &= static_cast<uint16_t>(~TBiffWindow2::ShowGridLines);
    sh.LeftMargin = pi.LeftMargin / 25.4;
    sh.TopMargin = pi.TopMargin / 25.4;
    sh.RightMargin = pi.RightMargin / 25.4;
    sh.BottomMargin = pi.BottomMargin / 25.4;
    sh.PageSetup.Orientation = pi.Orientation == poLandscape ? 0 : 1;
    sh.PageSetup.PaperSize = static_cast<uint16_t>(pi.PaperSize >= 1 && pi.PaperSize <= 117 ? pi.PaperSize : 9);
    sh.PageSetup.Copies = static_cast<uint16_t>(std::clamp(pi.PageCount, 1, 32767));
    ApplyColumns(*s, cb);
    FOpen.push_back(std::move(s));
  }
}

// Column band 1 covers converted columns 255..509. With FitPages the factor is worked out from the
// width of all columns, plus one pixel each, at 96 pixels per inch. The factor only ever shrinks.
// A width is pixels × 24576 / (zeroWidth × 72). For example, 64 px with a zero width of 7 gives
// 3120.76, then 3121 at factor 1.
void TqdxBiffConverter::ApplyColumns(TOpenSheet& s, int colBand) {
  const size_t first = static_cast<size_t>(colBand) * qdxBiffMaxColumns;
  const size_t last = std::min(FColumnPx.size(), first + qdxBiffMaxColumns);
  if (first >= last) return;
  double factor = 1;
  if (FOptions.FitPages) {
    double total = 0;
    for (double px : FColumnPx) total += px;
    total += static_cast<double>(FColumnPx.size());
    const double mm = total * 25.4 / 96;
    const TqdxPageInfo& pi = FOptions.PageInfo;
    if (mm > 0) factor = (pi.PaperWidth - (pi.LeftMargin + pi.RightMargin)) / mm;
    if (!(factor > 0) || factor > 1) factor = 1;
  }
  const int zero = FOptions.ZeroWidth > 0 ? FOptions.ZeroWidth : FallbackZeroWidth;
  for (size_t c = first; c < last; ++c) {
    const double width = std::max(0.0, Nearest(FColumnPx[c]) * 24576.0 / (zero * 72.0));
    s.Sheet->SetColumnWidth(static_cast<int>(c - first), Nearest(std::min(width * factor, 65280.0)));
  }
}

// used is one past the last filled row, and total sums only filled rows. Fitting to the page
// height is skipped for SingleSheet, whose rows span many printed pages. Each pixel is 15 twips,
// so 20 px at scale 1 gives 300. Heights are clamped to 0..8190.
void TqdxBiffConverter::ApplyRows(TOpenSheet& s) {
  int used = 0;
  double total = 0;
  for (size_t r = 0; r < s.RowPx.size(); ++r)
    if (s.RowPx[r] >= 0) {
      used = static_cast<int>(r) + 1;
      total += s.RowPx[r];
    }
  if (used == 0) return;
  double factor = 1;
  if (FOptions.FitPages && !FOptions.SingleSheet) {
    const double mm = (total + 2 + used) * 25.4 / 96;
    const TqdxPageInfo& pi = FOptions.PageInfo;
    if (mm > 0) factor = (pi.PaperHeight - (pi.TopMargin + pi.BottomMargin)) / mm;
    // All heights 0 or a page without room: keep the heights.
    if (!(factor > 0) || factor > 1) factor = 1;
  }
  const double scale = FOptions.RowHeightScale > 0 ? FOptions.RowHeightScale : 1;
  for (int r = 0; r < used; ++r) {
    const int px = s.RowPx[static_cast<size_t>(r)];
    if (px < 0) continue;
    const double twips = std::clamp(15.0 * px * scale * factor, 0.0, static_cast<double>(MaxRowTwips));
    s.Sheet->SetRowHeight(r, Nearest(twips));
  }
}

// Row heights can only be applied here, since later grids may still fill rows of the band. Sheets
// go out in column-band order, and FBand = -1 lets the next SheetFor open a fresh band.
void TqdxBiffConverter::CloseBand() {
  for (auto& s : FOpen) {
    ApplyRows(*s);
    if (FSink) FSink(std::move(s->Sheet));
    else FOptions.Workbook->AddSheet(std::move(s->Sheet));
    ++FSheetsAdded;
  }
  FOpen.clear();
  FBand = -1;
}

// A band change closes the previous sheets for good, so rows must arrive in rising order. The
// column band is col / 255, and at() throws for a column past the last band.
TqdxBiffConverter::TOpenSheet& TqdxBiffConverter::SheetFor(int row, int col) {
  const int band = row / FRowsPerSheet;
  if (band != FBand) {
    if (FBand >= 0) CloseBand();
    OpenBand(band);
  }
  return *FOpen.at(static_cast<size_t>(col / qdxBiffMaxColumns));
}

// Styles are created by the first grid and only grown by later ones. Column widths come from the
// first grid alone and are reused for every later grid. A matrix with N column positions has N - 1
// columns. The band count is rounded up, so 300 columns give 2 and 0 columns still give 1.
void TqdxBiffConverter::AddGrid(TqdxIEMatrix& m, bool pageBreak, const TqdxBiffPreparedPictures* prepared) {
  FPrepared = prepared;
  if (!FStyles) FStyles = std::make_unique<TqdxBiffStyles>(*FOptions.Workbook, m.StyleCount(), FOptions.SpaceWidth);
  else FStyles->Grow(m.StyleCount());
  const int firstCol = FOptions.FirstColumn, firstRow = FOptions.FirstRow;
  if (FColumnPx.empty()) {
    int cols = m.ColumnCount() - 1 - firstCol;
    if (FOptions.ColumnCount > 0) cols = std::min(cols, FOptions.ColumnCount);
    for (int c = 0; c < cols; ++c)
      FColumnPx.push_back(m.ColumnPosition(firstCol + c + 1) - m.ColumnPosition(firstCol + c));
    FColumnBands = std::max(1, static_cast<int>((FColumnPx.size() + qdxBiffMaxColumns - 1) / qdxBiffMaxColumns));
  }
  const int cols = static_cast<int>(FColumnPx.size());
  int rows = m.RowCount() - 1 - firstRow;
  if (FOptions.RowCount > 0) rows = std::min(rows, FOptions.RowCount);
  if (rows <= 0) return;

  // A break goes only before a later grid and only when it does not start a sheet. Local row 0
  // already begins a page. The break is added to every column band's sheet.
  if (pageBreak && FOptions.SingleSheet && FNextRow > 0) {
    const int local = FNextRow % FRowsPerSheet;
    SheetFor(FNextRow, 0);
    if (local > 0)
      for (auto& o : FOpen) o->Sheet->AddPageBreak(local);
  }
  // Each sheet of the band gets the row's height, with negative heights stored as 0. Rows are
  // added with -1 between them when a sheet's vector is still short.
  for (int r = 0; r < rows; ++r) {
    const int row = FNextRow + r;
    SheetFor(row, 0);
    const int local = row % FRowsPerSheet;
    const int px = Nearest(m.RowPosition(firstRow + r + 1) - m.RowPosition(firstRow + r));
    for (auto& o : FOpen) {
      if (o->RowPx.size() <= static_cast<size_t>(local)) o->RowPx.resize(static_cast<size_t>(local) + 1, -1);
      o->RowPx[static_cast<size_t>(local)] = std::max(px, 0);
    }
    for (int c = 0; c < cols; ++c) {
      const int i = m.CellIndex(firstCol + c, firstRow + r);
      if (i < 0) continue;
      TqdxIEMObject* obj = m.ObjectAt(i);
      if (obj == nullptr) continue;
      // Written counts the cells of a merged object. Only the first visit stores the value, and
      // the rest become blanks with the same XF.
      ++obj->Written;
      AddCell(*obj, row, c);
      if (obj->Written != 1) continue;
      // The object's merged range and picture go to the sheet of its first cell.
      const TqdxIEMObjectList& p = m.ObjectPlacement(i);
      // Moves back from the current cell to the object's top-left cell. An object starting at
      // matrix row 3, seen at matrix row 5 as logical row 12, has top 10. Objects that start
      // before the slice or in an earlier band get neither a merge nor a picture.
      const int top = row - (firstRow + r - p.Row);
      const int left = c - (firstCol + c - p.Col);
      const int localTop = top - FBand * FRowsPerSheet;
      if (top >= 0 && left >= 0 && localTop >= 0) {
        TBiffSheet& sh = *SheetFor(row, c).Sheet;
        const int localLeft = left % qdxBiffMaxColumns;
        TBiffRect rect;
        rect.Left = localLeft;
        rect.Top = localTop;
        rect.Right = std::min(localLeft + p.ColSpan - 1, BiffMaxColumn);
        rect.Bottom = std::min(localTop + p.RowSpan - 1, BiffMaxRow);
        if (rect.Right >= rect.Left && rect.Bottom >= rect.Top) sh.AddMergedRange(rect);
        if (FOptions.Pictures && !obj->TextCell) AddPicture(m, *obj, i, top, left);
      }
    }
  }
  FNextRow += rows;
}

// With prepared pictures, an object index missing from the map has no picture and nothing is
// rendered here. The anchor runs to the cell after the span, clamped one past the sheet's last row
// and column.
void TqdxBiffConverter::AddPicture(TqdxIEMatrix& m, TqdxIEMObject& obj, int index, int row, int col) {
  std::string png;
  if (FPrepared != nullptr) {
    auto it = FPrepared->find(index);
    if (it == FPrepared->end()) return;
    png = it->second;
  } else {
    png = qdxBiffPicturePng(obj);
  }
  if (png.empty()) return;
  const TqdxIEMObjectList& p = m.ObjectPlacement(index);
  TBiffSheet& sh = *SheetFor(row, col).Sheet;
  const int localRow = row % FRowsPerSheet, localCol = col % qdxBiffMaxColumns;
  const int blip = FOptions.Workbook->AddPicture(png, BiffBlip::PNG);
  TEscherShape* shape = sh.NewPictureShape();
  shape->BlipIndex = blip;
  shape->SetCells(localCol, localRow, std::min(localCol + p.ColSpan, BiffMaxColumn + 1),
                  std::min(localRow + p.RowSpan, BiffMaxRow + 1));
}

// An object showing a sized vector picture asks for its XF without fill. Objects with no style use
// the default XF.
void TqdxBiffConverter::AddCell(TqdxIEMObject& obj, int row, int col) {
  TBiffSheet& sh = *SheetFor(row, col).Sheet;
  const int r = row % FRowsPerSheet, c = col % qdxBiffMaxColumns;
  TBiffWorkbook& wb = *FOptions.Workbook;
  const TqdxIEMStyle* style = obj.CellStyleRef;
  bool fill = true;
  if (!obj.TextCell) {
    const TqdxIEMPicture* v = obj.GetVectorPicture();
    fill = !(v != nullptr && v->HasSize());
  }
  const int xf = style != nullptr ? FStyles->GetXF(obj.StyleNo, style, fill, obj.RightToLeft) : BiffDefaultXF;
  if (obj.Written >= 2) {
    sh.AddBlank(r, c, xf);
    return;
  }
  const std::u16string text = qdxBiffObjectText(obj);
  // Text starting with "=" is compiled without the "=" and without its CRs. A compile error falls
  // through, so the text is then treated as rich text, a number or a plain string.
  if (FOptions.ExportFormulas && !text.empty() && text[0] == u'=') {
    try {
      TBiffFormulaCompiler compiler(&wb.LinkTable());
      std::string bytes = compiler.Compile(qdxBiffCellText(text.substr(1)));
      sh.AddCell(std::make_unique<TBiffFormulaCell>(r, c, xf, std::move(bytes)));
      return;
    } catch (const EBiffFormulaError&) {
      // Not a formula after all: the text itself.
    }
  }
  // A run starts wherever a character's style, colour or script differs from the previous tagged
  // character. Tags are matched by position in the expanded line, and CRs are dropped. Runs are
  // only recorded while the text is within the cell limit. A second change at the same position
  // replaces the font of the run already there.
  if (obj.HTMLTagged && style != nullptr) {
    TqdxHTMLTagsList tags;
    tags.SetDefaults(style->Font.GetColor(), style->Font.GetSize(), style->Font.GetStyle());
    TBiffUCS rich;
    const TqdxHTMLTag* current = nullptr;
    for (size_t k = 0; k < obj.Lines.size(); ++k) {
      if (k > 0) {
        tags.NewLine();
        rich.Text += u'\n';
      }
      std::u16string line = obj.Lines[k];
      tags.ExpandHTMLTags(line);
      const TqdxHTMLTags& t = tags.Items(static_cast<int>(k));
      for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == u'\r') continue;
        if (i < t.size()) {
          const TqdxHTMLTag& tag = t[i];
          if (current == nullptr || tag.FontStyle != current->FontStyle || tag.FontColor != current->FontColor ||
              tag.Script != current->Script) {
            TqdxFont font;
            font.Assign(style->Font);
            font.SetColor(tag.FontColor);
            font.SetStyle(tag.FontStyle);
            // 1 stands for subscript, 2 for superscript and 0 for normal.
            const int script = tag.Script == TqdxScript::Subscript ? 1 : tag.Script == TqdxScript::Superscript ? 2 : 0;
            const int f = FStyles->FontIndex(&font, script);
            if (rich.Text.size() <= qdxBiffMaxCellText) {
              if (!rich.Runs.empty() && rich.Runs.back().FirstChar == rich.Text.size())
                rich.Runs.back().Font = static_cast<uint16_t>(f);
              else
                rich.Runs.push_back(TBiffRun{static_cast<uint16_t>(rich.Text.size()), static_cast<uint16_t>(f)});
            }
            current = &tag;
          }
        }
        rich.Text += line[i];
      }
      current = nullptr;  // tags of the next line are compared afresh
    }
    // Runs starting at or after the cut are removed.
    if (rich.Text.size() > qdxBiffMaxCellText) {
      NoteCut(sh, rich.Text.size());
      rich.Text.resize(qdxBiffMaxCellText);
      while (!rich.Runs.empty() && rich.Runs.back().FirstChar >= rich.Text.size()) rich.Runs.pop_back();
    }
    // Runs that repeat the font before them (the cell's own at the start)
    // say nothing.
    std::vector<TBiffRun> runs;
    // Starting from the cell font, runs at 0 (cell font), 5 (bold) and 9 (cell font) keep only 5
    // and 9. Two kept runs at the same position collapse into the later one.
    int before = FStyles->FontIndex(&style->Font, 0);
    for (const TBiffRun& run : rich.Runs)
      if (run.Font != before) {
        if (!runs.empty() && runs.back().FirstChar == run.FirstChar) runs.back() = run;
        else runs.push_back(run);
        before = run.Font;
      }
    rich.Runs = std::move(runs);
    if (rich.Text.empty()) sh.AddBlank(r, c, xf);
    else sh.AddText(r, c, xf, rich.Runs.empty() ? wb.AddString(rich.Text) : wb.AddString(rich));
    return;
  }
  // Numeric and date text cells become numbers only when the text parses. Otherwise they are
  // stored as strings.
  if (style != nullptr && obj.TextCell) {
    const TqdxFormat& f = style->DisplayFormat;
    if (f.Kind == fkNumeric) {
      if (auto v = qdxBiffNumberValue(text, FirstChar(f.DecimalSeparator))) {
        sh.AddNumber(r, c, xf, *v);
        return;
      }
    } else if (f.Kind == fkDateTime) {
      if (auto v = qdxBiffDateValue(text)) {
        sh.AddNumber(r, c, xf, *v);
        return;
      }
    }
  }
  // Without a trailing CR LF and CRs, text that ends up empty is stored as a blank that keeps the
  // format.
  std::u16string cell = qdxBiffCellText(text);
  if (cell.empty()) {
    sh.AddBlank(r, c, xf);
    return;
  }
  if (cell.size() > qdxBiffMaxCellText) {
    NoteCut(sh, cell.size());
    cell.resize(qdxBiffMaxCellText);
  }
  sh.AddText(r, c, xf, wb.AddString(cell));
}

// The note holds the sheet's name and the text's length before the cut.
void TqdxBiffConverter::NoteCut(const TBiffSheet& sheet, size_t length) {
  FErrors.push_back("Excel 97 export: sheet " + Utf16ToUtf8(sheet.Name) + ": a cell text of " +
                    std::to_string(length) + " characters was cut to the " + std::to_string(qdxBiffMaxCellText) +
                    " a cell holds");
}

// FBand < 0 means no band is open. With sheets already handed over there is nothing left to do.
// With none at all, band 0 is opened so the workbook gets one empty sheet that carries any column
// widths.
void TqdxBiffConverter::Finish() {
  if (FBand < 0) {
    if (FSheetsAdded > 0) return;
    // No rows at all: an empty sheet, with the columns when there are any.
    OpenBand(0);
  }
  CloseBand();
}

// A single grid with no page break, using the matrix from the options.
std::vector<std::string> qdxBiffConvertSheet(const TqdxBiffPageOptions& options,
                                             const TqdxBiffPreparedPictures* prepared) {
  TqdxBiffConverter converter(options);
  converter.AddGrid(*options.Matrix, false, prepared);
  converter.Finish();
  return converter.Errors();
}
