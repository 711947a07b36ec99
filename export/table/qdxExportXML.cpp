/*
 * Writes a report as an XML spreadsheet workbook, with one or more worksheets of rows and merged
 * cells. StartPage records the first page's margins and orientation and each design page's paper
 * data; ExportObject adds visible views to the export matrix; FinishPage closes each page as a
 * page record. Finish runs WriteDocument, which prepares the matrix columns and has TBodyWriter
 * write every worksheet into a scratch stream, loading one matrix page at a time. The header,
 * properties and styles are then written to the output, followed by a copy of the body. Start must
 * run before the pages, and Finish after them, because FMatrix exists only between the two.
 */
#include "export/table/qdxExportXML.h"

#include <algorithm>
#include <cstdio>

#include "document/qdxClassBuilder.h"
#include "document/qdxReport.h"
#include "document/qdxView.h"
#include "export/package/qdxOfficeOpen.h"
#include "export/package/qdxXLSXSheet.h"
#include "export/qdxExportMatrix.h"
#include "export/qdxIOTransport.h"
#include "platform/CodePage.h"
#include "platform/LocaleSettings.h"
#include "platform/ScratchFile.h"

namespace {

// Every element and every row of the document ends with CR LF.
constexpr const char* EOL = "\r\n";

// "#rrggbb"; a transparent colour is written as white.
std::string ColorText(TqdxColor color) {
  if (color == clNone) return "#ffffff";
  char buf[16];
  // The value is zero-padded to six lowercase hex digits, so 255 becomes "#0000ff".
  std::snprintf(buf, sizeof buf, "#%06x", ColorToRGBValue(color));
  return buf;
}

// Attribute values get the same escaping as cell text, so a quote inside a font name becomes
// "&quot;".
std::string Attr(const std::string& utf8) { return qdxXMLCellText(Utf8ToUtf16(utf8)); }

// fsDouble and fsSquare both map to "Double"; any style not listed falls back to "Dot".
const char* LineStyleName(TqdxFrameStyle style) {
  switch (style) {
    case fsSolid:
      return "Continuous";
    case fsDash:
      return "Dash";
    case fsDouble:
    case fsSquare:
      return "Double";
    default:
      return "Dot";
  }
}

const char* HorizontalName(TqdxHAlign a) {
  switch (a) {
    case haRight:
      return "Right";
    case haCenter:
      return "Center";
    case haBlock:
      return "Justify";
    default:
      return "Left";
  }
}

const char* VerticalName(TqdxVAlign a) {
  switch (a) {
    case vaBottom:
      return "Bottom";
    case vaCenter:
      return "Center";
    default:
      return "Top";
  }
}

}  // namespace

// ---------------------------------------------------------------- helpers

std::string qdxXMLCellText(std::u16string_view text) {
  // Decodes UTF-16, escapes markup characters and writes UTF-8. Tab and LF become character
  // references so they survive inside attributes, and any other code below 0x20 is dropped. For
  // example, "a\r\nb" becomes "a&#10;b".
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A valid pair is combined into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
    // = 0x1F600. A surrogate without its partner becomes U+FFFD.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    switch (c) {
      case '\t':
        out += "&#9;";
        continue;
      case '\n':
        out += "&#10;";
        continue;
      case '&':
        out += "&amp;";
        continue;
      case '"':
        out += "&quot;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      default:
        break;
    }
    // Remaining control characters and the two noncharacters U+FFFE and U+FFFF are skipped, since
    // XML cannot carry them.
    if (c < 0x20 || c == 0xFFFE || c == 0xFFFF) continue;
    AppendUtf8(out, c);
  }
  return out;
}

std::string qdxXMLNumberText(std::u16string_view text, const TqdxFormat& format) {
  // An empty result tells the caller to write the cell as a String instead of a Number.
  if (text.empty()) return {};
  for (char16_t c : text) {
    const bool allowed = c == u' ' || c == u'+' || c == u',' || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') ||
                         c == u'E' || c == u'e' || c == 0xA0;
    // Any other character rejects the whole text, so "12%" or "5 kg" stays a string.
    if (!allowed) return {};
  }
  const TLocaleSettings& locale = SystemLocale();
  std::u16string t(text);
  const std::u16string currency = Utf8ToUtf16(locale.CurrencyString);
  if (!currency.empty())
    for (size_t at; (at = t.find(currency)) != std::u16string::npos;) t.erase(at, currency.size());
  const std::u16string decimal =
      Utf8ToUtf16(format.DecimalSeparator.empty() ? locale.DecimalSeparator : format.DecimalSeparator);
  const std::u16string thousands = Utf8ToUtf16(locale.ThousandSeparator);
  // The decimal separator in use is never taken for a thousands separator:
  // "1,50" with a decimal comma is one and a half.
  return qdxXLSXNumberText(t, thousands.empty() ? u'\0' : thousands[0], decimal.empty() ? u'.' : decimal[0]);
}

std::string qdxXMLNumberFormat(const std::string& s) {
  // An empty result means no NumberFormat element is written, for "%2.2n" as well as for an empty
  // string.
  if (s.empty() || s == "%2.2n") return {};
  int d = 0;
  const size_t dot = s.find('.');
  if (dot != std::string::npos && dot + 1 < s.size()) {
    // The digits lie between the dot and the final conversion letter: for "%10.3f" the dot is at 3
    // and the size is 6, so this takes 6 - 3 - 2 = 1 character, "3".
    const std::string digits = s.substr(dot + 1, s.size() - dot - 2);
    // Capping at nine digits keeps stoi within int range.
    const bool number = !digits.empty() && digits.size() <= 9 &&
                        std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    // A spreadsheet shows at most 30 decimals.
    if (number) d = std::min(std::stoi(digits), 30);
  }
  // For example, d = 3 gives ".000", so "%10.3f" maps to "0.000" and "%8.2n" maps to "#,##0.00".
  const std::string z = d > 0 ? "." + std::string(static_cast<size_t>(d), '0') : std::string();
  switch (s.back()) {
    case 'f':
      return "0" + z;
    case 'g':
      return "0.##";
    case 'm':
      return "#,##0.00";
    case 'n':
      return "#,##0" + z;
    default:
      // A string with an exponent is passed through unchanged; any other unknown letter gets the
      // two-decimal grouped format.
      return s.find_first_of("Ee") != std::string::npos ? s : "#,##0.00";
  }
}

// The ID "s" plus index must match the StyleID that WriteRow gives each cell from its StyleNo.
// WriteDocument therefore passes each style's position in the matrix's style list.
std::string qdxXMLStyleBlock(const TqdxIEMStyle& st, int index) {
  std::string x = "<Style ss:ID=\"s" + std::to_string(index) + "\">" + EOL;
  const TqdxFont& f = st.Font;
  x += "<Font ss:FontName=\"" + Attr(f.GetName()) + "\" ss:Size=\"" + std::to_string(f.GetSize()) + "\" ss:Color=\"" +
       ColorText(f.GetColor()) + "\"";
  if (f.HasStyle(fsBold)) x += " ss:Bold=\"1\"";
  if (f.HasStyle(fsItalic)) x += " ss:Italic=\"1\"";
  if (f.HasStyle(fsUnderline)) x += " ss:Underline=\"Single\"";
  if (f.HasStyle(fsStrikeOut)) x += " ss:StrikeThrough=\"1\"";
  x += std::string("/>") + EOL;
  x += "<Interior ss:Color=\"" + ColorText(st.Color) + "\" ss:Pattern=\"Solid\"/>" + EOL;
  const int r = st.Rotation;
  std::string h, v;
  // Text turned by 90 or 270 degrees swaps its axes: at 90 degrees a top-aligned cell is aligned
  // Left and a left-aligned one aligns to the Bottom; at 270 degrees the sides are mirrored.
  if (r == 90) {
    h = st.VAlign == vaTop ? "Left" : st.VAlign == vaBottom ? "Right" : "Center";
    v = st.HAlign == haLeft ? "Bottom" : st.HAlign == haRight ? "Top" : st.HAlign == haCenter ? "Center" : "Justify";
  } else if (r == 270) {
    h = st.VAlign == vaTop ? "Right" : st.VAlign == vaBottom ? "Left" : "Center";
    v = st.HAlign == haLeft ? "Top" : st.HAlign == haRight ? "Bottom" : st.HAlign == haCenter ? "Center" : "Justify";
  } else {
    h = HorizontalName(st.HAlign);
    v = VerticalName(st.VAlign);
  }
  std::string rotate;
  // Angles from 1 to 90 go out as they are, and 270 to 359 as negative angles: 300 becomes -60.
  // Any other angle, such as 180, gets no Rotate attribute.
  if (r >= 1 && r <= 90) rotate = "ss:Rotate=\"" + std::to_string(r) + "\"";
  if (r >= 270 && r <= 359) rotate = "ss:Rotate=\"" + std::to_string(r - 360) + "\"";
  x += "<Alignment ss:Horizontal=\"" + h + "\" ss:Vertical=\"" + v + "\" ss:WrapText=\"" + (st.WordWrap ? "1" : "0") +
       "\" " + rotate + "/>" + EOL;
  x += std::string("<Borders>") + EOL;
  struct TSide {
    TqdxFrameType Type;
    const char* Name;
    const TqdxFrameLine& Line;
  };
  const TSide sides[] = {{ftLeft, "Left", st.LeftLine},
                         {ftRight, "Right", st.RightLine},
                         {ftTop, "Top", st.TopLine},
                         {ftBottom, "Bottom", st.BottomLine}};
  // A Border is written only for the sides the style has; any line wider than 1 gets weight 3,
  // otherwise weight 1.
  for (const TSide& s : sides)
    if (st.HasSide(s.Type))
      x += std::string("<Border ss:Position=\"") + s.Name + "\" ss:LineStyle=\"" + LineStyleName(s.Line.Style) +
           "\" ss:Weight=\"" + (s.Line.Width > 1 ? "3" : "1") + "\" ss:Color=\"" + ColorText(s.Line.Color) + "\" />" +
           EOL;
  x += std::string("</Borders>") + EOL;
  if (st.DisplayFormat.Kind == fkNumeric) {
    const std::string format = qdxXMLNumberFormat(st.DisplayFormat.FormatStr);
    if (!format.empty()) x += "<NumberFormat ss:Format=\"" + Attr(format) + "\"/>" + EOL;
  }
  return x + "</Style>" + EOL;
}

std::u16string TqdxXMLSheetNames::Make(std::u16string_view wanted) {
  std::u16string base;
  for (char16_t c : wanted)
    if (c >= 0x20 && std::u16string_view(u"[]:*?/\\").find(c) == std::u16string_view::npos) base += c;
  // Nor may a name start or end with an apostrophe.
  while (!base.empty() && base.front() == u'\'') base.erase(0, 1);
  while (!base.empty() && base.back() == u'\'') base.pop_back();
  if (base.empty()) base = u"Sheet";
  auto cut = [](std::u16string s, size_t n) {
    if (s.size() > n) {
      s.resize(n);
      // A high surrogate left at the end of the cut is dropped, so a pair is never split; that
      // name is then 30 units long.
      if (!s.empty() && s.back() >= 0xD800 && s.back() <= 0xDBFF) s.pop_back();
    }
    return s;
  };
  auto upper = [](std::u16string s) {
    for (char16_t& c : s)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    return s;
  };
  std::u16string name = cut(base, 31);
  // Each clash tries the next number and shortens the base to leave room for the suffix: a 31-unit
  // base becomes its first 27 units plus " (2)".
  for (int n = 2; FUsed.count(upper(name)) != 0; ++n) {
    const std::string suffixUtf8 = " (" + std::to_string(n) + ")";
    // The suffix is plain ASCII, so widening it byte by byte gives the correct UTF-16.
    const std::u16string suffix(suffixUtf8.begin(), suffixUtf8.end());
    name = cut(base, 31 - suffix.size()) + suffix;
  }
  FUsed.insert(upper(name));
  return name;
}

// ---------------------------------------------------------------- filter

const TqdxEnumInfo& qdxSplitToSheetEnum() {
  static const TqdxEnumInfo info("TqdxSplitToSheet", {"ssNotSplit", "ssRPages", "ssPrintOnPrev", "ssRowsCount"});
  return info;
}

const TqdxClassInfo& TqdxXMLExport::StaticClassInfo() {
  using F = TqdxXMLExport;
  static const TqdxClassInfo& info =
      qdxDefineClass<F>("TqdxXMLExport", &TqdxBaseDialogExportFilter::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        Reg.Bool("ExportStyles", &F::ExportStyles).Default(true);
        Reg.Bool("ExportPageBreaks", &F::ExportPageBreaks).Default(true);
        Reg.Bool("OpenExcelAfterExport", &F::OpenAfterExport).Default(false);
        Reg.Bool("Wysiwyg", &F::Wysiwyg).Default(true);
        Reg.Bool("Background", &F::Background).Default(true);
        Reg.Str("Creator", &F::Creator);
        Reg.Bool("EmptyLines", &F::EmptyLines).Default(true);
        Reg.Bool("SuppressPageHeadersFooters", &F::SuppressPageHeadersFooters).Default(false);
        Reg.Bool("OverwritePrompt", &F::OverwritePrompt).Default(false);
        Reg.Int("RowsCount", &F::GetRowsCount, &F::SetRowsCount).Default(0);
        Reg.Enum("Split", qdxSplitToSheetEnum(), &F::Split).Default(ssNotSplit);
      });
  return info;
}

TqdxXMLExport::TqdxXMLExport(TqdxBaseComponent* owner, bool noRegister)
    : TqdxBaseDialogExportFilter(owner, noRegister) {
  // The converter names its outputs ".xml"; readers know the format by its
  // content.
  DefaultExt = ".xml";
}

TqdxXMLExport::~TqdxXMLExport() = default;

void TqdxXMLExport::SetRowsCount(int32_t value) {
  // A positive count turns on splitting by rows; zero or a negative count turns splitting off and
  // stores 0.
  FRowsCount = value > 0 ? value : 0;
  Split = value > 0 ? ssRowsCount : ssNotSplit;
}

bool TqdxXMLExport::Start() {
  FDesignPages.clear();
  // Without a file name or a stream there is nowhere to write, and the run is refused.
  if (GetFileName().empty() && Stream == nullptr) return false;
  Cleanup();
  FFirstPage = true;
  const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
  FMatrix = std::make_unique<TqdxIEMatrix>(UseFileCache, tempFolder);
  TqdxIEMatrix& m = *FMatrix;
  m.DotMatrixFonts = Report != nullptr && Report->DotMatrixReport;
  m.ProgressWindow = ShowProgress;
  m.MaxRowHeight = 562.784;
  // The page background is exported only while empty lines are kept.
  m.PageBackground = Background && EmptyLines;
  m.PageBackgroundPicture = false;
  m.NonPrintableExported = ExportNotPrintable;
  m.RichTextCells = true;
  m.RichTextPlain = true;
  m.KeepEmptyRows = EmptyLines;
  // ExportObject reuses this tolerance as the page offset, so the two must stay in step.
  m.MergeTolerance = Wysiwyg ? 0.5 : 10;
  m.StripHTMLTags = true;
  // In paged mode, TBodyWriter loads the grid one page at a time.
  m.SetPaged(true);
  // For this run only: the option itself keeps what the user chose.
  FPageBreaks = ExportPageBreaks && EmptyLines;
  return true;
}

void TqdxXMLExport::StartPage(TqdxReportPage* page, int) {
  FPage = page;
  if (page == nullptr) return;
  // Only the first page's margins and orientation are kept; CloseSheet writes them for every
  // sheet.
  if (FFirstPage) {
    FLeftMargin = page->LeftMargin;
    FTopMargin = page->TopMargin;
    FRightMargin = page->RightMargin;
    FBottomMargin = page->BottomMargin;
    FOrientation = page->GetOrientation();
    FFirstPage = false;
  }
  // Each design page is recorded once, under its first name; CloseSheet looks it up by the sheet's
  // name to get paper size and orientation.
  if (FindDesignPage(page->Name) == nullptr)
    FDesignPages.push_back(TDesignPage{page->Name, page->GetPaperSize(), page->GetOrientation()});
}

void TqdxXMLExport::ExportObject(TqdxComponent* obj) {
  if (!FMatrix) return;
  // Pages start the grid tolerance below the previous page's content, so
  // they never share a grid line and each lays out on its own. (The run
  // places the page after StartPage, so this waits for the first object.)
  if (FPage != nullptr && FPage->GetTop() != FMatrix->MergeTolerance) FPage->SetTop(FMatrix->MergeTolerance);
  auto* view = dynamic_cast<TqdxView*>(obj);
  // Non-views, the object named "_pagebackground" and views not visible for export never reach the
  // matrix.
  if (view == nullptr || view->Name == "_pagebackground" || !view->IsVisibleIn(vsExport)) return;
  FMatrix->AddObject(*view);
}

void TqdxXMLExport::FinishPage(TqdxReportPage* page, int index) {
  FPage = nullptr;
  if (!FMatrix) return;
  TqdxIEMatrix& m = *FMatrix;
  int n;
  if (page != nullptr) {
    // The page record closes the objects added since the last one; a null page gives a portrait
    // record with zero geometry.
    n = m.AddPage(page->GetOrientation(), page->MirrorMargins, index, page->BottomMargin, page->RightMargin,
                  page->TopMargin, page->LeftMargin, page->GetHeight(), page->GetWidth());
  } else {
    n = m.AddPage(poPortrait, false, index, 0, 0, 0, 0, 0, 0);
  }
  TqdxIEMPage* record = m.PageAt(n);
  if (record != nullptr && page != nullptr) {
    // ReachPage compares these two fields to decide when a new sheet starts.
    record->PageName = page->Name;
    record->PrintOnPrevious = page->PrintOnPreviousPage;
  }
}

// Linear search returning the first match. The pointer stays valid only until FDesignPages
// changes, which happens in StartPage and after Finish.
const TqdxXMLExport::TDesignPage* TqdxXMLExport::FindDesignPage(const std::string& name) const {
  for (const TDesignPage& d : FDesignPages)
    if (d.Name == name) return &d;
  return nullptr;
}

void TqdxXMLExport::Cleanup() {
  FMatrix.reset();
  FPage = nullptr;
}

// Writes the worksheets, a page of the matrix at a time, into a scratch
// file; the row count every table announces is filled in at the end.
class TqdxXMLExport::TBodyWriter {
 public:
  // Out buffers on top of File, so Out must be flushed before File.Position is read or File is
  // patched.
  TBodyWriter(TqdxXMLExport& filter, TqdxIEMatrix& m, TStream& file) : F(filter), M(m), File(file), Out(file) {}

  void Write() {
    const int pages = M.PageCount();
    // The column positions are read once, after page 0 is loaded, and used for every sheet.
    if (pages > 0) M.LoadPage(0);
    Columns = M.XPositions();
    const TqdxIEMPage* first = M.PageAt(0);
    OpenSheet(first != nullptr ? first->PageName : std::string());
    for (int p = 0; p < pages && !Cancelled; ++p) {
      if (p > 0) M.LoadPage(p);
      if (M.RowCount() > 0) AnyPosition = true;
      // Row r is the band between positions r and r + 1, so RowCount positions give RowCount - 1
      // rows.
      const int rows = M.RowCount() - 1;
      int r = 0;
      if (p > 0 && rows > 0) {
        // The page's first row, when empty, is the space between the
        // previous page's content and this one's: it closes the previous
        // page, as the break after it says. A page without exported objects
        // has no rows; its break is the one the next page reaches.
        bool gap = true;
        for (int c = 0; c < M.ColumnCount() && gap; ++c) gap = M.CellIndex(c, 0) < 0;
        // With a lone row, the gap is not written here; the loop below writes it after the break.
        if (gap && rows > 1) WriteRow(r++);
        ReachPage(p);
      }
      for (; r < rows && !Cancelled; ++r) WriteRow(r);
    }
    CloseSheet();
    Out.Flush();
    // The number counts rows of the whole document, not of one sheet, and the same value goes into
    // every table. For example, 40 rows over two sheets write 41 into both.
    const int64_t total = DocRows > 0 ? DocRows + 1 : (AnyPosition ? 1 : 0);
    std::string field = std::to_string(total) + "\"";
    // The quote ends the attribute, and spaces fill the rest of the reserved gap: 41 becomes `41"`
    // followed by nine spaces.
    field.resize(CountWidth, ' ');
    for (int64_t at : CountAt) {
      File.SetPosition(at);
      File.WriteBuffer(field.data(), field.size());
    }
    // Rewinding lets WriteDocument copy the body from its start.
    File.SetPosition(0);
  }

 private:
  // Room for up to eleven digits plus the closing quote.
  static constexpr size_t CountWidth = 12;

  void OpenSheet(const std::string& designName) {
    SheetDesignName = designName;
    std::u16string name = Utf8ToUtf16(designName);
    if (name.empty()) {
      // The counter counts the sheets opened so far, so an unnamed first sheet is "UnnamedPage_0".
      const std::string unnamed = "UnnamedPage_" + std::to_string(SheetCounter);
      name.assign(unnamed.begin(), unnamed.end());
    }
    ++SheetCounter;
    Out.WriteArray({"<Worksheet ss:Name=\"", qdxXMLCellText(Names.Make(name)), "\">", EOL});
    Out.WriteArray({"<Table ss:ExpandedColumnCount=\"", std::to_string(Columns.size()), "\" ss:ExpandedRowCount=\""});
    // The flush makes File.Position the exact offset of the reserved row-count gap.
    Out.Flush();
    CountAt.push_back(File.Position());
    Out.WriteArray({std::string(CountWidth, ' '), "x:FullColumns=\"1\" x:FullRows=\"1\">", EOL});
    // One Column element is written for each gap between successive column positions.
    for (size_t a = 1; a < Columns.size(); ++a)
      Out.WriteArray({"<Column ss:AutoFitWidth=\"0\" ss:Width=\"", qdxFloatText((Columns[a] - Columns[a - 1]) / 1.6, 2),
                      "\"/>", EOL});
    RowsInSheet = 0;
    ChunkRows = 0;
    Breaks.clear();
  }

  void CloseSheet() {
    Out.WriteArray({"</Table>", EOL, "<WorksheetOptions xmlns=\"urn:schemas-microsoft-com:office:excel\">", EOL,
                    "<PageSetup>", EOL});
    // When splitting by pages, the sheet's own design page supplies orientation and paper.
    // Otherwise a document with exactly one design page uses it for paper, unless it is split by
    // rows.
    const bool byPages = F.Split == ssRPages || F.Split == ssPrintOnPrev;
    const TDesignPage* design = byPages ? F.FindDesignPage(SheetDesignName) : nullptr;
    if (!byPages && F.Split != ssRowsCount && F.FDesignPages.size() == 1) design = &F.FDesignPages[0];
    const TqdxPrinterOrientation orientation = byPages && design != nullptr ? design->Orientation : F.FOrientation;
    if (orientation == poLandscape) Out.WriteArray({"<Layout x:Orientation=\"Landscape\"/>", EOL});
    Out.WriteArray({"<PageMargins x:Bottom=\"", qdxFloatText(F.FBottomMargin / 26.6, 2), "\" x:Left=\"",
                    qdxFloatText(F.FLeftMargin / 26.6, 2), "\" x:Right=\"", qdxFloatText(F.FRightMargin / 26.6, 2),
                    "\" x:Top=\"", qdxFloatText(F.FTopMargin / 26.6, 2), "\"/>", EOL, "</PageSetup>", EOL});
    // PaperSizeIndex is written only when a design page was found.
    if (design != nullptr)
      Out.WriteArray({"<Print>", EOL, "<ValidPrinterInfo/>", EOL, "<PaperSizeIndex>", std::to_string(design->PaperSize),
                      "</PaperSizeIndex>", EOL, "</Print>", EOL});
    Out.WriteArray({"</WorksheetOptions>", EOL});
    // The break list is written only when breaks are on for this run.
    if (F.FPageBreaks) {
      Out.WriteArray({"<PageBreaks xmlns=\"urn:schemas-microsoft-com:office:excel\">", EOL, "<RowBreaks>", EOL});
      for (int n : Breaks)
        Out.WriteArray({"<RowBreak>", EOL, "<Row>", std::to_string(n), "</Row>", EOL, "</RowBreak>", EOL});
      Out.WriteArray({"</RowBreaks>", EOL, "</PageBreaks>", EOL});
    }
    Out.WriteArray({"</Worksheet>", EOL});
    Breaks.clear();
  }

  void AddBreak() {
    // A break goes after the rows written so far in this sheet: never at 0, and never twice at the
    // same row.
    if (RowsInSheet > 0 && (Breaks.empty() || Breaks.back() != RowsInSheet)) Breaks.push_back(RowsInSheet);
    // The progress window's cancel: the rows stop, the document is closed.
    if (F.ShowProgress && F.Report != nullptr && F.Report->Terminated) Cancelled = true;
  }

  // Page p begins: every page up to it has ended (pages without rows
  // included), with one break after the rows written so far.
  void ReachPage(int p) {
    AddBreak();
    const TqdxIEMPage* record = M.PageAt(p);
    if (record == nullptr) return;
    // Splitting by pages starts a new sheet whenever the page name differs from the current
    // sheet's. ssPrintOnPrev also keeps pages printed on the previous page on the same sheet.
    const bool split =
        (F.Split == ssRPages && record->PageName != SheetDesignName) ||
        (F.Split == ssPrintOnPrev && record->PageName != SheetDesignName && p > 0 && !record->PrintOnPrevious);
    if (split) {
      // The switch waits for WriteRow, so a page with no rows opens no sheet.
      Pending = true;
      PendingName = record->PageName;
    }
  }

  void WriteRow(int r) {
    if (Pending) {
      // A sheet is opened only for rows that go on it: no empty last sheet.
      Pending = false;
      CloseSheet();
      OpenSheet(PendingName);
    }
    Out.WriteArray(
        {"<Row ss:Height=\"", qdxFloatText((M.RowPosition(r + 1) - M.RowPosition(r)) / 1.376, 2), "\">", EOL});
    const int columns = M.ColumnCount();
    for (int c = 0; c < columns; ++c) {
      const int k = M.CellIndex(c, r);
      if (k < 0) {
        // A grid position with no object gets an empty Cell with its 1-based index.
        Out.WriteArray({"<Cell ss:Index=\"", std::to_string(c + 1), "\" />", EOL});
        continue;
      }
      TqdxIEMObject* obj = M.ObjectAt(k);
      // Written marks an object once it has been handled, so an object spanning many positions is
      // written only at the first one reached. Positions it covers are skipped without an empty
      // Cell.
      if (obj == nullptr || obj->Written != 0) continue;
      obj->Written = 1;
      // Objects without text, such as pictures, take up their positions but produce no Cell.
      if (!obj->TextCell) continue;
      const TqdxIEMObjectList& place = M.ObjectPlacement(k);
      std::string cell = "<Cell ss:Index=\"" + std::to_string(c + 1) + "\" ";
      if (place.ColSpan > 1) cell += "ss:MergeAcross=\"" + std::to_string(place.ColSpan - 1) + "\" ";
      if (place.RowSpan > 1) cell += "ss:MergeDown=\"" + std::to_string(place.RowSpan - 1) + "\" ";
      if (F.ExportStyles) cell += "ss:StyleID=\"s" + std::to_string(obj->StyleNo) + "\" ";
      cell += ">";
      Out.WriteArray({cell, EOL});
      Text.clear();
      for (size_t i = 0; i < obj->Lines.size(); ++i) {
        // qdxXMLCellText later drops the CR and keeps the LF as "&#10;".
        if (i > 0) Text += u"\r\n";
        Text += obj->Lines[i];
      }
      const TqdxIEMStyle* style = obj->CellStyleRef;
      std::string number;
      // Only cells with a numeric style try the Number type; any text that does not parse stays a
      // String.
      if (style != nullptr && style->DisplayFormat.Kind == fkNumeric)
        number = qdxXMLNumberText(Text, style->DisplayFormat);
      if (!number.empty())
        Out.WriteArray({"<Data ss:Type=\"Number\">", number, "</Data>", EOL, "</Cell>", EOL});
      else
        Out.WriteArray({"<Data ss:Type=\"String\">", qdxXMLCellText(Text), "</Data>", EOL, "</Cell>", EOL});
    }
    Out.WriteArray({"</Row>", EOL});
    ++RowsInSheet;
    ++ChunkRows;
    ++DocRows;
    const int32_t chunk = F.GetRowsCount();
    // Every RowsCount rows there is a break; with ssRowsCount it also starts a new unnamed sheet.
    // For example, a count of 50 starts "UnnamedPage_1" at row 51.
    if (chunk > 0 && ChunkRows >= chunk) {
      ChunkRows = 0;
      AddBreak();
      if (F.Split == ssRowsCount) {
        Pending = true;
        PendingName.clear();
      }
    }
  }

  TqdxXMLExport& F;
  TqdxIEMatrix& M;
  TStream& File;
  TqdxWriter Out;
  std::vector<double> Columns;
  TqdxXMLSheetNames Names;
  std::string SheetDesignName;
  int SheetCounter = 0;
  int RowsInSheet = 0;
  int ChunkRows = 0;
  int64_t DocRows = 0;
  bool AnyPosition = false;
  // Row numbers in the current sheet after which a page break falls.
  std::vector<int> Breaks;
  // File offsets of each sheet's reserved row-count gap, patched in Write.
  std::vector<int64_t> CountAt;
  bool Pending = false;
  std::string PendingName;
  bool Cancelled = false;
  std::u16string Text;
};

void TqdxXMLExport::WriteDocument(TStream& out) {
  TqdxIEMatrix& m = *FMatrix;
  // Columns must be prepared before the body pass reads XPositions.
  m.PrepareColumns();
  const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
  std::unique_ptr<TStream> body = CreateScratchStream(tempFolder);
  // The body goes to a scratch stream first; the Styles section written below comes after that
  // pass in time but before the body in the file.
  TBodyWriter(*this, m, *body).Write();

  TqdxWriter w(out);
  const TqdxReportOptions* o = Report != nullptr ? Report->GetReportOptions() : nullptr;
  auto text = [](const std::string& s) { return qdxXMLCellText(Utf8ToUtf16(s)); };
  w.WriteArray({"<?xml version=\"1.0\"?>", EOL, "<?mso-application progid=\"Excel.Sheet\"?>", EOL,
                // Escaped, so that no creator text can end the instruction.
                "<?qd-application created=\"", text(Creator), "\"?>", EOL, "<?qd-application homesite=\"", HomeSite,
                "\"?>", EOL, "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\"", EOL,
                " xmlns:o=\"urn:schemas-microsoft-com:office:office\"", EOL,
                " xmlns:x=\"urn:schemas-microsoft-com:office:excel\"", EOL,
                " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\"", EOL,
                " xmlns:html=\"http://www.w3.org/TR/REC-html40\">", EOL,
                "<DocumentProperties xmlns=\"urn:schemas-microsoft-com:office:office\">", EOL});
  // Without report options, title and author are empty and the version is "...".
  w.WriteArray({"<Title>", o != nullptr ? text(o->Name) : "", "</Title>", EOL});
  w.WriteArray({"<Author>", o != nullptr ? text(o->Author) : "", "</Author>", EOL});
  w.WriteArray({"<Version>",
                o != nullptr
                    ? text(o->VersionMajor + "." + o->VersionMinor + "." + o->VersionRelease + "." + o->VersionBuild)
                    : "...",
                "</Version>", EOL});
  w.WriteArray({"</DocumentProperties>", EOL, "<ExcelWorkbook xmlns=\"urn:schemas-microsoft-com:office:excel\">", EOL,
                "<ProtectStructure>False</ProtectStructure>", EOL, "<ProtectWindows>False</ProtectWindows>", EOL,
                "</ExcelWorkbook>", EOL});
  // The same flag decides whether WriteRow puts a StyleID on its cells, so the IDs always have
  // their styles.
  if (ExportStyles) {
    w.WriteArray({"<Styles>", EOL});
    for (int n = 0; n < m.StyleCount(); ++n) w.Write(qdxXMLStyleBlock(*m.StyleAt(n), n));
    w.WriteArray({"</Styles>", EOL});
  }
  w.Flush();
  // The body was rewound by Write, so it is copied whole.
  out.CopyFrom(*body, body->Size());
  w.WriteArray({"</Workbook>", EOL});
  w.Flush();
}

void TqdxXMLExport::Finish() {
  if (!FMatrix) return;
  // Errors while writing reach the run, which reports them and discards the
  // output; the matrix and the scratch files go whatever happens.
  struct TRelease {
    TqdxXMLExport& F;
    ~TRelease() {
      F.Cleanup();
      F.FDesignPages.clear();
    }
  } release{*this};
  // Read before OutputStream, since only a stream taken from the transport is handed back to it.
  const bool fromTransport = Stream == nullptr;
  TStream* out = OutputStream();
  WriteDocument(*out);
  if (fromTransport && IOTransport != nullptr) IOTransport->FreeStream(out);
}
