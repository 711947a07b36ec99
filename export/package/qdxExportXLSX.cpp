/*
 * Builds an .xlsx workbook from report pages through an export matrix. Start configures the
 * matrix, writes the fixed parts and leaves content types, workbook.xml and its relationships
 * open. FBook bundles these writers with the style and shared-string tables for the sheet writers.
 * In per-page mode, FinishPage lays out and writes one sheet per page and then clears the matrix.
 * Otherwise the pages accumulate and WriteDocument writes them in Finish. Finish closes the open
 * parts, writes styles and shared strings, which the sheets filled, and packs the container into
 * the zip file.
 */
#include "export/package/qdxExportXLSX.h"

#include "document/qdxClassBuilder.h"
#include "document/qdxPage.h"
#include "document/qdxReport.h"
#include "document/qdxView.h"
#include "export/package/qdxPackage.h"
#include "export/qdxExportMatrix.h"
#include "export/qdxIOTransport.h"

namespace {
constexpr const char* XmlDeclaration = qdxXmlDeclaration;
constexpr const char* RelNs = qdxRelNs;
constexpr const char* PackageRelNs = qdxPackageRelNs;

}  // namespace

// One static table, shared by every filter that publishes PictureType, including the PPTX export.
const TqdxEnumInfo& qdxPictureTypeEnum() {
  static const TqdxEnumInfo info("TqdxPictureType", {"gpPNG", "gpBMP", "gpEMF", "gpWMF", "gpJPG", "gpGIF"});
  return info;
}

// Unlike the header comment on ODF, SingleSheet defaults to true here, so a default run writes one
// sheet.
const TqdxClassInfo& TqdxXLSXExport::StaticClassInfo() {
  using F = TqdxXLSXExport;
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxXLSXExport", &TqdxBaseDialogExportFilter::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        Reg.Bool("Wysiwyg", &F::Wysiwyg).Default(true);
        Reg.Bool("ExportPageBreaks", &F::ExportPageBreaks).Default(true);
        Reg.Bool("SingleSheet", &F::SingleSheet).Default(true);
        Reg.Int("ChunkSize", &F::ChunkSize).Default(0);
        Reg.Bool("EmptyLines", &F::EmptyLines).Default(true);
        Reg.Enum("PictureType", qdxPictureTypeEnum(), &F::PictureType).Default(gpPNG);
        Reg.Bool("OpenAfterExport", &F::OpenAfterExport).Default(false);
        Reg.Bool("OverwritePrompt", &F::OverwritePrompt).Default(false);
      });
  return info;
}

TqdxXLSXExport::TqdxXLSXExport(TqdxBaseComponent* owner, bool noRegister)
    : TqdxBaseDialogExportFilter(owner, noRegister) {
  DefaultExt = ".xlsx";
}

TqdxXLSXExport::~TqdxXLSXExport() = default;

bool TqdxXLSXExport::Start() {
  if (GetFileName().empty() && Stream == nullptr) return false;
  // Drops whatever a previous run left before a new matrix is made.
  Cleanup();
  const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
  FMatrix = std::make_unique<TqdxIEMatrix>(UseFileCache, tempFolder);
  TqdxIEMatrix& m = *FMatrix;
  // Also used by ExportObject as every page's top, so pages are separated by exactly this gap.
  m.MergeTolerance = Wysiwyg ? 2 : 10;
  m.PageBackground = false;
  m.PageBackgroundPicture = false;
  m.NonPrintableExported = ExportNotPrintable;
  m.RichTextCells = false;
  m.RichTextPlain = false;
  m.StripHTMLTags = true;
  m.PictureCells = true;
  m.LaidOutText = false;
  m.ProgressWindow = false;
  m.HatchAsPicture = false;
  m.MetafilePictures = true;
  m.KeepEmptyRows = EmptyLines;
  m.DotMatrixFonts = Report != nullptr && Report->DotMatrixReport;
  m.PictureRenderer = &FRenderer;
  // Paged when pages are collected for WriteDocument (single sheet or chunks). In per-page mode,
  // each page is written and cleared in FinishPage.
  m.SetPaged(!PerPage());
  // With EmptyLines off, empty rows are dropped and page headers and footers are suppressed too.
  SuppressPageHeadersFooters = !EmptyLines;

  FStyles = std::make_unique<TqdxXLSXStyles>();
  FStrings = std::make_unique<TqdxXLSXSharedStrings>(tempFolder);
  FTime = qdxPackageTime(CreationTime);
  FPage = nullptr;
  // Throws after the matrix and tables were made; they stay until the next Start or Finish calls
  // Cleanup.
  if (IOTransport == nullptr) throw EStreamError("No output transport for \"" + GetFileName() + "\"");
  FContainer = &IOTransport->TempContainer();
  CreateFolders(*FContainer, {"xl", "docProps", "_rels", "xl/_rels", "xl/worksheets", "xl/worksheets/_rels",
                              "xl/drawings", "xl/drawings/_rels", "xl/media"});
  WriteFixedParts();

  // Raw pointers into this export's writers and tables. Finish destroys every sheet writer using
  // FBook before it resets these.
  FBook = TqdxXLSXBook{};
  FBook.Container = FContainer;
  FBook.ContentTypes = FContentTypes.get();
  FBook.Workbook = FWorkbook.get();
  FBook.WorkbookRels = FWorkbookRels.get();
  FBook.Styles = FStyles.get();
  FBook.Strings = FStrings.get();
  FBook.PictureType = PictureType;
  return true;
}

void TqdxXLSXExport::WriteFixedParts() {
  TqdxCustomIOTransport& c = *FContainer;
  FContentTypesPart = c.GetStream("[Content_Types].xml");
  FContentTypes = std::make_unique<TqdxWriter>(*FContentTypesPart);
  const std::string ext = PictureTypeExtension(PictureType);
  // Unlike the PPTX export, the picture Default is written whether or not any picture follows.
  FContentTypes->WriteArray(
      {XmlDeclaration, "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">",
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>",
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>",
       "<Default Extension=\"", ext, "\" ContentType=\"", PictureTypeContentType(PictureType), "\"/>",
       "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>",
       "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>",
       "<Override PartName=\"/xl/sharedStrings.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>",
       "<Override PartName=\"/docProps/core.xml\" "
       "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"});

  qdxWritePart(c, "_rels/.rels",
             std::string(XmlDeclaration) + "<Relationships xmlns=\"" + PackageRelNs +
                 "\"><Relationship Id=\"rId4000_\" Type=\"" + RelNs +
                 "/officeDocument\" Target=\"xl/workbook.xml\"/><Relationship Id=\"rId5000_\" Type=\"" + PackageRelNs +
                 "/metadata/core-properties\" Target=\"docProps/core.xml\"/></Relationships>");

  qdxWriteCoreProperties(c, Report, FTime);

  FWorkbookPart = c.GetStream("xl/workbook.xml");
  FWorkbook = std::make_unique<TqdxWriter>(*FWorkbookPart);
  // Left open inside <sheets>; sheets are added while pages or the document are written, and
  // Finish closes the element.
  FWorkbook->WriteArray(
      {XmlDeclaration, "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"",
       RelNs, "\">",
       "<fileVersion appName=\"xl\" lastEdited=\"4\" lowestEdited=\"4\" rupBuild=\"4505\"/>"
       "<workbookPr defaultThemeVersion=\"124226\"/><bookViews><workbookView xWindow=\"0\" yWindow=\"0\" "
       "windowWidth=\"15480\" windowHeight=\"8190\" tabRatio=\"400\" firstSheet=\"0\" activeTab=\"0\"/></bookViews>"
       "<sheets>"});

  FWorkbookRelsPart = c.GetStream("xl/_rels/workbook.xml.rels");
  FWorkbookRels = std::make_unique<TqdxWriter>(*FWorkbookRelsPart);
  FWorkbookRels->WriteArray({XmlDeclaration, "<Relationships xmlns=\"", PackageRelNs,
                             "\"><Relationship Id=\"rId1000_\" Type=\"", RelNs,
                             "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3000_\" Type=\"", RelNs,
                             "/sharedStrings\" Target=\"sharedStrings.xml\"/>"});
}

// Only remembered; the page's position is set on its first object in ExportObject.
void TqdxXLSXExport::StartPage(TqdxReportPage* page, int) { FPage = page; }

void TqdxXLSXExport::ExportObject(TqdxComponent* obj) {
  // Pages start MergeTolerance below the previous page's content, so the
  // grid never merges two pages' lines and each page lays out on its own.
  // (The run places the page after StartPage, so this waits for the first
  // object.)
  if (FPage != nullptr && FPage->GetTop() != FMatrix->MergeTolerance) FPage->SetTop(FMatrix->MergeTolerance);
  auto* view = dynamic_cast<TqdxView*>(obj);
  if (view == nullptr || view->Name == "_pagebackground" || !view->IsVisibleIn(vsExport)) return;
  FMatrix->AddObject(*view);
}

void TqdxXLSXExport::FinishPage(TqdxReportPage* page, int index) {
  TqdxIEMatrix& m = *FMatrix;
  if (page != nullptr) {
    // Shared by all later sheets, so each sheet carries the margins and paper of the last page
    // finished before it was written.
    TqdxXLSXSheetGeometry& g = FBook.Geometry;
    g.LeftMargin = page->LeftMargin;
    g.TopMargin = page->TopMargin;
    g.RightMargin = page->RightMargin;
    g.BottomMargin = page->BottomMargin;
    g.PaperSize = page->GetPaperSize();
    g.Orientation = page->GetOrientation();
    m.AddPage(page->GetOrientation(), page->MirrorMargins, index, page->BottomMargin, page->RightMargin,
              page->TopMargin, page->LeftMargin, page->GetHeight(), page->GetWidth());
  } else {
    m.AddPage(poPortrait, false, index, 0, 0, 0, 0, 0, 0);
  }
  FPage = nullptr;
  if (!PerPage()) return;
  m.Prepare();
  // Created once per run with no chunking and no page breaks, then reused for every page;
  // ForgetStyles starts each page's styles afresh.
  if (!FPageSheets) FPageSheets = std::make_unique<TqdxXLSXSheetWriter>(FBook, 0, false);
  FPageSheets->ForgetStyles();
  FPageSheets->Begin(m.XPositions());
  // With RowCount() 10, rows 0 through 8 are written.
  FPageSheets->WriteRows(m, 0, m.RowCount() - 2);
  FPageSheets->End();
  m.Clear();
}

void TqdxXLSXExport::WriteDocument() {
  TqdxIEMatrix& m = *FMatrix;
  if (PerPage()) {
    // Per-page sheets were already written in FinishPage. This only makes sure a report without
    // pages still gets one empty sheet.
    if (FBook.SheetCount == 0) {
      // A workbook needs at least one sheet, also for a report without pages.
      TqdxXLSXSheetWriter sheets(FBook, 0, false);
      sheets.Begin({});
      sheets.End();
    }
    return;
  }
  m.PrepareColumns();
  const int pages = static_cast<int>(m.PageCount());
  // 1024 pages on one sheet get row breaks; with 1025 pages, none are written.
  const bool breaks = SingleSheet && ExportPageBreaks && pages < 1025;
  TqdxXLSXSheetWriter sheets(FBook, SingleSheet ? 0 : ChunkSize, breaks);
  // Page 0 is loaded before Begin so that the sheet's columns come from it; later pages start a
  // new grid on the same writer.
  if (pages > 0) m.LoadPage(0);
  sheets.Begin(pages > 0 ? m.XPositions() : std::vector<double>{});
  for (int p = 0; p < pages; ++p) {
    if (p > 0) {
      m.LoadPage(p);
      sheets.NewGrid(true);
    }
    sheets.WriteRows(m, 0, m.RowCount() - 2);
  }
  sheets.End();
}

void TqdxXLSXExport::Finish() {
  // Returns if Start never ran or Finish has already reset the matrix.
  if (!FMatrix) return;
  // Must come before the closing tags, because sheets still add to content types, the workbook and
  // its relationships.
  WriteDocument();
  FMatrix.reset();
  FPageSheets.reset();

  FContentTypes->Write("</Types>");
  FWorkbook->Write("</sheets><calcPr calcId=\"124519\"/></workbook>");
  FWorkbookRels->Write("</Relationships>");
  for (auto* w : {FContentTypes.get(), FWorkbook.get(), FWorkbookRels.get()}) w->Flush();
  FContentTypes.reset();
  FWorkbook.reset();
  FWorkbookRels.reset();
  FContainer->FreeStream(FContentTypesPart);
  FContainer->FreeStream(FWorkbookPart);
  FContainer->FreeStream(FWorkbookRelsPart);

  {
    // Written only now, since every sheet has added its styles and texts to these tables.
    TStream* s = FContainer->GetStream("xl/styles.xml");
    TqdxWriter w(*s);
    FStyles->Write(w);
    w.Flush();
    FContainer->FreeStream(s);
  }
  {
    TStream* s = FContainer->GetStream("xl/sharedStrings.xml");
    FStrings->Write(*s);
    FContainer->FreeStream(s);
  }
  qdxBuildPackage(*this, *FContainer, FTime);
  Cleanup();
}

// Frees no stream; it resets writers and tables and forgets the container.
void TqdxXLSXExport::Cleanup() {
  FContentTypes.reset();
  FWorkbook.reset();
  FWorkbookRels.reset();
  FPageSheets.reset();
  FMatrix.reset();
  FStyles.reset();
  FStrings.reset();
  FContainer = nullptr;
}
