/*
 * Writes a report as HTML tables laid out through an export matrix. Start fixes per-run choices in
 * FRun, configures the matrix and opens the main output; StartPage, ExportObject and FinishPage
 * feed each page's visible views into the grid; Finish writes the grid through TTableWriter. In a
 * single file the table body goes to a scratch stream first and is copied in after WriteHead,
 * since the head lists the styles. In multipage mode FinishPage writes one file per page and
 * empties the grid. Pictures, backgrounds and the navigator pages are separate files named from
 * AuxName, and free functions build the escaped markup, CSS and links.
 */
#include "export/table/qdxExportHTML.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "document/qdxClassBuilder.h"
#include "document/qdxHTMLTags.h"
#include "document/qdxLineView.h"
#include "document/qdxMemoView.h"
#include "document/qdxPage.h"
#include "document/qdxReport.h"
#include "document/qdxView.h"
#include "export/package/qdxExportXLSX.h"
#include "export/package/qdxOfficeOpen.h"
#include "export/qdxExportMatrix.h"
#include "export/qdxIOTransport.h"
#include "platform/CodePage.h"
#include "platform/RasterCanvas.h"
#include "platform/ScratchFile.h"

namespace {

// Every output line ends with CR LF, the CSS and the navigator script included.
constexpr const char* CRLF = "\r\n";

// Rounds under the current rounding mode, ties to even by default: 2.5 gives 2, 3.5 gives 4.
int Nearest(double v) { return static_cast<int>(std::nearbyint(v)); }

// Masks to the low 24 bits and prints six lowercase hex digits after '#': 0x12AB gives "#0012ab".
// The buffer holds '#', six digits and the terminator.
std::string Hex6(uint32_t rgb) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", rgb & 0xFFFFFF);
  return buf;
}

std::string CSSColor(TqdxColor c) { return Hex6(ColorToRGBValue(c)); }

// Maps frame styles onto the few CSS border styles: dash-dot becomes dashed, the dot family and
// square become dotted, alt-dot becomes double, and a value outside the switch falls back to
// solid.
const char* BorderStyle(TqdxFrameStyle s) {
  switch (s) {
    case fsSolid: return "solid";
    case fsDash:
    case fsDashDot: return "dashed";
    case fsDot:
    case fsDashDotDot:
    case fsSquare: return "dotted";
    case fsDouble:
    case fsAltDot: return "double";
  }
  return "solid";
}


}  // namespace

// ---------------------------------------------------------------- markup pieces

std::string qdxHTMLEscape(std::string_view text) {
  // The XML escaping drops the same characters HTML cannot carry and repairs
  // the encoding; apostrophes need nothing in double-quoted attributes.
  return EscapeXMLUtf8(FixUtf8(text));
}

// Percent-encodes a file path for href, src and background attributes. Backslashes become slashes
// first; letters, digits, "-_.~" and slashes stay. Every other byte, each byte of a multibyte
// UTF-8 character included, becomes %XX in uppercase hex: "my pic.png" gives "my%20pic.png".
std::string qdxHTMLPathLink(std::string_view path) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (char ch : path) {
    const unsigned char c = static_cast<unsigned char>(ch == '\\' ? '/' : ch);
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      s += static_cast<char>(c);
    } else {
      s += '%';
      s += digits[c >> 4];
      s += digits[c & 15];
    }
  }
  return s;
}

// Builds a double-quoted CSS string literal from the repaired text. Each listed byte becomes a hex
// escape ended by a space: a quote, 0x22, gives "\22 ", a tab gives "\9 ". Bytes from 128 up pass
// through, so UTF-8 characters stay whole.
std::string qdxCSSString(std::string_view text) {
  std::string s = "\"";
  for (char ch : FixUtf8(text)) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Quotes and backslashes would end or bend the string, "<" and ">" could
    // close the style element or its comment, controls end the line.
    if (c == '"' || c == '\\' || c == '<' || c == '>' || c < 32 || c == 127) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%x ", c);
      s += buf;
    } else {
      s += ch;
    }
  }
  return s + "\"";
}

// Builds the declarations of one style class, each group ended by CRLF; WriteHead wraps them as
// ".sN { ... }". Point sizes become pixels at 96/72: 10 pt gives 13.33, written as 13px.
std::string qdxHTMLStyleCSS(const TqdxIEMStyle& st) {
  std::string s;
  const TqdxFont& f = st.Font;
  s += " font-family: " + qdxCSSString(f.GetName()) + ";" + CRLF;
  s += " font-size: " + std::to_string(Nearest(f.GetSize() * 96.0 / 72)) + "px;" + CRLF;
  s += " color: " + CSSColor(f.GetColor()) + ";";
  const TqdxFontStyles fs = f.GetStyle();
  if (fs & qdxBit(fsBold)) s += " font-weight: bold;";
  s += (fs & qdxBit(fsItalic)) ? " font-style: italic;" : " font-style: normal;";
  const bool under = fs & qdxBit(fsUnderline), strike = fs & qdxBit(fsStrikeOut);
  // Several decorations are separated by spaces; a "|" makes the whole
  // declaration invalid.
  if (under && strike)
    s += " text-decoration: underline line-through;";
  else if (under)
    s += " text-decoration: underline;";
  else if (strike)
    s += " text-decoration: line-through;";
  s += CRLF;
  // clNone gives a transparent background rather than a colour.
  s += st.Color == clNone ? " background-color: transparent;" : " background-color: " + CSSColor(st.Color) + ";";
  s += CRLF;
  if (st.ParagraphGap > 0) s += "  text-indent: " + qdxFloatText(st.ParagraphGap, 2) + "px;" + CRLF;
  if (st.FrameSides != 0) {
    struct TSide {
      const char* Name;
      TqdxFrameType Type;
      // Line refers into st, so the array is valid only while st is; it lives only in this block.
      const TqdxFrameLine& Line;
    };
    const TSide sides[] = {{"-left-", ftLeft, st.LeftLine},
                           {"-right-", ftRight, st.RightLine},
                           {"-top-", ftTop, st.TopLine},
                           {"-bottom-", ftBottom, st.BottomLine}};
    for (const TSide& side : sides) {
      // A side missing from the frame gets width 0, so no border is drawn there.
      if (!st.HasSide(side.Type)) {
        s += std::string(" border") + side.Name + "width: 0px;";
        continue;
      }
      // Double lines are widened threefold and others by 1.2; a width between 0 and 1 becomes 1 so
      // a thin frame still shows. A 0.5 solid line gives 0.6, then 1px; a 1-wide double line gives
      // 3px.
      double w = side.Line.Width * (side.Line.Style == fsDouble ? 3 : 1.2);
      if (w > 0 && w < 1) w = 1;
      s += std::string(" border") + side.Name + "color:" + CSSColor(side.Line.Color) + "; border" + side.Name +
           "style: " + BorderStyle(side.Line.Style) + "; border" + side.Name + "width: " + std::to_string(Nearest(w)) +
           "px;";
    }
    s += CRLF;
  }
  // The alignment words are capitalised; CSS keywords are case-insensitive.
  s += std::string(" text-align: ") +
       (st.HAlign == haRight ? "Right" : st.HAlign == haCenter ? "Center" : st.HAlign == haBlock ? "Justify" : "Left") +
       "; vertical-align: " + (st.VAlign == vaBottom ? "Bottom" : st.VAlign == vaCenter ? "Middle" : "Top") + ";";
  s += CRLF;
  // Padding goes only on the side the text is aligned to and only for gaps above 0.5: a gap of 0.5
  // is skipped, 0.6 gives 1px. Centred text gets no horizontal padding; justified text gets it on
  // both sides.
  if (st.GapY > 0.5) {
    if (st.VAlign == vaTop) s += " padding-top: " + std::to_string(Nearest(st.GapY)) + "px;" + CRLF;
    if (st.VAlign == vaBottom) s += " padding-bottom: " + std::to_string(Nearest(st.GapY)) + "px;" + CRLF;
  }
  if (st.GapX > 0.5) {
    if (st.HAlign == haLeft || st.HAlign == haBlock)
      s += " padding-left: " + std::to_string(Nearest(st.GapX)) + "px;" + CRLF;
    if (st.HAlign == haRight || st.HAlign == haBlock)
      s += " padding-right: " + std::to_string(Nearest(st.GapX)) + "px;" + CRLF;
  }
  return s;
}

namespace {
// One run of equal attributes, escaped and wrapped innermost first.
std::string Run(const std::u16string& text, const TqdxHTMLTag* tag) {
  // Breaks inside a run are dropped; breaks between lines are written by qdxHTMLCellText.
  std::u16string clean;
  for (char16_t c : text)
    if (c != u'\r' && c != u'\n') clean += c;
  std::string s = Utf16ToUtf8(EscapeXML(clean));
  // An empty run gets no tags.
  if (tag == nullptr || s.empty()) return s;
  const TqdxFontStyles fs = tag->FontStyle;
  // Each wrap goes outside the previous ones, so bold is innermost and the colour span outermost:
  // bold italic gives "<i><b>x</b></i>", inside any span.
  if (fs & qdxBit(fsBold)) s = "<b>" + s + "</b>";
  if (fs & qdxBit(fsItalic)) s = "<i>" + s + "</i>";
  if (fs & qdxBit(fsUnderline)) s = "<u>" + s + "</u>";
  if (fs & qdxBit(fsStrikeOut)) s = "<s>" + s + "</s>";
  if (tag->Script == TqdxScript::Subscript) s = "<sub>" + s + "</sub>";
  if (tag->Script == TqdxScript::Superscript) s = "<sup>" + s + "</sup>";
  // Swaps the low and high bytes of the 24 bits for Hex6: 0x0000FF becomes 0xFF0000, written
  // "#ff0000". A colour whose low 24 bits are all zero adds no span.
  const uint32_t c = static_cast<uint32_t>(tag->FontColor);
  if ((c & 0xFFFFFF) != 0) {
    const uint32_t rgb = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    s = "<span style=\"color:" + Hex6(rgb) + "\">" + s + "</span>";
  }
  return s;
}
}  // namespace

// Returns the cell's lines as HTML, or an empty string when every line holds only spaces, tabs and
// line breaks; the caller turns that into a 1px placeholder cell. Each line is expanded for HTML
// tags and split into runs where style, colour or script changes. Lines are joined by "<br>", or
// become paragraphs when the style has a paragraph gap and there is more than one line.
std::string qdxHTMLCellText(const TqdxIEMObject& obj, const TqdxIEMStyle* style) {
  std::vector<std::u16string> lines = obj.Lines;
  // One final line break is not a line of its own.
  if (lines.size() > 1 && lines.back().empty()) lines.pop_back();
  bool blank = true;
  for (const std::u16string& l : lines)
    if (l.find_first_not_of(u" \t\r\n") != std::u16string::npos) blank = false;
  if (blank) return {};
  // Tags are always recognised; the style's own font look comes from CSS,
  // so runs carry only what the tags add.
  TqdxHTMLTagsList tags;
  tags.TagsEnabled = true;
  // Tags start from black and the style's font size, or size 10 without a style.
  tags.SetDefaults(clBlack, style != nullptr ? style->Font.GetSize() : 10, 0);
  const bool paragraphs = style != nullptr && style->ParagraphGap != 0 && lines.size() > 1;
  std::string out;
  for (size_t k = 0; k < lines.size(); ++k) {
    if (k > 0) {
      out += paragraphs ? "</p><p>" : "<br>";
      tags.NewLine();
    }
    std::u16string line = lines[k];
    // An empty line adds only the separator written above, but still passes through ExpandHTMLTags
    // like the other lines.
    if (line.empty()) {
      tags.ExpandHTMLTags(line);
      continue;
    }
    // ExpandHTMLTags rewrites the line in place; the list's last item is read below as the
    // attributes of each character of the rewritten line.
    tags.ExpandHTMLTags(line);
    const TqdxHTMLTags& t = tags.Items(tags.Count() - 1);
    size_t start = 0;
    // A run ends at the line's end, where style, colour or script changes, or once i passes the
    // attribute list. For "ab" with only b bold the cut at i = 1 gives runs "a" and "<b>b</b>".
    for (size_t i = 1; i <= line.size(); ++i) {
      const bool cut = i == line.size() || i >= t.size() || t[i].FontStyle != t[i - 1].FontStyle ||
                       t[i].FontColor != t[i - 1].FontColor || t[i].Script != t[i - 1].Script;
      if (!cut) continue;
      // A run starting beyond the attribute list is written without tags.
      out += Run(line.substr(start, i - start), start < t.size() ? &t[start] : nullptr);
      start = i;
    }
  }
  // With "</p><p>" between lines and this outer pair, lines a and b give "<p>a</p><p>b</p>".
  if (paragraphs) out = "<p>" + out + "</p>";
  return out;
}

// True for the javascript, vbscript and data schemes in any case; such cells are written without a
// link.
bool qdxHTMLScriptLink(std::string_view target) {
  // Browsers skip leading controls and spaces and ignore tabs and line
  // breaks inside the scheme.
  std::string scheme;
  for (char ch : target) {
    const unsigned char c = static_cast<unsigned char>(ch);
    // Bytes up to the space, tabs and line breaks included, are skipped anywhere before the colon,
    // so " Java\tScript:x" reads as javascript.
    if (c <= 32) continue;
    if (c == ':') break;
    scheme += static_cast<char>(std::tolower(c));
    // Stops after 17 characters, which matches none of the three schemes, so a long target without
    // a colon is not read in full.
    if (scheme.size() > 16) break;
  }
  return scheme == "javascript" || scheme == "vbscript" || scheme == "data";
}

// ---------------------------------------------------------------- table writer

// Writes the rows of the loaded grid, carrying the page breaks across the
// pages of a paged matrix.
class TqdxHTMLExport::TTableWriter {
 public:
  // Holds references only: the filter, writer and matrix must outlive the table writer.
  TTableWriter(TqdxHTMLExport& filter, TqdxWriter& out, TqdxIEMatrix& m) : F(filter), W(out), M(m) {}

  // The first anchor, the table tag and the width row. The grid's columns
  // must be known (Prepare, or PrepareColumns and a loaded page).
  void Begin() {
    const std::vector<double>& x = M.XPositions();
    Table = "<table";
    // The grid's own width: the sum of the width row's cells.
    if (F.FixedWidth) Table += " width=\"" + std::to_string(x.size() < 2 ? 0 : Nearest(x.back() - x.front())) + "\"";
    if (F.Centered) Table += " align=\"center\"";
    Table += " border=\"0\" cellspacing=\"0\" cellpadding=\"0\"";
    // The width row is 1px high with one empty cell per column, fixing the column widths for the
    // rows below. Positions 0, 40 and 100 give cells of 40 and 60 and a table width of 100; fewer
    // than two positions give one empty cell.
    WidthRow = "<tr style=\"height: 1px\">";
    if (x.size() < 2)
      WidthRow += "<td/>";
    else
      for (size_t c = 0; c + 1 < x.size(); ++c)
        WidthRow += "<td width=\"" + std::to_string(Nearest(x[c + 1] - x[c])) + "\"/>";
    WidthRow += "</tr>";
    // Table is kept without its closing ">", so tables after page breaks can add the page_break
    // class. The first page's anchor precedes the first table; later anchors come from WriteRows.
    W.WriteArray({"<a name=\"PageN1\"></a>", CRLF, Table, ">", CRLF, WidthRow, CRLF});
    Open = true;
  }

  void WriteRows() {
    // Row r spans RowPosition(r) to RowPosition(r + 1), so the last position only closes the row
    // before it.
    for (int r = 0; r + 1 < M.RowCount(); ++r) {
      if (!Pending.empty()) {
        // The next table starts only when a row follows, so the last page
        // break closes the document's last table.
        for (int n : Pending) W.WriteArray({"<a name=\"PageN", std::to_string(n), "\"></a>", CRLF});
        Pending.clear();
        W.WriteArray({Table, " class=\"page_break\">", CRLF, WidthRow, CRLF});
        Open = true;
      }
      WriteRow(r);
      // Every break the row reaches is passed, also those of pages without
      // objects, each keeping its anchor.
      const int yNext = Nearest(M.RowPosition(r + 1));
      bool ended = false;
      // Breaks persists across calls, so with a paged matrix each loaded page continues from the
      // breaks already passed. Every break at or above the row's rounded bottom ends the table and
      // queues the next page's anchor: a row ending at 500 with breaks at 500 and 500, an empty
      // page between, queues pages 2 and 3.
      while (Breaks < M.PageCount() && Nearest(M.PageBreakY(Breaks)) <= yNext) {
        ++Breaks;
        ended = true;
        Pending.push_back(Breaks + 1);
      }
      if (ended) {
        W.WriteArray({"</table>", CRLF});
        Open = false;
      }
    }
  }

  // Closes an open table; anchors of pages after the last row stay, so links
  // to them still land.
  void End() {
    if (Open) W.WriteArray({"</table>", CRLF});
    Open = false;
    // Pending can hold PageCount + 1 after the final break; that anchor is dropped, as no such
    // page exists.
    for (int n : Pending)
      if (n <= M.PageCount()) W.WriteArray({"<a name=\"PageN", std::to_string(n), "\"></a>", CRLF});
    Pending.clear();
  }

 private:
  void WriteRow(int r) {
    // Height is the row's spacing divided by 1.03, at least 1px: a spacing of 103 gives 100px.
    int h = Nearest((M.RowPosition(r + 1) - M.RowPosition(r)) / 1.03);
    if (h == 0) h = 1;
    std::string row = "<tr style=\"height:" + std::to_string(h) + "px\">";
    for (int c = 0; c + 1 < M.ColumnCount(); ++c) {
      const int i = M.CellIndex(c, r);
      // A negative index marks an empty grid cell.
      if (i < 0) {
        row += "<td/>";
        continue;
      }
      TqdxIEMObject* obj = M.ObjectAt(i);
      // Written stays set on the object, so a merged object is written only at the first cell
      // reached, its top-left one in this row-then-column order; its other cells are covered by
      // colspan and rowspan.
      if (obj->Written != 0) continue;
      obj->Written = 1;
      const TqdxIEMObjectList& place = M.ObjectPlacement(i);
      row += "<td";
      if (place.ColSpan >= 2) row += " colspan=\"" + std::to_string(place.ColSpan) + "\"";
      if (place.RowSpan >= 2) row += " rowspan=\"" + std::to_string(place.RowSpan) + "\"";
      // The class names match the ".sN" selectors WriteHead builds from the same style indices.
      if (F.ExportStyles) row += " class=\"s" + std::to_string(obj->StyleNo) + "\"";
      std::string content;
      if (obj->TextCell) {
        // A style number outside the matrix's styles passes no style, so the text gets default
        // size and no paragraphs.
        content = qdxHTMLCellText(*obj, obj->StyleNo >= 0 && obj->StyleNo < M.StyleCount() ? M.StyleAt(obj->StyleNo)
                                                                                            : nullptr);
        // A blank text cell still gets content; the 1px font keeps the placeholder from making the
        // row taller.
        if (content.empty()) {
          row += " style=\"font-size:1px\"";
          content = "&nbsp;";
        }
      } else {
        int w = 0, hh = 0;
        // SavePicture writes the picture file and sets w and hh to its pixel size; an empty link
        // leaves the cell without content.
        const std::string link = F.SavePicture(*obj, w, hh);
        if (!link.empty())
          content = "<img src=\"" + link + "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(hh) +
                    "\" alt=\"\">";
      }
      // Script and data links are left out. Page targets "@n" go through PageLink, and the result
      // is escaped for the attribute.
      if (!obj->LinkTarget.empty() && !qdxHTMLScriptLink(obj->LinkTarget)) {
        std::string a = "<a href=\"" + qdxHTMLEscape(F.PageLink(obj->LinkTarget)) + "\"";
        if (!F.URLTarget.empty()) a += " target=\"" + qdxHTMLEscape(F.URLTarget) + "\"";
        content = a + ">" + content + "</a>";
      }
      row += ">" + content + "</td>";
    }
    row += "</tr>";
    W.WriteArray({row, CRLF});
  }

  TqdxHTMLExport& F;
  TqdxWriter& W;
  TqdxIEMatrix& M;
  std::string Table, WidthRow;
  int Breaks = 0;
  std::vector<int> Pending;
  bool Open = false;
};

// ---------------------------------------------------------------- filter

const TqdxClassInfo& TqdxHTMLExport::StaticClassInfo() {
  using F = TqdxHTMLExport;
  // Registers the published options and their defaults under the dialog export filter's class
  // info; the function-local static makes registration run only on the first call.
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxHTMLExport", &TqdxBaseDialogExportFilter::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        Reg.Bool("ExportPictures", &F::ExportPictures).Default(true);
        Reg.Bool("ExportStyles", &F::ExportStyles).Default(true);
        Reg.Bool("FixedWidth", &F::FixedWidth).Default(true);
        Reg.Bool("Background", &F::Background).Default(false);
        Reg.Bool("Centered", &F::Centered).Default(false);
        Reg.Bool("EmptyLines", &F::EmptyLines).Default(true);
        Reg.Bool("Multipage", &F::Multipage).Default(false);
        Reg.Bool("Navigator", &F::Navigator).Default(false);
        Reg.Bool("PicsInSameFolder", &F::PicsInSameFolder).Default(false);
        Reg.Bool("AbsLinks", &F::AbsLinks).Default(false);
        Reg.Bool("MozillaFrames", &F::MozillaFrames).Default(false);
        Reg.Str("URLTarget", &F::URLTarget);
        Reg.Bool("Print", &F::Print).Default(false);
        Reg.Enum("PictureType", qdxPictureTypeEnum(), &F::PictureType).Default(gpPNG);
        Reg.Strings("HTMLDocumentBegin", &F::HTMLDocumentBegin);
        Reg.Strings("HTMLDocumentBody", &F::HTMLDocumentBody);
        Reg.Strings("HTMLDocumentEnd", &F::HTMLDocumentEnd);
        Reg.Bool("OpenAfterExport", &F::OpenAfterExport).Default(false);
        Reg.Bool("OverwritePrompt", &F::OverwritePrompt).Default(false);
      });
  return info;
}

TqdxHTMLExport::TqdxHTMLExport(TqdxBaseComponent* owner, bool noRegister)
    : TqdxBaseDialogExportFilter(owner, noRegister) {
  DefaultExt = ".html";
}

TqdxHTMLExport::~TqdxHTMLExport() = default;

std::vector<std::string> TqdxHTMLExport::DefaultDocumentBegin() {
  return {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", "<html><head>",
          "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
          "<meta name=Generator content=\"Quodex 5.0 https://quodex.example.org\">"};
}

std::vector<std::string> TqdxHTMLExport::DefaultDocumentEnd() { return {"</body></html>"}; }

// Returns false with neither a file name nor a stream, throws EStreamError when a file has no
// transport, and otherwise resets FRun, configures a new matrix and opens the main output.
bool TqdxHTMLExport::Start() {
  Cleanup();
  if (GetFileName().empty() && Stream == nullptr) return false;
  // Everything Start decides holds for this export only: the published
  // options keep what the user set.
  FRun = TRun{};
  FRun.Begin = DefaultDocumentBegin();
  FRun.End = DefaultDocumentEnd();
  FRun.Multipage = Multipage;
  FRun.Navigator = Navigator;
  FRun.ExportPictures = ExportPictures;
  FRun.PicsInSameFolder = PicsInSameFolder;
  // Writing to a caller's stream gives one self-contained file: no page files, picture files or
  // navigator.
  if (Stream != nullptr) {
    FRun.Multipage = false;
    FRun.ExportPictures = false;
    FRun.Navigator = false;
  }
  std::string name = GetFileName();
  // Backslashes become slashes so the path splits the same on every platform: "out\rep.html" gives
  // stem "rep".
  std::replace(name.begin(), name.end(), '\\', '/');
  if (!name.empty()) {
    const std::filesystem::path p(name);
    FRun.Stem = p.stem().string();
    FRun.Folder = std::filesystem::absolute(p).parent_path().string();
  }
  // AuxName starts every extra file's name: "rep.files/" puts them in a folder, "rep." beside the
  // main file, as in "rep.img0.png".
  FRun.AuxName = FRun.Stem + (FRun.PicsInSameFolder ? "." : ".files/");
  // LinkPrefix is how the written pages reach the extra files. Page files of a multipage run and a
  // navigator's main.html sit among those files, so they need none; AbsLinks gives the full folder
  // path instead of a relative one.
  std::string prefix;
  if (FRun.PicsInSameFolder)
    prefix = FRun.Stem + ".";
  else if (FRun.Multipage)
    prefix.clear();
  else if (AbsLinks)
    prefix = FRun.Folder + "/" + FRun.Stem + ".files/";
  else if (FRun.Navigator)
    prefix.clear();
  else
    prefix = FRun.Stem + ".files/";
  FRun.LinkPrefix = qdxHTMLPathLink(prefix);
  if (Report != nullptr) {
    FRun.Title = Report->GetReportOptions()->Name;
    // Without a report name the title is the report file's stem.
    if (FRun.Title.empty()) FRun.Title = std::filesystem::path(Report->FileName).stem().string();
  }
  if (Stream == nullptr && IOTransport == nullptr)
    throw EStreamError("No output transport for \"" + GetFileName() + "\"");
  FPageCounter = 0;
  FPictureCounter = 0;
  const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
  FMatrix = std::make_unique<TqdxIEMatrix>(UseFileCache, tempFolder);
  TqdxIEMatrix& m = *FMatrix;
  m.MergeTolerance = 0.5;
  m.LinkReport = Report;
  m.ProgressWindow = false;
  m.RotatedAsPicture = true;
  m.JoinBorders = true;
  m.PageBackground = Background;
  m.PageBackgroundPicture = false;
  m.NonPrintableExported = ExportNotPrintable;
  m.RichTextCells = true;
  m.RichTextPlain = true;
  m.KeepEmptyRows = EmptyLines;
  m.PictureCells = FRun.ExportPictures;
  m.MetafilePictures = false;
  m.PictureRenderer = &FRenderer;
  // One file for the report: one grid laid out a page at a time.
  m.SetPaged(!FRun.Multipage && PagedLayout);
  // The main file is opened first, so a destination that cannot be written
  // fails the run at once, naming it.
  if (!FRun.Multipage || FRun.Navigator) FOut = OutputStream();
  return true;
}

void TqdxHTMLExport::StartPage(TqdxReportPage* page, int) {
  FPage = page;
  ++FPageCounter;
  // The background is per page; ExportObject sets it again when the page has one.
  FBackgroundSet = false;
  FBackgroundBitmap = TBitmap();
  // A multipage grid is emptied so each page file holds only its own page.
  if (FRun.Multipage && FMatrix) FMatrix->Clear();
}

void TqdxHTMLExport::ExportObject(TqdxComponent* obj) {
  auto* view = dynamic_cast<TqdxView*>(obj);
  if (view == nullptr || !FMatrix || !view->IsVisibleIn(vsExport)) return;
  // A view named "_pagebackground" is also drawn into a bitmap of its size, which WriteHead saves
  // as the body background; it still enters the grid below like any other view.
  const bool background = view->Name == "_pagebackground";
  if (background && FRun.ExportPictures && Background) {
    const int w = Nearest(view->GetWidth()), h = Nearest(view->GetHeight());
    // The product is taken in 64 bits so large sizes compare without int overflow; a view over
    // TBitmap::MaxPixels gets no background.
    if (w > 0 && h > 0 && int64_t(w) * h <= TBitmap::MaxPixels) {
      FBackgroundSet = true;
      FBackgroundBitmap = TBitmap(w, h);
      FBackgroundBitmap.Fill(clWhiteRGB);
      TRasterCanvas canvas(FBackgroundBitmap);
      // The offsets cancel the view's absolute position, so it draws at the bitmap's top-left
      // corner at scale 1.
      view->Draw(canvas, 1, 1, -view->AbsLeft(), -view->AbsTop());
    }
  }
  // Memo and line views are always exported; other views become pictures, so they are skipped when
  // pictures are off.
  const bool always =
      dynamic_cast<TqdxCustomMemoView*>(view) != nullptr || dynamic_cast<TqdxLineView*>(view) != nullptr;
  if (!always && !FRun.ExportPictures) return;
  // Pages start at least the grid tolerance below the previous page's
  // content, so each lays out on its own.
  if (!FRun.Multipage && FPage != nullptr && FPage->GetTop() < FMatrix->MergeTolerance)
    FPage->SetTop(FMatrix->MergeTolerance);
  FMatrix->AddObject(*view);
}

void TqdxHTMLExport::FinishPage(TqdxReportPage* page, int index) {
  FPage = nullptr;
  if (!FMatrix) return;
  // In multipage mode each page is written at once as AuxName plus its number, as in
  // "rep.files/3.html", with its own head and styles; otherwise the page's size, margins and
  // orientation are recorded in the grid for Finish.
  if (FRun.Multipage) {
    TqdxIEMatrix& m = *FMatrix;
    m.Prepare();
    TStream* s = IOTransport->GetStream(FRun.AuxName + std::to_string(FPageCounter) + ".html");
    {
      // The writer's block ends before FreeStream hands the stream back to the transport.
      TqdxWriter w(*s);
      WriteHead(w, FPageCounter);
      TTableWriter t(*this, w, m);
      t.Begin();
      t.WriteRows();
      t.End();
      for (const std::string& l : FRun.End) w.WriteArray({l, CRLF});
    }
    IOTransport->FreeStream(s);
    m.Clear();
    return;
  }
  double width = 0, height = 0, l = 0, t = 0, r = 0, b = 0;
  TqdxPrinterOrientation orientation = poPortrait;
  bool mirror = false;
  if (page != nullptr) {
    width = page->GetWidth();
    height = page->GetHeight();
    l = page->LeftMargin;
    t = page->TopMargin;
    r = page->RightMargin;
    b = page->BottomMargin;
    orientation = page->GetOrientation();
    mirror = page->MirrorMargins;
  }
  FMatrix->AddPage(orientation, mirror, index, b, r, t, l, height, width);
}

// Writes the user's begin lines through the body tag and the body lines. It must follow the grid's
// preparation, since the style classes come from the matrix.
void TqdxHTMLExport::WriteHead(TqdxWriter& w, int pageNumber) {
  for (const std::string& l : FRun.Begin) w.WriteArray({l, CRLF});
  w.Write(CRLF);
  if (Print)
    w.WriteArray(
        {"<script language=\"javascript\" type=\"text/javascript\"> parent.focus(); parent.print();</script>", CRLF});
  w.WriteArray({"<title>", qdxHTMLEscape(FRun.Title), "</title>", CRLF});
  TqdxIEMatrix& m = *FMatrix;
  if (ExportStyles) {
    w.WriteArray({"<style type=\"text/css\"><!-- ", CRLF, ".page_break {page-break-before: always;}", CRLF});
    for (int i = 0; i < m.StyleCount(); ++i)
      w.WriteArray({".s", std::to_string(i), " {", CRLF, qdxHTMLStyleCSS(*m.StyleAt(i)), "}", CRLF});
    w.WriteArray({"P {margin: 0;}", CRLF, "--></style>", CRLF});
  }
  w.WriteArray({"</head>", CRLF, "<body"});
  if (FBackgroundSet && FRun.ExportPictures && !FBackgroundBitmap.Empty()) {
    // Each page file has a background of its own.
    const std::string name =
        std::string(FRun.Multipage ? "backgrnd" + std::to_string(pageNumber) : "backgrnd") + "." +
        PictureTypeExtension(PictureType);
    TStream* s = IOTransport->GetStream(FRun.AuxName + name);
    TqdxGraphic g;
    g.Bitmap = &FBackgroundBitmap;
    SaveGraphicAs(g, *s, PictureType);
    IOTransport->FreeStream(s);
    w.WriteArray({" background=\"", FRun.LinkPrefix, qdxHTMLPathLink(name), "\""});
  }
  w.WriteArray({" bgcolor=\"#FFFFFF\" text=\"#000000\">", CRLF});
  for (const std::string& l : HTMLDocumentBody) w.WriteArray({l, CRLF});
}

// Returns the picture's link, or empty when pictures are off, there is no transport, the object
// has no picture data or decoding gives no pixels. FPictureCounter numbers the files img0, img1
// and so on across the whole run, and the object's pictures are released once decoded.
std::string TqdxHTMLExport::SavePicture(TqdxIEMObject& obj, int& width, int& height) {
  if (!FRun.ExportPictures || IOTransport == nullptr) return {};
  TqdxIEMPicture* picture = obj.GetPicture();
  if (picture == nullptr || picture->Data.empty()) return {};
  const TBitmap bitmap = qdxDecodeRenderedBitmap(*picture);
  obj.ReleasePictures();
  if (bitmap.Empty()) return {};
  const std::string name = "img" + std::to_string(FPictureCounter++) + "." + PictureTypeExtension(PictureType);
  TStream* s = IOTransport->GetStream(FRun.AuxName + name);
  TqdxGraphic g;
  g.Bitmap = &bitmap;
  SaveGraphicAs(g, *s, PictureType);
  IOTransport->FreeStream(s);
  width = bitmap.Width();
  height = bitmap.Height();
  return FRun.LinkPrefix + qdxHTMLPathLink(name);
}

// Targets starting with "@" become page links with surrounding spaces and tabs trimmed: "@ 3 "
// gives "#PageN3" in one file or LinkPrefix + "3.html" in a multipage run. Other targets pass
// through unchanged.
std::string TqdxHTMLExport::PageLink(const std::string& target) const {
  if (target.empty() || target[0] != '@') return target;
  std::string number = target.substr(1);
  number.erase(0, number.find_first_not_of(" \t"));
  number.erase(number.find_last_not_of(" \t") + 1);
  if (FRun.Multipage) return FRun.LinkPrefix + qdxHTMLPathLink(number) + ".html";
  return "#PageN" + qdxHTMLPathLink(number);
}

void TqdxHTMLExport::Finish() {
  if (!FMatrix) return;
  if (!FRun.Multipage) {
    TqdxIEMatrix& m = *FMatrix;
    // A paged grid prepares its columns once, then loads each page in turn; the table writer
    // carries the page breaks across them.
    if (m.Paged()) m.PrepareColumns();
    // The table goes to a scratch file first: laying out the pages may add
    // styles that the head lists.
    const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
    std::unique_ptr<TStream> bodyFile = CreateScratchStream(tempFolder);
    {
      TqdxWriter body(*bodyFile);
      TTableWriter t(*this, body, m);
      if (m.Paged()) {
        const int pages = m.PageCount();
        if (pages > 0) m.LoadPage(0);
        t.Begin();
        for (int p = 0; p < pages; ++p) {
          if (p > 0) m.LoadPage(p);
          t.WriteRows();
          // On termination the remaining pages are skipped, but End still closes the open table.
          if (Report != nullptr && Report->Terminated) break;
        }
      } else {
        m.Prepare();
        t.Begin();
        t.WriteRows();
      }
      t.End();
    }
    // With a navigator the table document becomes main.html among the extra files, and FOut later
    // takes the frameset.
    TStream* out = FRun.Navigator ? IOTransport->GetStream(FRun.AuxName + "main.html") : FOut;
    {
      TqdxWriter w(*out);
      WriteHead(w, 0);
      // Flushing puts the head into the stream before CopyFrom appends the body bytes directly,
      // keeping them in order.
      w.Flush();
      bodyFile->SetPosition(0);
      out->CopyFrom(*bodyFile, bodyFile->Size());
      for (const std::string& l : FRun.End) w.WriteArray({l, CRLF});
    }
    if (out != FOut) IOTransport->FreeStream(out);
  }
  if (FRun.Navigator) {
    WriteNavigator();
    WriteFrameset();
  }
  // FOut is handed back to the transport only when no caller stream was given.
  if (FOut != nullptr && Stream == nullptr && IOTransport != nullptr) IOTransport->FreeStream(FOut);
  FOut = nullptr;
  Cleanup();
}

void TqdxHTMLExport::AfterFinish() {
  // A multipage run without a navigator writes no main file, so its first page file is opened
  // instead.
  if (OpenAfterExport && Stream == nullptr && FRun.Multipage && !FRun.Navigator) {
    qdxShellOpen(FRun.Folder + "/" + FRun.AuxName + "1.html");
    return;
  }
  TqdxBaseDialogExportFilter::AfterFinish();
}

void TqdxHTMLExport::WriteNavigator() {
  // Every byte other than a letter or digit is percent-encoded for the script's string: "my
  // rep.html" gives "my%20rep%2Ehtml".
  std::string repName;
  for (char ch : FRun.Stem + std::filesystem::path(GetFileName()).extension().string()) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (std::isalnum(c)) {
      repName += ch;
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      repName += buf;
    }
  }
  // The navigator reaches page files and main.html through this prefix only when they sit beside
  // it under the "stem." naming.
  const std::string prefix = FRun.PicsInSameFolder ? qdxHTMLPathLink(FRun.Stem + ".") : std::string();
  const std::string pages = std::to_string(FPageCounter);
  TStream* s = IOTransport->GetStream(FRun.AuxName + "nav.html");
  {
    TqdxWriter w(*s);
    for (const std::string& l : DefaultDocumentBegin()) w.WriteArray({l, CRLF});
    w.WriteArray({"<title></title>", CRLF,
                  "<style type=\"text/css\"><!-- ", CRLF,
                  "body {font-family: Tahoma; font-size: 8px; font-weight: bold; text-align: center;}", CRLF,
                  "input {text-align: center;}", CRLF,
                  ".nav {font-family: Tahoma; font-size: 9pt; color: #283e66; font-weight: bold; text-decoration: "
                  "none;}",
                  CRLF, "--></style>", CRLF,
                  "<script language=\"javascript\" type=\"text/javascript\">", CRLF,
                  "var qdCurPage = 1;", CRLF,
                  "var qdPgCnt = ", pages, ";", CRLF,
                  "var qdRepName = \"", repName, "\";", CRLF,
                  "var qdMultipage = ", FRun.Multipage ? "1" : "0", ";", CRLF,
                  "var qdPrefix = \"", prefix, "\";", CRLF,
                  "function DoPage(PgN) {", CRLF,
                  "  if ((PgN > 0) && (PgN <= qdPgCnt) && (PgN != qdCurPage)) {", CRLF,
                  "    if (qdMultipage > 0) parent.mainFrame.location = qdPrefix + PgN + \".html\";", CRLF,
                  "    else parent.mainFrame.location = qdPrefix + \"main.html#PageN\" + PgN;", CRLF,
                  "    UpdateNav(PgN);", CRLF,
                  "  } else document.PgForm.PgEdit.value = qdCurPage;", CRLF,
                  "}", CRLF,
                  "function UpdateNav(PgN) {", CRLF,
                  "  qdCurPage = PgN;", CRLF,
                  "  document.PgForm.PgEdit.value = PgN;", CRLF,
                  "  document.PgForm.bFirst.disabled = (PgN == 1);", CRLF,
                  "  document.PgForm.bPrev.disabled = (PgN == 1);", CRLF,
                  "  document.PgForm.bNext.disabled = (PgN == qdPgCnt);", CRLF,
                  "  document.PgForm.bLast.disabled = (PgN == qdPgCnt);", CRLF,
                  "}", CRLF,
                  "function RefreshRep() {", CRLF,
                  "  parent.location = \"result?report=\" + qdRepName + \"&multipage=\" + qdMultipage;", CRLF,
                  "}", CRLF,
                  "function PrintRep() {", CRLF,
                  "  parent.mainFrame.focus(); parent.mainFrame.print();", CRLF,
                  "}", CRLF,
                  "</script></head>", CRLF,
                  "<body bgcolor=\"#DDDDDD\" onload=\"UpdateNav(qdCurPage)\">", CRLF,
                  "<form name=\"PgForm\" onsubmit=\"DoPage(document.PgForm.PgEdit.value); return false;\">", CRLF,
                  "<table cellspacing=\"0\" align=\"left\" cellpadding=\"0\" border=\"0\" width=\"100%\"><tr>", CRLF,
                  "<td><input type=\"button\" name=\"bFirst\" class=\"nav\" value=\"First\" onclick=\"DoPage(1)\">"
                  "</td>",
                  CRLF,
                  "<td><input type=\"button\" name=\"bPrev\" class=\"nav\" value=\"Prev\" "
                  "onclick=\"DoPage(qdCurPage - 1)\"></td>",
                  CRLF, "<td><input type=\"text\" name=\"PgEdit\" value=\"1\" size=\"4\"></td>", CRLF,
                  "<td><input type=\"button\" name=\"bNext\" class=\"nav\" value=\"Next\" "
                  "onclick=\"DoPage(qdCurPage + 1)\"></td>",
                  CRLF,
                  "<td><input type=\"button\" name=\"bLast\" class=\"nav\" value=\"Last\" onclick=\"DoPage(qdPgCnt)\">"
                  "</td>",
                  CRLF,
                  "<td width=\"100%\" align=\"right\">Total pages: <script language=\"javascript\" "
                  "type=\"text/javascript\">document.write(qdPgCnt);</script></td>",
                  CRLF, "</tr></table></form>", CRLF, "</body></html>", CRLF});
  }
  IOTransport->FreeStream(s);
}

// Writes the frameset into the main output: a 32-pixel navigation row over the first page file or
// main.html, both reached through AuxName.
void TqdxHTMLExport::WriteFrameset() {
  const std::string r = qdxHTMLPathLink(FRun.AuxName);
  TStream* out = FOut;
  {
    TqdxWriter w(*out);
    w.WriteArray({"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\" "
                  "\"http://www.w3.org/TR/html4/frameset.dtd\">",
                  CRLF, "<html><head>", CRLF, "<title>", qdxHTMLEscape(FRun.Title), "</title>", CRLF,
                  "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">", CRLF,
                  "<script language=\"javascript\" type=\"text/javascript\"> </script></head>", CRLF,
                  "<frameset rows=\"32,*\" cols=\"*\">", CRLF, "<frame name=\"topFrame\" src=\"", r,
                  "nav.html\" noresize scrolling=\"no\">", CRLF, "<frame name=\"mainFrame\" src=\"", r,
                  FRun.Multipage ? "1.html\">" : "main.html\">", CRLF, "</frameset>", CRLF, "</html>", CRLF});
  }
}

// Drops the matrix and the per-run pointers; Start calls it before a run and Finish after one.
void TqdxHTMLExport::Cleanup() {
  // A failed run leaves its streams to the transport, which discards them.
  FOut = nullptr;
  FMatrix.reset();
  FPage = nullptr;
  FBackgroundBitmap = TBitmap();
  FBackgroundSet = false;
}
