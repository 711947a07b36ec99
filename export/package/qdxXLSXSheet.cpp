/*
 * Writes one worksheet part at a time into the workbook container, registering each sheet in the
 * shared content-types, workbook and workbook-relationship writers as it opens. Begin fixes the
 * columns and opens the first sheet; WriteRows streams rows and their cells, switching to a new
 * sheet whenever the row limit is reached; NewGrid settles the merged ranges of the objects seen
 * so far; End closes the last sheet. Cells reuse the book's styles and shared strings, pictures go
 * to a per-sheet drawing part created on first use, and merge ranges build up in memory or in a
 * scratch stream until CloseSheet copies them into the sheet. The sheet's dimension is written as
 * a fixed-width placeholder at open and overwritten in place at close.
 */
#include "export/package/qdxXLSXSheet.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "export/qdxExportMatrix.h"
#include "export/qdxIOTransport.h"
#include "platform/Bitmap.h"
#include "platform/CodePage.h"
#include "platform/LocaleSettings.h"
#include "platform/ScratchFile.h"
#include "export/qdxCanvasPictureRenderer.h"

namespace {
constexpr const char* XmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr const char* MainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* RelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* PackageRelNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Room kept for the dimension's reference, which is known only when the
// sheet is complete: "A1:" and the longest cell reference, "XFD1048576".
constexpr size_t DimensionWidth = 16;
// Once the pending merge text reaches 65536 bytes it is moved to a scratch stream, so memory for
// merges stays bounded however many a sheet has.
constexpr size_t MergeFlushAt = 1 << 16;

// The A1-style reference of a 0-based row: letters "B" and row 0 give "B1".
std::string CellRef(const std::string& letters, int row) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, row + 1);
  return letters + std::string(buf, r.ptr);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// optional "-", digits, optional "." and digits, optional exponent.
bool IsPlainNumber(const std::string& s) {
  // Each optional part is accepted only with at least one digit, so "-1.5e+3" passes while "1.",
  // ".5", "-" and "1e" fail.
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (digits == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t frac = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++frac;
    if (frac == 0) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exp = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}
}  // namespace

// Bijective base 26: for column 27 the loop adds 'B' (27 % 26), steps to 27 / 26 - 1 = 0, adds 'A'
// and stops at -1, giving "AB".
std::string qdxColumnLetters(int column) {
  std::string s;
  for (int c = column; c >= 0; c = c / 26 - 1) s.insert(s.begin(), static_cast<char>('A' + c % 26));
  return s;
}

std::string qdxXLSXNumberText(std::u16string_view text, char16_t thousands, char16_t decimal) {
  size_t b = 0, e = text.size();
  auto space = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; };
  while (b < e && space(text[b])) ++b;
  while (e > b && space(text[e - 1])) --e;
  // Empty or all-blank text is not a number.
  if (b == e) return {};
  // A separator used both ways is read as the decimal one: "1,50" with comma
  // for both is one and a half, never 150.
  const bool dropThousands = thousands != decimal;
  std::string s;
  bool decimalSeen = false;
  // Each thousands separator is dropped, the first decimal separator becomes '.', and any later
  // one is kept as typed so the plain-number check rejects it: "1,2,3" with ',' as decimal becomes
  // "1.2,3" and yields empty.
  for (size_t i = b; i < e; ++i) {
    char16_t c = text[i];
    if (dropThousands && c == thousands) continue;
    if (c == decimal && !decimalSeen) {
      s += '.';
      decimalSeen = true;
      continue;
    }
    // Any other non-ASCII character, a no-break space inside the digits included, makes the text
    // not a number.
    if (c > 0x7F) return {};
    s += static_cast<char>(c);
  }
  // A leading '+' is dropped: with ' ' for thousands and ',' for decimal, " +1 234,5" becomes
  // "1234.5".
  if (!s.empty() && s[0] == '+') s.erase(0, 1);
  if (!IsPlainNumber(s)) return {};
  // The digits are parsed only to reject overflow such as "1e999"; the returned text is the
  // cleaned string itself, so trailing zeros survive.
  double v = std::strtod(s.c_str(), nullptr);
  if (!std::isfinite(v)) return {};
  return s;
}

// A limit of zero or less, or one at or past the worksheet maximum, falls back to MaxSheetRows.
TqdxXLSXSheetWriter::TqdxXLSXSheetWriter(TqdxXLSXBook& book, int rowLimit, bool pageBreaks)
    : FBook(book), FRowLimit(rowLimit > 0 && rowLimit < MaxSheetRows ? rowLimit : MaxSheetRows),
      FPageBreaks(pageBreaks) {}

TqdxXLSXSheetWriter::~TqdxXLSXSheetWriter() = default;

void TqdxXLSXSheetWriter::Begin(const std::vector<double>& columns) {
  FColumns = columns;
  FLetters.clear();
  // Column positions are boundaries, so n + 1 positions give n columns and n letter strings.
  for (size_t c = 0; c + 1 < FColumns.size(); ++c) FLetters.push_back(qdxColumnLetters(static_cast<int>(c)));
  OpenSheet();
}

void TqdxXLSXSheetWriter::OpenSheet() {
  // Sheet numbers come from the shared book counter, so they keep increasing across every writer
  // that shares the book.
  FSheet = ++FBook.SheetCount;
  const std::string n = std::to_string(FSheet);
  FBook.ContentTypes->WriteArray({"<Override PartName=\"/xl/worksheets/sheet", n,
                                  ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml",
                                  ".worksheet+xml\"/>"});
  FBook.Workbook->WriteArray({"<sheet name=\"Page ", n, "\" sheetId=\"", n, "\" r:id=\"rId", n, "\"/>"});
  FBook.WorkbookRels->WriteArray({"<Relationship Id=\"rId", n, "\" Type=\"", RelNs,
                                  "/worksheet\" Target=\"worksheets/sheet", n, ".xml\"/>"});
  FPart = FBook.Container->GetStream("xl/worksheets/sheet" + n + ".xml");
  FOut = std::make_unique<TqdxWriter>(*FPart);
  FOut->WriteArray({XmlDeclaration, "<worksheet xmlns=\"", MainNs, "\" xmlns:r=\"", RelNs, "\">"});
  // Flushing first makes the part's position the exact offset where the dimension placeholder
  // starts.
  FOut->Flush();
  FDimensionAt = FPart->Position();
  // The placeholder is "A1:A1" padded to DimensionWidth characters, the same length CloseSheet
  // writes later, so overwriting it in place shifts no other byte.
  FOut->Write("<dimension ref=\"A1:A1\"" + std::string(DimensionWidth - 5, ' ') + "/>");
  FOut->Write("<sheetViews><sheetView showGridLines=\"1\" workbookViewId=\"0\"/></sheetViews>");
  if (!FLetters.empty()) {
    FOut->Write("<cols>");
    for (size_t c = 0; c < FLetters.size(); ++c) {
      // Each width is the gap between two neighbouring column positions, scaled by a fixed factor
      // and rounded to two decimals.
      FOut->WriteFormat("<col min=\"%d\" max=\"%d\" width=\"%s\" customWidth=\"1\"/>", static_cast<int>(c + 1),
                        static_cast<int>(c + 1), qdxFloatText((FColumns[c + 1] - FColumns[c]) * 0.111317, 2).c_str());
    }
    FOut->Write("</cols>");
  }
  FOut->Write("<sheetData>");
  // Per-sheet state is reset here because a sheet opened by WriteRows at the row limit starts
  // numbering rows and pictures from zero again.
  FOpen = true;
  FRows = 0;
  FMaxColumn = -1;
  FMerges.clear();
  FMergeFile.reset();
  FMergeText.clear();
  FMergeCount = 0;
  FBreaks.clear();
  FPictures = 0;
}

void TqdxXLSXSheetWriter::NewGrid(bool breakBefore) {
  // Merge ranges are keyed by object index, so they must be settled before the matrix's objects
  // change and indexes are reused.
  FlushMerges();
  if (breakBefore) FBreakPending = true;
}

int TqdxXLSXSheetWriter::XfOf(TqdxIEMatrix& m, int styleNo) {
  // Style numbers outside the matrix's range map to cell format 0, the default the styles table
  // adds first.
  if (styleNo < 0 || styleNo >= m.StyleCount()) return 0;
  // The cache grows on demand with -1 marking a style not yet resolved; a style is converted to a
  // cell format only once per cache.
  if (static_cast<size_t>(styleNo) >= FXfOfStyle.size()) FXfOfStyle.resize(static_cast<size_t>(styleNo) + 1, -1);
  int& xf = FXfOfStyle[static_cast<size_t>(styleNo)];
  if (xf < 0) xf = FBook.Styles->CellFormat(*m.StyleAt(styleNo));
  return xf;
}

void TqdxXLSXSheetWriter::WriteRows(TqdxIEMatrix& m, int first, int last) {
  // Only columns that have letters are written, even if the matrix has more.
  const int columns = std::min(m.ColumnCount() - 1, static_cast<int>(FLetters.size()));
  for (int r = first; r <= last; ++r) {
    // The check runs before each row, so a sheet is closed only when another row needs room, never
    // leaving an empty trailing sheet.
    if (FRows >= FRowLimit) {
      CloseSheet();
      OpenSheet();
    }
    if (FBreakPending) {
      // A pending break is recorded as the number of rows already on the sheet; it is skipped on
      // the first row of a sheet, and the flag is cleared either way.
      if (FPageBreaks && FRows > 0) FBreaks.push_back(FRows);
      FBreakPending = false;
    }
    FOut->WriteFormat("<row r=\"%d\" ht=\"%s\" customHeight=\"1\">", FRows + 1,
                      qdxFloatText((m.RowPosition(r + 1) - m.RowPosition(r)) * 0.754967, 2).c_str());
    for (int c = 0; c < columns; ++c) {
      const int index = m.CellIndex(c, r);
      // A negative index means no object covers the cell, so no cell element is written.
      if (index < 0) continue;
      TqdxIEMObject* obj = m.CellObject(c, r);
      WriteCell(m, *obj, index, c, r);
    }
    FOut->Write("</row>");
    ++FRows;
  }
}

void TqdxXLSXSheetWriter::WriteCell(TqdxIEMatrix& m, TqdxIEMObject& obj, int index, int c, int r) {
  // Sheet rows, not matrix rows, are used from here on, since a matrix row can land on a later
  // sheet.
  const int row = FRows;
  // An object's range starts at its first cell; later cells only widen the columns or push MaxRow
  // down, and MinRow needs no update because rows arrive in order.
  auto [it, added] = FMerges.try_emplace(index, TRange{c, row, c, row});
  if (!added) {
    TRange& g = it->second;
    g.MinCol = std::min(g.MinCol, c);
    g.MaxCol = std::max(g.MaxCol, c);
    g.MaxRow = std::max(g.MaxRow, row);
  }
  FMaxColumn = std::max(FMaxColumn, c);
  const TqdxIEMObjectList& p = m.ObjectPlacement(index);
  const std::string ref = CellRef(FLetters[static_cast<size_t>(c)], row);
  const std::string xf = std::to_string(XfOf(m, obj.StyleNo));
  // The top-left test uses matrix coordinates because object placement is stored in the matrix's
  // own rows.
  const bool topLeft = p.Col == c && p.Row == r;
  if (topLeft && !obj.TextCell) WritePicture(m, obj, index, c);
  // The value goes to the object's first cell only; the other cells it
  // covers carry its style (borders, fill) and are merged with the first.
  if (!topLeft || !obj.TextCell || obj.Lines.empty()) {
    FOut->WriteArray({"<c r=\"", ref, "\" s=\"", xf, "\"/>"});
    return;
  }
  FTextBuffer.clear();
  // Lines are joined with CR LF into one cell text.
  for (size_t i = 0; i < obj.Lines.size(); ++i) {
    if (i > 0) FTextBuffer += u"\r\n";
    FTextBuffer += obj.Lines[i];
  }
  const TqdxIEMStyle* style = obj.CellStyleRef;
  if (style != nullptr && style->DisplayFormat.Kind == fkNumeric) {
    const TqdxFormat& f = style->DisplayFormat;
    const TLocaleSettings& locale = SystemLocale();
    // Separators come from the display format, falling back to the system locale; only the first
    // UTF-16 unit of each is used, with no thousands separator as '\0' and no decimal separator as
    // '.'.
    std::u16string th = Utf8ToUtf16(f.ThousandSeparator.empty() ? locale.ThousandSeparator : f.ThousandSeparator);
    std::u16string dec = Utf8ToUtf16(f.DecimalSeparator.empty() ? locale.DecimalSeparator : f.DecimalSeparator);
    std::string number =
        qdxXLSXNumberText(FTextBuffer, th.empty() ? u'\0' : th[0], dec.empty() ? u'.' : dec[0]);
    if (!number.empty()) {
      // A cell with a number and no type attribute is stored as a number rather than as a shared
      // string.
      FOut->WriteArray({"<c r=\"", ref, "\" s=\"", xf, "\"><v>", number, "</v></c>"});
      ++obj.Written;
      return;
    }
  }
  // Control characters other than CR and LF (tabs included) have no place
  // in a cell's text.
  std::erase_if(FTextBuffer, [](char16_t ch) { return ch < 32 && ch != 13 && ch != 10; });
  std::string text = EscapeXMLUtf8(Utf16ToUtf8(FTextBuffer));
  // Text that is empty after the control characters are removed still gets a styled empty cell.
  if (text.empty()) {
    FOut->WriteArray({"<c r=\"", ref, "\" s=\"", xf, "\"/>"});
    return;
  }
  // The shared-string index is the cell's value, with t="s" marking it as such.
  const int si = FBook.Strings->Add(text);
  FOut->WriteArray({"<c r=\"", ref, "\" s=\"", xf, "\" t=\"s\"><v>", std::to_string(si), "</v></c>"});
  ++obj.Written;
}

void TqdxXLSXSheetWriter::WritePicture(TqdxIEMatrix& m, TqdxIEMObject& obj, int index, int c) {
  TqdxIEMPicture* vector = obj.GetVectorPicture();
  // A vector picture wins; the raster one is looked up only when there is no vector.
  TqdxIEMPicture* raster = vector == nullptr ? obj.GetPicture() : nullptr;
  TqdxIEMPicture* picture = vector != nullptr ? vector : raster;
  if (picture == nullptr || picture->Width <= 0 || picture->Height <= 0 || picture->Data.empty()) return;

  const std::string n = std::to_string(FSheet);
  const int k = ++FPictures;
  const std::string ks = std::to_string(k);
  // The media name holds both the sheet number and the picture number, keeping it unique across
  // the workbook.
  const std::string media = "image-s" + n + "-p" + ks + "." + PictureTypeExtension(FBook.PictureType);
  {
    TStream* s = FBook.Container->GetStream("xl/media/" + media);
    TBitmap bitmap;
    TqdxGraphic graphic;
    if (vector != nullptr) {
      graphic.Emf = picture->Data;
      graphic.Width = picture->Width;
      graphic.Height = picture->Height;
    } else {
      // A raster picture is decoded into a bitmap, while vector data is passed on as-is with its
      // size.
      bitmap = qdxDecodeRenderedBitmap(*picture);
      graphic.Bitmap = &bitmap;
    }
    SaveGraphicAs(graphic, *s, FBook.PictureType);
    FBook.Container->FreeStream(s);
  }
  // The picture has been written, so the object's copies of it are released.
  obj.ReleasePictures();

  // The drawing part and its relationships are opened only at a sheet's first picture, so a sheet
  // without pictures has neither.
  if (!FDrawing) {
    FDrawingPart = FBook.Container->GetStream("xl/drawings/drawing" + n + ".xml");
    FDrawing = std::make_unique<TqdxWriter>(*FDrawingPart);
    FDrawing->WriteArray({XmlDeclaration,
                          "<xdr:wsDr xmlns:xdr=\"http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing\" "
                          "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"});
    FDrawingRelsPart = FBook.Container->GetStream("xl/drawings/_rels/drawing" + n + ".xml.rels");
    FDrawingRels = std::make_unique<TqdxWriter>(*FDrawingRelsPart);
    FDrawingRels->WriteArray({XmlDeclaration, "<Relationships xmlns=\"", PackageRelNs, "\">"});
  }
  // The relationship id rIdk matches the r:embed of picture k below.
  FDrawingRels->WriteArray({"<Relationship Id=\"rId", ks, "\" Type=\"", RelNs, "/image\" Target=\"../media/", media,
                            "\"/>"});
  const TqdxIEMObjectList& p = m.ObjectPlacement(index);
  // The anchor spans from the object's first cell to ColSpan columns and RowSpan rows further, in
  // sheet rows, so the picture is stretched over the object's cells.
  const std::string c1 = std::to_string(c), r1 = std::to_string(FRows);
  const std::string c2 = std::to_string(c + p.ColSpan), r2 = std::to_string(FRows + p.RowSpan);
  // Shape ids are unique within a drawing: the picture k has 2k, its
  // placeholder shape 2k + 1.
  const std::string id = std::to_string(2 * k), shapeId = std::to_string(2 * k + 1);
  FDrawing->WriteArray(
      {"<xdr:twoCellAnchor><xdr:from><xdr:col>", c1, "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>", r1,
       "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>", c2,
       "</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>", r2,
       "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:pic><xdr:nvPicPr><xdr:cNvPr id=\"", id,
       "\" name=\"Picture ", ks,
       "\"/><xdr:cNvPicPr><a:picLocks noChangeAspect=\"1\" noChangeArrowheads=\"1\"/></xdr:cNvPicPr></xdr:nvPicPr>"
       "<xdr:blipFill><a:blip xmlns:r=\"",
       RelNs, "\" r:embed=\"rId", ks,
       "\"/><a:srcRect/><a:stretch><a:fillRect/></a:stretch></xdr:blipFill><xdr:spPr bwMode=\"auto\"><a:xfrm>"
       "<a:off x=\"0\" y=\"0\"/><a:ext cx=\"9525\" cy=\"9525\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/>"
       "</a:prstGeom><a:noFill/></xdr:spPr></xdr:pic><xdr:clientData/></xdr:twoCellAnchor>",
       "<xdr:twoCellAnchor editAs=\"absolute\"><xdr:from><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff><xdr:row>0"
       "</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:from><xdr:to><xdr:col>0</xdr:col><xdr:colOff>0</xdr:colOff>"
       "<xdr:row>0</xdr:row><xdr:rowOff>0</xdr:rowOff></xdr:to><xdr:sp macro=\"\" textlink=\"\"><xdr:nvSpPr>"
       "<xdr:cNvPr id=\"",
       shapeId, "\" name=\"AutoShape ", ks,
       "\"/><xdr:cNvSpPr><a:spLocks noChangeAspect=\"1\" noChangeArrowheads=\"1\"/></xdr:cNvSpPr></xdr:nvSpPr>"
       "<xdr:spPr bwMode=\"auto\"><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/></a:xfrm><a:prstGeom "
       "prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></xdr:spPr></xdr:sp><xdr:clientData "
       "fPrintsWithSheet=\"0\"/></xdr:twoCellAnchor>"});
}

void TqdxXLSXSheetWriter::FlushMerges() {
  // Single-cell ranges need no merge; the others become one mergeCell each, counted here because
  // the count must be written before the entries.
  for (const auto& [index, g] : FMerges) {
    if (g.MinCol == g.MaxCol && g.MinRow == g.MaxRow) continue;
    FMergeText += "<mergeCell ref=\"" + CellRef(FLetters[static_cast<size_t>(g.MinCol)], g.MinRow) + ":" +
                  CellRef(FLetters[static_cast<size_t>(g.MaxCol)], g.MaxRow) + "\"/>\r\n";
    ++FMergeCount;
  }
  FMerges.clear();
  // Text below the threshold stays in memory until the next flush or CloseSheet.
  if (FMergeText.size() >= MergeFlushAt) {
    if (!FMergeFile) FMergeFile = CreateScratchStream();
    FMergeFile->WriteString(FMergeText);
    FMergeText.clear();
  }
}

void TqdxXLSXSheetWriter::End() {
  if (FOpen) CloseSheet();
}

void TqdxXLSXSheetWriter::CloseSheet() {
  FlushMerges();
  const std::string n = std::to_string(FSheet);
  // Merges were flushed first so every range of the sheet is in the count below.
  FOut->Write("</sheetData>");
  if (FMergeCount > 0) {
    FOut->WriteFormat("<mergeCells count=\"%d\">", FMergeCount);
    // The writer is flushed before copying so its buffered bytes land in the part ahead of the
    // scratch contents.
    FOut->Flush();
    if (FMergeFile) {
      FMergeFile->SetPosition(0);
      // Older entries spilled to the scratch stream go first and the in-memory remainder follows,
      // keeping the entries in the order they were made.
      FPart->CopyFrom(*FMergeFile, FMergeFile->Size());
      FMergeFile.reset();
    }
    FOut->Write(FMergeText);
    FMergeText.clear();
    FOut->Write("</mergeCells>");
  }
  const TqdxXLSXSheetGeometry& g = FBook.Geometry;
  // The geometry holds millimetres; each margin is scaled by the same factor and rounded to two
  // decimals.
  FOut->WriteFormat("<pageMargins left=\"%s\" right=\"%s\" top=\"%s\" bottom=\"%s\" header=\"0\" footer=\"0\"/>",
                    qdxFloatText(g.LeftMargin * 0.0393700787, 2).c_str(),
                    qdxFloatText(g.RightMargin * 0.0393700787, 2).c_str(),
                    qdxFloatText(g.TopMargin * 0.0393700787, 2).c_str(),
                    qdxFloatText(g.BottomMargin * 0.0393700787, 2).c_str());
  FOut->WriteFormat(
      "<pageSetup paperSize=\"%d\" firstPageNumber=\"0\" orientation=\"%s\" useFirstPageNumber=\"1\" "
      "errors=\"blank\" horizontalDpi=\"300\" verticalDpi=\"300\"/>",
      g.PaperSize, g.Orientation == poLandscape ? "landscape" : "portrait");
  FOut->Write("<headerFooter alignWithMargins=\"0\"/>");
  // With page breaks on, the element is written even when no break was recorded, with a count of
  // 0.
  if (FPageBreaks) {
    const int count = static_cast<int>(FBreaks.size());
    FOut->WriteFormat("<rowBreaks count=\"%d\" manualBreakCount=\"%d\">", count, count);
    for (int b : FBreaks) FOut->WriteFormat("<brk id=\"%d\" max=\"16383\" man=\"1\"/>\r\n", b);
    FOut->Write("</rowBreaks>");
  }
  // The id rId1 matches the single relationship in the sheet's relationship part written below.
  if (FDrawing) FOut->Write("<drawing r:id=\"rId1\"/>");
  FOut->Write("</worksheet>");
  FOut->Flush();
  FOut.reset();
  // The dimension, now that the sheet's extent is known.
  std::string ref = "A1:A1";
  // With 3 letter columns and 10 rows the reference is "A1:C10"; an empty sheet keeps "A1:A1".
  if (FRows > 0 && FMaxColumn >= 0)
    ref = "A1:" + CellRef(FLetters[FLetters.size() - 1], FRows - 1);
  std::string dimension = "<dimension ref=\"" + ref + "\"" + std::string(DimensionWidth - ref.size(), ' ') + "/>";
  // The writer is already flushed and released, so seeking the part directly cannot mix with
  // buffered output; the end position is restored before the part is freed.
  const int64_t end = FPart->Position();
  FPart->SetPosition(FDimensionAt);
  FPart->WriteString(dimension);
  FPart->SetPosition(end);
  FBook.Container->FreeStream(FPart);
  FPart = nullptr;

  if (FDrawing) {
    FDrawing->Write("</xdr:wsDr>");
    FDrawing->Flush();
    FDrawing.reset();
    FBook.Container->FreeStream(FDrawingPart);
    FDrawingRels->Write("</Relationships>");
    FDrawingRels->Flush();
    FDrawingRels.reset();
    FBook.Container->FreeStream(FDrawingRelsPart);
    FBook.ContentTypes->WriteArray({"<Override PartName=\"/xl/drawings/drawing", n,
                                    ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.drawing+xml\"/>"});
    TStream* rels = FBook.Container->GetStream("xl/worksheets/_rels/sheet" + n + ".xml.rels");
    {
      TqdxWriter w(*rels);
      w.WriteArray({XmlDeclaration, "<Relationships xmlns=\"", PackageRelNs, "\"><Relationship Id=\"rId1\" Type=\"",
                    RelNs, "/drawing\" Target=\"../drawings/drawing", n, ".xml\"/></Relationships>"});
      w.Flush();
    }
    FBook.Container->FreeStream(rels);
  }
  FOpen = false;
}
