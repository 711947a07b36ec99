/*
 * Writes each report page as one PowerPoint slide in a temporary container, then packs the
 * container into the .pptx file. Start writes the fixed parts and leaves three lists open: content
 * types, presentation.xml and its relationships. Each StartPage adds the slide's entries to all
 * three and begins the slide's XML in a buffer. ExportObject then appends text boxes or pictures,
 * each picture with its own relationship and media file. CloseSlide hands the finished slide
 * either to the deflate pool or to the slide's own compressing stream, and CompleteSealedSlides
 * collects results oldest first. Finish closes the lists and packs everything with the recorded
 * CRCs and sizes.
 */
#include "export/package/qdxExportPPTX.h"

#include "document/qdxClassBuilder.h"
#include "document/qdxMemoView.h"
#include "document/qdxPage.h"
#include "document/qdxView.h"
#include "export/package/qdxExportXLSX.h"
#include "export/package/qdxPPTXParts.h"
#include "export/package/qdxPackage.h"
#include "export/qdxIOTransport.h"
#include "platform/MetafileCanvas.h"

#include <algorithm>
#include <thread>

namespace {

constexpr const char* XD = qdxXmlDeclaration;
constexpr const char* RelNs = qdxRelNs;

// A report without pages still needs a slide size: A4 portrait.
constexpr double DefaultPaperWidth = 210, DefaultPaperHeight = 297;

// Slides are XML that repeats itself from shape to shape: igzip's fast
// levels find nearly all of it at several GB/s, where compressing used to
// be what a long presentation spent most on.
constexpr int SlideLevel = 2;
// A slide larger than this is compressed as it is written rather than
// whole, so that a page of a million objects does not sit in memory.
constexpr size_t SlideBufferLimit = size_t(2) << 20;

// Closes the shape tree, the common slide data and the slide; CloseSlide appends it after the last
// shape.
constexpr std::string_view SlideEnd =
    "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>";

// Runs a function when the scope ends, however it ends.
template <class F>
struct TAtExit {
  F Fn;
  ~TAtExit() { Fn(); }
};
// Deduction guide, so that `TAtExit guard{lambda}` works without naming the lambda's type.
template <class F>
TAtExit(F) -> TAtExit<F>;

}  // namespace

// Registers the published properties once, in a function-local static. The defaults match the
// member initialisers in the header.
const TqdxClassInfo& TqdxPPTXExport::StaticClassInfo() {
  using F = TqdxPPTXExport;
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxPPTXExport", &TqdxBaseDialogExportFilter::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        Reg.Enum("PictureType", qdxPictureTypeEnum(), &F::PictureType).Default(gpPNG);
        Reg.Bool("OpenAfterExport", &F::OpenAfterExport).Default(false);
        Reg.Bool("OverwritePrompt", &F::OverwritePrompt).Default(false);
      });
  return info;
}

TqdxPPTXExport::TqdxPPTXExport(TqdxBaseComponent* owner, bool noRegister)
    : TqdxBaseDialogExportFilter(owner, noRegister) {
  DefaultExt = ".pptx";
}

TqdxPPTXExport::~TqdxPPTXExport() = default;

bool TqdxPPTXExport::Start() {
  // With neither a file name nor a stream there is nothing to write, so the run is refused rather
  // than failed.
  if (GetFileName().empty() && Stream == nullptr) return false;
  FContainer = nullptr;
  // FContainer is null at this point, so DropWriters frees no stream through a container. It only
  // forgets what a previous run left behind.
  DropWriters();
  if (IOTransport == nullptr) throw EStreamError("No output transport for \"" + GetFileName() + "\"");
  FShapeCount = 0;
  FSlideCount = 0;
  FDeflated.clear();
  FPictureCount = 0;
  // A fallback for a report without pages; each StartPage replaces it with that page's paper.
  FSlideSize = qdxPPTXSlideSize(DefaultPaperWidth, DefaultPaperHeight);
  // A fresh pool at the fast level for every run; DropWriters and Finish destroy it.
  FPool = std::make_unique<TqdxDeflatePool>(SlideLevel);
  FTime = qdxPackageTime(CreationTime);
  FContainer = &IOTransport->TempContainer();
  TqdxCustomIOTransport& c = *FContainer;
  // A part that fails here must not leave a writer over a stream the
  // container closes later.
  bool started = false;
  // Runs however Start ends. Until `started` is set, a throw drops every writer opened so far. On
  // success it does nothing, so the three open lists stay open for the pages.
  TAtExit guard{[&] {
    if (started) return;
    DropWriters();
    FContainer = nullptr;
  }};
  CreateFolders(c, {"_rels", "docProps", "ppt", "ppt/theme", "ppt/_rels", "ppt/media", "ppt/slides",
                    "ppt/slides/_rels", "ppt/slideLayouts", "ppt/slideLayouts/_rels", "ppt/slideMasters",
                    "ppt/slideMasters/_rels"});

  // Stays open: StartPage adds one Override per slide, and Finish adds the picture Default and the
  // closing tag.
  FContentTypesPart = c.GetStream("[Content_Types].xml");
  FContentTypes = std::make_unique<TqdxWriter>(*FContentTypesPart);
  const std::string ov = "<Override PartName=\"";
  const std::string pml = "\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.";
  FContentTypes->WriteArray(
      {XD, "<Types xmlns=\"", qdxContentTypesNs, "\">",
       "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>",
       "<Default Extension=\"xml\" ContentType=\"application/xml\"/>", ov, "/ppt/presentation.xml", pml,
       "presentation.main+xml\"/>", ov,
       "/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>", ov,
       "/docProps/app.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>",
       ov, "/ppt/tableStyles.xml", pml, "tableStyles+xml\"/>", ov, "/ppt/presProps.xml", pml, "presProps+xml\"/>",
       ov, "/ppt/viewProps.xml", pml, "viewProps+xml\"/>", ov,
       "/ppt/theme/theme.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/>", ov,
       "/ppt/slideLayouts/slideLayout.xml", pml, "slideLayout+xml\"/>", ov, "/ppt/slideMasters/slideMaster.xml", pml,
       "slideMaster+xml\"/>"});

  qdxWriteCoreProperties(c, Report, FTime);

  // Left open inside sldIdLst; each page adds a sldId, and Finish writes the slide size and
  // closing tags.
  FPresentationPart = c.GetStream("ppt/presentation.xml");
  FPresentation = std::make_unique<TqdxWriter>(*FPresentationPart);
  FPresentation->WriteArray({XD, "<p:presentation ", qdxPPTXRootNamespaces(),
                             " saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" "
                             "r:id=\"rId0\"/></p:sldMasterIdLst><p:sldIdLst>"});

  FPresentationRelsPart = c.GetStream("ppt/_rels/presentation.xml.rels");
  FPresentationRels = std::make_unique<TqdxWriter>(*FPresentationRelsPart);
  // The fixed relationships use ids rId0 and rIdpp, rIdvp, rIdt, rIdts. Slides get rId1, rId2 and
  // so on from StartPage, so their ids never collide with these.
  FPresentationRels->WriteArray(
      {XD, "<Relationships xmlns=\"", qdxPackageRelNs, "\"><Relationship Id=\"rId0\" Type=\"", RelNs,
       "/slideMaster\" Target=\"slideMasters/slideMaster.xml\"/><Relationship Id=\"rIdpp\" Type=\"", RelNs,
       "/presProps\" Target=\"presProps.xml\"/><Relationship Id=\"rIdvp\" Type=\"", RelNs,
       "/viewProps\" Target=\"viewProps.xml\"/><Relationship Id=\"rIdt\" Type=\"", RelNs,
       "/theme\" Target=\"theme/theme.xml\"/><Relationship Id=\"rIdts\" Type=\"", RelNs,
       "/tableStyles\" Target=\"tableStyles.xml\"/>"});

  qdxWritePPTXFixedParts(c);
  // Set only after every fixed part is written, so a failure anywhere above is undone by the
  // guard.
  started = true;
  return true;
}

void TqdxPPTXExport::StartPage(TqdxReportPage* page, int index) {
  // Does nothing if Start did not succeed.
  if (FContainer == nullptr) return;
  // Closes a slide that was left open if FinishPage was not called for the previous page.
  CloseSlide();
  const std::string n = std::to_string(index + 1);
  // Overwritten by every page; Finish writes this single value as the size of all slides, so the
  // last page's paper decides it.
  if (page != nullptr) FSlideSize = qdxPPTXSlideSize(page->GetPaperWidth(), page->GetPaperHeight());
  FContentTypes->WriteArray({"<Override PartName=\"/ppt/slides/slide", n,
                             ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml."
                             "slide+xml\"/>"});
  // Index 0 gives slide1.xml, relationship rId1 and sldId 256; index 4 gives slide5.xml, rId5 and
  // sldId 260.
  FPresentation->WriteArray({"<p:sldId id=\"", std::to_string(index + 256), "\" r:id=\"rId", n, "\"/>"});
  FPresentationRels->WriteArray(
      {"<Relationship Id=\"rId", n, "\" Type=\"", RelNs, "/slide\" Target=\"slides/slide", n, ".xml\"/>"});
  ++FSlideCount;

  FSlideName = "ppt/slides/slide" + n + ".xml";
  FSlidePart = FContainer->GetStream(FSlideName);
  FSlideXml = FPool->Buffer();
  // Built once on the first call and identical for every slide. The group shape takes id 1 and
  // later shapes are numbered from FShapeCount.
  static const std::string head = std::string(XD) + "<p:sld " + qdxPPTXRootNamespaces() +
                                  "><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/>"
                                  "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext "
                                  "cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>"
                                  "</a:xfrm></p:grpSpPr>";
  FSlideXml += head;
  // rId0 points at the slide layout; each picture on this slide adds an rIdp<n> relationship
  // before CloseSlide closes the list.
  FSlideRelsPart = FContainer->GetStream("ppt/slides/_rels/slide" + n + ".xml.rels");
  FSlideRels = std::make_unique<TqdxWriter>(*FSlideRelsPart);
  FSlideRels->WriteArray({XD, "<Relationships xmlns=\"", qdxPackageRelNs, "\"><Relationship Id=\"rId0\" Type=\"",
                          RelNs, "/slideLayout\" Target=\"../slideLayouts/slideLayout.xml\"/>"});
}

void TqdxPPTXExport::ExportObject(TqdxComponent* obj) {
  // Objects that arrive while no slide is open are dropped.
  if (FSlidePart == nullptr) return;
  auto* view = dynamic_cast<TqdxView*>(obj);
  if (view == nullptr || view->Name == "_pagebackground" || !view->IsVisibleIn(vsExport)) return;
  if (const auto* memo = dynamic_cast<TqdxCustomMemoView*>(view)) {
    // Written in place; a shape that fails half-way leaves nothing behind.
    const size_t before = FSlideXml.size();
    try {
      qdxPPTXTextBox(FSlideXml, *memo, FShapeCount);
    } catch (...) {
      FSlideXml.resize(before);
      throw;
    }
    SpillSlide(false);
    return;
  }
  WritePicture(*view);
}

// Below 2 MiB (2,097,152 bytes) the slide stays in memory. On the first overflow, a compressing
// stream is opened on the slide part and the buffer is written through it and cleared. After that,
// the slide spills again each time the buffer passes the limit.
void TqdxPPTXExport::SpillSlide(bool always) {
  if (!always && FSlideXml.size() < SlideBufferLimit) return;
  if (!FSlideDeflater) FSlideDeflater = std::make_unique<TqdxDeflatingStream>(*FSlidePart);
  FSlideDeflater->WriteBuffer(FSlideXml.data(), FSlideXml.size());
  FSlideXml.clear();
}

void TqdxPPTXExport::WritePicture(TqdxView& view) {
  const TqdxPPTXPicturePlace place = qdxPPTXPicturePlace(view);
  // An invalid place yields no shape, so no shape number is used up.
  if (!place.Valid) return;
  // The number is unique for the whole run, because FShapeCount is reset only in Start. Shape 3
  // becomes relationship rIdp3 and, with gpPNG, media/image3.png, so media from different slides
  // never share a name.
  const int n = ++FShapeCount;
  TMetafileCanvas canvas(place.Width, place.Height);
  view.Draw(canvas, 1, 1, -place.Left, -place.Top);
  const std::string emf = canvas.Finish();

  const std::string id = "rIdp" + std::to_string(n);
  const std::string media = "image" + std::to_string(n) + "." + PictureTypeExtension(PictureType);
  TStream* s = FContainer->GetStream("ppt/media/" + media);
  TqdxGraphic graphic;
  graphic.Emf = emf;
  graphic.Width = place.Width;
  graphic.Height = place.Height;
  SaveGraphicAs(graphic, *s, PictureType);
  // The media part is complete once saved; only the slide's relationship and its shape refer to it
  // later.
  FContainer->FreeStream(s);
  // Finish adds the Default content type for the picture extension only when this is above zero.
  ++FPictureCount;

  FSlideRels->WriteArray(
      {"<Relationship Id=\"", id, "\" Type=\"", RelNs, "/image\" Target=\"../media/", media, "\"/>"});
  FSlideXml += qdxPPTXPicture(n, place.Box());
  SpillSlide(false);
}

void TqdxPPTXExport::FinishPage(TqdxReportPage*, int) { CloseSlide(); }

// Safe to call repeatedly: with no open slide or relationships, both branches are skipped.
void TqdxPPTXExport::CloseSlide() {
  if (FSlidePart != nullptr) {
    // Sealed first, so that the part is in the list whatever fails next.
    FSlideXml += SlideEnd;
    // The part moves into FSealed in every branch below, including the throwing one, so
    // DropWriters can still free it.
    TStream* part = std::exchange(FSlidePart, nullptr);
    if (FSlideDeflater) {
      // A slide too large to be compressed whole: its stream finishes it.
      try {
        FSlideDeflater->WriteBuffer(FSlideXml.data(), FSlideXml.size());
      } catch (...) {
        FSealed.push_back({std::move(FSlideDeflater), part, FSlideName});
        throw;
      }
      FSlideXml.clear();
      FSealed.push_back({std::move(FSlideDeflater), part, FSlideName});
      FSealed.back().Deflater->Seal();
    } else {
      // The whole slide goes to the pool. Its FSealed entry has no deflater, which tells
      // CompleteSealedSlides to take the next pool result for it.
      FPool->Add(std::move(FSlideXml), *part);
      FSealed.push_back({nullptr, part, FSlideName});
    }
    // Gives the moved-from buffer a defined, empty state for the next slide.
    FSlideXml = std::string();
    // As many slides compressing as there are workers, and one waiting, while
    // the next is written.
    CompleteSealedSlides(FPool->Threads() + 1);
  }
  // The relationships close only here, because pictures add to them for as long as the slide is
  // open.
  if (FSlideRels) {
    FSlideRels->Write("</Relationships>");
    FSlideRels->Flush();
    FSlideRels.reset();
    FContainer->FreeStream(FSlideRelsPart);
    FSlideRelsPart = nullptr;
  }
}

void TqdxPPTXExport::CompleteSealedSlides(size_t keep) {
  // FSealed and the pool both keep the order in which slides were closed. Only entries without a
  // deflater call TakeOldest, so each pool result is matched to the right part name.
  while (FSealed.size() > keep) {
    // Out of the list before anything can fail, so that the list and the
    // pool's parts stay in step; the part is closed however it ends.
    TSealedSlide s = std::move(FSealed.front());
    FSealed.pop_front();
    TAtExit close{[&] { FContainer->FreeStream(s.Part); }};
    if (s.Deflater) {
      s.Deflater->Finish();
      // The CRC and size for each part name end up in FDeflated, which Finish passes to
      // qdxBuildPackage.
      FDeflated[s.Name] = {s.Deflater->Crc(), s.Deflater->Written()};
      s.Deflater.reset();
    } else {
      const TqdxDeflatePool::TResult r = FPool->TakeOldest();
      FDeflated[s.Name] = {r.Crc, r.Size};
    }
  }
}

void TqdxPPTXExport::Finish() {
  // Does nothing if Start did not succeed or Finish has already run.
  if (FContainer == nullptr) return;
  // Whether Finish succeeds or throws, the writers go and the container is forgotten, so a second
  // Finish returns at once.
  TAtExit guard{[this] {
    DropWriters();
    FContainer = nullptr;
  }};
  CloseSlide();
  // Waits for every slide still being compressed before the package is built.
  CompleteSealedSlides(0);
  TqdxCustomIOTransport& c = *FContainer;
  if (FPictureCount > 0)
    FContentTypes->WriteArray({"<Default Extension=\"", PictureTypeExtension(PictureType), "\" ContentType=\"",
                               PictureTypeContentType(PictureType), "\"/>"});
  FContentTypes->Write("</Types>");
  // FSlideSize here is the last page's size, or A4 portrait for a report without pages.
  FPresentation->WriteArray({"</p:sldIdLst><p:sldSz cx=\"", std::to_string(FSlideSize.CX), "\" cy=\"",
                             std::to_string(FSlideSize.CY),
                             "\" type=\"custom\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/><p:defaultTextStyle>"
                             "<a:defPPr><a:defRPr lang=\"en-US\"/></a:defPPr></p:defaultTextStyle></p:presentation>"});
  FPresentationRels->Write("</Relationships>");
  // Flushed before DropWriters frees their parts.
  for (TqdxWriter* w : {FContentTypes.get(), FPresentation.get(), FPresentationRels.get()}) w->Flush();
  DropWriters();
  // The slide count is only known now, so app.xml is written last.
  qdxWritePart(c, "docProps/app.xml", qdxPPTXAppProperties(FSlideCount));
  qdxBuildPackage(*this, c, FTime, FDeflated);
}

void TqdxPPTXExport::DropWriters() {
  auto drop = [this](std::unique_ptr<TqdxWriter>& w, TStream*& part) {
    w.reset();
    // Without a container, the part is only forgotten and never freed.
    if (part != nullptr && FContainer != nullptr) FContainer->FreeStream(part);
    part = nullptr;
  };
  FSlideDeflater.reset();  // an abandoned slide: its worker stops
  FPool.reset();           // so do the pool's, before their parts are closed
  while (!FSealed.empty()) {
    FSealed.front().Deflater.reset();
    if (FSealed.front().Part != nullptr && FContainer != nullptr) FContainer->FreeStream(FSealed.front().Part);
    FSealed.pop_front();
  }
  if (FSlidePart != nullptr && FContainer != nullptr) FContainer->FreeStream(FSlidePart);
  FSlidePart = nullptr;
  FSlideXml = std::string();
  drop(FSlideRels, FSlideRelsPart);
  drop(FContentTypes, FContentTypesPart);
  drop(FPresentation, FPresentationPart);
  drop(FPresentationRels, FPresentationRelsPart);
}
