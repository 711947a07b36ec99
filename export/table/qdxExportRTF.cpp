/*
 * Writes the report as an RTF document in which every page's objects become cells of table rows
 * built from the export matrix's grid. Start makes the matrix and clears the caches, StartPage,
 * ExportObject and FinishPage feed it objects, bands and page geometry, and Finish writes the body
 * before the head. The body goes to a scratch stream first because writing rows keeps adding fonts
 * and colours to FTables, whose tables must come first in the file. WriteBody runs the header,
 * footer and body passes through WriteRows, which turns grid rows into cells. Fonts, colours, font
 * heads, paragraph settings, cell definitions and borders are cached per style number for the
 * whole run.
 */
#include "export/table/qdxExportRTF.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "document/qdxClassBuilder.h"
#include "document/qdxHTMLTags.h"
#include "document/qdxMemoView.h"
#include "document/qdxPage.h"
#include "document/qdxReport.h"
#include "document/qdxView.h"
#include "export/package/qdxExportXLSX.h"
#include "export/package/qdxOfficeOpen.h"
#include "export/qdxIOTransport.h"
#include "export/table/qdxGML.h"
#include "platform/CodePage.h"
#include "platform/ScratchFile.h"

namespace {

// Nearest whole number, halves to even.
long long R(double v) { return std::llrint(v); }
// The rounded value as decimal digits, so every size in the output is a whole number: N(2.5) gives
// "2" and N(3.5) gives "4".
std::string N(double v) { return std::to_string(R(v)); }

void AppendUnicode(std::string& out, char16_t unit) {
  int v = unit;
  if (v > 32767) v -= 65536;
  out += "\\u" + std::to_string(v) + "\\'3f";
}

const char* Hex = "0123456789ABCDEF";

// Bytes as upper-case hexadecimal, lines of 64 bytes.
void AppendHexLines(std::string& out, std::string_view data) {
  // Each full line holds 128 hexadecimal digits and a CR LF; empty data writes nothing.
  for (size_t i = 0; i < data.size(); i += 64) {
    const size_t end = std::min(data.size(), i + 64);
    for (size_t k = i; k < end; ++k) {
      const auto b = static_cast<unsigned char>(data[k]);
      out += Hex[b >> 4];
      out += Hex[b & 15];
    }
    out += "\r\n";
  }
}

// Low byte first: Put16(0x0300) appends the bytes 00 and 03.
void Put16(std::string& s, int v) {
  s += static_cast<char>(v & 255);
  s += static_cast<char>((v >> 8) & 255);
}
// Low 16-bit word first, each word itself little-endian.
void Put32(std::string& s, uint32_t v) {
  Put16(s, static_cast<int>(v & 0xFFFF));
  Put16(s, static_cast<int>(v >> 16));
}

}  // namespace

// ---------------------------------------------------------------- tables

int TqdxRTFTables::FontIndex(const std::string& name, int charset) {
  // Fonts are keyed by name alone, so the charset of the first request for a name is kept and
  // later charsets are ignored. Indexes start at 0, matching \f0 in the font table.
  auto it = FFontIndex.find(name);
  if (it != FFontIndex.end()) return it->second;
  const int index = static_cast<int>(FFonts.size());
  FFonts.emplace_back(name, charset);
  FFontIndex.emplace(name, index);
  return index;
}

// Colours are deduplicated by their table entry, so two colour values with the same RGB share one
// index.
int TqdxRTFTables::ColorIndex(TqdxColor color) {
  const TqdxColor rgb = qdxColorToRGB(color);
  // The low byte is red: RGB 0x0000FF gives "\red255\green0\blue0;".
  const std::string entry = "\\red" + std::to_string(rgb & 255) + "\\green" + std::to_string((rgb >> 8) & 255) +
                            "\\blue" + std::to_string((rgb >> 16) & 255) + ";";
  auto it = FColorIndex.find(entry);
  if (it != FColorIndex.end()) return it->second;
  FColors.push_back(entry);
  // The index is counted after the push, so it starts at 1, because ColorTable puts an empty entry
  // first as index 0.
  const int index = static_cast<int>(FColors.size());
  FColorIndex.emplace(entry, index);
  return index;
}

namespace {
// Starts a new output line before an entry would take the current one past 254 characters; an
// entry longer than that stays whole on its own line. The group's closing brace is added after the
// last line.
std::string BreakLines(const std::string& head, const std::vector<std::string>& entries) {
  std::string out, line = head;
  for (const std::string& e : entries) {
    if (line.size() + e.size() > 254 && !line.empty()) {
      out += line + "\r\n";
      line.clear();
    }
    line += e;
  }
  return out + line + "}\r\n";
}
}  // namespace

// Entry i declares \f<i>, matching the indexes FontIndex handed out, with the name escaped like
// any other text.
std::string TqdxRTFTables::FontTable() const {
  std::vector<std::string> entries;
  for (size_t i = 0; i < FFonts.size(); ++i)
    entries.push_back("{\\f" + std::to_string(i) + "\\fcharset" + std::to_string(FFonts[i].second) + " " +
                      qdxRTFText(Utf8ToUtf16(FFonts[i].first)) + ";}");
  return BreakLines("{\\fonttbl", entries);
}

std::string TqdxRTFTables::ColorTable() const { return BreakLines("{\\colortbl;", FColors); }

// ---------------------------------------------------------------- text

std::string qdxRTFText(const std::u16string& text, bool paragraphs) {
  std::string out;
  out.reserve(text.size() + 16);
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    const char16_t c = text[i];
    if (c == u'\\') {
      out += "\\\\";
    } else if (c == u'{') {
      out += "\\{";
    } else if (c == u'}') {
      out += "\\}";
    } else if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n' && i + 2 < n) {
      out += paragraphs ? "\\par\r" : "\\line\r";
    } else if (c < 128) {
      out += static_cast<char>(c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      AppendUnicode(out, c);
      AppendUnicode(out, text[++i]);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      AppendUnicode(out, 0xFFFD);
    } else {
      AppendUnicode(out, c);
    }
  }
  return out;
}

// A quote or a control character would end or break the quoted HYPERLINK instruction, so each one
// becomes '%' and two hexadecimal digits; a quote becomes "%22". The result is then escaped as RTF
// text.
std::string qdxRTFLinkTarget(const std::string& target) {
  std::u16string t;
  for (char16_t c : Utf8ToUtf16(target)) {
    if (c == u'"' || c < 32) {
      static const char16_t hex[] = u"0123456789ABCDEF";
      t += u'%';
      t += hex[c >> 4];
      t += hex[c & 15];
    } else {
      t += c;
    }
  }
  return qdxRTFText(t);
}

// ---------------------------------------------------------------- filter

const TqdxEnumInfo& qdxHeaderFooterModeEnum() {
  // The order of these names follows the order of the enum's values.
  static const TqdxEnumInfo info("TqdxHeaderFooterMode", {"hfText", "hfPrint", "hfNone"});
  return info;
}

// Publishes the filter's stored options with their defaults; options not listed here are not
// stored.
const TqdxClassInfo& TqdxRTFExport::StaticClassInfo() {
  using F = TqdxRTFExport;
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxRTFExport", &TqdxBaseDialogExportFilter::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        Reg.Bool("ExportPageBreaks", &F::ExportPageBreaks).Default(true);
        Reg.Bool("ExportPictures", &F::ExportPictures).Default(true);
        Reg.Bool("Wysiwyg", &F::Wysiwyg).Default(true);
        Reg.Enum("PictureType", qdxPictureTypeEnum(), &F::PictureType).Default(gpPNG);
        Reg.Enum("HeaderFooterMode", qdxHeaderFooterModeEnum(), &F::HeaderFooterMode).Default(hfText);
        Reg.Bool("AutoSize", &F::AutoSize).Default(false);
        Reg.Str("Creator", &F::Creator);
        Reg.Bool("SuppressPageHeadersFooters", &F::SuppressPageHeadersFooters).Default(false);
        Reg.Bool("OpenAfterExport", &F::OpenAfterExport).Default(false);
        Reg.Bool("OverwritePrompt", &F::OverwritePrompt).Default(false);
      });
  return info;
}

// The dialog is shown by default, and files get the .rtf extension.
TqdxRTFExport::TqdxRTFExport(TqdxBaseComponent* owner, bool noRegister)
    : TqdxBaseDialogExportFilter(owner, noRegister) {
  DefaultExt = ".rtf";
  SetShowDialog(true);
}

TqdxRTFExport::~TqdxRTFExport() = default;

// Without a file name and without a caller's stream there is nowhere to write, so the run does not
// start. Cleanup drops any matrix left from an earlier run.
bool TqdxRTFExport::Start() {
  if (GetFileName().empty() && Stream == nullptr) return false;
  Cleanup();
  const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
  FMatrix = std::make_unique<TqdxIEMatrix>(UseFileCache, tempFolder);
  TqdxIEMatrix& m = *FMatrix;
  // The tolerance also sets the least top a page may have in ExportObject.
  m.MergeTolerance = Wysiwyg ? 0.5 : 10;
  m.ProgressWindow = false;
  m.RotatedAsPicture = true;
  m.RichTextCells = true;
  m.RichTextPlain = false;
  // The white filler under all objects would lie under the whole document,
  // which a page-at-a-time layout cannot hold; the gaps it fills become
  // empty cells as the rows are written.
  m.PageFill = false;
  m.PageFillCropped = true;
  m.StripHTMLTags = false;
  m.PageBackground = false;
  m.PageBackgroundPicture = false;
  m.NonPrintableExported = ExportNotPrintable;
  // Every type but BMP takes vector pictures, which PictureContent reads through GetVectorPicture;
  // BMP uses the rendered bitmap from GetPicture.
  m.MetafilePictures = PictureType != gpBMP;
  m.PictureRenderer = &FRenderer;
  m.RichTextSource = RichTextSource;
  // Paged layout makes WriteBody load the rows one page at a time instead of preparing the whole
  // grid.
  m.SetPaged(PagedLayout);
  // The caches are keyed by style numbers that belong to this run's matrix, so they must not
  // survive into the next run.
  FTables = TqdxRTFTables();
  FFontHeads.clear();
  FParagraphs.clear();
  FCellDefs.clear();
  FBorders.clear();
  RichTextErrors.clear();
  // Header and footer printing is this run's business only.
  FSavedSuppress = SuppressPageHeadersFooters;
  if (HeaderFooterMode == hfPrint) SuppressPageHeadersFooters = true;
  return true;
}

// The page is kept only until FinishPage, so ExportObject can adjust the top of the page currently
// being filled.
void TqdxRTFExport::StartPage(TqdxReportPage* page, int) {
  FPage = page;
  // The previous page's bands may be gone, and a new object at the same
  // address must not pass for them.
  if (FMatrix) {
    FMatrix->SetPageHeaderBand(nullptr);
    FMatrix->SetPageFooterBand(nullptr);
  }
}

// Page header and footer bands are only remembered by the matrix, not added as objects. Non-views
// and views hidden for export are dropped, and when pictures are off only memo views pass.
void TqdxRTFExport::ExportObject(TqdxComponent* obj) {
  if (obj == nullptr || !FMatrix) return;
  const std::string base = obj->GetBaseName();
  if (base == "PageHeader") {
    FMatrix->SetPageHeaderBand(obj);
    return;
  }
  if (base == "PageFooter") {
    FMatrix->SetPageFooterBand(obj);
    return;
  }
  auto* view = dynamic_cast<TqdxView*>(obj);
  if (view == nullptr || !view->IsVisibleIn(vsExport)) return;
  if (dynamic_cast<TqdxCustomMemoView*>(view) == nullptr && !ExportPictures) return;
  // Pages start at least the grid tolerance below the previous page's
  // content, so each lays out on its own.
  if (FPage != nullptr && FPage->GetTop() < FMatrix->MergeTolerance) FPage->SetTop(FMatrix->MergeTolerance);
  FMatrix->AddObject(*view);
}

// A missing page still adds a page with fixed defaults, so page indexes in the matrix stay in step
// with the report.
void TqdxRTFExport::FinishPage(TqdxReportPage* page, int index) {
  FPage = nullptr;
  if (!FMatrix) return;
  if (page == nullptr) {
    FMatrix->AddPage(poPortrait, false, index, 10, 10, 10, 10, 1123, 794);
    return;
  }
  FMatrix->AddPage(page->GetOrientation(), page->MirrorMargins, index, page->BottomMargin, page->RightMargin,
                   page->TopMargin, page->LeftMargin, page->GetHeight(), page->GetWidth());
}

void TqdxRTFExport::Cleanup() {
  FMatrix.reset();
  FMerged.clear();
  FPage = nullptr;
}

// Nothing is written unless Start made a matrix. The guard's destructor restores the header and
// footer option and frees the matrix on normal exit and on exceptions alike.
void TqdxRTFExport::Finish() {
  if (!FMatrix) return;
  struct TRestore {
    TqdxRTFExport& F;
    ~TRestore() {
      F.SuppressPageHeadersFooters = F.FSavedSuppress;
      F.Cleanup();
    }
  } restore{*this};
  const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
  // Writing the body fills the font and colour tables, so the body is written here first and
  // copied after the head.
  std::unique_ptr<TStream> bodyFile = CreateScratchStream(tempFolder);
  {
    TqdxWriter body(*bodyFile);
    WriteBody(body);
    body.Flush();
  }
  // Without a caller's stream the output comes from the transport and must be handed back to it; a
  // caller's stream is left to the caller.
  const bool fromTransport = Stream == nullptr;
  TStream* out = OutputStream();
  try {
    TqdxWriter w(*out);
    w.Write("{\\rtf1\\ansi\r\n");
    w.Write(FTables.FontTable());
    w.Write(FTables.ColorTable());
    // tm_year counts from 1900 and tm_mon from 0, hence the corrections.
    const std::tm t = qdxPackageTime(CreationTime).Local;
    const std::string title = Report != nullptr ? Report->GetReportOptions()->Name : std::string();
    char date[96];
    std::snprintf(date, sizeof date, "\\yr%04d\\mo%02d\\dy%d\\hr%d\\min%d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min);
    w.WriteArray({"{\\info{\\title ", qdxRTFText(Utf8ToUtf16(title)), "}{\\author ",
                  qdxRTFText(Utf8ToUtf16(Creator)), "}{\\creatim", date, "}}\r\n"});
    w.Flush();
    // The body is copied after the writer has flushed the head, so the two keep their order in the
    // output.
    bodyFile->SetPosition(0);
    out->CopyFrom(*bodyFile, bodyFile->Size());
    w.Write("}\r\n");
    w.Flush();
  } catch (...) {
    // The stream is handed back either way; the run then discards it.
    if (fromTransport && IOTransport != nullptr) {
      try {
        IOTransport->FreeStream(out);
      } catch (...) {
      }
    }
    throw;
  }
  if (fromTransport && IOTransport != nullptr) IOTransport->FreeStream(out);
}

// Writes the section properties of one page, then an empty tiny paragraph that stands alone
// between sections.
void TqdxRTFExport::PageSetup(TqdxWriter& out, int page) {
  TqdxIEMatrix& m = *FMatrix;
  // A report that prints into its bottom margin (a footer placed there)
  // would spill every page onto a second one: the margin gives way, leaving
  // room for the page's rows and the two small paragraphs around them.
  long long bottom = R(m.PageBottomMargin(page) * 56.48);
  if (HeaderFooterMode != hfPrint) {
    // This page's share of the content height: its break position minus the previous page's.
    const double contentBottom = m.PageBreakY(page) - (page > 0 ? m.PageBreakY(page - 1) : 0);
    // With page height 1123 and content height 1110, the limit is R(16867.46 - 16650 - 60) = 157,
    // so the margin of 565 shrinks to 157; a negative limit gives 0.
    bottom = std::max(0LL, std::min(bottom, R(m.PageHeight(page) * 15.02 - contentBottom * 15 - 60)));
  }
  out.WriteArray({"\\pgwsxn", N(m.PageWidth(page) * 15.02), "\\pghsxn", N(m.PageHeight(page) * 15.02), "\\marglsxn",
                  N(m.PageLeftMargin(page) * 56.48), "\\margrsxn", N(m.PageRightMargin(page) * 56.48), "\\margtsxn",
                  N(m.PageTopMargin(page) * 56.48), "\\margbsxn", std::to_string(bottom), "\r\n"});
  if (m.PageOrientation(page) == poLandscape) out.Write("\\lndscpsxn\r\n");
  // A reader takes a section break lying between two table rows for no
  // break at all; a paragraph of its own makes the section real.
  out.Write("{\\pard\\plain\\fs2\\sl-20\\slmult0\\par}\r\n");
}

void TqdxRTFExport::WriteBody(TqdxWriter& out) {
  TqdxIEMatrix& m = *FMatrix;
  // Paged, only the columns are fixed here; the rows of each page come from LoadPage in the loop
  // below.
  if (m.Paged())
    m.PrepareColumns();
  else
    m.Prepare();
  const int pages = m.PageCount();
  if (pages > 0) PageSetup(out, 0);
  // The header and footer passes run only when headers and footers are printed, and their groups
  // come before the body.
  const int passes[3] = {1, 2, 0};  // header, footer, body
  for (int k = HeaderFooterMode == hfPrint ? 0 : 2; k < 3; ++k) {
    const int pass = passes[k];
    if (pass == 1) out.Write("{\\header ");
    if (pass == 2) out.Write("{\\footer ");
    // Scale and break state are reset on every pass because each pass walks the rows from the top
    // again; WriteRows drops the scale to 14.5 on the last page.
    FScale = pages == 1 ? 14.5 : 15;
    FBreakPage = 0;
    FRowPage = 0;
    if (m.Paged()) {
      for (int p = 0; p < pages; ++p) {
        m.LoadPage(p);
        // WriteRows reads RowPosition(r + 1) for each row's height, so the last position only
        // closes the last row and is not a row itself.
        WriteRows(out, pass, 0, m.RowCount() - 2);
      }
    } else {
      WriteRows(out, pass, 0, m.RowCount() - 2);
    }
    if (pass == 0 && ExportPageBreaks) {
      // Pages after the last content (empty ones) still get their sections.
      while (FBreakPage + 1 < pages) {
        out.Write("\\pard\\plain\\fs2\\sl-20\\slmult0\\sect\r\n");
        PageSetup(out, ++FBreakPage);
      }
    }
    if (pass != 0) out.Write("}\r\n");
  }
}

// Written = -1 marks the object as not yet written in this call of WriteRows. Rich text is merged
// here once per call, and its fonts and colours are renumbered into this document's tables through
// the two callbacks.
void TqdxRTFExport::Register(TqdxIEMObject& obj) {
  obj.Written = -1;
  if (const TqdxIEMStyle* s = obj.CellStyleRef) {
    if (s->Color != clNone) FTables.ColorIndex(s->Color);
    for (const TqdxFrameLine* l : {&s->LeftLine, &s->TopLine, &s->RightLine, &s->BottomLine})
      if (l->Color != clNone) FTables.ColorIndex(l->Color);
  }
  if (obj.RichCell) {
    std::string source;
    for (size_t i = 0; i < obj.Lines.size(); ++i) {
      if (i > 0) source += "\r\n";
      source += Utf16ToUtf8(obj.Lines[i]);
    }
    std::string merged;
    try {
      merged = qdxMergeRichText(
          source, [this](const std::string& name, int charset) { return FTables.FontIndex(name, charset); },
          [this](TqdxColor c) { return FTables.ColorIndex(c); });
    } catch (const std::exception& x) {
      // A message in braces would read as part of the document: the
      // object's readable text goes in, and the run reports the loss of its
      // formatting once per object.
      const std::string name = obj.ObjectName.empty() ? std::string("rich text") : obj.ObjectName;
      const std::string message = "RTF export: object " + name + ": the rich text cannot be merged (" +
                                  x.what() + "); its plain text is written";
      // The same object failing again in a later pass or page adds no second message.
      if (std::find(RichTextErrors.begin(), RichTextErrors.end(), message) == RichTextErrors.end()) {
        RichTextErrors.push_back(message);
        if (Report != nullptr) Report->Errors.push_back(message);
      }
      std::u16string plain = qdxRTFPlainText(source);
      merged = "{" + qdxRTFText(plain) + "}";
    }
    FMerged[&obj] = merged;
  } else if (obj.TextCell && obj.CellStyleRef != nullptr) {
    FTables.ColorIndex(obj.CellStyleRef->Font.GetColor());
    FTables.FontIndex(obj.CellStyleRef->Font.GetName(), obj.CellStyleRef->ResolvedCharset);
  }
}

// Sides are written top, left, bottom, right, and only those the style has. A width of 1 gives
// \brdrw20, and any line style other than solid or double is written as small dashes.
std::string TqdxRTFExport::Borders(const TqdxIEMStyle& style) {
  std::string out;
  struct TSide {
    TqdxFrameType Type;
    const char* Word;
    const TqdxFrameLine* Line;
  };
  const TSide sides[] = {{ftTop, "\\clbrdrt", &style.TopLine},
                         {ftLeft, "\\clbrdrl", &style.LeftLine},
                         {ftBottom, "\\clbrdrb", &style.BottomLine},
                         {ftRight, "\\clbrdrr", &style.RightLine}};
  for (const TSide& s : sides) {
    if (!style.HasSide(s.Type)) continue;
    out += s.Word;
    out += "\\brdrs\\brdrw" + N(s.Line->Width * 20) + "\\brdrcf" + std::to_string(FTables.ColorIndex(s.Line->Color));
    if (s.Line->Style == fsDouble)
      out += "\\brdrdb";
    else if (s.Line->Style != fsSolid)
      out += "\\brdrdashsm";
  }
  return out;
}

// Builds one table cell of text: an optional hyperlink field, the style's font head, cached
// paragraph settings, the alignment and the escaped text. Rich cells take their merged text from
// FMerged and carry their own fonts, so they get neither head nor paragraph settings.
std::string TqdxRTFExport::TextContent(TqdxIEMObject& obj, const TqdxIEMStyle& style, double scale) {
  const bool link = !obj.LinkTarget.empty();
  std::string f = link ? "\\field{\\*\\fldinst{HYPERLINK \"" + qdxRTFLinkTarget(obj.LinkTarget) + "\" }}{\\fldrslt{"
                       : std::string();
  const TqdxFont& font = style.Font;
  const TqdxFontStyles fs = font.GetStyle();
  // The font part depends on the style alone: made once per style.
  std::string* head = obj.StyleNo >= 0 ? &FFontHeads[obj.StyleNo] : nullptr;
  if (!obj.RichCell && (head == nullptr || head->empty())) {
    std::string h = "\\f" + std::to_string(FTables.FontIndex(font.GetName(), style.ResolvedCharset)) + "\\fs" +
                    std::to_string(font.GetSize() * 2);
    if (fs & qdxBit(fsItalic)) h += "\\i";
    if (fs & qdxBit(fsBold)) h += "\\b";
    if (fs & qdxBit(fsUnderline)) h += "\\ul";
    if (fs & qdxBit(fsStrikeOut)) h += "\\strike";
    h += "\\cf" + std::to_string(FTables.ColorIndex(font.GetColor()));
    if (head == nullptr) f += h;
    else *head = std::move(h);
  }
  if (!obj.RichCell && head != nullptr) f += *head;
  const bool paragraphs = style.ParagraphGap != 0 && obj.Lines.size() > 1;
  std::string t;
  if (obj.RichCell) {
    auto it = FMerged.find(&obj);
    if (it != FMerged.end()) t = it->second;
  } else if (obj.HTMLTagged) {
    TqdxHTMLTagsList tags;
    tags.SetDefaults(font.GetColor(), font.GetSize(), fs);
    bool bold = fs & qdxBit(fsBold), italic = fs & qdxBit(fsItalic), underline = fs & qdxBit(fsUnderline);
    TqdxColor color = font.GetColor();
    TqdxScript script = TqdxScript::Normal;
    for (size_t k = 0; k < obj.Lines.size(); ++k) {
      if (k > 0) {
        t += paragraphs ? "\\par\r\n" : "\\line\r\n";
        tags.NewLine();
      }
      std::u16string line = obj.Lines[k];
      tags.ExpandHTMLTags(line);
      const TqdxHTMLTags& items = tags.Items(static_cast<int>(k));
      for (size_t i = 0; i < line.size(); ++i) {
        // Characters past the end of the tag list keep the current formatting.
        if (i < items.size()) {
          const TqdxHTMLTag& g = items[i];
          const bool b = g.FontStyle & qdxBit(fsBold), it = g.FontStyle & qdxBit(fsItalic),
                     u = g.FontStyle & qdxBit(fsUnderline);
          if (b != bold) t += b ? "\\b " : "\\b0 ";
          if (it != italic) t += it ? "\\i " : "\\i0 ";
          if (u != underline) t += u ? "\\ul " : "\\ul0 ";
          bold = b;
          italic = it;
          underline = u;
          if (g.FontColor != color) {
            color = g.FontColor;
            t += "\\cf" + std::to_string(FTables.ColorIndex(color)) + " ";
          }
          if (g.Script != script) {
            script = g.Script;
            t += script == TqdxScript::Subscript     ? "\\sub "
                 : script == TqdxScript::Superscript ? "\\super "
                                                     : "\\nosupersub ";
          }
        }
        t += qdxRTFText(line.substr(i, 1));
      }
    }
    t += "\\plain";
  } else {
    std::u16string text;
    for (size_t k = 0; k < obj.Lines.size(); ++k) {
      if (k > 0) text += u"\r\n";
      text += obj.Lines[k];
    }
    t = qdxRTFText(text, paragraphs);
  }
  std::string p;
  // Blank text gets no paragraph settings.
  const bool blank = t.find_first_not_of(" \t\r\n") == std::string::npos;
  if (!blank && !obj.RichCell) {
    const double spacing = obj.TextLineSpacing;
    const bool gap = style.GapY + spacing - 1 > 0;
    // The key is the style number, the gap flag and the scale, for example "3+15.000000" for style
    // 3 with a gap at scale 15.
    const std::string key = std::to_string(obj.StyleNo) + (gap ? "+" : "-") + std::to_string(scale);
    auto cached = FParagraphs.find(key);
    if (cached != FParagraphs.end()) {
      p = cached->second;
    } else {
      const long long sb = gap ? R(style.GapY * scale) : 0;
      // Character spacing 2 gives k = 30, written \expnd6\expndtw30.
      const long long k = R(style.CharSpacing * 15);
      p = "\\sb" + std::to_string(sb) + "\\li" + N(style.GapX / 2 * 15.05) + "\\fi" + N(style.ParagraphGap * 15.05) +
          "\\expnd" + std::to_string(k / 5) + "\\expndtw" + std::to_string(k) + "\\sl-" +
          N((font.GetSize() * 96.0 / 72 + style.LineSpacing) * scale * 0.98) + "\\slmult0";
      if (style.WordBreak) p += "\\hyphauto1\\hyphcaps1";
      // Settings for objects without a style number are not cached, because their key would only
      // carry -1.
      if (obj.StyleNo >= 0) FParagraphs.emplace(key, p);
    }
  }
  const char* align = style.HAlign == haRight    ? "\\qr"
                      : style.HAlign == haCenter ? "\\qc"
                      : style.HAlign == haBlock  ? "\\qj"
                                                 : "\\ql";
  std::string cell = std::string(align) + "{" + f + p + (obj.RichCell ? "" : " ") + t + "\\cell}";
  if (link) cell += "}}";
  // A cell ending in a paragraph break would show an empty last paragraph, so each "\par\r\n\cell"
  // (11 characters) is shortened to "\cell".
  for (size_t at = cell.find("\\par\r\n\\cell"); at != std::string::npos; at = cell.find("\\par\r\n\\cell"))
    cell.replace(at, 11, "\\cell");
  return cell;
}

// The BMP path wraps the bitmap as a DIB in a minimal Windows metafile: a header, five setup
// records and one StretchDIBits record. Other types are saved as an EMF, JPEG or PNG blip. An
// empty result means the cell gets no content.
std::string TqdxRTFExport::PictureContent(TqdxIEMObject& obj) {
  const bool link = !obj.LinkTarget.empty();
  const std::string f = link ? "\\field{\\*\\fldinst{HYPERLINK \"" + qdxRTFLinkTarget(obj.LinkTarget) +
                                   "\" }}{\\fldrslt{"
                             : std::string();
  std::string out;
  if (PictureType == gpBMP) {
    TqdxIEMPicture* picture = obj.GetPicture();
    if (picture == nullptr || !picture->HasSize()) return {};
    const TBitmap bitmap = qdxDecodeRenderedBitmap(*picture);
    if (bitmap.Empty()) return {};
    TMemoryStream bmp;
    SaveGraphicAs(TqdxGraphic{&bitmap, {}, 0, 0}, bmp, gpBMP);
    const std::string& file = bmp.Data();
    // The first 14 bytes are the BMP file header, which a DIB inside a metafile does not carry.
    if (file.size() < 14) return {};
    const std::string_view dib(file.data() + 14, file.size() - 14);
    // u is the StretchDIBits record's size in 16-bit words: (file - 14) / 2 for the DIB plus 14
    // words of record, which is file / 2 + 7. The file size u + 36 adds the 9-word header, 24
    // words of setup records and the 3-word end record.
    const uint32_t u = static_cast<uint32_t>(file.size() / 2 + 7);
    const int bw = bitmap.Width(), bh = bitmap.Height();
    std::string wmf;
    Put16(wmf, 1);
    Put16(wmf, 9);
    Put16(wmf, 0x0300);
    Put32(wmf, u + 36);
    Put16(wmf, 0);
    Put32(wmf, u);
    Put16(wmf, 0);
    auto record = [&](uint32_t size, int function, std::initializer_list<int> words) {
      Put32(wmf, size);
      Put16(wmf, function);
      for (int w : words) Put16(wmf, w);
    };
    record(5, 0x020B, {0, 0});                  // SETWINDOWORG
    record(5, 0x020C, {bh, bw});                // SETWINDOWEXT
    record(5, 0x0209, {0, 0});                  // SETTEXTCOLOR black
    record(5, 0x0201, {0xFFFF, 0x00FF});        // SETBKCOLOR white
    record(4, 0x0107, {3});                     // SETSTRETCHBLTMODE
    record(u, 0x0F43, {0x0020, 0x00CC, 0,       // SRCCOPY, DIB_RGB_COLORS
                       bh, bw, 0, 0, bh, bw, 0, 0});
    // A width of 100 gives \picw2530.
    out = f + "{\\sb0\\li0\\sl0\\slmult0 {\\pict\\wmetafile8\\picw" + N(R(obj.Width) * 25.3) + "\\pich" +
          N(R(obj.Height) * 25.3) + "\\picbmp\\picbpp4\r\n";
    AppendHexLines(out, wmf);
    AppendHexLines(out, dib);
    // The metafile's closing record: 3 words long, function 0.
    out += "030000000000}\\cell}\r\n";
  } else {
    TqdxIEMPicture* picture = obj.GetVectorPicture();
    if (picture == nullptr || !picture->HasSize() || picture->Data.empty()) return {};
    // Any other picture type falls back to PNG.
    const TqdxPictureType type = PictureType == gpEMF || PictureType == gpJPG ? PictureType : gpPNG;
    TMemoryStream data;
    SaveGraphicAs(TqdxGraphic{nullptr, picture->Data, picture->Width, picture->Height}, data, type);
    out = f + "{\\sb0\\li0\\sl0\\slmult0 {\\pict\\picw" + N(obj.Width * 25.3) + "\\pich" + N(obj.Height * 25.3) +
          "\\picscalex98\\picscaley98\\piccropl0\\piccropr0\\piccropt0\\piccropb0\\" +
          (type == gpEMF ? "emfblip" : type == gpJPG ? "jpegblip" : "pngblip") + "\r\n";
    AppendHexLines(out, data.Data());
    out += "}\\cell}\r\n";
  }
  if (link) out += "}}";
  return out;
}

// Text objects without a cell style use a default style. Picture cells are empty when pictures are
// off.
std::string TqdxRTFExport::CellContent(TqdxIEMObject& obj, double scale) {
  static const TqdxIEMStyle plain;
  if (obj.TextCell) return TextContent(obj, obj.CellStyleRef != nullptr ? *obj.CellStyleRef : plain, scale);
  if (!ExportPictures) return {};
  return PictureContent(obj);
}

// Writes the grid rows first to last for one pass, where pass 1 is the header, 2 the footer and 0
// the body. Each row's cell definitions collect in d and its contents in buffer. Runs of skipped
// columns become one empty filler cell, and objects spanning several rows get \clvmgf on their
// first row and \clvmrg below it. Registration resets every object's Written mark at the start, so
// each pass and each loaded page starts unwritten.
void TqdxRTFExport::WriteRows(TqdxWriter& out, int pass, int first, int last) {
  TqdxIEMatrix& m = *FMatrix;
  FMerged.clear();
  for (int i = 0; i < m.ObjectCount(); ++i) Register(*m.ObjectAt(i));
  const int pages = m.PageCount();
  const int columns = m.ColumnCount();
  const bool hideBands = HeaderFooterMode == hfPrint || HeaderFooterMode == hfNone;
  // Per page: the first and last row holding a body object. Without its
  // header and footer a page keeps no empty rows above or below its body.
  std::map<int, std::pair<int, int>> bodyRows;
  // The page index j starts from FRowPage, because in paged layout earlier pages were handled by
  // earlier calls.
  if (pass == 0 && hideBands) {
    int j = FRowPage;
    for (int r = first; r <= last; ++r) {
      while (j < pages && m.RowPosition(r) >= m.PageBreakY(j)) ++j;
      for (int c = 0; c + 1 < columns; ++c) {
        const int index = m.CellIndex(c, r);
        if (index < 0) continue;
        const TqdxIEMObject& o = *m.ObjectPlacement(index).Cell;
        if (o.InPageHeader || o.InPageFooter) continue;
        auto it = bodyRows.try_emplace(j, r, r).first;
        it->second.second = r;
        break;
      }
    }
  }
  for (int r = first; r <= last; ++r) {
    const double y = m.RowPosition(r);
    bool broke = false;
    if (pass == 0 && ExportPageBreaks) {
      // Every break reached: a page without objects has one too.
      while (FBreakPage < pages && y >= m.PageBreakY(FBreakPage)) {
        out.Write("\\pard\\plain\\fs2\\sl-20\\slmult0\\sect\r\n");
        ++FBreakPage;
        if (FBreakPage < pages) PageSetup(out, FBreakPage);
        if (FBreakPage == pages - 1) FScale = 14.5;
        broke = true;
      }
    }
    const double height = m.RowPosition(r + 1) - y;
    const long long twips = R(height * FScale);
    std::string d = (AutoSize ? "\\trrh" : "\\trrh-") + std::to_string(twips) + "\\trgaph15";
    // Before the first break FBreakPage is 0, and with no pages the margin below is 0.
    const int page = std::clamp(FBreakPage, 0, std::max(pages - 1, 0));
    // Cell edges are measured from the page's left margin: a margin of 10 gives R(564.8 / 15.05) =
    // 38.
    const double x0 = static_cast<double>(R(pages > 0 ? m.PageLeftMargin(page) * 56.48 / 15.05 : 0));
    // Filler text is sized to the row: a 150-twip row gets \fs10, and rows of 300 twips or more
    // are capped at \fs20.
    const std::string filler = "{\\fs" + std::to_string(std::min<long long>(twips / 15, 20)) + "\\cell}";
    std::string buffer;
    bool any = false;
    bool bandOnly = false;  // the row holds a header or footer object left out of the body
    double gapRight = -1;  // right edge of the empty run being collected
    // Closes the collected run of empty columns as one filler cell reaching the right edge of the
    // last skipped column.
    auto flushGap = [&]() {
      if (gapRight < 0) return;
      d += "\\cltxlrtb\\cellx" + N((gapRight - x0) * 15.05);
      buffer += filler;
      gapRight = -1;
    };
    for (int c = 0; c + 1 < columns; ++c) {
      const int index = m.CellIndex(c, r);
      TqdxIEMObject* obj = index >= 0 ? m.ObjectAt(index) : nullptr;
      bool skip = obj == nullptr;
      if (obj != nullptr) {
        if (pass == 1 && !obj->InPageHeader) skip = true;
        if (pass == 2 && !obj->InPageFooter) skip = true;
        if (pass == 0 && hideBands && (obj->InPageHeader || obj->InPageFooter)) skip = true;
      }
      if (skip && obj != nullptr && pass == 0) bandOnly = true;
      if (skip) {
        gapRight = m.ColumnPosition(c + 1);
        continue;
      }
      const TqdxIEMObjectList& place = m.ObjectPlacement(index);
      const int lastColumn = std::min(place.Col + place.ColSpan, columns - 1);
      const double right = m.ColumnPosition(lastColumn);
      // Jumps past the columns the object spans; the loop's increment lands on the first column
      // after it.
      c = lastColumn - 1;
      const TqdxIEMStyle* style = obj->CellStyleRef;
      // An object's first row writes its content and marks Written with r + 1. Later rows of a row
      // span add only a merged continuation, and a second visit within the same row is ignored.
      if (obj->Written == -1) {
        flushGap();
        if (place.RowSpan > 1) d += "\\clvmgf";
        if (style != nullptr) {
          std::string& def = FCellDefs[obj->StyleNo];
          // The cell definition depends on the style alone, so it is built once per style number.
          if (def.empty()) {
            const TqdxColor color = style->Color & static_cast<TqdxColor>(0x80FFFFFF);
            if (color != clWhite && style->Color != clNone)
              def += "\\clcbpat" + std::to_string(FTables.ColorIndex(style->Color));
            def += style->VAlign == vaBottom   ? "\\clvertalb"
                   : style->VAlign == vaCenter ? "\\clvertalc"
                                               : "\\clvertalt";
            def += Borders(*style);
          }
          d += def;
        }
        d += "\\cltxlrtb\\cellx" + N((right - x0) * 15.05);
        buffer += CellContent(*obj, FScale);
        buffer += "\r\n";
        obj->Written = r + 1;
        any = true;
      } else if (place.RowSpan > 1 && obj->Written != r + 1) {
        flushGap();
        d += "\\clvmrg";
        if (style != nullptr) {
          std::string& borders = FBorders[obj->StyleNo];
          // The trailing space keeps the cache entry non-empty even for a style without borders,
          // and the append leaves it out.
          if (borders.empty()) borders = Borders(*style) + " ";  // never empty once made
          d.append(borders, 0, borders.size() - 1);
        }
        d += "\\cltxlrtb\\cellx" + N((right - x0) * 15.05);
        // The opening of a link field is in the first row's cell only.
        buffer += filler + "\r\n";
        obj->Written = r + 1;
        any = true;
      }
    }
    // A row at a page break that holds nothing is the gap between pages.
    if (broke && !any) continue;
    // Where printed (or dropped) headers and footers were, the body keeps no
    // empty rows: the page's header and footer space is the reader's.
    if (bandOnly && !any) continue;
    // With headers and footers hidden, empty rows are kept only between a page's first and last
    // body rows.
    if (pass == 0 && hideBands && !any) {
      while (FRowPage < pages && y >= m.PageBreakY(FRowPage)) ++FRowPage;
      auto it = bodyRows.find(FRowPage);
      if (it == bodyRows.end() || r < it->second.first || r > it->second.second) continue;
    }
    // Header and footer passes write their own rows only.
    if (pass != 0 && !any) continue;
    // With fewer than two grid positions there are no cells to define.
    if (columns < 2) continue;
    flushGap();
    // The row definition is repeated inside the closing group before \row.
    out.WriteArray({"\\trowd", d, "\\pard\\intbl\r\n", buffer, "\\pard\\intbl{\\trowd", d, "\\row}\r\n"});
  }
}
