/*
 * Exports a report as an .xls workbook. Start builds the workbook model; for SingleSheet or
 * chunked runs it also builds one paged matrix for the whole report. StartPage, ExportObject and
 * FinishPage collect each page's objects in a matrix. In per-page mode, FinishPage turns that
 * matrix into a sheet at once or queues it in the draft pool, and finished drafts are converted
 * oldest first. Finish runs ConvertDocument, then WriteFile, which puts the workbook records and
 * two property-set streams into a compound file written to Stream or the filter's output stream.
 */
#include "export/biff/qdxExportBIFF.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "document/qdxClassBuilder.h"
#include "document/qdxPage.h"
#include "document/qdxReport.h"
#include "document/qdxTypInfo.h"
#include "document/qdxView.h"
#include "export/biff/qdxBIFF.h"
#include "export/biff/qdxBIFFDraftPool.h"
#include "export/biff/qdxCBFF.h"
#include "export/biff/qdxOLEPS.h"
#include "export/package/qdxOfficeOpen.h"
#include "export/qdxExportMatrix.h"
#include "export/qdxIOTransport.h"

namespace {

// The tallest row a sheet shows, in pixels (409.6 points).
constexpr double MaxRowPixels = 546;
// The widest column, in pixels, handed to each matrix as MaxColumnWidth.
constexpr double MaxColumnPixels = 2000;

// Output longer than the 256-byte buffer is cut by snprintf; callers pass one or two long values
// to match the format.
std::string Format(const char* fmt, long a, long b = 0) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

}  // namespace

// The four checked options are registered with their getter and setter rather than a field, so
// they are set through the setters below.
const TqdxClassInfo& TqdxBIFFExport::StaticClassInfo() {
  using F = TqdxBIFFExport;
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxBIFFExport", &TqdxBaseDialogExportFilter::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        Reg.Bool("OpenAfterExport", &F::OpenAfterExport).Default(false);
        Reg.Bool("OverwritePrompt", &F::OverwritePrompt).Default(false);
        Reg.Bool("SingleSheet", &F::SingleSheet).Default(false);
        Reg.Bool("DeleteEmptyRows", &F::DeleteEmptyRows).Default(false);
        Reg.Float("RowHeightScale", &F::GetRowHeightScale, &F::SetRowHeightScale);
        Reg.Int("ChunkSize", &F::GetChunkSize, &F::SetChunkSize).Default(0);
        Reg.Bool("GridLines", &F::GridLines).Default(true);
        Reg.Float("Inaccuracy", &F::Inaccuracy);
        Reg.Bool("FitPages", &F::FitPages).Default(false);
        Reg.Bool("Pictures", &F::Pictures).Default(true);
        Reg.Str("Author", &F::Author);
        Reg.Str("Comment", &F::Comment);
        Reg.Str("Keywords", &F::Keywords);
        Reg.Str("Revision", &F::Revision);
        Reg.Str("AppName", &F::AppName);
        Reg.Str("Subject", &F::Subject);
        Reg.Str("Category", &F::Category);
        Reg.Str("Company", &F::Company);
        Reg.Str("Title", &F::Title);
        Reg.Str("Manager", &F::Manager);
        Reg.WStr("Password", &F::GetPassword, &F::SetPassword);
        Reg.Int("ParallelPages", &F::GetParallelPages, &F::SetParallelPages).Default(0);
        Reg.Bool("ExportFormulas", &F::ExportFormulas).Default(true);
      });
  return info;
}

TqdxBIFFExport::TqdxBIFFExport(TqdxBaseComponent* owner, bool noRegister)
    : TqdxBaseDialogExportFilter(owner, noRegister) {
  DefaultExt = ".xls";
}

TqdxBIFFExport::~TqdxBIFFExport() { Cleanup(); }

void TqdxBIFFExport::SetRowHeightScale(double value) {
  // Written as a negated test so that NaN is rejected too; value <= 0 would let NaN through.
  if (!(value > 0)) throw EqdxPropertyError("RowHeightScale must be positive");
  FRowHeightScale = value;
}

void TqdxBIFFExport::SetChunkSize(int32_t value) {
  if (value < 0) throw EqdxPropertyError("Chunk size must be a non negative integer value.");
  FChunkSize = value;
}

void TqdxBIFFExport::SetPassword(const std::u16string& value) {
  // The length is counted in UTF-16 code units.
  if (value.size() > MaxPasswordLength)
    throw EqdxPropertyError(Format("Attempting to set a password of %ld characters. The maximum allowed length of "
                                   "a password is %ld characters.",
                                   static_cast<long>(value.size()), MaxPasswordLength));
  FPassword = value;
}

void TqdxBIFFExport::SetParallelPages(int32_t value) {
  // 0 turns worker threads off, because UsesWorkers needs at least 1.
  if (value < 0 || value > MaxParallelPages)
    throw EqdxPropertyError(Format("Invalid value of ParallelPages property: %ld", value));
  FParallelPages = value;
}

TqdxBiffPageOptions TqdxBIFFExport::PageOptions() const {
  TqdxBiffPageOptions o;
  o.Matrix = FMatrix.get();
  o.PageInfo = FPageInfo;
  o.Pictures = Pictures;
  o.SingleSheet = SingleSheet;
  o.FitPages = FitPages;
  o.GridLines = GridLines;
  o.ExportFormulas = ExportFormulas;
  o.Workbook = FWorkbook.get();
  o.SpaceWidth = FSpaceWidth;
  o.ZeroWidth = FZeroWidth;
  o.RowHeightScale = FRowHeightScale;
  return o;
}

std::unique_ptr<TqdxIEMatrix> TqdxBIFFExport::CreateMatrix(bool paged, bool worker) {
  const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
  auto m = std::make_unique<TqdxIEMatrix>(UseFileCache, tempFolder);
  m->MergeTolerance = Inaccuracy;
  m->MaxColumnWidth = MaxColumnPixels;
  // Divided by the scale so that a row stays within MaxRowPixels once scaled; for example, a scale
  // of 1.5 allows 364-pixel matrix rows.
  m->MaxRowHeight = MaxRowPixels / FRowHeightScale;
  m->PageBackground = false;
  m->PageBackgroundPicture = false;
  m->NonPrintableExported = ExportNotPrintable;
  m->RichTextCells = false;
  m->RichTextPlain = false;
  m->StripHTMLTags = false;
  m->PictureCells = true;
  m->LaidOutText = false;
  m->KeepEmptyRows = !DeleteEmptyRows;
  m->HatchAsPicture = false;
  m->MetafilePictures = true;
  m->DotMatrixFonts = Report != nullptr && Report->DotMatrixReport;
  // Progress windows belong to the export thread: a worker's matrix never
  // shows one, and from the command line there is none.
  m->ProgressWindow = ShowProgress && !worker;
  m->PictureRenderer = &FRenderer;
  m->SetPaged(paged);
  return m;
}

bool TqdxBIFFExport::Start() {
  // Checked before Cleanup, so a bad combination leaves the previous state untouched; a run with
  // neither file name nor stream returns false and exports nothing.
  if (FChunkSize > 0 && SingleSheet) throw std::runtime_error("SingleSheet must be False when exporting to chunks");
  if (GetFileName().empty() && Stream == nullptr) return false;
  // Drops any pool, matrix and workbook left from an earlier run before the new workbook is made.
  Cleanup();
  SuppressPageHeadersFooters = SingleSheet || FChunkSize > 0;
  const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
  FWorkbook = std::make_unique<TBiffWorkbook>(UseFileCache, tempFolder);
  // The widths of "0" and of three spaces in the first font are measured once and reach every
  // sheet through PageOptions.
  FZeroWidth = TBiffWorkbook::TextWidth(FWorkbook->FontAt(0), u"0");
  FSpaceWidth = TBiffWorkbook::TextWidth(FWorkbook->FontAt(0), u"   ");
  if (UsesWorkers()) FPool = std::make_unique<TqdxBiffDraftPool>(FParallelPages);
  FPageInfo = TqdxPageInfo{};
  FPagesDone = 0;
  FPage = nullptr;
  // Paged layouts share this one matrix for the whole run; per-page runs create a matrix per page
  // on demand.
  if (!PerPage()) FMatrix = CreateMatrix(true, false);
  return true;
}

void TqdxBIFFExport::StartPage(TqdxReportPage* page, int) {
  FPage = page;
  if (!FMatrix) FMatrix = CreateMatrix(false, UsesWorkers());
}

void TqdxBIFFExport::ExportObject(TqdxComponent* obj) {
  // An object can arrive before StartPage has made a matrix, so one is created here with the same
  // flags.
  if (!FMatrix) FMatrix = CreateMatrix(!PerPage(), UsesWorkers());
  // Every page's objects start MergeTolerance below its top, so the grid
  // never merges two pages' lines (the run places the page after
  // StartPage, hence here).
  if (FPage != nullptr && FPage->GetTop() != FMatrix->MergeTolerance) FPage->SetTop(FMatrix->MergeTolerance);
  auto* view = dynamic_cast<TqdxView*>(obj);
  // Non-views, the page background view and views hidden for export are skipped.
  if (view == nullptr || view->Name == "_pagebackground" || !view->IsVisibleIn(vsExport)) return;
  FMatrix->AddObject(*view);
}

namespace {

}  // namespace

void TqdxBIFFExport::Note(const std::vector<std::string>& notes) {
  if (Report == nullptr) return;
  for (const std::string& n : notes) Report->Errors.push_back(n);
}

// Runs on the export thread; a worker's failure is rethrown here, when its page's turn comes.
void TqdxBIFFExport::ConvertDraft(TqdxBiffDraft& d) {
  // The first failed page in page order fails the run.
  if (d.Error) std::rethrow_exception(d.Error);
  // Matrix was cleared when the draft was queued, so it is pointed at the matrix the draft owns
  // before conversion.
  d.Options.Matrix = d.Matrix.get();
  Note(qdxBiffConvertSheet(d.Options, &d.Pictures));
}

void TqdxBIFFExport::FinishPage(TqdxReportPage* page, int index) {
  if (!FMatrix) FMatrix = CreateMatrix(!PerPage(), UsesWorkers());
  TqdxIEMatrix& m = *FMatrix;
  // The last page's geometry wins in FPageInfo, which every later sheet shares; a null page adds a
  // portrait page with all sizes zero.
  if (page != nullptr) {
    FPageInfo.PaperWidth = page->GetPaperWidth();
    FPageInfo.PaperHeight = page->GetPaperHeight();
    FPageInfo.LeftMargin = page->LeftMargin;
    FPageInfo.RightMargin = page->RightMargin;
    FPageInfo.TopMargin = page->TopMargin;
    FPageInfo.BottomMargin = page->BottomMargin;
    FPageInfo.Orientation = page->GetOrientation();
    FPageInfo.PageCount = page->GetPageCount();
    FPageInfo.PaperSize = page->GetPaperSize();
    m.AddPage(page->GetOrientation(), page->MirrorMargins, index, page->BottomMargin, page->RightMargin,
              page->TopMargin, page->LeftMargin, page->GetHeight(), page->GetWidth());
  } else {
    m.AddPage(poPortrait, false, index, 0, 0, 0, 0, 0, 0);
  }
  FPage = nullptr;
  // Paged layouts stop here; their sheets are made in ConvertDocument.
  if (!PerPage()) return;
  TqdxBiffPageOptions options = PageOptions();
  options.SheetNumber = index;
  if (FPool) {
    auto draft = std::make_unique<TqdxBiffDraft>();
    // The matrix moves into the draft, leaving FMatrix empty, so the next page builds a fresh one.
    draft->Matrix = std::move(FMatrix);
    draft->Options = options;
    draft->Options.Matrix = nullptr;
    FPool->AddDraft(std::move(draft));
    // Sheets go to the workbook in page order, as soon as they can.
    while (auto done = FPool->TakeOldest(FPool->Full())) ConvertDraft(*done);
  } else {
    // Without a pool the page is prepared and converted on this thread, and its matrix is freed
    // before the next page.
    m.Prepare();
    Note(qdxBiffConvertSheet(options));
    FMatrix.reset();
  }
  ++FPagesDone;
}

void TqdxBIFFExport::ConvertDocument() {
  if (FPool) {
    while (auto done = FPool->TakeOldest(true)) ConvertDraft(*done);
    FPool.reset();
  }
  if (PerPage()) {
    FMatrix.reset();
    // A workbook needs a sheet, also for a run that exported no page.
    if (FWorkbook->SheetCount() == 0) {
      TqdxBiffPageOptions options = PageOptions();
      TqdxBiffConverter(options).Finish();
    }
    return;
  }
  // The run may have had no page at all; a fresh paged matrix then yields an empty sheet.
  if (!FMatrix) FMatrix = CreateMatrix(true, false);
  TqdxIEMatrix& m = *FMatrix;
  m.PrepareColumns();
  TqdxBiffPageOptions options = PageOptions();
  options.SheetNumber = 0;
  // SingleSheet passes 0; otherwise chunks are capped at one row below qdxBiffMaxRows.
  options.ChunkSize = SingleSheet ? 0 : std::min(FChunkSize, qdxBiffMaxRows - 1);
  TqdxBiffConverter converter(options);
  for (int p = 0; p < m.PageCount(); ++p) {
    // Pages are loaded one at a time, so only one page's grid is in memory.
    m.LoadPage(p);
    // A printed page starts with each report page; each sheet keeps as many
    // breaks as readers accept, so continuation sheets get theirs too.
    converter.AddGrid(m, p > 0);
  }
  converter.Finish();
  Note(converter.Errors());
  FMatrix.reset();
}

void TqdxBIFFExport::WriteFile() {
  TCbffDocument doc;
  // The workbook's records, in memory or a scratch file.
  const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
  // records holds the whole Workbook stream; the compound file copies it only during
  // doc.SaveToStream, so it must stay alive until then.
  TBiffStream records(UseFileCache, tempFolder);
  if (!FPassword.empty()) {
    FWorkbook->SetPassword(FPassword);
    // The fixed seeds are used when either one is non-zero.
    if (SaltSeed1 != 0 || SaltSeed2 != 0) FWorkbook->SetSaltSeeds(SaltSeed1, SaltSeed2);
  }
  FWorkbook->SaveToStream(records);
  doc.Root().AddChild(u"Workbook")->SetSource(&records);

  // The run's local time, or SOURCE_DATE_EPOCH for reproducible files.
  std::tm local = qdxPackageTime(CreationTime).Local;
  // timegm reads the local broken-down time as if it were UTC, giving seconds; /86400 turns them
  // into days, and +25569 moves the count to the day base OlepsDateTimeToFileTime expects (1.5
  // days gives 25570.5).
  const uint64_t fileTime = OlepsDateTimeToFileTime(static_cast<double>(timegm(&local)) / 86400.0 + 25569.0);
  {
    TOlepsStream ps;
    TOlepsPropSet* set = ps.AddPropertySet(OlepsFMTID_SummaryInformation);
    set->AddString(2, Title);
    set->AddString(3, Subject);
    set->AddString(4, Author);
    set->AddString(5, Keywords);
    // Author fills property 8 as well as property 4.
    set->AddString(8, Author);
    set->AddString(9, Revision);
    set->AddString(18, AppName);
    set->AddString(6, Comment);
    set->AddFileTime(12, fileTime);
    set->AddFileTime(13, fileTime);
    set->AddInt32(19, 0);  // document security: none
    ps.SaveToStream(doc.Root().AddChild(u"\x05SummaryInformation")->Data());
  }
  {
    TOlepsStream ps;
    TOlepsPropSet* set = ps.AddPropertySet(OlepsFMTID_DocSummaryInformation);
    set->AddString(2, Category);
    set->AddString(15, Company);
    set->AddString(14, Manager);
    // The literal is split because "D" is a hex digit and would otherwise be swallowed into the
    // \x05 escape.
    ps.SaveToStream(doc.Root().AddChild(u"\x05" u"DocumentSummaryInformation")->Data());
  }

  // A caller's Stream is written and left open; otherwise the output stream is released through
  // IOTransport when one is set.
  if (Stream != nullptr) {
    doc.SaveToStream(*Stream);
    return;
  }
  TStream* out = OutputStream();
  doc.SaveToStream(*out);
  if (IOTransport != nullptr) IOTransport->FreeStream(out);
}

void TqdxBIFFExport::Finish() {
  // Does nothing when Start did not build a workbook.
  if (!FWorkbook) return;
  ConvertDocument();
  WriteFile();
  Cleanup();
}

void TqdxBIFFExport::Cleanup() {
  // The pool first: its workers may still hold matrices.
  FPool.reset();
  // Also runs from the destructor; each reset is a no-op on an empty pointer.
  FMatrix.reset();
  FWorkbook.reset();
}
