/*
 * Exports report pages to OpenDocument spreadsheet or text packages through an export matrix.
 * Start prepares the matrix, a temporary container with the mimetype as its first part, and a
 * scratch stream for the body. StartPage and ExportObject feed each page's visible views into the
 * matrix and draw the first page onto a thumbnail. FinishPage registers the page and records its
 * layout under a geometry key. Finish then writes the tables to the scratch body, wraps them in
 * content.xml with the styles they collected, adds styles.xml, the manifest, meta.xml and the
 * thumbnail, and packs the container into one file.
 */
#include "export/package/qdxExportODF.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/qdxFormats.h"
#include "document/qdxClassBuilder.h"
#include "document/qdxPage.h"
#include "document/qdxPictureView.h"
#include "document/qdxReport.h"
#include "document/qdxView.h"
#include "export/package/qdxDeflatingStream.h"
#include "export/package/qdxExportXLSX.h"
#include "export/package/qdxODFTables.h"
#include "export/package/qdxODFText.h"
#include "export/package/qdxPackage.h"
#include "export/qdxExportMatrix.h"
#include "export/qdxIOTransport.h"
#include "platform/JpegFile.h"
#include "platform/RasterCanvas.h"
#include "platform/ScratchFile.h"

namespace {
// Converts matrix pixels to centimetres for columns, borders, cell gaps and table heights; for
// example, a column 77 px wide gives Cm(77) of 2.0.
constexpr double PixelsPerCm = 38.5;
std::string Cm(double px) { return qdxODFNumber(px / PixelsPerCm); }

// Namespace declarations shared by the root elements of content.xml and styles.xml.
constexpr const char* Namespaces =
    " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
    " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
    " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
    " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
    " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
    " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
    " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
    " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
    " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
    " xmlns:number=\"urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0\""
    " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
    " xmlns:chart=\"urn:oasis:names:tc:opendocument:xmlns:chart:1.0\""
    " xmlns:dr3d=\"urn:oasis:names:tc:opendocument:xmlns:dr3d:1.0\""
    " xmlns:math=\"http://www.w3.org/1998/Math/MathML\""
    " xmlns:form=\"urn:oasis:names:tc:opendocument:xmlns:form:1.0\""
    " xmlns:script=\"urn:oasis:names:tc:opendocument:xmlns:script:1.0\""
    " xmlns:dom=\"http://www.w3.org/2001/xml-events\""
    " xmlns:xforms=\"http://www.w3.org/2002/xforms\""
    " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
    " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";
constexpr const char* Declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::string Attr(const std::string& v) { return EscapeXMLUtf8(v); }

// Rotated text aligns along the cell's height, so the paragraph alignment is taken from VAlign: at
// 90, vaBottom gives "end" and vaTop gives "start"; at 270 the two swap; any other angle, 0
// included, uses HAlign.
const char* TextAlign(const TqdxIEMStyle& s) {
  if (s.Rotation == 90) return s.VAlign == vaBottom ? "end" : s.VAlign == vaCenter ? "center" : "start";
  if (s.Rotation == 270) return s.VAlign == vaBottom ? "start" : s.VAlign == vaCenter ? "center" : "end";
  return s.HAlign == haRight ? "end" : s.HAlign == haCenter ? "center" : "start";
}

// Mirrors TextAlign: at 90, haRight gives "top" and haLeft gives "bottom"; at 270 these swap;
// unrotated cells use VAlign.
const char* VerticalAlign(const TqdxIEMStyle& s) {
  if (s.Rotation == 90) return s.HAlign == haRight ? "top" : s.HAlign == haCenter ? "middle" : "bottom";
  if (s.Rotation == 270) return s.HAlign == haRight ? "bottom" : s.HAlign == haCenter ? "middle" : "top";
  return s.VAlign == vaBottom ? "bottom" : s.VAlign == vaCenter ? "middle" : "top";
}

// Italic, bold and underline only where the font has them.
std::string FontProperties(const TqdxFont& f) {
  // The size is the font's integer point size, and the name is escaped because it comes from
  // report data.
  std::string s = " style:font-name=\"" + Attr(f.GetName()) + "\" fo:font-size=\"" + std::to_string(f.GetSize()) + "pt\"";
  const TqdxFontStyles st = f.GetStyle();
  // Each style flag is tested as a bit of the style set; the underline takes the font colour,
  // which is set last.
  if (st & qdxBit(fsUnderline))
    s += " style:text-underline-style=\"solid\" style:text-underline-width=\"auto\" "
         "style:text-underline-color=\"font-color\"";
  if (st & qdxBit(fsItalic)) s += " fo:font-style=\"italic\"";
  if (st & qdxBit(fsBold)) s += " fo:font-weight=\"bold\"";
  return s + " fo:color=\"" + qdxODFColor(f.GetColor()) + "\"";
}

// The horizontal gap is split evenly between both sides, e.g. GapX 7.7 px gives 0.1cm left and
// right; a zero gap adds no margin attributes, so the paragraph keeps its defaults.
std::string Margins(const TqdxIEMStyle& s) {
  if (s.GapX == 0) return {};
  const std::string m = qdxODFNumber(s.GapX / PixelsPerCm * 0.5) + "cm";
  return " fo:margin-left=\"" + m + "\" fo:margin-right=\"" + m + "\"";
}

// Only numeric formats other than "%g" get their own N<i> data style; "%g" cells stay in the
// reader's general number format.
bool HasNumberStyle(const TqdxIEMStyle& s) { return s.DisplayFormat.Kind == fkNumeric && s.DisplayFormat.FormatStr != "%g"; }

// Builds cell style ce<i> for matrix style i. For text documents the alignment and font go into
// the separate paragraph style p<i>, because cells there hold paragraphs; for spreadsheets they
// sit in the cell style itself.
std::string CellStyle(const TqdxIEMStyle& s, int i, bool text) {
  std::string x = "<style:style style:name=\"ce" + std::to_string(i) +
                  "\" style:family=\"table-cell\" style:parent-style-name=\"Standard\"";
  // Points at the N<i> number style that WriteContent writes before the cell styles.
  if (HasNumberStyle(s)) x += " style:data-style-name=\"N" + std::to_string(i) + "\"";
  x += "><style:table-cell-properties fo:background-color=\"" +
       (s.Color == clNone ? std::string("transparent") : qdxODFColor(s.Color)) + "\" style:repeat-content=\"false\"";
  if (s.Rotation > 0)
    x += " style:rotation-angle=\"" + std::to_string(s.Rotation) + "\" style:rotation-align=\"none\"";
  x += std::string(" style:vertical-align=\"") + VerticalAlign(s) + "\"";
  struct TSide {
    const char* Name;
    TqdxFrameType Type;
    const TqdxFrameLine& Line;
  };
  // A border is written only for the sides HasSide reports; its width turns pixels into cm, so a 1
  // px line gives about 0.026cm, and any style but fsDouble is written as solid.
  const TSide sides[] = {{"left", ftLeft, s.LeftLine}, {"right", ftRight, s.RightLine}, {"top", ftTop, s.TopLine},
                         {"bottom", ftBottom, s.BottomLine}};
  for (const TSide& side : sides)
    if (s.HasSide(side.Type))
      x += std::string(" fo:border-") + side.Name + "=\"" + qdxODFNumber(side.Line.Width / PixelsPerCm) + "cm " +
           (side.Line.Style == fsDouble ? "double" : "solid") + " " + qdxODFColor(side.Line.Color) + "\"";
  if (s.WordWrap) x += " fo:wrap-option=\"wrap\"";
  x += "/>";
  // The text flag is true for text documents, whose p<i> style carries these properties instead.
  if (!text) {
    x += std::string("<style:paragraph-properties fo:text-align=\"") + TextAlign(s) + "\"" + Margins(s) + "/>";
    x += "<style:text-properties" + FontProperties(s.Font) + "/>";
  }
  return x + "</style:style>";
}

// Letter spacing is CharSpacing in 96-per-inch units with four decimals, e.g. CharSpacing 2 gives
// 0.0208in; a positive rotation is repeated as a text rotation of the paragraph.
std::string ParagraphStyle(const TqdxIEMStyle& s, int i) {
  std::string x = "<style:style style:name=\"p" + std::to_string(i) +
                  "\" style:family=\"paragraph\" style:parent-style-name=\"Standard\"><style:paragraph-properties "
                  "fo:text-align=\"" +
                  TextAlign(s) + "\"" + Margins(s) + "/><style:text-properties fo:letter-spacing=\"" +
                  qdxODFNumber(s.CharSpacing / 96, 4) + "in\"" + FontProperties(s.Font);
  if (s.Rotation > 0)
    x += " style:text-rotation-angle=\"" + std::to_string(s.Rotation) + "\" style:text-rotation-scale=\"line-height\"";
  return x + "/></style:style>";
}
}  // namespace

// Derives the decimal places from a display format. With a '%' the digits after the dot are the
// precision itself: "%.2f" gives 2, "%.10f" gives 10, and a format without a dot gives 0. Without
// a '%' the places are counted, with '#' included: "#,##0.00" gives 2. A trailing 'm' or 'n' turns
// on grouping, so "%2.2n" gives 2 places with grouping.
std::string qdxODFNumberStyle(const std::string& name, const std::string& f) {
  const bool percent = f.find('%') != std::string::npos;
  std::string decimals;
  const size_t dot = f.find('.');
  if (dot != std::string::npos)
    for (char c : f.substr(dot))
      if ((c >= '0' && c <= '9') || (!percent && c == '#')) decimals += c;
  std::string places;
  if (percent)
    places = decimals.empty() ? "0" : decimals;
  else
    places = std::to_string(dot == std::string::npos ? 0 : decimals.size());
  const bool grouping = !f.empty() && (f.back() == 'm' || f.back() == 'n');
  return "<number:number-style style:name=\"" + name + "\"><number:number number:decimal-places=\"" + places +
         "\" number:min-integer-digits=\"1\"" + (grouping ? " number:grouping=\"true\"" : "") +
         "/></number:number-style>";
}

// ---------------------------------------------------------------- filter

const TqdxClassInfo& TqdxODFExport::StaticClassInfo() {
  using F = TqdxODFExport;
  // Registers the published options with their defaults once, through the function-local static,
  // under the base dialog filter's class info.
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxODFExport", &TqdxBaseDialogExportFilter::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        Reg.Bool("Wysiwyg", &F::Wysiwyg).Default(true);
        Reg.Bool("ExportPageBreaks", &F::ExportPageBreaks).Default(true);
        Reg.Bool("SingleSheet", &F::SingleSheet).Default(false);
        Reg.Bool("Background", &F::Background).Default(true);
        Reg.Bool("EmptyLines", &F::EmptyLines).Default(true);
        Reg.Enum("PictureType", qdxPictureTypeEnum(), &F::PictureType).Default(gpPNG);
        Reg.Str("Creator", &F::Creator);
        Reg.Str("Language", &F::Language);
        Reg.Bool("ExportStyles", &F::ExportStyles).Default(true);
        Reg.Bool("SuppressPageHeadersFooters", &F::SuppressPageHeadersFooters).Default(false);
        Reg.Bool("OpenAfterExport", &F::OpenAfterExport).Default(false);
        Reg.Bool("OverwritePrompt", &F::OverwritePrompt).Default(false);
      });
  return info;
}

// The spreadsheet and text filters share every step and set only their default extension here.
QDX_DEFINE_PLAIN_CLASS(TqdxODSExport, TqdxODFExport)
QDX_DEFINE_PLAIN_CLASS(TqdxODTExport, TqdxODFExport)

TqdxODFExport::TqdxODFExport(TqdxBaseComponent* owner, bool noRegister)
    : TqdxBaseDialogExportFilter(owner, noRegister) {}
TqdxODFExport::~TqdxODFExport() = default;

TqdxODSExport::TqdxODSExport(TqdxBaseComponent* owner, bool noRegister) : TqdxODFExport(owner, noRegister) {
  DefaultExt = ".ods";
}
TqdxODTExport::TqdxODTExport(TqdxBaseComponent* owner, bool noRegister) : TqdxODFExport(owner, noRegister) {
  DefaultExt = ".odt";
}

// Returns false when there is neither a file name nor a stream, and throws when there is no
// transport. Cleanup first drops any matrix, body or container left by an earlier run.
bool TqdxODFExport::Start() {
  FThumbnail = TBitmap();
  if (GetFileName().empty() && Stream == nullptr) return false;
  Cleanup();
  if (IOTransport == nullptr) throw EStreamError("No output transport for \"" + GetFileName() + "\"");
  const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
  FMatrix = std::make_unique<TqdxIEMatrix>(UseFileCache, tempFolder);
  TqdxIEMatrix& m = *FMatrix;
  // A wide merge tolerance lets nearby object edges share grid lines, trading exact placement for
  // fewer rows and columns.
  m.MergeTolerance = Wysiwyg ? 0.5 : 10;
  m.RotatedAsPicture = false;
  m.ProgressWindow = false;
  // The page background is exported only when both Background and EmptyLines are on.
  m.PageBackground = Background && EmptyLines;
  m.PageBackgroundPicture = false;
  m.NonPrintableExported = ExportNotPrintable;
  // Rich text goes into cells as plain text unless pictures are EMF.
  m.RichTextCells = PictureType != gpEMF;
  m.RichTextPlain = PictureType != gpEMF;
  m.KeepEmptyRows = EmptyLines;
  m.LaidOutText = false;
  m.MetafilePictures = true;
  m.StripHTMLTags = false;
  m.PictureRenderer = &FRenderer;
  m.SetPaged(true);
  // These collections live on between runs, so each export starts them empty.
  FLayouts.clear();
  FTallest.clear();
  FPageKeys.clear();
  FPictures.clear();
  FCollectedStyles.clear();
  FFirstPage = true;
  FSheetPage = 0;
  // The time is taken once so that meta.xml and the package entries agree.
  FTime = qdxPackageTime(CreationTime);
  FContainer = &IOTransport->TempContainer();
  // The mimetype comes first in the package, stored: it is the first file.
  qdxWritePart(*FContainer, "mimetype", "application/vnd.oasis.opendocument." + KindWord());
  CreateFolders(*FContainer, {"Pictures", "Thumbnails", "META-INF"});
  // The tables go to a scratch stream first, because content.xml must list the automatic styles
  // they collect before the body itself; WriteContent copies this stream in afterwards.
  FBodyFile = CreateScratchStream(tempFolder);
  FBody = std::make_unique<TqdxWriter>(*FBodyFile);
  return true;
}

void TqdxODFExport::StartPage(TqdxReportPage* page, int index) {
  FPage = page;
  if (page == nullptr) return;
  const double w = page->GetWidth(), h = page->GetHeight();
  // The first page fixes the reference size and the sheet page, and gets a thumbnail at one fifth
  // scale: a 794 x 1123 page gives 159 x 225 pixels, skipped if either side rounds to zero or the
  // area exceeds MaxPixels.
  if (FFirstPage) {
    FFirstWidth = w;
    FFirstHeight = h;
    FSheetPage = index;
    const int tw = static_cast<int>(std::nearbyint(w / 5)), th = static_cast<int>(std::nearbyint(h / 5));
    if (tw > 0 && th > 0 && int64_t(tw) * th <= TBitmap::MaxPixels) {
      FThumbnail = TBitmap(tw, th);
      FThumbnail.Fill(clWhiteRGB);
    }
  } else if (SingleSheet && (w > FFirstWidth || h > FFirstHeight)) {
    FSheetPage = index;
  }
}

void TqdxODFExport::ExportObject(TqdxComponent* obj) {
  auto* view = dynamic_cast<TqdxView*>(obj);
  // Only views are exported, and nothing happens before Start has created the matrix.
  if (view == nullptr || !FMatrix) return;
  if (view->Name == "_pagebackground") {
    if (!Background) return;
    auto* picture = dynamic_cast<TqdxPictureView*>(view);
    // A page background picture with no image and no colour would add an empty object to the grid,
    // so it is dropped.
    if (picture != nullptr && picture->GetPicture()->Empty() && picture->GetColor() == clNone) return;
  }
  if (!view->IsVisibleIn(vsExport)) return;
  // Pages start at least the grid tolerance below the previous page's
  // content, so each lays out on its own.
  if (FPage != nullptr && FPage->GetTop() < FMatrix->MergeTolerance) FPage->SetTop(FMatrix->MergeTolerance);
  FMatrix->AddObject(*view);
  // Drawn at 0.2 to match the one-fifth thumbnail size set in StartPage.
  if (FFirstPage && !FThumbnail.Empty()) {
    try {
      TRasterCanvas canvas(FThumbnail);
      view->Draw(canvas, 0.2, 0.2, 0, 0);
    } catch (const std::exception&) {
      // The thumbnail is a preview only; what was drawn stays.
    }
  }
}

void TqdxODFExport::FinishPage(TqdxReportPage* page, int index) {
  // Clearing the flag here stops later pages from drawing on the thumbnail or taking over the
  // reference size.
  FFirstPage = false;
  FPage = nullptr;
  TLayout l;
  TqdxPrinterOrientation orientation = poPortrait;
  bool mirror = false;
  if (page != nullptr) {
    l.Width = page->GetWidth();
    l.Height = page->GetHeight();
    l.Left = page->LeftMargin;
    l.Top = page->TopMargin;
    l.Right = page->RightMargin;
    l.Bottom = page->BottomMargin;
    orientation = page->GetOrientation();
    mirror = page->MirrorMargins;
  }
  // The matrix takes the margins in the order bottom, right, top, left, then height and width, and
  // returns the new page's index.
  const int n = FMatrix->AddPage(orientation, mirror, index, l.Bottom, l.Right, l.Top, l.Left, l.Height, l.Width);
  const TqdxIEMPage* record = FMatrix->PageAt(n);
  // The left and right margins are read back from the matrix's page record, which was given the
  // mirror flag, so the layout uses what the matrix stored for this page.
  l.Left = record->LeftMargin;
  l.Right = record->RightMargin;
  // The key joins the margins, orientation and size at two decimals. Pages with equal keys share
  // one layout, since emplace keeps the first one, while FPageKeys keeps one key per page in page
  // order, repeats included.
  const std::string key = qdxFloatText(l.Left, 2) + qdxFloatText(l.Top, 2) + qdxFloatText(l.Bottom, 2) +
                          qdxFloatText(l.Right, 2) + std::to_string(static_cast<int>(orientation)) +
                          qdxFloatText(l.Width, 2) + qdxFloatText(l.Height, 2);
  FLayouts.emplace(key, l);
  FPageKeys.push_back(key);
}

// The layout number is the position of the page's key in FLayouts' iteration order, which
// WriteContent and WriteStyles follow too; for example, with keys "A" and "B" a page keyed "B"
// gets "PageDef1ta1". An unknown page or key falls back to 0.
std::string TqdxODFExport::LayoutStyle(int page) const {
  int k = 0;
  if (page >= 0 && static_cast<size_t>(page) < FPageKeys.size()) {
    auto it = FLayouts.find(FPageKeys[static_cast<size_t>(page)]);
    if (it != FLayouts.end()) k = static_cast<int>(std::distance(FLayouts.begin(), it));
  }
  return "PageDef" + std::to_string(k) + "ta1";
}

void TqdxODFExport::WriteBody() {
  TqdxIEMatrix& m = *FMatrix;
  m.PrepareColumns();
  if (FLayouts.empty()) {
    // No page at all: one A4 layout for the one empty table.
    TLayout a4{793.7, 1122.5, 10, 10, 10, 10};
    FLayouts.emplace("default", a4);
  }
  TqdxODFBodyContext context;
  context.Out = FBody.get();
  context.Container = FContainer;
  context.PictureType = PictureType;
  context.Text = IsText();
  context.PageBreaks = ExportPageBreaks;
  TqdxODFTables tables(context);
  const int pages = m.PageCount();
  // Without pages there is still one empty table, so the body is never empty.
  if (pages == 0) {
    tables.BeginTable("Page 1", LayoutStyle(0), {});
    tables.EndTable();
  } else if (SingleSheet) {
    // Page 0 is loaded before the table opens so that the single table takes the first page's
    // column positions; every page's rows follow in order.
    m.LoadPage(0);
    tables.BeginTable("Page " + std::to_string(FSheetPage + 1), LayoutStyle(FSheetPage), m.XPositions());
    for (int p = 0; p < pages; ++p) {
      if (p > 0) m.LoadPage(p);
      tables.WriteRows(m, 0, m.RowCount() - 2, p > 0);
    }
    tables.EndTable();
  } else {
    for (int p = 0; p < pages; ++p) {
      m.LoadPage(p);
      tables.BeginTable("Page " + std::to_string(p + 1), LayoutStyle(p), m.XPositions());
      tables.WriteRows(m, 0, m.RowCount() - 2, false);
      tables.EndTable();
      // Records the tallest table per layout key, which WriteStyles uses to shrink the bottom
      // margin of text documents.
      double& tallest = FTallest[FPageKeys.at(static_cast<size_t>(p))];
      tallest = std::max(tallest, tables.LastTableHeight());
      // A spreadsheet body holds tables only; a text document breaks the
      // page between its tables.
      if (IsText() && ExportPageBreaks && p + 1 < pages) FBody->Write("<text:p text:style-name=\"pagebreak\"/>");
    }
  }
  // Closes the text with the tiny "pb" paragraph styled in WriteContent.
  if (IsText()) FBody->Write("<text:p text:style-name=\"pb\"/>");
  FBody->Flush();
  // Pictures and styles are gathered only after every table is written, for the manifest and
  // content.xml.
  FPictures = tables.Pictures();
  FCollectedStyles = tables.CollectedStyles();
}

void TqdxODFExport::WriteContent() {
  TqdxIEMatrix& m = *FMatrix;
  TStream* part = FContainer->GetStream("content.xml");
  TqdxDeflatingStream deflater(*part);
  {
    TqdxWriter w(deflater);
    w.WriteArray({Declaration, "<office:document-content", Namespaces, "><office:scripts/><office:font-face-decls>"});
    std::set<std::string> fonts;
    // The set holds each font name once, in sorted order, whatever number of styles use it.
    for (int i = 0; i < m.StyleCount(); ++i) fonts.insert(m.StyleAt(i)->Font.GetName());
    for (const std::string& f : fonts)
      w.WriteArray({"<style:font-face style:name=\"", Attr(f), "\" svg:font-family=\"", Attr(f),
                    "\" style:font-pitch=\"variable\"/>"});
    w.Write("</office:font-face-decls><office:automatic-styles>");
    w.Write(
        "<style:style style:name=\"pagebreak\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
        "<style:paragraph-properties fo:break-after=\"page\" fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\" "
        "fo:line-height=\"0.035cm\"/><style:text-properties fo:font-size=\"1pt\"/></style:style>");
    // The table width sums the column widths of the matrix's currently loaded page; each distinct
    // width text becomes one column style named co plus that text.
    const std::vector<double>& columns = m.XPositions();
    double width = 0;
    std::set<std::string> widths;
    for (size_t c = 0; c + 1 < columns.size(); ++c) {
      width += columns[c + 1] - columns[c];
      widths.insert(Cm(columns[c + 1] - columns[c]));
    }
    // One table style per layout, each tied to the master page of the same number.
    for (size_t n = 0; n < FLayouts.size(); ++n) {
      const std::string name = "PageDef" + std::to_string(n);
      w.WriteArray({"<style:style style:name=\"", name, "ta1\" style:display-name=\"", name,
                    "ta1\" style:family=\"table\" style:master-page-name=\"", name,
                    "\"><style:table-properties table:display=\"true\" style:width=\"", Cm(width),
                    "cm\" table:align=\"left\" style:writing-mode=\"lr-tb\"/></style:style>"});
    }
    for (const std::string& cw : widths)
      w.WriteArray({"<style:style style:name=\"co", cw,
                    "\" style:family=\"table-column\"><style:table-column-properties fo:break-before=\"auto\" "
                    "style:column-width=\"",
                    cw, "cm\"/></style:style>"});
    w.Write("<style:style style:name=\"ceb\" style:family=\"table-cell\"/>");
    // Number styles come before the cell styles that refer to them.
    for (int i = 0; i < m.StyleCount(); ++i)
      if (HasNumberStyle(*m.StyleAt(i)))
        w.Write(qdxODFNumberStyle("N" + std::to_string(i), m.StyleAt(i)->DisplayFormat.FormatStr));
    for (int i = 0; i < m.StyleCount(); ++i) w.Write(CellStyle(*m.StyleAt(i), i, IsText()));
    if (IsText()) {
      // The text ends with a paragraph of its own, kept as small as the
      // page breaks: a reader adds one after a closing table anyway, and an
      // ordinary one would not fit below a table that fills its page.
      w.Write(
          "<style:style style:name=\"pb\" style:family=\"paragraph\" style:parent-style-name=\"Standard\">"
          "<style:paragraph-properties fo:margin-top=\"0cm\" fo:margin-bottom=\"0cm\" fo:line-height=\"0.035cm\"/>"
          "<style:text-properties fo:font-size=\"1pt\"/></style:style>");
      for (int i = 0; i < m.StyleCount(); ++i) w.Write(ParagraphStyle(*m.StyleAt(i), i));
    }
    w.Write(
        "<style:style style:name=\"gr1\" style:family=\"graphic\"><style:graphic-properties draw:stroke=\"none\" "
        "draw:fill=\"none\" draw:textarea-horizontal-align=\"left\" draw:textarea-vertical-align=\"top\" "
        "draw:color-mode=\"standard\" draw:luminance=\"0%\" draw:contrast=\"0%\" draw:gamma=\"100%\" "
        "draw:red=\"0%\" draw:green=\"0%\" draw:blue=\"0%\" fo:clip=\"rect(0cm, 0cm, 0cm, 0cm)\" "
        "draw:image-opacity=\"100%\" style:mirror=\"none\"/></style:style>");
    w.Write(FCollectedStyles);
    w.Write(IsText() ? "</office:automatic-styles><office:body><office:text text:use-soft-page-breaks=\"true\">"
                     : "</office:automatic-styles><office:body><office:spreadsheet>");
    // The header must be flushed into the deflater before the body bytes are copied after it.
    w.Flush();
    FBodyFile->SetPosition(0);
    // Copies the whole scratch body, from its start, between the opening and closing body tags.
    deflater.CopyFrom(*FBodyFile, FBodyFile->Size());
    w.Write(IsText() ? "</office:text></office:body></office:document-content>"
                     : "</office:spreadsheet></office:body></office:document-content>");
  }
  deflater.Finish();
  // The CRC and compressed size are kept for qdxBuildPackage, because this part was compressed
  // while it was written.
  FContentDeflated = {deflater.Crc(), deflater.Written()};
  FContainer->FreeStream(part);
}

void TqdxODFExport::WriteStyles() {
  // The one Language value is lower-cased for the language and upper-cased for the country, so
  // "en" gives en and EN.
  std::string lang = Language, country = Language;
  std::transform(lang.begin(), lang.end(), lang.begin(), [](unsigned char c) { return std::tolower(c); });
  std::transform(country.begin(), country.end(), country.begin(), [](unsigned char c) { return std::toupper(c); });
  lang = Attr(lang);
  country = Attr(country);
  std::string s = std::string(Declaration) + "\n<office:document-styles" + Namespaces +
                  ">\n <office:styles>\n  <style:default-style style:family=\"paragraph\">"
                  "<style:paragraph-properties style:text-autospace=\"ideograph-alpha\" "
                  "style:punctuation-wrap=\"hanging\" style:line-break=\"strict\" style:writing-mode=\"page\"/>"
                  "<style:text-properties fo:color=\"#000000\" style:font-name=\"Times New Roman\" "
                  "fo:font-size=\"12pt\" fo:language=\"" +
                  lang + "\" fo:country=\"" + country +
                  "\" style:font-name-asian=\"Arial Unicode MS\" style:font-size-asian=\"12pt\" "
                  "style:language-asian=\"" +
                  lang + "\" style:country-asian=\"" + country +
                  "\" style:font-name-complex=\"Tahoma1\" style:font-size-complex=\"12pt\" "
                  "style:language-complex=\"" +
                  lang + "\" style:country-complex=\"" + country +
                  "\"/></style:default-style>\n"
                  "  <style:style style:name=\"Standard\" style:family=\"paragraph\"/>\n"
                  "  <style:style style:name=\"Standard\" style:family=\"table-cell\"/>\n"
                  " </office:styles>\n <office:automatic-styles>\n";
  int n = 0;
  for (const auto& [key, layout] : FLayouts) {
    TLayout l = layout;
    // A text document cannot print a table into the bottom margin, where a
    // report may well place its page footer: the margin gives way so that
    // every page's table fits its page and the pages stay one to one.
    if (IsText()) {
      auto tallest = FTallest.find(key);
      if (tallest != FTallest.end()) {
        // The room left below the tallest table, in mm: a 1122.5 px page is 296.96 mm; with a 10
        // mm top and a 1100 px table (285.71 mm) the room is 0.25 mm, so a 10 mm bottom margin
        // shrinks to 0.25. The result never drops below zero.
        const double room = l.Height / 37.8 * 10 - l.Top - tallest->second / PixelsPerCm * 10 - 1;
        l.Bottom = std::max(0.0, std::min(l.Bottom, room));
      }
    }
    // Layouts are numbered pm0, pm1, … in FLayouts' order; the size is in cm with one decimal, the
    // margins convert from mm, and a page wider than high is marked landscape.
    s += "  <style:page-layout style:name=\"pm" + std::to_string(n++) +
         "\"><style:page-layout-properties fo:page-width=\"" + qdxODFNumber(l.Width / 37.8, 1) +
         "cm\" fo:page-height=\"" + qdxODFNumber(l.Height / 37.8, 1) + "cm\" fo:margin-top=\"" +
         qdxODFNumber(l.Top / 10) + "cm\" fo:margin-bottom=\"" + qdxODFNumber(l.Bottom / 10) +
         "cm\" fo:margin-left=\"" + qdxODFNumber(l.Left / 10) + "cm\" fo:margin-right=\"" +
         qdxODFNumber(l.Right / 10) + "cm\"" + (l.Width > l.Height ? " style:print-orientation=\"landscape\"" : "") +
         "/></style:page-layout>\n";
  }
  s += " </office:automatic-styles>\n <office:master-styles>\n";
  // Each master page PageDef<k> uses page layout pm<k>, the names the table styles refer to.
  for (size_t k = 0; k < FLayouts.size(); ++k)
    s += "  <style:master-page style:name=\"PageDef" + std::to_string(k) + "\" style:page-layout-name=\"pm" +
         std::to_string(k) + "\"/>\n";
  s += " </office:master-styles>\n</office:document-styles>\n";
  qdxWritePart(*FContainer, "styles.xml", s);
}

void TqdxODFExport::WriteManifest() {
  std::string s = std::string(Declaration) +
                  "\n<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">\n"
                  " <manifest:file-entry manifest:media-type=\"application/vnd.oasis.opendocument." +
                  KindWord() +
                  "\" manifest:full-path=\"/\"/>\n"
                  " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"content.xml\"/>\n"
                  " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"styles.xml\"/>\n"
                  " <manifest:file-entry manifest:media-type=\"text/xml\" manifest:full-path=\"meta.xml\"/>\n";
  // Every picture is listed with the one content type of the chosen PictureType.
  for (const std::string& p : FPictures)
    s += " <manifest:file-entry manifest:media-type=\"" + PictureTypeContentType(PictureType) +
         "\" manifest:full-path=\"" + Attr(p) + "\"/>\n";
  s += "</manifest:manifest>\n";
  qdxWritePart(*FContainer, "META-INF/manifest.xml", s);
}

void TqdxODFExport::WriteMeta() {
  char date[80];
  // The creation date is the local time taken in Start, written without a time zone.
  const std::tm& t = FTime.Local;
  std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec);
  qdxWritePart(*FContainer, "meta.xml",
               std::string(Declaration) +
                   "\n<office:document-meta xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                   "xmlns:xlink=\"http://www.w3.org/1999/xlink\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                   "xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\">\n <office:meta>\n  "
                   "<meta:generator>" +
                   EscapeXMLUtf8(std::string(QDPProductTitle) + "/" + std::string(QDPVersion)) +
                   "</meta:generator>\n  <meta:initial-creator>" + EscapeXMLUtf8(Creator) +
                   "</meta:initial-creator>\n  <meta:creation-date>" + date +
                   "</meta:creation-date>\n </office:meta>\n</office:document-meta>\n");
}

void TqdxODFExport::Finish() {
  // Does nothing unless Start created the matrix.
  if (!FMatrix) return;
  // The order matters: WriteBody fills the pictures, collected styles and tallest tables that
  // WriteContent, WriteStyles and WriteManifest read.
  WriteBody();
  WriteContent();
  WriteStyles();
  WriteManifest();
  WriteMeta();
  if (!FThumbnail.Empty()) {
    TStream* s = FContainer->GetStream("Thumbnails/thumbnail.jpg");
    WriteJpeg(*s, FThumbnail, 90);
    FContainer->FreeStream(s);
  }
  // The matrix is released before the package is built, and Cleanup then drops the body and the
  // container pointer.
  FMatrix.reset();
  qdxBuildPackage(*this, *FContainer, FTime, {{"content.xml", FContentDeflated}});
  Cleanup();
}

// Only the working objects are released; the layout and picture lists stay until the next Start
// clears them.
void TqdxODFExport::Cleanup() {
  FMatrix.reset();
  FBody.reset();
  FBodyFile.reset();
  FContainer = nullptr;
  FPage = nullptr;
}
