/*
 * Writes OpenDocument table markup for rows of an export matrix to the body writer held in the
 * context. A caller brackets each table with BeginTable and EndTable and calls WriteRows in
 * between, once or several times. BeginTable resets the per-table state: column count, held-back
 * empty rows, the rows-written flag and the height. The row styles, span styles and picture list
 * grow across all tables, so CollectedStyles and Pictures cover the whole body. Each matrix object
 * is written once, in the first cell where it appears, and its Written flag turns the later cells
 * it spans into covered cells.
 */
#include "export/package/qdxODFTables.h"

#include "document/qdxHTMLTags.h"
#include "export/package/qdxODFText.h"
#include "export/package/qdxXLSXSheet.h"
#include "export/qdxExportMatrix.h"
#include "export/qdxIOTransport.h"
#include "platform/CodePage.h"
#include "platform/LocaleSettings.h"

namespace {
// Every length is divided by this before formatting, so 38.5 px is written as 1.000 through
// qdxODFNumber's three decimals.
constexpr double PixelsPerCm = 38.5;

std::string Cm(double px) { return qdxODFNumber(px / PixelsPerCm); }

// Only the first ColumnCount()-1 columns are scanned, which is the same bound WriteRow uses. A row
// is empty when none of those cells has an object index.
bool RowEmpty(TqdxIEMatrix& m, int r) {
  for (int c = 0; c + 1 < m.ColumnCount(); ++c)
    if (m.CellIndex(c, r) >= 0) return false;
  return true;
}
}  // namespace

void TqdxODFTables::BeginTable(const std::string& name, const std::string& styleName,
                               const std::vector<double>& columns) {
  // n X positions bound n-1 columns. With zero or one position there is no column, and the bare
  // column written below keeps the table valid.
  FColumns = columns.size() > 1 ? static_cast<int>(columns.size()) - 1 : 0;
  FRowsWritten = false;
  FPendingEmpty.clear();
  FHeight = 0;
  Out().WriteArray({"<table:table table:name=\"", EscapeXMLUtf8(name), "\" table:style-name=\"", styleName,
                    "\" table:print=\"false\">"});
  for (int c = 0; c < FColumns; ++c)
    Out().WriteArray({"<table:table-column table:style-name=\"co", Cm(columns[c + 1] - columns[c]), "\"/>"});
  if (FColumns == 0) Out().Write("<table:table-column/>");
}

void TqdxODFTables::EndTable() {
  // Empty rows at the end are dropped; a table without rows gets one.
  FPendingEmpty.clear();
  if (!FRowsWritten) Out().Write("<table:table-row><table:table-cell/></table:table-row>");
  Out().Write("</table:table>");
  ++FTables;
}

// The name encodes the height and the break; for example, a 38.5 px row with a break is
// "ro1.000b". The map removes duplicates, and FRowStyleOrder keeps first-use order for
// CollectedStyles, which reads the height back out of the name.
std::string TqdxODFTables::RowStyle(double height, bool pageBreak) {
  std::string name = "ro" + Cm(height) + (pageBreak ? "b" : "");
  if (FRowStyles.emplace(name, pageBreak).second) FRowStyleOrder.push_back(name);
  return name;
}

void TqdxODFTables::WriteRows(TqdxIEMatrix& m, int first, int last, bool breakBefore) {
  // Only the first row of the range takes the page-break style, because pageBreak is cleared right
  // after that row's style is chosen.
  bool pageBreak = breakBefore && FContext.PageBreaks;
  for (int r = first; r <= last; ++r) {
    const double height = m.RowPosition(r + 1) - m.RowPosition(r);
    const std::string style = RowStyle(height, pageBreak);
    pageBreak = false;
    if (RowEmpty(m, r)) {
      // Kept back until a row with objects follows; dropped at the start.
      if (FRowsWritten) FPendingEmpty.push_back({style, height});
      continue;
    }
    // A non-empty row first writes every held-back empty row as one repeated empty cell across all
    // columns and adds its height. This way, gaps inside a table keep their height.
    for (const TPendingRow& p : FPendingEmpty) {
      Out().WriteArray({"<table:table-row table:style-name=\"", p.Style, "\">"});
      if (FColumns > 0) Out().WriteArray({"<table:table-cell table:number-columns-repeated=\"",
                                          std::to_string(FColumns), "\"/>"});
      Out().Write("</table:table-row>");
      FHeight += p.Height;
    }
    FPendingEmpty.clear();
    WriteRow(m, r, style);
    FHeight += height;
    FRowsWritten = true;
  }
}

// Writes the run of covered cells gathered since the last real cell as one element, using
// number-columns-repeated when the run is longer than one, and then resets the count. Every
// covered cell uses the style "ceb".
void TqdxODFTables::FlushCovered(int& covered) {
  if (covered == 0) return;
  if (covered == 1)
    Out().Write("<table:covered-table-cell table:style-name=\"ceb\"/>");
  else
    Out().WriteArray({"<table:covered-table-cell table:style-name=\"ceb\" table:number-columns-repeated=\"",
                      std::to_string(covered), "\"/>"});
  covered = 0;
}

void TqdxODFTables::WriteRow(TqdxIEMatrix& m, int r, const std::string& style) {
  Out().WriteArray({"<table:table-row table:style-name=\"", style, "\">"});
  int covered = 0;
  // The count is limited by both the table's columns and the matrix's cells, so neither one is
  // read past its end.
  const int columns = std::min(FColumns, m.ColumnCount() - 1);
  for (int c = 0; c < columns; ++c) {
    const int index = m.CellIndex(c, r);
    if (index < 0) {
      FlushCovered(covered);
      Out().Write("<table:table-cell/>");
      continue;
    }
    TqdxIEMObject* obj = m.CellObject(c, r);
    // Written is set the first time an object's cell is output. Any later cell holding the same
    // object lies under its span and becomes part of a covered run.
    if (obj->Written != 0) {
      ++covered;
      continue;
    }
    FlushCovered(covered);
    obj->Written = 1;
    WriteObjectCell(m, *obj, index);
  }
  FlushCovered(covered);
  Out().Write("</table:table-row>");
}

// Paragraph styles p<n> are used only in text documents. Other documents, or a negative style
// number, get a plain paragraph.
void TqdxODFTables::WriteParagraph(const std::string& content, int styleNo) {
  if (FContext.Text && styleNo >= 0)
    Out().WriteArray({"<text:p text:style-name=\"p", std::to_string(styleNo), "\">", content, "</text:p>"});
  else
    Out().WriteArray({"<text:p>", content, "</text:p>"});
}

std::string TqdxODFTables::SpanStyle(int32_t color, uint8_t style) {
  // Numbers are handed out from 1 in first-use order, as the map's size before insertion plus one.
  // The first pair becomes ss-1, and a repeated pair returns its existing number. FSpanOrder[i]
  // therefore holds the pair for ss-(i+1).
  auto [it, added] = FSpanStyles.try_emplace({color, style}, static_cast<int>(FSpanStyles.size()) + 1);
  if (added) FSpanOrder.push_back({color, style});
  return "ss-" + std::to_string(it->second);
}

void TqdxODFTables::WriteObjectCell(TqdxIEMatrix& m, TqdxIEMObject& obj, int index) {
  const TqdxIEMObjectList& p = m.ObjectPlacement(index);
  Out().Write("<table:table-cell");
  if (obj.StyleNo >= 0) Out().WriteArray({" table:style-name=\"ce", std::to_string(obj.StyleNo), "\""});
  // Both span attributes are written when either one exceeds 1, and each is at least 1; for
  // example, ColSpan 3 with RowSpan 0 gives 3 and 1.
  if (p.ColSpan > 1 || p.RowSpan > 1)
    Out().WriteArray({" table:number-columns-spanned=\"", std::to_string(std::max(1, p.ColSpan)),
                      "\" table:number-rows-spanned=\"", std::to_string(std::max(1, p.RowSpan)), "\""});
  // An object that is not text becomes a cell holding its picture, with no value type.
  if (!obj.TextCell) {
    Out().Write(">");
    WritePicture(obj);
    Out().Write("</table:table-cell>");
    return;
  }
  // The lines are joined with CR LF so the number parser sees the whole cell text at once.
  std::u16string plain;
  for (size_t i = 0; i < obj.Lines.size(); ++i) {
    if (i > 0) plain += u"\r\n";
    plain += obj.Lines[i];
  }
  const TqdxIEMStyle* style = obj.CellStyleRef;
  std::string number;
  // Only a numeric display format on untagged text tries to produce a float value. Empty
  // separators in the format fall back to the system locale's separators. If those are empty too,
  // no thousands separator and a period as the decimal separator are used.
  if (style != nullptr && style->DisplayFormat.Kind == fkNumeric && !obj.HTMLTagged) {
    const TqdxFormat& f = style->DisplayFormat;
    const TLocaleSettings& locale = SystemLocale();
    std::u16string th = Utf8ToUtf16(f.ThousandSeparator.empty() ? locale.ThousandSeparator : f.ThousandSeparator);
    std::u16string dec = Utf8ToUtf16(f.DecimalSeparator.empty() ? locale.DecimalSeparator : f.DecimalSeparator);
    number = qdxXLSXNumberText(plain, th.empty() ? u'\0' : th[0], dec.empty() ? u'.' : dec[0]);
  }
  // An empty result from the number parser makes the cell a string, so its text is still shown.
  if (!number.empty())
    Out().WriteArray({" office:value-type=\"float\" office:value=\"", number, "\">"});
  else
    Out().Write(" office:value-type=\"string\">");
  // A target starting with # or @ is not written as a link. Any other non-empty target wraps each
  // paragraph of the cell in its own text:a element.
  const bool link = !obj.LinkTarget.empty() && obj.LinkTarget[0] != '#' && obj.LinkTarget[0] != '@';
  const std::string linkOpen = link ? "<text:a xlink:type=\"simple\" xlink:href=\"" + EscapeXMLUtf8(obj.LinkTarget) + "\">" : "";
  const std::string linkClose = link ? "</text:a>" : "";
  // Tagged text is expanded line by line. The tags list carries state across NewLine, and Items(k)
  // holds the per-character colour and font style of line k after expansion.
  if (obj.HTMLTagged && style != nullptr) {
    TqdxHTMLTagsList tags;
    tags.SetDefaults(style->Font.GetColor(), style->Font.GetSize(), style->Font.GetStyle());
    for (size_t k = 0; k < obj.Lines.size(); ++k) {
      if (k > 0) tags.NewLine();
      std::u16string line = obj.Lines[k];
      tags.ExpandHTMLTags(line);
      const TqdxHTMLTags& t = tags.Items(static_cast<int>(k));
      std::string content;
      size_t start = 0;
      // The line is cut into runs wherever colour or font style changes. Each position past the
      // end of the attribute list ends a run of its own, and such a run uses the cell font. Runs
      // after the first pass continuesText, so their leading space stays literal.
      for (size_t i = 1; i <= line.size(); ++i) {
        const bool cut = i == line.size() || i >= t.size() || t[i].FontStyle != t[i - 1].FontStyle ||
                         t[i].FontColor != t[i - 1].FontColor;
        if (!cut) continue;
        const int32_t color = start < t.size() ? t[start].FontColor : style->Font.GetColor();
        const uint8_t fs = start < t.size() ? t[start].FontStyle : style->Font.GetStyle();
        // Escaped once, after the markup is gone.
        content += "<text:span text:style-name=\"" + SpanStyle(color, fs) + "\">" +
                   qdxODFLineText(std::u16string_view(line).substr(start, i - start), start > 0) + "</text:span>";
        start = i;
      }
      WriteParagraph(linkOpen + content + linkClose, obj.StyleNo);
    }
  } else {
    // Untagged lines, or tagged lines with no cell style, become one paragraph each with no spans.
    for (const std::u16string& line : obj.Lines) WriteParagraph(linkOpen + qdxODFLineText(line) + linkClose, obj.StyleNo);
  }
  Out().Write("</table:table-cell>");
}

void TqdxODFTables::WritePicture(TqdxIEMObject& obj) {
  TqdxIEMPicture* picture = obj.GetVectorPicture();
  // A picture with no data or no size is skipped, which leaves the cell empty.
  if (picture == nullptr || picture->Width <= 0 || picture->Height <= 0 || picture->Data.empty()) return;
  // The number is the count of pictures so far, so names run Pic0, Pic1 and so on across every
  // table of the body.
  const std::string number = std::to_string(FPictures.size());
  const std::string name = "Pic" + number + "." + PictureTypeExtension(FContext.PictureType);
  {
    TStream* s = FContext.Container->GetStream("Pictures/" + name);
    TqdxGraphic graphic;
    graphic.Emf = picture->Data;
    graphic.Width = picture->Width;
    graphic.Height = picture->Height;
    SaveGraphicAs(graphic, *s, FContext.PictureType);
    FContext.Container->FreeStream(s);
  }
  // This comes only after the write, because graphic.Emf is a view into picture->Data.
  obj.ReleasePictures();
  FPictures.push_back("Pictures/" + name);
  // The frame size is the object's size in centimetres. In text documents the frame is anchored as
  // a character so it can sit inside a paragraph.
  std::string frame = "<draw:frame draw:z-index=\"0\" draw:name=\"Picture" + number +
                      "\" draw:style-name=\"gr1\" svg:width=\"" + Cm(obj.Width) + "cm\" svg:height=\"" +
                      Cm(obj.Height) + "cm\" svg:x=\"0cm\" svg:y=\"0cm\"" +
                      (FContext.Text ? " text:anchor-type=\"as-char\"" : "") + "><draw:image xlink:href=\"Pictures/" +
                      name + "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/></draw:frame>";
  if (FContext.Text)
    Out().WriteArray({"<text:p>", frame, "</text:p>"});
  else
    Out().Write(frame);
}

std::string TqdxODFTables::CollectedStyles() const {
  std::string s;
  for (const std::string& name : FRowStyleOrder) {
    const bool pageBreak = FRowStyles.at(name);
    // The height is recovered from the name by dropping the "ro" prefix and, for a break style,
    // the trailing "b"; for example, "ro1.000b" gives 1.000.
    std::string height = name.substr(2, name.size() - 2 - (pageBreak ? 1 : 0));
    s += "<style:style style:name=\"" + name +
         "\" style:family=\"table-row\"><style:table-row-properties fo:break-before=\"" +
         (pageBreak ? "page" : "auto") + "\" style:row-height=\"" + height + "cm\"/></style:style>";
  }
  for (size_t i = 0; i < FSpanOrder.size(); ++i) {
    const auto [color, fs] = FSpanOrder[i];
    s += "<style:style style:name=\"ss-" + std::to_string(i + 1) +
         "\" style:family=\"text\"><style:text-properties fo:color=\"" + qdxODFColor(color) + "\"";
    // fs is a bit set. Italic, bold and underline each add their properties, for Western, Asian
    // and complex scripts where the code writes all three.
    if (fs & qdxBit(fsItalic))
      s += " fo:font-style=\"italic\" style:font-style-asian=\"italic\" style:font-style-complex=\"italic\"";
    if (fs & qdxBit(fsBold))
      s += " fo:font-weight=\"bold\" style:font-weight-asian=\"bold\" style:font-weight-complex=\"bold\"";
    if (fs & qdxBit(fsUnderline))
      s += " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
           "style:text-underline-color=\"font-color\"";
    s += "/></style:style>";
  }
  return s;
}
