/*
 * Writes one page of a layout matrix as a WordprocessingML table. WritePage writes a grid column
 * per column gap and a row of exact height per row gap, and joins neighbouring columns that share
 * a cell index into one spanning cell. WriteCell writes each cell's properties, and its text or
 * picture the first time it meets the object. The Written flags, reset per page, keep an object
 * spanning several cells from being written twice. Hyperlinks and pictures add relationship
 * entries through FContext, whose counters number them.
 */
#include "export/package/qdxDOCXTable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "document/qdxHTMLTags.h"
#include "export/package/qdxPackage.h"
#include "export/qdxExportMatrix.h"
#include "export/qdxIOTransport.h"
#include "platform/CodePage.h"

namespace {
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

// The value is masked to 24 bits and printed as six uppercase hex digits, so 0xFF8000 gives
// FF8000. The buffer holds the six digits and the terminator.
std::string Hex6(uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%06X", rgb & 0xFFFFFF);
  return buf;
}

std::string Text(const std::u16string& s) { return EscapeXMLUtf8(Utf16ToUtf8(s)); }

constexpr const char* ParagraphStart =
    "<w:pPr><w:widowControl w:val=\"0\"/><w:autoSpaceDE w:val=\"0\"/><w:autoSpaceDN w:val=\"0\"/><w:adjustRightInd "
    "w:val=\"0\"/>";
}  // namespace

// There are 1440 twips and 25.4 mm to the inch, so 10 mm gives 566.9, rounded to 567. Pixels use
// fixed factors: 100 px gives 1550 twips across and 1450 down.
int qdxMmToTwips(double mm) { return Round(mm * 1440 / 25.4); }
int qdxColumnTwips(double px) { return Round(px * 15.5); }
int qdxRowTwips(double px) { return Round(px * 14.5); }

// fsDashDot and fsAltDot both become dotDash, and any other style falls back to a single line.
const char* qdxDocxBorderStyle(int frameStyle) {
  switch (frameStyle) {
    case fsSolid: return "single";
    case fsDash: return "dashed";
    case fsDot: return "dotted";
    case fsDashDot:
    case fsAltDot: return "dotDash";
    case fsDashDotDot: return "dotDotDash";
    case fsDouble: return "double";
    default: return "single";
  }
}

std::string qdxDocxRunProperties(const TqdxFont& font, const char* vertAlign) {
  const std::string name = EscapeXMLUtf8(font.GetName());
  const TqdxFontStyles st = font.GetStyle();
  // w:sz counts half-points, so a 10-point font writes 20.
  const std::string size = std::to_string(font.GetSize() * 2);
  std::string s = "<w:rPr><w:rFonts w:ascii=\"" + name + "\" w:hAnsi=\"" + name + "\" w:cs=\"" + name +
                  "\" w:eastAsia=\"" + name + "\"/>";
  // Complex-script bold only with bold: otherwise right-to-left text would
  // come out bold.
  if (st & qdxBit(fsBold)) s += "<w:b/><w:bCs/>";
  if (st & qdxBit(fsItalic)) s += "<w:i/>";
  if (st & qdxBit(fsStrikeOut)) s += "<w:strike/>";
  s += "<w:color w:val=\"" + Hex6(ColorToRGBValue(font.GetColor())) + "\"/><w:w w:val=\"105\"/><w:sz w:val=\"" + size +
       "\"/><w:szCs w:val=\"" + size + "\"/>";
  if (st & qdxBit(fsUnderline)) s += "<w:u w:val=\"single\"/>";
  s += "<w:vertAlign w:val=\"" + std::string(vertAlign) + "\"/></w:rPr>";
  return s;
}

void TqdxDOCXTableWriter::WritePage(TqdxIEMatrix& m) {
  // Positions are boundaries, and fewer than two leave no cell between them.
  if (m.RowCount() < 2 || m.ColumnCount() < 2) {
    Out().Write("<w:p/>");  // a page without objects: a table needs rows
    return;
  }
  // The flags are reset per page, so each object is written into the first cell that meets it and
  // left out of the others.
  for (int i = 0; i < m.ObjectCount(); ++i) m.ObjectAt(i)->Written = 0;
  Out().Write(
      "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblInd w:w=\"15\" w:type=\"dxa\"/><w:tblLayout "
      "w:type=\"fixed\"/><w:tblCellMar><w:left w:w=\"15\" w:type=\"dxa\"/><w:right w:w=\"15\" w:type=\"dxa\"/>"
      "</w:tblCellMar><w:tblLook w:val=\"0000\"/></w:tblPr><w:tblGrid>");
  // n column positions give n - 1 grid columns, each as wide as the gap between neighbouring
  // positions.
  const int columns = m.ColumnCount() - 1;
  for (int c = 0; c < columns; ++c)
    Out().WriteFormat("<w:gridCol w:w=\"%d\"/>", qdxColumnTwips(m.ColumnPosition(c + 1) - m.ColumnPosition(c)));
  Out().Write("</w:tblGrid>");
  for (int r = 0; r + 1 < m.RowCount(); ++r) {
    Out().WriteFormat(
        "<w:tr><w:tblPrEx><w:tblCellMar><w:top w:w=\"0\" w:type=\"dxa\"/><w:bottom w:w=\"0\" w:type=\"dxa\"/>"
        "</w:tblCellMar></w:tblPrEx><w:trPr><w:trHeight w:hRule=\"exact\" w:val=\"%d\"/></w:trPr>",
        qdxRowTwips(m.RowPosition(r + 1) - m.RowPosition(r)));
    // Every column is written: a table may be wider than some readers show,
    // but no content is dropped.
    for (int s = 0; s < columns;) {
      const int index = m.CellIndex(s, r);
      // Columns with the same cell index become one cell. Empty cells are compared the same way,
      // so a run of empty columns becomes one cell too. For example, indices 3, 3, -1, -1, 5 give
      // spans 0-2, 2-4 and 4-5.
      int e = s + 1;
      while (e < columns && m.CellIndex(e, r) == index) ++e;
      WriteCell(m, r, s, e);
      s = e;
    }
    Out().Write("</w:tr>");
  }
  Out().Write("</w:tbl>");
}

void TqdxDOCXTableWriter::WriteCell(TqdxIEMatrix& m, int r, int s, int e) {
  int width = 0;
  // The width is the sum of the same rounded column widths the grid uses, so it matches the
  // gridCol values it spans.
  for (int c = s; c < e; ++c) width += qdxColumnTwips(m.ColumnPosition(c + 1) - m.ColumnPosition(c));
  Out().WriteFormat("<w:tc><w:tcPr><w:tcW w:w=\"%d\" w:type=\"dxa\"/>", width);
  if (e - s > 1) Out().WriteFormat("<w:gridSpan w:val=\"%d\"/>", e - s);
  const int index = m.CellIndex(s, r);
  TqdxIEMObject* obj = index >= 0 ? m.CellObject(s, r) : nullptr;
  const TqdxIEMStyle* style = obj != nullptr ? obj->CellStyleRef : nullptr;
  if (obj != nullptr) {
    const TqdxIEMObjectList& p = m.ObjectPlacement(index);
    // An object spanning rows opens a vertical merge on its first row and continues it below. The
    // cells below get no content because Written is already set.
    if (p.RowSpan > 1) Out().Write(p.Row == r ? "<w:vMerge w:val=\"restart\"/>" : "<w:vMerge/>");
  }
  if (style != nullptr) {
    struct TSide {
      const char* Name;
      TqdxFrameType Type;
      const TqdxFrameLine& Line;
    };
    const TSide sides[] = {{"top", ftTop, style->TopLine},
                           {"left", ftLeft, style->LeftLine},
                           {"bottom", ftBottom, style->BottomLine},
                           {"right", ftRight, style->RightLine}};
    Out().Write("<w:tcBorders>");
    for (const TSide& side : sides) {
      if (!style->HasSide(side.Type)) {
        // A side the style lacks is written as nil, so no border shows there.
        Out().WriteArray({"<w:", side.Name, " w:val=\"nil\"/>"});
        continue;
      }
      // w:sz counts eighths of a point, so a Width of 1 gives 4.
      Out().WriteFormat("<w:%s w:val=\"%s\" w:sz=\"%d\" w:space=\"0\" w:color=\"%s\"/>", side.Name,
                        qdxDocxBorderStyle(side.Line.Style), Round(side.Line.Width * 4),
                        Hex6(ColorToRGBValue(side.Line.Color)).c_str());
    }
    Out().Write("</w:tcBorders>");
    // No fill for a transparent cell; any colour, black included, fills.
    Out().WriteArray({"<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"",
                      style->Color == clNone ? std::string("auto") : Hex6(ColorToRGBValue(style->Color)), "\"/>"});
    // Pixel gaps become twips at 15 per pixel, with one pixel taken off the top and bottom gap
    // first. GapY 3 gives 30, and negative results become 0.
    const int tb = std::max(0, Round((style->GapY - 1) * 1440 / 96)), lr = std::max(0, Round(style->GapX * 1440 / 96));
    Out().WriteFormat(
        "<w:tcMar><w:top w:w=\"%d\" w:type=\"dxa\"/><w:left w:w=\"%d\" w:type=\"dxa\"/><w:bottom w:w=\"%d\" "
        "w:type=\"dxa\"/><w:right w:w=\"%d\" w:type=\"dxa\"/></w:tcMar>",
        tb, lr, tb, lr);
    // 90 reads bottom to top and 270 top to bottom. Any other non-zero rotation is written as left
    // to right.
    if (style->Rotation != 0)
      Out().WriteArray({"<w:textDirection w:val=\"",
                        style->Rotation == 90 ? "btLr" : style->Rotation == 270 ? "tbRlV" : "lrTb", "\"/>"});
    Out().WriteArray({"<w:vAlign w:val=\"",
                      style->VAlign == vaBottom ? "bottom" : style->VAlign == vaCenter ? "center" : "top", "\"/>"});
  }
  Out().Write("</w:tcPr><w:p>");
  WriteParagraphProperties(obj, style);
  // Content goes only into the first cell that meets the object. Text also needs a style; pictures
  // do not.
  if (obj != nullptr && obj->Written == 0) {
    if (obj->TextCell) {
      if (style != nullptr) {
        // AddLink registers a relationship on every call, so each linked cell gets its own id.
        std::string link = obj->LinkTarget.empty() ? std::string() : AddLink(obj->LinkTarget);
        if (!link.empty()) Out().WriteArray({"<w:hyperlink r:id=\"", link, "\">"});
        if (obj->HTMLTagged)
          WriteTaggedText(*obj, *style);
        else
          WriteText(*obj, *style);
        if (!obj->LinkTarget.empty()) Out().Write("</w:hyperlink>");
      }
    } else {
      WritePicture(*obj, style);
    }
    obj->Written = 1;
  }
  Out().Write("</w:p></w:tc>");
}

void TqdxDOCXTableWriter::WriteParagraphProperties(const TqdxIEMObject* obj, const TqdxIEMStyle* style) {
  Out().Write(ParagraphStart);
  if (obj != nullptr && obj->TextCell && style != nullptr) {
    // The exact line height in twips is the font size in points plus the extra spacing converted
    // from pixels, times 20. A 10-point font with TextLineSpacing 5 gives (10 + 4 * 0.7125) * 20 =
    // 257. At least 1 is written.
    const int line = Round((style->Font.GetSize() + (obj->TextLineSpacing - 1) * 0.95 * 72 / 96) * 20);
    // ParagraphGap pixels become a first-line indent at 15 twips per pixel.
    const int first = Round(style->ParagraphGap * 72 / 96 * 20);
    Out().WriteFormat(
        "<w:spacing w:before=\"29\" w:after=\"0\" w:line=\"%d\" w:lineRule=\"exact\"/><w:ind w:left=\"15\" "
        "w:firstLine=\"%d\"/>",
        std::max(line, 1), first);
  } else {
    Out().Write("<w:spacing w:before=\"29\" w:after=\"0\" w:line=\"213\" w:lineRule=\"auto\"/><w:ind w:left=\"15\"/>");
  }
  if (style != nullptr) {
    // haBlock becomes justified text (both), and anything unmatched falls back to left.
    Out().WriteArray({"<w:jc w:val=\"",
                      style->HAlign == haRight    ? "right"
                      : style->HAlign == haCenter ? "center"
                      : style->HAlign == haBlock  ? "both"
                                                  : "left",
                      "\"/>"});
    Out().Write(qdxDocxRunProperties(style->Font));
  }
  Out().Write("</w:pPr>");
}

void TqdxDOCXTableWriter::WriteText(TqdxIEMObject& obj, const TqdxIEMStyle& style) {
  const std::string rpr = qdxDocxRunProperties(style.Font);
  // Lines become separate paragraphs only when there is a gap and more than one line. Otherwise
  // the lines share one paragraph, joined by breaks.
  const bool paragraphs = style.ParagraphGap != 0 && obj.Lines.size() > 1;
  for (size_t k = 0; k < obj.Lines.size(); ++k) {
    if (k > 0 && paragraphs) {
      // A gap before every paragraph: each line is a paragraph of its own.
      if (!obj.LinkTarget.empty()) Out().Write("</w:hyperlink>");
      Out().Write("</w:p><w:p>");
      WriteParagraphProperties(&obj, &style);
      if (!obj.LinkTarget.empty()) Out().WriteArray({"<w:hyperlink r:id=\"", AddLink(obj.LinkTarget), "\">"});
    }
    Out().WriteArray({"<w:r>", rpr, k > 0 && !paragraphs ? "<w:br/>" : "", "<w:t xml:space=\"preserve\">",
                      Text(obj.Lines[k]), "</w:t></w:r>"});
  }
}

void TqdxDOCXTableWriter::WriteTaggedText(TqdxIEMObject& obj, const TqdxIEMStyle& style) {
  TqdxHTMLTagsList tags;
  tags.SetDefaults(style.Font.GetColor(), style.Font.GetSize(), style.Font.GetStyle());
  for (size_t k = 0; k < obj.Lines.size(); ++k) {
    if (k > 0) {
      // Each line after the first is preceded by a break run in the bold cell font.
      TqdxFont bold;
      bold.Assign(style.Font);
      bold.SetStyle(bold.GetStyle() | qdxBit(fsBold));
      Out().WriteArray({"<w:r>", qdxDocxRunProperties(bold), "<w:br/></w:r>"});
      // Called before line k is expanded; that line's attributes are then read from tags.Items(k).
      tags.NewLine();
    }
    std::u16string line = obj.Lines[k];
    tags.ExpandHTMLTags(line);
    const TqdxHTMLTags& t = tags.Items(static_cast<int>(k));
    // Pieces of one style, colour and position each become a run.
    size_t start = 0;
    // i marks the end of the run that begins at start. An empty line runs no iteration and writes
    // nothing.
    for (size_t i = 1; i <= line.size(); ++i) {
      // A run ends at the line end, where the per-character attributes stop, or where style,
      // colour or script change. Characters past the end of t each form a one-character run in the
      // plain cell font.
      const bool cut = i == line.size() || i >= t.size() || t[i].FontStyle != t[i - 1].FontStyle ||
                       t[i].FontColor != t[i - 1].FontColor || t[i].Script != t[i - 1].Script;
      if (!cut) continue;
      TqdxFont font;
      font.Assign(style.Font);
      const char* position = "baseline";
      if (start < t.size()) {
        font.SetStyle(t[start].FontStyle);
        font.SetColor(t[start].FontColor);
        position = t[start].Script == TqdxScript::Subscript     ? "subscript"
                   : t[start].Script == TqdxScript::Superscript ? "superscript"
                                                                : "baseline";
      }
      Out().WriteArray({"<w:r>", qdxDocxRunProperties(font, position), "<w:t xml:space=\"preserve\">",
                        Text(line.substr(start, i - start)), "</w:t></w:r>"});
      start = i;
    }
  }
}

std::string TqdxDOCXTableWriter::AddLink(const std::string& target) {
  // Each call adds a relationship, numbered by the shared LinkNumber counter (for example
  // rURLId4), with the target escaped for the attribute.
  const std::string id = "rURLId" + std::to_string(FContext.LinkNumber++);
  FContext.Relationships->WriteArray({"<Relationship Id=\"", id, "\" Type=\"", qdxRelNs,
                                      "/hyperlink\" Target=\"", EscapeXMLUtf8(target), "\" TargetMode=\"External\"/>"});
  return id;
}

void TqdxDOCXTableWriter::WritePicture(TqdxIEMObject& obj, const TqdxIEMStyle* style) {
  TqdxIEMPicture* picture = obj.GetVectorPicture();
  // A missing, empty or zero-sized picture writes nothing, which leaves the paragraph empty.
  if (picture == nullptr || picture->Width < 1 || picture->Height < 1 || picture->Data.empty()) return;
  // The shared counter names the relationship, the media part and the docPr id, keeping them
  // distinct across calls.
  const int n = FContext.PictureNumber++;
  const std::string ns = std::to_string(n);
  const std::string id = "picId" + ns;
  const std::string name = "image" + ns + "." + PictureTypeExtension(FContext.PictureType);
  FContext.Relationships->WriteArray(
      {"<Relationship Id=\"", id, "\" Type=\"", qdxRelNs, "/image\" Target=\"media/", name, "\"/>"});
  {
    TStream* s = FContext.Container->GetStream("word/media/" + name);
    TqdxGraphic graphic;
    graphic.Emf = picture->Data;
    graphic.Width = picture->Width;
    graphic.Height = picture->Height;
    SaveGraphicAs(graphic, *s, FContext.PictureType);
    FContext.Container->FreeStream(s);
  }
  // Pixels become EMU at 360000 EMU and 37.7953 pixels to the centimetre, so 96 px gives 914400
  // EMU.
  const std::string cx = std::to_string(Round(picture->Width * 360000 / 37.7953));
  const std::string cy = std::to_string(Round(picture->Height * 360000 / 37.7953));
  // The sizes are read before ReleasePictures, and picture is not used after it.
  obj.ReleasePictures();
  std::string click;
  if (!obj.LinkTarget.empty())
    click = std::string("<a:hlinkClick xmlns:a=\"") + qdxDrawingNs + "\" r:id=\"" + AddLink(obj.LinkTarget) + "\"/>";
  Out().WriteArray({"<w:r>", style != nullptr ? qdxDocxRunProperties(style->Font) : std::string(),
                    "<w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\"><wp:extent cx=\"", cx,
                    "\" cy=\"", cy, "\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:docPr id=\"", ns,
                    "\" name=\"Picture ", ns, "\"", click.empty() ? "/>" : ">", click,
                    click.empty() ? "" : "</wp:docPr>",
                    "<wp:cNvGraphicFramePr><a:graphicFrameLocks xmlns:a=\"", qdxDrawingNs,
                    "\" noChangeAspect=\"1\"/></wp:cNvGraphicFramePr><a:graphic xmlns:a=\"", qdxDrawingNs,
                    "\"><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic "
                    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:nvPicPr><pic:cNvPr "
                    "id=\"0\" name=\"Picture\"/><pic:cNvPicPr><a:picLocks noChangeAspect=\"1\" "
                    "noChangeArrowheads=\"1\"/></pic:cNvPicPr></pic:nvPicPr><pic:blipFill><a:blip r:embed=\"",
                    id,
                    "\"/><a:srcRect/><a:stretch><a:fillRect/></a:stretch></pic:blipFill><pic:spPr "
                    "bwMode=\"auto\"><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"",
                    cx, "\" cy=\"", cy,
                    "\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/><a:ln "
                    "w=\"9525\"><a:noFill/><a:miter lim=\"800000\"/><a:headEnd/><a:tailEnd/></a:ln></pic:spPr>"
                    "</pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>"});
}
