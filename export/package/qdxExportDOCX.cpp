/*
 * Exports a report as a word-processing package, with one table per page. Start creates the
 * folders, writes the fixed parts and opens the document and relationship parts, whose writers the
 * table writer reaches through FContext. For each page, StartPage makes a fresh export matrix and,
 * from the second page on, closes the previous section. ExportObject adds visible views to that
 * matrix. FinishPage records the page's geometry and writes the matrix as a table. Finish closes
 * the last section and both open parts, waits for the document's compression and builds the
 * package, passing the document as an already deflated entry.
 */
#include "export/package/qdxExportDOCX.h"

#include "document/qdxClassBuilder.h"
#include "document/qdxPage.h"
#include "document/qdxReport.h"
#include "document/qdxView.h"
#include "export/package/qdxDOCXTemplates.h"
#include "export/package/qdxExportXLSX.h"
#include "export/package/qdxPackage.h"
#include "export/qdxExportMatrix.h"
#include "export/qdxIOTransport.h"

namespace {
// The paragraphs that carry a section's properties hold nothing: they are
// kept one twip high, so that a table filling its page does not push them,
// and with them an empty page, onto the next.
constexpr const char* TinyParagraphStart =
    "<w:pPr><w:widowControl w:val=\"0\"/><w:autoSpaceDE w:val=\"0\"/><w:autoSpaceDN w:val=\"0\"/>"
    "<w:adjustRightInd w:val=\"0\"/><w:spacing w:before=\"0\" w:after=\"0\" w:line=\"20\" "
    "w:lineRule=\"exact\"/><w:rPr><w:rFonts w:ascii=\"Tahoma\" w:hAnsi=\"Tahoma\" w:cs=\"Tahoma\"/><w:sz "
    "w:val=\"2\"/><w:szCs w:val=\"2\"/></w:rPr>";
}  // namespace

const TqdxClassInfo& TqdxDOCXExport::StaticClassInfo() {
  using F = TqdxDOCXExport;
  // A function-local static, so the class and its three published properties are registered once,
  // on the first call, with the defaults shown.
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxDOCXExport", &TqdxBaseDialogExportFilter::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        Reg.Enum("PictureType", qdxPictureTypeEnum(), &F::PictureType).Default(gpPNG);
        Reg.Bool("OpenAfterExport", &F::OpenAfterExport).Default(false);
        Reg.Bool("OverwritePrompt", &F::OverwritePrompt).Default(false);
      });
  return info;
}

TqdxDOCXExport::TqdxDOCXExport(TqdxBaseComponent* owner, bool noRegister)
    : TqdxBaseDialogExportFilter(owner, noRegister) {
  DefaultExt = ".docx";
}

TqdxDOCXExport::~TqdxDOCXExport() = default;

// All values are in twips. The page is marked landscape only when its height is less than its
// width, so a square page stays portrait. Header, footer and column spacing are fixed at 720
// twips.
std::string TqdxDOCXExport::SectionProperties(const TPageGeometry& g) {
  char buf[320];
  std::snprintf(buf, sizeof buf,
                "<w:sectPr><w:pgSz w:w=\"%d\" w:h=\"%d\"%s/><w:pgMar w:top=\"%d\" w:right=\"%d\" w:bottom=\"%d\" "
                "w:left=\"%d\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/><w:cols w:space=\"720\"/>"
                "<w:noEndnote/></w:sectPr>",
                g.Width, g.Height, g.Height < g.Width ? " w:orient=\"landscape\"" : "", g.Top, g.Right, g.Bottom,
                g.Left);
  return buf;
}

// Returns false and exports nothing when there is neither a file name nor a stream to write to.
bool TqdxDOCXExport::Start() {
  if (GetFileName().empty() && Stream == nullptr) return false;
  // Drops any matrix, writers and container pointer left over from a previous run.
  Cleanup();
  if (IOTransport == nullptr) throw EStreamError("No output transport for \"" + GetFileName() + "\"");
  FTime = qdxPackageTime(CreationTime);
  // Every part is written into this temporary container, which qdxBuildPackage packs at the end.
  FContainer = &IOTransport->TempContainer();
  CreateFolders(*FContainer, {"_rels", "docProps", "word", "word/_rels", "word/media"});
  // Must run before FContext is filled, since it creates the document and relationship writers
  // whose pointers go into the context.
  WriteFixedParts();
  // A fresh context restarts the picture and link numbers at 1 for each run.
  FContext = TqdxDOCXContext{};
  FContext.Document = FDocument.get();
  FContext.Relationships = FRelationships.get();
  FContext.Container = FContainer;
  FContext.PictureType = PictureType;
  FGeometry = TPageGeometry{};
  // Suppresses the section break on the first StartPage, since there is no earlier page to close.
  FFirstPage = true;
  return true;
}

void TqdxDOCXExport::WriteFixedParts() {
  TqdxCustomIOTransport& c = *FContainer;
  // Only one picture extension gets a default content type, so the content types this part
  // declares cover pictures of PictureType alone.
  const std::string ext = PictureTypeExtension(PictureType);
  qdxWritePart(
      c, "[Content_Types].xml",
      std::string(qdxXmlDeclaration) + "<Types xmlns=\"" + qdxContentTypesNs + "\"><Default Extension=\"" + ext +
          "\" ContentType=\"" + PictureTypeContentType(PictureType) +
          "\"/><Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
          "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
          "<Override PartName=\"/word/document.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
          "<Override PartName=\"/word/styles.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
          "<Override PartName=\"/docProps/app.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
          "<Override PartName=\"/word/settings.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml\"/>"
          "<Override PartName=\"/word/fontTable.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.fontTable+xml\"/>"
          "<Override PartName=\"/docProps/core.xml\" "
          "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/></Types>");
  qdxWritePart(c, "_rels/.rels",
               std::string(qdxXmlDeclaration) + "<Relationships xmlns=\"" + qdxPackageRelNs +
                   "\"><Relationship Id=\"rId3\" Type=\"" + qdxRelNs +
                   "/extended-properties\" Target=\"docProps/app.xml\"/><Relationship Id=\"rId2\" Type=\"" +
                   qdxPackageRelNs +
                   "/metadata/core-properties\" Target=\"docProps/core.xml\"/><Relationship Id=\"rId1\" Type=\"" +
                   qdxRelNs + "/officeDocument\" Target=\"word/document.xml\"/></Relationships>");
  qdxWriteCoreProperties(c, Report, FTime);
  qdxWritePart(c, "docProps/app.xml",
               std::string(qdxXmlDeclaration) +
                   "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\" "
                   "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\"><Template>"
                   "Normal.dotm</Template><TotalTime>1</TotalTime><Application>Zudizad</Application><DocSecurity>0"
                   "</DocSecurity><ScaleCrop>false</ScaleCrop><Company></Company><LinksUpToDate>false</LinksUpToDate>"
                   "<SharedDoc>false</SharedDoc><HyperlinksChanged>false</HyperlinksChanged><AppVersion>12.0000"
                   "</AppVersion></Properties>");
  // Kept open because the table writer appends a relationship for each picture or link; Finish
  // writes the closing tag.
  FRelationshipsPart = c.GetStream("word/_rels/document.xml.rels");
  FRelationships = std::make_unique<TqdxWriter>(*FRelationshipsPart);
  FRelationships->WriteArray({qdxXmlDeclaration, "<Relationships xmlns=\"", qdxPackageRelNs,
                              "\"><Relationship Id=\"rId2\" Type=\"", qdxRelNs,
                              "/settings\" Target=\"settings.xml\"/><Relationship Id=\"rId1\" Type=\"", qdxRelNs,
                              "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId4\" Type=\"", qdxRelNs,
                              "/fontTable\" Target=\"fontTable.xml\"/>"});
  qdxWritePart(c, "word/styles.xml", qdxDocxStyles);
  qdxWritePart(c, "word/fontTable.xml", qdxDocxFontTable);
  qdxWritePart(c, "word/settings.xml", qdxDocxSettings);
  FDocumentPart = c.GetStream("word/document.xml");
  // The main part passes through a deflating stream. It is compressed on a second thread while
  // pages are written and is never held uncompressed in the container.
  FDocumentDeflater = std::make_unique<TqdxDeflatingStream>(*FDocumentPart);
  FDocument = std::make_unique<TqdxWriter>(*FDocumentDeflater);
  // w:body stays open until Finish.
  FDocument->WriteArray(
      {qdxXmlDeclaration,
       "<w:document xmlns:ve=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
       "xmlns:o=\"urn:schemas-microsoft-com:office:office\" xmlns:r=\"",
       qdxRelNs,
       "\" xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\" "
       "xmlns:v=\"urn:schemas-microsoft-com:vml\" "
       "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
       "xmlns:w10=\"urn:schemas-microsoft-com:office:word\" "
       "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
       "xmlns:wne=\"http://schemas.microsoft.com/office/word/2006/wordml\"><w:body>"});
}

void TqdxDOCXExport::StartPage(TqdxReportPage*, int) {
  // With no report, the matrix gets an empty temp folder.
  const std::string tempFolder = Report != nullptr ? Report->GetEngineOptions()->TempDir : std::string();
  FMatrix = std::make_unique<TqdxIEMatrix>(UseFileCache, tempFolder);
  TqdxIEMatrix& m = *FMatrix;
  m.MergeTolerance = 2;
  m.MaxRowHeight = 500;
  m.MaxColumnWidth = 500;
  m.PageBackground = false;
  m.PageBackgroundPicture = false;
  m.RichTextCells = false;
  m.RichTextPlain = false;
  m.StripHTMLTags = false;
  m.LaidOutText = false;
  m.ProgressWindow = false;
  m.HatchAsPicture = false;
  m.PictureCells = true;
  m.KeepEmptyRows = true;
  m.MetafilePictures = true;
  m.NonPrintableExported = ExportNotPrintable;
  m.PictureRenderer = &FRenderer;
  // The section properties go into the pPr that TinyParagraphStart leaves open. FGeometry still
  // holds the previous page's values here, because this page's FinishPage has not run yet.
  if (!FFirstPage) {
    // The break that ends the previous page's section carries its geometry.
    FDocument->WriteArray(
        {"<w:p>", TinyParagraphStart, SectionProperties(FGeometry), "</w:pPr></w:p>"});
  }
  FFirstPage = false;
}

void TqdxDOCXExport::ExportObject(TqdxComponent* obj) {
  auto* view = dynamic_cast<TqdxView*>(obj);
  // Skips objects that arrive outside a page (no matrix), the page background view and views
  // hidden in export.
  if (view == nullptr || !FMatrix || view->Name == "_pagebackground" || !view->IsVisibleIn(vsExport)) return;
  FMatrix->AddObject(*view);
}

void TqdxDOCXExport::FinishPage(TqdxReportPage* page, int) {
  // With no page, the previous geometry is kept and used for this page's section.
  if (page != nullptr) {
    FGeometry.Width = qdxMmToTwips(page->GetPaperWidth());
    FGeometry.Height = qdxMmToTwips(page->GetPaperHeight());
    FGeometry.Left = qdxMmToTwips(page->LeftMargin);
    FGeometry.Top = qdxMmToTwips(page->TopMargin);
    FGeometry.Right = qdxMmToTwips(page->RightMargin);
    FGeometry.Bottom = qdxMmToTwips(page->BottomMargin);
  }
  // The matrix goes whatever happens; an error reaches the run, which then
  // keeps no file.
  std::unique_ptr<TqdxIEMatrix> m = std::move(FMatrix);
  if (!m) return;
  // Prepare must run before the table writer reads the grid.
  m->Prepare();
  // The writer is made afresh for each page; everything shared across pages, such as the picture
  // and link numbers, lives in FContext.
  TqdxDOCXTableWriter(FContext).WritePage(*m);
}

void TqdxDOCXExport::Finish() {
  // Start returned false or stopped before the writers existed, so there is nothing to close.
  if (!FDocument) return;
  // All picture and link relationships have been appended by now, so the list can be closed.
  FRelationships->Write("</Relationships>");
  // The last section's properties close the body. They belong to the final page, whose geometry
  // FinishPage left in FGeometry.
  FDocument->WriteArray({"<w:p>", TinyParagraphStart, SectionProperties(FGeometry), "</w:pPr></w:p></w:body></w:document>"});
  // Order matters. Both writers are flushed and destroyed before the deflater finishes, since they
  // write into it. The deflater finishes before the parts below are freed, since its worker writes
  // into the document part.
  FRelationships->Flush();
  FDocument->Flush();
  FRelationships.reset();
  FDocument.reset();
  FDocumentDeflater->Finish();
  // The CRC and the uncompressed size let the zip writer copy the already deflated bytes as they
  // are.
  const TqdxZipEntry::TDeflated document{FDocumentDeflater->Crc(), FDocumentDeflater->Written()};
  FDocumentDeflater.reset();
  FContainer->FreeStream(FRelationshipsPart);
  FContainer->FreeStream(FDocumentPart);
  // document.xml is passed in already deflated; the builder packs the other parts in the container
  // itself.
  qdxBuildPackage(*this, *FContainer, FTime, {{"word/document.xml", document}});
  Cleanup();
}

void TqdxDOCXExport::Cleanup() {
  // The document writer is reset before the deflater it writes into; resetting an unfinished
  // deflater stops its worker.
  FMatrix.reset();
  FDocument.reset();
  FDocumentDeflater.reset();
  FRelationships.reset();
  FContainer = nullptr;
}
