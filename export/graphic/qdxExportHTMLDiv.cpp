/*
 * Writes report pages as HTML in which each report object becomes absolutely placed div elements,
 * styled through one shared CSS collection. Start reads the anchors and works out which pages get
 * which file. StartPage writes the document header when needed, opens the page div and creates a
 * queue of items; the handlers registered in the constructor then turn each object into fill,
 * content and frame blocks through NewItem, and FinishPage flushes the queue and closes the page.
 * Items are written in batches when the queue fills or the page ends, and pictures flush it first
 * because they write their img straight to the output. Vector drawings are played through the
 * metafile-to-SVG renderer into the same CSS collection, and link targets are resolved by
 * LinkTarget and MemoHyperlinkOpen.
 */
#include "export/graphic/qdxExportHTMLDiv.h"

#include "document/qdxClass.h"
#include "document/qdxClassBuilder.h"
#include "document/qdxColorNames.h"
#include "document/qdxDrawing.h"
#include "document/qdxGradientView.h"
#include "document/qdxHyperlink.h"
#include "document/qdxLineView.h"
#include "document/qdxMemoView.h"
#include "document/qdxOtherViews.h"
#include "document/qdxPage.h"
#include "document/qdxPageNumbers.h"
#include "document/qdxPictureDecode.h"
#include "document/qdxPictureView.h"
#include "document/qdxPreviewPages.h"
#include "document/qdxReport.h"
#include "document/qdxShapeView.h"
#include "document/qdxXML.h"
#include "export/graphic/qdxEMFtoSVGExport.h"
#include "platform/CodePage.h"
#include "platform/ImageFile.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

// Rounds half away from zero, maps not-a-number and infinities to 0 and clamps to ±2e9, so the int
// conversion cannot overflow. Example: 2.5 gives 3 and -2.5 gives -3.
int R(double v) {
  if (!std::isfinite(v)) return 0;
  if (v > 2e9) return 2000000000;
  if (v < -2e9) return -2000000000;
  return static_cast<int>(std::lround(v));
}

// Lower-cases byte by byte; anchor names are compared through it, so they match regardless of
// case.
std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool IsDigits(std::string_view s) {
  // At most nine digits, so std::stoi on the text stays at or below 999,999,999 and cannot throw;
  // empty text and signed text are refused.
  if (s.empty() || s.size() > 9) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Characters up to a space trimmed from both ends.
std::string Trim(const std::string& s) {
  // Every byte up to 32, control characters included, counts as space; bytes of UTF-8 sequences
  // are above 32 and are kept.
  size_t a = 0, b = s.size();
  while (a < b && uint8_t(s[a]) <= ' ') ++a;
  while (b > a && uint8_t(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

// Restores a frame's sides after an object was drawn without them.
class TFrameSidesOff {
public:
  // The frame's sides and shadow are off for the guard's lifetime; the destructor puts both back,
  // also when drawing throws.
  explicit TFrameSidesOff(TqdxFrame& frame) : FFrame(frame), FTyp(frame.Typ), FShadow(frame.DropShadow) {
    frame.Typ = 0;
    frame.DropShadow = false;
  }
  ~TFrameSidesOff() {
    FFrame.Typ = FTyp;
    FFrame.DropShadow = FShadow;
  }
  TFrameSidesOff(const TFrameSidesOff&) = delete;
  TFrameSidesOff& operator=(const TFrameSidesOff&) = delete;

private:
  TqdxFrame& FFrame;
  TqdxFrameTypes FTyp;
  bool FShadow;
};

const TqdxFrameLine& SideLine(const TqdxFrame& f, TqdxFrameType side) {
  switch (side) {
    // Each side returns the frame's own line object; any value other than the first three maps to
    // the bottom line.
    case ftLeft: return *f.GetLeftLine();
    case ftTop: return *f.GetTopLine();
    case ftRight: return *f.GetRightLine();
    default: return *f.GetBottomLine();
  }
}

// A frame is drawn only with at least one side, a colour and a nonzero width; Measure,
// ContentElement, FillElement and FrameElement all test this.
bool FrameDrawn(const TqdxFrame& f) { return f.Typ != 0 && f.GetColor() != clNone && f.GetWidth() != 0; }

}  // namespace

// ------------------------------------------------------------- items ----

void TqdxHTMLItem::AddClass(const std::string& name) {
  // Classes are joined with single spaces; an empty name adds nothing.
  if (name.empty()) return;
  if (!ClassName.empty()) ClassName += ' ';
  ClassName += name;
}

TqdxCSSStyle& TqdxHTMLItem::Style() {
  // The style is created on first use, so an item that never asks for it writes no pairs of its
  // own.
  if (!FStyle) FStyle = std::make_unique<TqdxCSSStyle>();
  return *FStyle;
}

TqdxHTMLItem& TqdxHTMLItem::AddChild(const std::string& tagName) {
  // Children are held by unique_ptr, so the returned reference stays valid while more children are
  // added.
  Children.push_back(std::make_unique<TqdxHTMLItem>(tagName));
  return *Children.back();
}

void TqdxHTMLItem::WriteTo(std::string& out, bool formatted) const {
  out += '<';
  out += TagName;
  // Attribute values are escaped as they are written; the class list is written as it stands.
  for (const auto& [name, value] : Attributes) {
    out += ' ';
    out += name;
    out += "=\"";
    out += qdxHTMLEscapeText(value, true);
    out += '"';
  }
  if (!ClassName.empty()) out += " class=\"" + ClassName + "\"";

  TqdxCSSStyle placed;
  const double left = FLeft.value_or(0), top = FTop.value_or(0);
  // AllowNegative lets left and top keep a minus sign; width and height are always written as
  // lengths.
  if (FLeft) placed.Add("left", qdxHTMLLength(left, AllowNegative));
  if (FTop) placed.Add("top", qdxHTMLLength(top, AllowNegative));
  // Width and height come from rounded edges, so neighbouring items meet without gaps. Example:
  // left 10.4 and width 20.3 give R(30.7) - R(10.4) = 31 - 10 = 21.
  if (FWidth) placed.Add("width", qdxHTMLLength(R(left + *FWidth) - R(left)));
  if (FHeight) placed.Add("height", qdxHTMLLength(R(top + *FHeight) - R(top)));
  if (RotationAngle != 0) placed.Add("transform", "rotate(" + std::to_string(RotationAngle) + "deg)");
  if (Matrix) {
    const auto& m = *Matrix;
    // Pads the number text to exactly d decimals. Example: "1.5" with d 3 becomes "1.500"; with 0
    // decimals the two translation terms are left as they are.
    auto fixed = [](double v, int d) {
      // Locale-free fixed notation with d decimals.
      std::string s = qdxSVGNumber(v, d);
      if (d > 0) {
        size_t dot = s.find('.');
        if (dot == std::string::npos) {
          s += '.';
          dot = s.size() - 1;
        }
        while (s.size() - dot - 1 < size_t(d)) s += '0';
      }
      return s;
    };
    placed.Add("transform", "matrix(" + fixed(m[0], 3) + ", " + fixed(m[1], 3) + ", " + fixed(m[2], 3) + ", " +
                                fixed(m[3], 3) + ", " + fixed(m[4], 0) + ", " + fixed(m[5], 0) + ")");
  }
  // Positions come first, then the element's own pairs.
  if (FStyle) FStyle->AssignTo(placed);
  if (!placed.Empty()) out += " style=\"" + qdxHTMLEscapeText(placed.Text(false), true) + "\"";
  out += '>';
  // No line break follows an opening a, tr or td, so formatting adds no white space inside links
  // and cells.
  const bool inlineTag = TagName == "a" || TagName == "tr" || TagName == "td";
  if (formatted && !inlineTag) out += "\r\n";
  for (const auto& child : Children) child->WriteTo(out, formatted);
  // InnerText and RawContent are written unescaped after the children, so callers put finished
  // markup into them.
  if (!InnerText.empty()) {
    out += InnerText;
    if (formatted) out += "\r\n";
  }
  out += RawContent;
  // These tags get no end tag, which HTML allows for them; every other element is closed and, when
  // formatted, followed by a line break.
  if (TagName == "tr" || TagName == "td" || TagName == "p" || TagName == "img") return;
  out += "</" + TagName + ">";
  if (formatted) out += "\r\n";
}

TqdxHTMLItemQueue::TqdxHTMLItemQueue(TSink sink, bool formatted, int capacity)
    : FSink(std::move(sink)), FFormatted(formatted), FCapacity(std::max(1, capacity)) {}

void TqdxHTMLItemQueue::SetCapacity(int capacity) {
  // The capacity may change only while nothing is queued; otherwise it throws.
  if (!FItems.empty()) throw std::runtime_error("Cannot resize a nonempty queue");
  FCapacity = std::max(1, capacity);
}

TqdxHTMLItem& TqdxHTMLItemQueue::NewItem(const std::string& tagName) {
  // A full queue is written out before the new item is added, so a reference returned earlier is
  // valid only until a later NewItem call flushes it.
  if (static_cast<int>(FItems.size()) >= FCapacity) Flush();
  FItems.push_back(std::make_unique<TqdxHTMLItem>(tagName));
  return *FItems.back();
}

void TqdxHTMLItemQueue::Flush() {
  if (FItems.empty()) return;
  std::string out;
  // All queued items go to the sink as one string, in the order they were asked for, and the queue
  // is empty afterwards.
  for (const auto& item : FItems) item->WriteTo(out, FFormatted);
  FItems.clear();
  FSink(out);
}

// ------------------------------------------------------- bounds gauge ----

void TqdxBoundsGauge::Measure(const TqdxView& view) {
  const TqdxFrame& frame = *view.GetFrame();
  // The right and bottom edges are pulled in by the shadow width when there is a drop shadow.
  const int shadow = frame.DropShadow ? R(frame.ShadowWidth) : 0;
  const int L = R(view.AbsLeft()), T = R(view.AbsTop());
  const int Rr = R(view.AbsLeft() + view.GetWidth()) - shadow, B = R(view.AbsTop() + view.GetHeight()) - shadow;
  // Right and Bottom are inclusive pixel edges. Example: left 10 and width 100 without shadow give
  // L 10, Rr 110 and Right 109; min and max keep the edges ordered when the size is negative.
  Left = std::min(L, Rr - 1);
  Top = std::min(T, B - 1);
  Right = std::max(L, Rr - 1);
  Bottom = std::max(T, B - 1);
  auto include = [&](int l, int t, int r, int b) {
    Left = std::min({Left, l, r});
    Top = std::min({Top, t, b});
    Right = std::max({Right, l, r});
    Bottom = std::max({Bottom, t, b});
  };
  // Without a solid brush the box reaches one pixel further, to Rr and B themselves.
  if (view.GetBrushStyle() != bsSolid) include(L, T, Rr, B);
  BorderLeft = BorderTop = BorderRight = BorderBottom = 0;
  if (!FrameDrawn(frame)) return;
  for (TqdxFrameType side : {ftLeft, ftTop, ftRight, ftBottom}) {
    if (!frame.HasSide(side)) continue;
    const TqdxFrameLine& line = SideLine(frame, side);
    // Each side's line spans from its edge minus half its width to its full width beyond. Example:
    // width 3 at x 10 gives h 1 and columns 9 to 11. A border width is recorded for every present
    // side, whatever its style.
    const int w = R(line.Width), h = w / 2;
    const bool solid = line.Style == fsSolid || line.Style == fsDouble;
    const int effective = solid ? w : 1;
    switch (side) {
      case ftLeft: BorderLeft = w; break;
      case ftTop: BorderTop = w; break;
      case ftRight: BorderRight = w; break;
      default: BorderBottom = w; break;
    }
    if (side == ftLeft || side == ftRight) {
      const int x = side == ftLeft ? L : Rr;
      int y1 = T, y2 = B;
      // A solid or double line whose neighbouring side is absent stops half its width short at
      // that end.
      if (solid) {
        if (!frame.HasSide(ftTop)) y1 += h;
        if (!frame.HasSide(ftBottom)) y2 -= h;
      }
      // When the frame's overall style is not solid but this left line is solid and 2 wide, its
      // box reaches one pixel higher.
      if (frame.GetStyle() != fsSolid && side == ftLeft && effective == 2) y1 -= 1;
      include(x - h, y1 - h, x + w - h - 1, y2 + w - h - 1);
    } else {
      const int y = side == ftTop ? T : B;
      int x1 = L, x2 = Rr;
      if (solid) {
        if (!frame.HasSide(ftLeft)) x1 += h;
        if (!frame.HasSide(ftRight)) x2 -= h;
      }
      // With a non-solid frame style, a bottom line that is not solid, or solid and one pixel
      // wide, reaches one pixel further right.
      if (frame.GetStyle() != fsSolid && side == ftBottom && effective == 1) x2 += 1;
      include(x1 - h, y - h, x2 + w - h - 1, y + w - h - 1);
    }
  }
}

// ------------------------------------------------------------ export ----

const TqdxClassInfo& TqdxHTMLDivExport::StaticClassInfo() {
  using F = TqdxHTMLDivExport;
  // Built once, on the first call; the properties are registered under these names with these
  // defaults, on top of the parent class's.
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxHTMLDivExport", &TExportHTMLDivSVGParent::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        Reg.Str("Title", &F::Title);
        Reg.Bool("HTML5", &F::HTML5).Default(false);
        Reg.Bool("AllPictures", &F::AllPictures).Default(false);
        Reg.Bool("ExportAnchors", &F::ExportAnchors).Default(false);
        Reg.Int("PictureTag", &F::PictureTag).Default(0);
        Reg.Bool("Navigation", &F::Navigation).Default(false);
      });
  return info;
}

TqdxHTMLDivExport::TqdxHTMLDivExport(TqdxBaseComponent* owner, bool noRegister)
    : TExportHTMLDivSVGParent(owner, noRegister) {
  DefaultExt = ".html";
  // Asked in the reverse order.
  AddHandler([this](TqdxView& v) { return GenericPictureHandler(v); });
  AddHandler([this](TqdxView& v) { return PictureHandler(v); });
  AddHandler([this](TqdxView& v) { return VectorHandler(v); });
  AddHandler([this](TqdxView& v) { return GradientHandler(v); });
  AddHandler([this](TqdxView& v) { return LineHandler(v); });
  AddHandler([this](TqdxView& v) { return ShapeHandler(v); });
  AddHandler([this](TqdxView& v) { return TextHandler(v); });
  AddHandler([this](TqdxView& v) { return AllPicturesHandler(v); });
  AddHandler([this](TqdxView& v) { return PictureTagHandler(v); });
}

TqdxHTMLDivExport::~TqdxHTMLDivExport() = default;

const TqdxClassInfo& TqdxHTML5DivExport::StaticClassInfo() {
  using F = TqdxHTML5DivExport;
  static const TqdxClassInfo& info = qdxDefineClass<F>(
      "TqdxHTML5DivExport", &TqdxHTMLDivExport::StaticClassInfo(), [](TqdxClassBuilder<F>& Reg) {
        // The HTML5 class registers true defaults for these three, and its constructor sets the
        // same values, so a new object matches its defaults.
        Reg.Bool("HTML5", &F::HTML5).Default(true);
        Reg.Bool("ExportAnchors", &F::ExportAnchors).Default(true);
        Reg.Bool("Navigation", &F::Navigation).Default(true);
      });
  return info;
}

TqdxHTML5DivExport::TqdxHTML5DivExport(TqdxBaseComponent* owner, bool noRegister)
    : TqdxHTMLDivExport(owner, noRegister) {
  HTML5 = true;
  ExportAnchors = true;
  Navigation = true;
}

// HTML5 pages get a visible border, margin, shadow and rounded corners through the .page rule.
void TqdxHTML5DivExport::PageStyle(TqdxCSSStyle& style) const {
  style.Add("border", "1mm solid orange");
  style.Add("margin", "5mm");
  style.AddPrefixed("box-shadow", "3mm 3mm 3mm gray");
  style.AddPrefixed("border-radius", "2mm");
}

void TqdxHTMLDivExport::PrepareExport() {
  TqdxCSS& css = CSS();
  // Every div, img and table is placed absolutely, relative to the page div, whose own style is
  // position:relative.
  css.AddNamed("div, img, table").Add("position", "absolute");
  css.AddNamed("div, td").Add("overflow", "hidden");
  css.AddNamed("sub").Add("font-size", "0.67em");
  {
    TqdxCSSStyle& s = css.AddNamed("sup");
    s.Add("font-size", "0.67em");
    s.Add("vertical-align", "top");
    s.Add("position", "relative");
    s.Add("top", "-0.2em");
  }
  css.AddNamed("svg").Add("vertical-align", "top");
  {
    TqdxCSSStyle& s = css.AddNamed("tr, td, table, tbody");
    s.Add("text-decoration", "inherit");
    s.Add("vertical-align", "inherit");
  }
  {
    TqdxCSSStyle& s = css.AddNamed("table");
    s.Add("width", "100%");
    s.Add("height", "100%");
    s.Add("border-spacing", "0");
    if (!HTML5) {
      s.Add("border", "0");
      s.Add("padding", "0");
    }
  }
  // Cells keep no padding of their own: the text class places the text.
  css.AddNamed("td").Add("padding", "0");
  {
    TqdxCSSStyle& s = css.AddNamed(".nav");
    s.Add("font-family", "\"Courier New\", monospace");
    s.Add("font-size", "16px");
    s.Add("font-weight", "bold");
    s.Add("margin", "1em");
  }
  {
    TqdxCSSStyle& s = css.AddNamed(".nav a");
    s.Add("text-decoration", "none");
    s.Add("margin-right", "1em");
    s.Add("color", "black");
  }
  css.AddNamed(".nav a:hover").Add("text-decoration", "underline");
  TqdxCSSStyle page;
  PageStyle(page);
  // The .page rule is written only when PageStyle adds pairs.
  if (!page.Empty()) page.AssignTo(css.AddNamed(".page"));
}

bool TqdxHTMLDivExport::Start() {
  // Per-run state is cleared, and anchors and the page-to-file map are read before the base class
  // starts.
  FQueue.reset();
  FHeaderWritten = false;
  FPictureProblems.Clear();
  ReadAnchors();
  return TExportHTMLDivSVGParent::Start();
}

void TqdxHTMLDivExport::ReadAnchors() {
  FAnchorPage.clear();
  FAnchorsOfPage.clear();
  FFileOfPage.clear();
  FExportedCount = 0;
  TqdxCustomPreviewPages* pages = Report != nullptr ? Report->PreviewPages : nullptr;
  if (pages == nullptr) return;
  // Which report pages this run exports, and the file number each gets.
  const int count = pages->Count();
  // Only pages inside the range get a file number, counting up from 1. Example: of 5 pages with
  // pages 2 and 3 in range, the map is 0, 1, 2, 0, 0 and FExportedCount is 2. With CurPage set the
  // range is "1".
  const TqdxPageNumbers numbers(CurPage ? std::string("1") : PageNumbers, count);
  FFileOfPage.assign(size_t(std::max(0, count)), 0);
  for (int i = 0; i < count; ++i)
    if (numbers.Contains(int64_t(i) + 1)) FFileOfPage[size_t(i)] = ++FExportedCount;

  // Anchors are read only from this preview class's XML document; other page sources give no
  // anchors, though the file map is already built.
  auto* preview = dynamic_cast<TqdxPreviewPages*>(pages);
  if (preview == nullptr) return;
  TqdxXMLItem* root = preview->Document().Root();
  const int at = root->Find("anchors");
  if (at < 0) return;
  TqdxXMLItem* anchors = root->Items(at);
  for (int k = 0; k < anchors->Count(); ++k) {
    TqdxXMLItem* a = anchors->Items(k);
    const std::string text = a->Prop("text");
    const std::string pageText = Trim(a->Prop("page"));
    // Anchors whose page text is not plain digits are skipped; the stored number is used as a page
    // index by StartPage and FileOfPage.
    if (!IsDigits(pageText)) continue;
    const int page = std::stoi(pageText);
    // Lookup is by lower-cased name, so of several names that differ only in case the last one
    // read wins.
    FAnchorPage[Lower(text)] = page;
    // A top that is not a number is 0.
    const std::string topText = Trim(a->Prop("top"));
    int top = 0;
    const bool negative = !topText.empty() && topText[0] == '-';
    // Example: a top of "-12" gives -12, while "1.5" or an empty top gives 0.
    if (IsDigits(negative ? topText.substr(1) : topText)) top = std::stoi(topText);
    auto& list = FAnchorsOfPage[page];
    const bool seen = std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.first == text; });
    // A page lists each exact name once, keeping the first top read for it.
    if (!seen) list.emplace_back(text, top);
  }
}

int TqdxHTMLDivExport::FileOfPage(int pageIndex) const {
  // Without a map, when there are no preview pages, every page counts as written, index 0 as file
  // 1; an index outside the map gives 0, meaning the page has no file.
  if (FFileOfPage.empty()) return pageIndex + 1;
  if (pageIndex < 0 || size_t(pageIndex) >= FFileOfPage.size()) return 0;
  return FFileOfPage[size_t(pageIndex)];
}

TqdxHTMLItem& TqdxHTMLDivExport::NewItem(const std::string& tagName) {
  // Items can be made only between StartPage and FinishPage; otherwise this throws.
  if (!FQueue) throw std::runtime_error("No page is open");
  return FQueue->NewItem(tagName);
}

void TqdxHTMLDivExport::DocumentHeader() {
  if (HTML5) WriteLine("<!doctype html>");
  else
    WriteLine("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\" \"http://www.w3.org/TR/html4/strict.dtd\">");
  WriteLine("<html>");
  WriteLine("<head>");
  WriteLine("<title>" + qdxHTMLEscapeText(Title, true) + "</title>");
  WriteLine("<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
  // Without embedded CSS the head links the stylesheet file by its URL-encoded, escaped name.
  if (!EmbeddedCSS)
    WriteLine("<link rel=\"stylesheet\" href=\"" + qdxHTMLEscapeText(qdxURLEncodePath(StyleSheetName()), true) + "\">");
  WriteLine("</head>");
  WriteLine("<body>");
  FHeaderWritten = true;
}

void TqdxHTMLDivExport::DocumentEnd() {
  if (!FHeaderWritten) DocumentHeader();
  // The CSS goes at the end of the body because classes are added while the pages are written;
  // only then is the collection complete.
  if (EmbeddedCSS) {
    WriteLine("<style>");
    Write(CSS().Text(Formatted));
    WriteLine("</style>");
  }
  WriteLine("</body>");
  WriteLine("</html>");
  // Cleared so that the next page file of a multi-page export gets a header of its own.
  FHeaderWritten = false;
}

void TqdxHTMLDivExport::NavigationBar() {
  if (Formatted) WriteLine("<!-- navigation -->");
  WriteLine("<div class=\"nav\" style=\"position:relative\">");
  const int n = FPageCounter;
  // Example: page 1 of 3 gives inert First and Back links and working Next (page 2) and Last (page
  // 3) links; on the last page Next and Last become the inert ones.
  const int count = std::max(FExportedCount, n);
  auto link = [&](int page, const char* text) {
    const std::string p = std::to_string(page);
    WriteLine("<a href=\"" + PageFileName(page) + "\" title=\"Goto page " + p + "\">" + text + "</a>");
  };
  if (n <= 1) {
    WriteLine("<a href=\"#\">|| First</a>");
    WriteLine("<a href=\"#\">| Back</a>");
  } else {
    link(1, "|&#9668; First");
    link(n - 1, "&#9668; Back");
  }
  if (n < count) {
    link(n + 1, "Next &#9658;");
    link(count, "Last &#9658;|");
  } else {
    WriteLine("<a href=\"#\">Next |</a>");
    WriteLine("<a href=\"#\">Last ||</a>");
  }
  WriteLine("</div>");
}

void TqdxHTMLDivExport::StartPage(TqdxReportPage* page, int index) {
  TExportHTMLDivSVGParent::StartPage(page, index);
  FPageIndex = index;
  // Items are queued ten at a time and written through Write; every page gets a fresh queue.
  FQueue = std::make_unique<TqdxHTMLItemQueue>([this](std::string_view s) { Write(s); }, Formatted, 10);
  if (!FHeaderWritten) DocumentHeader();
  // Multi-page exports put the navigation bar at the top of each page file.
  if (MultiPage && Navigation) NavigationBar();
  if (Formatted) WriteLine("<!-- page #" + std::to_string(index) + " -->");
  const double w = page != nullptr ? page->GetWidth() : 0, h = page != nullptr ? page->GetHeight() : 0;
  // The page div's id, "page" plus the one-based number, is what the "#pageN" targets of
  // LinkTarget and MemoHyperlinkOpen point at.
  WriteLine("<div id=\"page" + std::to_string(index + 1) + "\" class=\"page\" style=\"position:relative;width:" +
            qdxHTMLLength(w) + ";height:" + qdxHTMLLength(h) + "\">");
  // Each anchor becomes an empty div at its top offset, whose id is the anchor's text.
  if (auto it = FAnchorsOfPage.find(index); it != FAnchorsOfPage.end())
    for (const auto& [text, top] : it->second)
      WriteLine("<div id=\"" + qdxHTMLEscapeText(text, true) + "\" style=\"left:0;top:" + std::to_string(top) +
                "px;width:0;height:0;\"></div>");
}

void TqdxHTMLDivExport::FinishPage(TqdxReportPage* /*page*/, int /*index*/) {
  // Queued items are written before the page div closes.
  if (FQueue) FQueue->Flush();
  FQueue.reset();
  WriteLine("</div>");
  // In multi-page mode each page is a whole document in its own file.
  if (MultiPage) {
    DocumentEnd();
    ClosePageStream();
  }
}

void TqdxHTMLDivExport::Finish() {
  // A single-file export, or a multi-page export into a stream with no page counted, ends its one
  // document here.
  if (!MultiPage || (Stream != nullptr && FPageCounter == 0)) {
    if (FQueue) FQueue->Flush();
    FQueue.reset();
    DocumentEnd();
  } else if (FPageCounter == 0) {
    // No page exported: the folder still gets a whole (empty) first page.
    TExportHTMLDivSVGParent::StartPage(nullptr, 0);
    DocumentEnd();
    ClosePageStream();
  }
  // The base finish runs last, whichever branch was taken.
  TExportHTMLDivSVGParent::Finish();
}

// ------------------------------------------------------------ links ----

std::optional<std::string> TqdxHTMLDivExport::LinkTarget(const std::string& url) const {
  if (url.empty()) return std::nullopt;
  if (url[0] == '#') {
    // Anchor links work only with ExportAnchors, and names are matched case-insensitively.
    if (!ExportAnchors) return std::nullopt;
    auto it = FAnchorPage.find(Lower(url.substr(1)));
    if (it == FAnchorPage.end()) return std::nullopt;
    const int file = FileOfPage(it->second);
    if (file == 0) return std::nullopt;
    // Example: an anchor on page index 2, written as file 3, gives PageFileName(3) + "#page3" in
    // multi-page mode and "#page3" otherwise.
    const std::string id = "#page" + std::to_string(it->second + 1);
    return MultiPage ? PageFileName(file) + id : id;
  }
  if (url[0] == '@') {
    const std::string number = Trim(url.substr(1));
    if (!IsDigits(number)) return std::nullopt;
    // "@N" counts pages from 1. Example: "@2" asks for page index 1 and gives no target when that
    // page is not written.
    const int page = std::stoi(number);
    // A page this run does not write has no target.
    const int file = FileOfPage(page - 1);
    if (file == 0) return std::nullopt;
    return MultiPage ? PageFileName(file) : "#page" + std::to_string(page);
  }
  // Script URLs get no target; every other URL passes as it is.
  if (qdxIsScriptURL(url)) return std::nullopt;
  return url;
}

std::string TqdxHTMLDivExport::MemoHyperlinkOpen(TqdxView& view, bool& opened) const {
  opened = false;
  const TqdxHyperlink& link = *view.GetHyperlink();
  // An empty value opens nothing and leaves opened false.
  if (link.Value.empty()) return {};
  const std::string& v = link.Value;
  std::optional<std::string> href;
  std::string extra;
  switch (link.Kind) {
    case hkURL:
      if (!qdxIsScriptURL(v)) href = v;
      // URLs open in a new window; a script URL still opens an a, but one without href.
      extra = " target=\"_blank\"";
      break;
    case hkAnchor: {
      auto it = FAnchorPage.find(Lower(v));
      // A missing anchor has no target: the page lookup would say page 1.
      if (it != FAnchorPage.end()) {
        const int file = FileOfPage(it->second);
        // In a single file the href points at the anchor's own div, spelled as the link value is,
        // not lower-cased.
        if (!MultiPage) href = "#" + v;
        else if (file != 0) href = PageFileName(file) + "#" + v;
      }
      break;
    }
    case hkPageNumber: {
      const std::string number = Trim(v);
      if (IsDigits(number)) {
        const int page = std::stoi(number);
        if (const int file = FileOfPage(page - 1); file != 0)
          href = MultiPage ? PageFileName(file) : "#page" + std::to_string(page);
      }
      break;
    }
    // Unknown link kinds open nothing and leave opened false.
    default: return {};
  }
  opened = true;
  // A link without target still opens a bare a, so the closing tag the caller adds stays balanced.
  if (!href) return "<a>";
  return "<a href=\"" + qdxHTMLEscapeText(*href, true) + "\"" + extra + ">";
}

// ------------------------------------------------------------ markup ----

std::string TqdxHTMLDivExport::MarkupText(const std::string& text, bool allowTags) const {
  // Without tags allowed, the whole text is escaped and nothing is kept as markup.
  if (!allowTags) return qdxHTMLEscapeText(text);
  // The tags the text layout understands become tags again; everything else
  // stays text. Every tag opened is closed at the end, end tags without a
  // start are dropped, so no text can change the objects after it.
  static const std::pair<const char*, const char*> Known[] = {
      {"b", "b"}, {"strong", "strong"}, {"i", "i"}, {"em", "em"}, {"u", "u"},
      {"s", "s"}, {"strike", "s"},     {"sub", "sub"}, {"sup", "sup"}};
  std::string out, pending;
  std::vector<std::string> open;
  auto flushText = [&] {
    if (!pending.empty()) out += qdxHTMLEscapeText(pending);
    pending.clear();
  };
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      pending += text[i++];
      continue;
    }
    // A '<' with no later '>' is plain text.
    const size_t end = text.find('>', i);
    if (end == std::string::npos) {
      pending += text[i++];
      continue;
    }
    const std::string inner = text.substr(i + 1, end - i - 1);
    const std::string lower = Lower(inner);
    std::string tag;
    bool handled = false;
    // Tag text is compared in lower case; the three line-break spellings all become <br />.
    if (lower == "br" || lower == "br/" || lower == "br /") {
      flushText();
      out += "<br />";
      handled = true;
    }
    for (const auto& [name, element] : Known) {
      if (handled) break;
      // strike is written as s; each element opened is remembered so it can be closed later.
      if (lower == name) {
        flushText();
        out += std::string("<") + element + ">";
        open.push_back(element);
        handled = true;
      } else if (lower == std::string("/") + name) {
        flushText();
        auto it = std::find(open.rbegin(), open.rend(), std::string(element));
        if (it != open.rend()) {
          // Close down to it; those inside it end with it.
          const size_t keep = size_t(open.rend() - it) - 1;
          while (open.size() > keep) {
            out += "</" + open.back() + ">";
            open.pop_back();
          }
        }
        handled = true;
      }
    }
    if (!handled && lower == "/font") {
      flushText();
      auto it = std::find(open.rbegin(), open.rend(), std::string("font"));
      if (it != open.rend()) {
        const size_t keep = size_t(open.rend() - it) - 1;
        while (open.size() > keep) {
          out += "</" + open.back() + ">";
          open.pop_back();
        }
      }
      handled = true;
    }
    // The attribute must follow font with one space; spaces around '=' are skipped, and the value
    // is taken from the original text, case kept.
    if (!handled && lower.rfind("font color", 0) == 0) {
      // Only a colour the layout reads: "#rrggbb" in quotes or a colour name.
      size_t p = 10;
      while (p < lower.size() && lower[p] == ' ') ++p;
      if (p < lower.size() && lower[p] == '=') {
        ++p;
        while (p < lower.size() && lower[p] == ' ') ++p;
        const std::string value = inner.substr(p);
        TqdxColor color = clNone;
        bool ok = false;
        if (value.size() > 3 && value[0] == '"' && value[1] == '#' && value.back() == '"') {
          const std::string hex = value.substr(2, value.size() - 3);
          ok = !hex.empty() && hex.size() <= 8 &&
               std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(uint8_t(c)) != 0; });
          if (ok) {
            const uint32_t rgb = uint32_t(std::stoul(hex, nullptr, 16));
            // Hex is read as rrggbb and swapped so red sits in the low byte. Example: "#ff0000"
            // reads as 0xFF0000 and becomes 0x0000FF.
            color = TqdxColor(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
          }
        } else if (!value.empty() &&
                   std::all_of(value.begin(), value.end(), [](char c) { return std::isalnum(uint8_t(c)) != 0; })) {
          // A name must be letters and digits and is looked up with a "cl" prefix.
          ok = qdxIdentToColor("cl" + value, color);
        }
        if (ok) {
          flushText();
          char buf[32];
          const TqdxColor rgb = qdxColorToRGB(color) & 0xFFFFFF;
          // The low byte is written first, so red leads again in the written hex.
          std::snprintf(buf, sizeof buf, "<font color=\"#%02x%02x%02x\">", rgb & 0xFF, (rgb >> 8) & 0xFF,
                        (rgb >> 16) & 0xFF);
          out += buf;
          open.push_back("font");
          handled = true;
        }
      }
    }
    if (handled) {
      i = end + 1;
    } else {
      // An unrecognized tag keeps its '<' as text, escaped later, and the rest is read on as text.
      pending += text[i++];
    }
  }
  flushText();
  // Everything still open is closed, innermost first, so no tag reaches the objects after this
  // text.
  while (!open.empty()) {
    out += "</" + open.back() + ">";
    open.pop_back();
  }
  return out;
}

std::string TqdxHTMLDivExport::GradientBackground(TqdxGradientStyle style, TqdxColor start, TqdxColor end) {
  // An empty result means no CSS gradient: before HTML5, and for styles not listed; callers then
  // fall back to a solid colour or nothing.
  if (!HTML5) return {};
  const std::string s = qdxSVGColor(start), e = qdxSVGColor(end);
  switch (style) {
    case gsHorizontal: return "linear-gradient(to right, " + s + ", " + e + ")";
    case gsVertical: return "linear-gradient(" + s + ", " + e + ")";
    // Centre styles run start, end, start.
    case gsVertCenter: return "linear-gradient(" + s + ", " + e + ", " + s + ")";
    case gsHorizCenter: return "linear-gradient(to right, " + s + ", " + e + ", " + s + ")";
    case gsElliptic:
    // Elliptic and rectangle styles both become the same radial gradient, with the end colour at
    // the centre.
    case gsRectangle: return "radial-gradient(ellipse, " + e + ", " + s + ")";
    default: return {};
  }
}

std::string TqdxHTMLDivExport::TextClass(TqdxCustomMemoView& memo) {
  const TqdxFont& font = *memo.GetFont();
  TqdxCSSStyle st;
  st.Add("color", qdxSVGColor(font.GetColor()));
  std::string f;
  if (font.HasStyle(fsBold)) f += "bold ";
  if (font.HasStyle(fsItalic)) f += "italic ";
  // The font size is given in points, followed by the quoted family name.
  f += std::to_string(font.GetSize()) + "pt " + qdxCSSString(font.GetName());
  st.Add("font", f);
  std::string deco;
  if (font.HasStyle(fsUnderline)) deco = "underline";
  if (font.HasStyle(fsStrikeOut)) deco += deco.empty() ? "line-through" : " line-through";
  st.Add("text-decoration", deco);
  switch (memo.HAlign) {
    case haRight: st.Add("text-align", "right"); break;
    case haCenter: st.Add("text-align", "center"); break;
    case haBlock: st.Add("text-align", "justify"); break;
    default: break;
  }
  st.Add("cursor", qdxSVGCursor(memo.Cursor));
  st.Add("vertical-align", memo.VAlign == vaTop ? "top" : memo.VAlign == vaBottom ? "bottom" : "middle");
  if (memo.ParagraphGap > 0) st.Add("text-indent", qdxHTMLLength(memo.ParagraphGap));
  if (memo.CharSpacing != 0) st.Add("letter-spacing", qdxHTMLLength(memo.CharSpacing, true));
  // Example: 10 pt with a line spacing of 2 gives R(13.33 + 2) = 15px.
  st.Add("line-height", std::to_string(R(font.GetSize() * 96.0 / 72.0 + memo.LineSpacing)) + "px");
  // Padding goes only on the side the alignment uses, and TextHandler shrinks the element by the
  // same gaps, so the outer size stays the object's.
  if (memo.GapY > 0.5) {
    if (memo.VAlign == vaTop) st.Add("padding-top", std::to_string(R(memo.GapY)) + "px");
    else if (memo.VAlign == vaBottom) st.Add("padding-bottom", std::to_string(R(memo.GapY)) + "px");
  }
  if (memo.GapX > 0.5) {
    if (memo.HAlign == haLeft || memo.HAlign == haBlock) st.Add("padding-left", std::to_string(R(memo.GapX)) + "px");
    if (memo.HAlign == haRight || memo.HAlign == haBlock)
      st.Add("padding-right", std::to_string(R(memo.GapX)) + "px");
  }
  // Memos with a hyperlink get z-index 1.
  if (!memo.GetHyperlink()->Value.empty()) st.Add("z-index", "1");
  // The finished style is added to the shared collection, which returns the class name.
  return CSS().Add(std::move(st));
}

// ---------------------------------------------------------- elements ----

TqdxHTMLItem& TqdxHTMLDivExport::ContentElement(TqdxView& view, TPlacement placement) {
  TqdxHTMLItem& item = NewItem("div");
  // Bounds placement uses the export bounds as given, negative positions allowed and edges
  // ordered.
  if (placement == TPlacement::Bounds) {
    const TqdxRect b = view.GetExportBounds();
    item.AllowNegative = true;
    item.SetLeft(std::min(b.Left, b.Right));
    item.SetTop(std::min(b.Top, b.Bottom));
    item.SetWidth(std::fabs(b.Right - b.Left));
    item.SetHeight(std::fabs(b.Bottom - b.Top));
  } else {
    TqdxBoundsGauge g;
    g.Measure(view);
    const TqdxFrame& frame = *view.GetFrame();
    double left = g.Left, top = g.Top;
    // Other placements sit inside the borders the gauge found; a drawn left or top side moves the
    // box right or down by its width.
    double width = g.BoxWidth() - g.BorderLeft - g.BorderRight;
    double height = g.BoxHeight() - g.BorderTop - g.BorderBottom;
    if (FrameDrawn(frame) && frame.HasSide(ftLeft)) left += g.BorderLeft;
    if (FrameDrawn(frame) && frame.HasSide(ftTop)) top += g.BorderTop;
    if (width < 0) {
      left += width;
      width = -width;
    }
    if (height < 0) {
      top += height;
      height = -height;
    }
    // Widened grows the box by half the frame width on every side, so that a stroked outline fits.
    if (placement == TPlacement::Widened) {
      const double fw = frame.GetWidth();
      left -= fw / 2;
      top -= fw / 2;
      width += fw;
      height += fw;
    }
    item.SetLeft(left);
    item.SetTop(top);
    item.SetWidth(width);
    item.SetHeight(height);
  }
  // The hint becomes the title attribute, shown by browsers on hover.
  if (view.ShowHint && !view.Hint.empty()) item.AddAttribute("title", view.Hint);
  return item;
}

// The object's URL as a link over its content: the last child, so that it
// lies above everything the element holds.
static void AddLink(TqdxHTMLItem& item, const std::optional<std::string>& href) {
  // Without a target nothing is added.
  if (!href) return;
  TqdxHTMLItem& a = item.AddChild("a");
  a.AddAttribute("href", *href);
  TqdxCSSStyle& s = a.Style();
  s.Add("left", "0");
  s.Add("top", "0");
  s.Add("width", "100%");
  s.Add("height", "100%");
  s.Add("position", "absolute");
}

void TqdxHTMLDivExport::FillElement(TqdxView& view) {
  TqdxCustomFill& fill = *view.GetFill();
  TqdxCSSStyle st;
  std::string inner;
  TqdxHTMLItem* itemPtr = nullptr;
  TqdxBoundsGauge g;
  g.Measure(view);
  // Inner size, the borders the gauge found excluded.
  const int width = g.BoxWidth() - g.BorderLeft - g.BorderRight;
  const int height = g.BoxHeight() - g.BorderTop - g.BorderBottom;
  switch (fill.FillType()) {
    case ftBrush: {
      const auto& brush = static_cast<TqdxBrushFill&>(fill);
      // A solid or clear brush without a background colour paints nothing.
      if ((brush.Style == bsSolid || brush.Style == bsClear) && brush.BackColor == clNone) return;
      if (brush.Style == bsClear) return;  // a clear brush paints nothing
      if (brush.BackColor != clNone) st.Add("background", qdxSVGColor(brush.BackColor));
      // Styles above bsClear are hatches, drawn as an SVG pattern over the background colour.
      if (brush.Style > bsClear) {
        const std::string id = qdxSVGUniqueID();
        inner = "<svg width=\"100%\" height=\"100%\">" + qdxSVGHatchPattern(brush.Style, brush.ForeColor, id, 1.4) +
                "<rect width=\"" + std::to_string(std::max(0, width)) + "\" height=\"" +
                std::to_string(std::max(0, height)) + "\" fill=\"url(#" + id + ")\" /></svg>";
      }
      break;
    }
    case ftGradient: {
      const auto& grad = static_cast<TqdxGradientFill&>(fill);
      const std::string bg = GradientBackground(grad.GradientStyle, grad.StartColor, grad.EndColor);
      if (bg.empty()) st.Add("background", qdxSVGColor(grad.GetColor()));
      else st.AddPrefixed("background", bg);
      break;
    }
    case ftGlass: {
      const auto& glass = static_cast<TqdxGlassFill&>(fill);
      if (glass.Color == clNone) return;
      st.Add("background", qdxSVGColor(glass.Color));
      int x = 0, y = 0, w = std::max(0, width), h = std::max(0, height);
      // Example: width 100 with vertical orientation puts the highlight on the left 50, vertical
      // mirror on the right 50; the horizontal ones halve the height the same way.
      switch (glass.Orientation) {
        case foVertical: w = R(w / 2.0); break;
        case foHorizontal: h = R(h / 2.0); break;
        case foVerticalMirror: x = R(w / 2.0); w = w - x; break;
        case foHorizontalMirror: y = R(h / 2.0); h = h - y; break;
      }
      const TqdxColor blend = glass.HighlightColor();
      inner = "<svg width=\"100%\" height=\"100%\"><rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
              "\" width=\"" + std::to_string(w) + "\" height=\"" + std::to_string(h) + "\" fill=\"" +
              qdxSVGColor(blend) + "\" />";
      // A hatched glass fill lays a diagonal hatch over the whole box.
      if (glass.Hatch) {
        const std::string id = qdxSVGUniqueID();
        inner += qdxSVGHatchPattern(bsBDiagonal, glass.HatchColor(), id, 1.4) + "<rect width=\"" +
                 std::to_string(std::max(0, width)) + "\" height=\"" + std::to_string(std::max(0, height)) +
                 "\" fill=\"url(#" + id + ")\" />";
      }
      inner += "</svg>";
      break;
    }
  }
  // Nothing to paint means no element at all.
  if (st.Empty() && inner.empty()) return;
  itemPtr = &NewItem("div");
  TqdxHTMLItem& item = *itemPtr;
  double left = g.Left, top = g.Top;
  const TqdxFrame& frame = *view.GetFrame();
  if (FrameDrawn(frame) && frame.HasSide(ftLeft)) left += g.BorderLeft;
  if (FrameDrawn(frame) && frame.HasSide(ftTop)) top += g.BorderTop;
  item.SetLeft(left);
  item.SetTop(top);
  item.SetWidth(std::max(0, width));
  item.SetHeight(std::max(0, height));
  if (!st.Empty()) item.AddClass(CSS().Add(std::move(st)));
  item.InnerText = inner;
}

void TqdxHTMLDivExport::FrameElement(TqdxView& view) {
  const TqdxFrame& frame = *view.GetFrame();
  // Shadows are written only in HTML5.
  const bool shadow = HTML5 && frame.DropShadow;
  if (frame.Typ == 0 && !shadow) return;
  TqdxBoundsGauge g;
  g.Measure(view);
  TqdxCSSStyle st;
  if (FrameDrawn(frame)) {
    std::string texts[4];
    const TqdxFrameType order[4] = {ftLeft, ftTop, ftRight, ftBottom};
    for (int k = 0; k < 4; ++k) {
      if (!frame.HasSide(order[k])) continue;
      const TqdxFrameLine& line = SideLine(frame, order[k]);
      // Absent sides and sides whose width rounds to zero stay empty.
      if (R(line.Width) == 0) continue;
      const char* style = "solid";
      switch (line.Style) {
        case fsDash:
        case fsDashDot: style = "dashed"; break;
        case fsDot:
        case fsDashDotDot:
        case fsAltDot:
        case fsSquare: style = "dotted"; break;
        case fsDouble: style = "double"; break;
        default: break;
      }
      // Example: width 2 with dash style gives "2px dashed" followed by the colour text.
      texts[k] = std::to_string(std::max(1, R(line.Width))) + "px " + style + " " + qdxSVGColor(line.Color);
    }
    // Four equal sides become the border shorthand.
    if (texts[0] == texts[1] && texts[1] == texts[2] && texts[2] == texts[3]) {
      st.Add("border", texts[0]);
    } else {
      st.Add("border-left", texts[0]);
      st.Add("border-top", texts[1]);
      st.Add("border-right", texts[2]);
      st.Add("border-bottom", texts[3]);
    }
  }
  if (shadow) {
    const std::string len = qdxHTMLLength(frame.ShadowWidth);
    st.AddPrefixed("box-shadow", len + " " + len + " " + len + " " + qdxSVGColor(frame.ShadowColor));
  }
  if (st.Empty()) return;
  // The frame's block lies over the whole object, above its text and link:
  // clicks and selection go through it to them.
  st.Add("pointer-events", "none");
  TqdxHTMLItem& item = NewItem("div");
  item.SetLeft(g.Left);
  item.SetTop(g.Top);
  item.SetWidth(std::max(0, g.BoxWidth() - g.BorderLeft - g.BorderRight));
  item.SetHeight(std::max(0, g.BoxHeight() - g.BorderTop - g.BorderBottom));
  item.AddClass(CSS().Add(std::move(st)));
}

// ---------------------------------------------------------- pictures ----

void TqdxHTMLDivExport::ReportProblem(const TqdxView& view, const std::string& problem) {
  // Problems go to the collector with the index of the page being written.
  FPictureProblems.Tell(Report, view, FPageIndex, problem);
}

bool TqdxHTMLDivExport::PictureDamaged(TqdxPictureView& view) {
  const TqdxPictureData& data = *view.GetPicture();
  switch (data.Kind()) {
    case TqdxGraphicKind::gkWMF:
      // Older metafiles are reported and left out.
      ReportProblem(view, "pictures in the older Windows metafile format are not drawn");
      return true;
    case TqdxGraphicKind::gkBitmap:
    case TqdxGraphicKind::gkJPEG:
    case TqdxGraphicKind::gkPNG:
    case TqdxGraphicKind::gkIcon: {
      TBitmap decoded;
      // Raster pictures are decoded once as a test; the bitmap is thrown away, and only failure
      // counts as damage.
      return !FPictureProblems.Decode(Report, view, FPageIndex, decoded);
    }
    default: return false;
  }
}

void TqdxHTMLDivExport::WriteImage(TqdxView& view, TqdxPicture& picture, bool withSize) {
  // Pictures the export does not want are skipped.
  if (!PictureWanted(&picture)) return;
  // Images keep the order of the objects: what was queued before comes first.
  if (FQueue) FQueue->Flush();
  const double l = view.AbsLeft(), t = view.AbsTop();
  std::string style = "left:" + qdxHTMLLength(l) + ";top:" + qdxHTMLLength(t);
  // With size, the edges round the same way as in WriteTo.
  if (withSize)
    style += ";width:" + qdxHTMLLength(R(l + view.GetWidth()) - R(l)) +
             ";height:" + qdxHTMLLength(R(t + view.GetHeight()) - R(t));
  // The img goes straight to the output, not through the queue.
  WriteLine("<img style=\"" + style + "\" src=\"" + qdxHTMLEscapeText(PictureOutput(picture), true) + "\" alt=\"\">");
}

void TqdxHTMLDivExport::RenderAfresh(TqdxView& view, bool transparent) {
  const double l = view.AbsLeft(), t = view.AbsTop();
  int w = R(l + view.GetWidth()) - R(l), h = R(t + view.GetHeight()) - R(t);
  if (view.Is<TqdxShapeView>()) {
    // Shapes are rendered two pixels larger each way.
    w += 2;
    h += 2;
  }
  if (w < 1 || h < 1) return;
  // Into a caller stream without embedded pictures nothing is rendered.
  if (ToCallerStream() && !EmbeddedPictures) return;
  auto* pictureView = dynamic_cast<TqdxPictureView*>(&view);
  const int format = transparent ? int(pfPNG) : int(GetPictureFormat());
  // Runaway sizes would take the machine's memory; such objects are left out.
  if (format != pfEMF && (w > 16384 || h > 16384 || int64_t(w) * h > (int64_t(1) << 26))) {
    ReportProblem(view, "the object is too large to be drawn as a picture and is left out");
    return;
  }
  TqdxPicture picture(format, w, h);
  {
    // FrameElement writes the frame, so it is kept out of the rendered picture; the offsets put
    // the object's corner at the picture's origin.
    TFrameSidesOff off(*view.GetFrame());
    view.Draw(picture.Canvas(), 1, 1, -l, -t);
  }
  // Transparent pictures are PNG and carry the view's transparent colour.
  if (transparent && pictureView && pictureView->TransparentColor != clNone)
    picture.SetTransparentColor(qdxCanvasColor(pictureView->TransparentColor));
  WriteImage(view, picture, false);
}

// ---------------------------------------------------------- handlers ----

bool TqdxHTMLDivExport::PictureTagHandler(TqdxView& view) {
  // A PictureTag of 0 turns the option off.
  if (PictureTag == 0 || view.Tag != PictureTag) return false;
  return GenericPictureHandler(view);
}

bool TqdxHTMLDivExport::AllPicturesHandler(TqdxView& view) {
  if (!AllPictures) return false;
  return GenericPictureHandler(view);
}

bool TqdxHTMLDivExport::TextHandler(TqdxView& view) {
  auto* memo = dynamic_cast<TqdxCustomMemoView*>(&view);
  if (memo == nullptr) return false;
  FillElement(view);
  const std::string text = Trim(Utf16ToUtf8(memo->Text()));
  // A text of exactly "0" with HideZeros writes no content, only fill and frame.
  if (!text.empty() && !(memo->HideZeros && text == "0")) {
    if (memo->Rotation % 360 != 0) {
      TqdxHTMLItem& item = ContentElement(view, TPlacement::Plain);
      // Rotated text is drawn as vector text.
      item.RawContent = qdxSVGVectorText(view, CSS());
      AddLink(item, LinkTarget(view.URL));
    } else {
      TqdxHTMLItem& item = ContentElement(view, TPlacement::Plain);
      const int gx = R(memo->GapX), gy = R(memo->GapY);
      // Example: width 100, GapX 3 and left alignment give an element 97 wide, and the class's 3px
      // left padding makes it 100 again.
      const int times = memo->HAlign == haBlock ? 2 : memo->HAlign == haCenter ? 0 : 1;
      item.SetWidth(std::max(0.0, *item.Width() - gx * times));
      // The height shrinks by GapY unless centred, matching the one padding side TextClass writes.
      if (memo->VAlign != vaCenter) item.SetHeight(std::max(0.0, *item.Height() - gy));
      item.AddClass(TextClass(*memo));
      bool opened = false;
      const std::string open = MemoHyperlinkOpen(view, opened);
      std::string markup = open + MarkupText(text, memo->AllowHTMLTags) + (opened ? "</a>" : "");
      // Vertical alignment other than top needs a table cell, where vertical-align takes effect.
      if (memo->VAlign != vaTop) {
        item.AddChild("table").AddChild("tr").AddChild("td").InnerText = std::move(markup);
      } else {
        item.InnerText = std::move(markup);
      }
      AddLink(item, LinkTarget(view.URL));
    }
  }
  // The frame comes last, lying above text and link.
  FrameElement(view);
  return true;
}

bool TqdxHTMLDivExport::ShapeHandler(TqdxView& view) {
  auto* shape = dynamic_cast<TqdxShapeView*>(&view);
  if (shape == nullptr) return false;
  // Only rectangles use the rectangular fill block; other shapes are filled inside their SVG.
  if (shape->Shape == skRectangle) FillElement(view);
  TqdxHTMLItem& item = ContentElement(view, TPlacement::Widened);
  if (HTML5) {
    std::string defs, fill;
    // Diagonal lines and rectangles draw no fill in the SVG.
    const bool closed = shape->Shape != skRectangle && shape->Shape != skDiagonal1 && shape->Shape != skDiagonal2;
    std::string second;
    if (closed) {
      // The shape itself holds its fill: the rectangular fill element would
      // paint outside it.
      const TqdxCustomFill& f = *view.GetFill();
      if (f.FillType() == ftBrush) {
        const auto& brush = static_cast<const TqdxBrushFill&>(f);
        if (brush.Style != bsClear && brush.BackColor != clNone) fill = qdxSVGColor(brush.BackColor);
        if (brush.Style > bsClear) {
          const std::string id = qdxSVGUniqueID();
          defs += qdxSVGHatchPattern(brush.Style, brush.ForeColor, id, 1.4);
          second = qdxSVGShape(*shape, false, true, "url(#" + id + ")");
        }
      } else if (f.FillType() == ftGradient) {
        const auto& g = static_cast<const TqdxGradientFill&>(f);
        const std::string id = qdxSVGUniqueID();
        const bool vertical = g.GradientStyle == gsVertical || g.GradientStyle == gsVertCenter;
        const bool center = g.GradientStyle == gsVertCenter || g.GradientStyle == gsHorizCenter;
        if (g.GradientStyle == gsElliptic || g.GradientStyle == gsRectangle) {
          defs += "<defs><radialGradient id=\"" + id + "\"><stop offset=\"0%\" stop-color=\"" +
                  qdxSVGColor(g.EndColor) + "\"/><stop offset=\"100%\" stop-color=\"" + qdxSVGColor(g.StartColor) +
                  "\"/></radialGradient></defs>";
        } else {
          defs += std::string("<defs><linearGradient id=\"") + id + "\" x1=\"0%\" y1=\"0%\" x2=\"" +
                  (vertical ? "0%" : "100%") + "\" y2=\"" + (vertical ? "100%" : "0%") + "\"><stop offset=\"0%\" stop-color=\"" +
                  qdxSVGColor(g.StartColor) + "\"/>" +
                  (center ? "<stop offset=\"50%\" stop-color=\"" + qdxSVGColor(g.EndColor) + "\"/>" : std::string()) +
                  "<stop offset=\"100%\" stop-color=\"" + qdxSVGColor(center ? g.StartColor : g.EndColor) +
                  "\"/></linearGradient></defs>";
        }
        fill = "url(#" + id + ")";
      } else if (f.GetColor() != clNone) {
        fill = qdxSVGColor(f.GetColor());
      }
    }
    std::string markup = "<svg width=\"100%\" height=\"100%\">" + defs;
    // A hatched shape draws three layers: the fill (transparent when there is none), the hatch,
    // then the outline.
    if (!second.empty()) {
      markup += qdxSVGShape(*shape, false, true, fill.empty() ? std::string("transparent") : fill) + second +
                qdxSVGShape(*shape, true, true);
    } else {
      markup += qdxSVGShape(*shape, true, true, fill);
    }
    // Before HTML5 the element stays empty, carrying only a link.
    item.InnerText = markup + "</svg>";
  }
  AddLink(item, LinkTarget(view.URL));
  return true;
}

bool TqdxHTMLDivExport::LineHandler(TqdxView& view) {
  auto* line = dynamic_cast<TqdxCustomLineView*>(&view);
  if (line == nullptr) return false;
  // As drawing does: a straight line first becomes exactly horizontal or
  // vertical, with the frame side it draws.
  line->Normalize();
  const bool arrows = line->ArrowStart || line->ArrowEnd;
  // Straight lines without arrows are drawn as a frame side; before HTML5 so are straight lines
  // with arrows.
  if (!line->Diagonal && !(HTML5 && arrows)) {
    FrameElement(view);
    return true;
  }
  // Before HTML5 diagonal lines are not written.
  if (!HTML5) return true;
  const TqdxFrame& frame = *view.GetFrame();
  // Room around the line for its width and its arrow heads.
  double margin = frame.GetWidth() / 2;
  if (arrows) margin = std::max(margin, double(line->ArrowWidth) + frame.GetWidth());
  // Example: frame width 2, arrow width 5 and arrow length 10 on a straight line give a margin of
  // max(1, 7, 10) = 10.
  if (arrows && !line->Diagonal) margin = std::max(margin, double(line->ArrowLength));
  const double l = view.AbsLeft(), t = view.AbsTop(), w = view.GetWidth(), h = view.GetHeight();
  TqdxHTMLItem& item = NewItem("div");
  item.AllowNegative = true;
  // The block covers the line's box plus the margin on every side, negative positions allowed.
  item.SetLeft(std::min(l, l + w) - margin);
  item.SetTop(std::min(t, t + h) - margin);
  item.SetWidth(std::fabs(w) + 2 * margin);
  item.SetHeight(std::fabs(h) + 2 * margin);
  if (view.ShowHint && !view.Hint.empty()) item.AddAttribute("title", view.Hint);
  item.InnerText = "<svg width=\"100%\" height=\"100%\">" + qdxSVGLine(*line, CSS(), true, margin) + "</svg>";
  AddLink(item, LinkTarget(view.URL));
  return true;
}

bool TqdxHTMLDivExport::GradientHandler(TqdxView& view) {
  auto* grad = dynamic_cast<TqdxGradientView*>(&view);
  if (grad == nullptr) return false;
  TqdxHTMLItem& item = ContentElement(view, TPlacement::Plain);
  // Before HTML5 gradients fall back to the view's colour; in HTML5 a style without a CSS gradient
  // gets no background.
  const std::string bg = GradientBackground(grad->Style, grad->BeginColor, grad->EndColor);
  if (!bg.empty()) {
    TqdxCSSStyle st;
    st.AddPrefixed("background", bg);
    item.AddClass(CSS().Add(std::move(st)));
  } else if (!HTML5 && grad->GetColor() != clNone) {
    TqdxCSSStyle st;
    st.Add("background", qdxSVGColor(grad->GetColor()));
    item.AddClass(CSS().Add(std::move(st)));
  }
  AddLink(item, LinkTarget(view.URL));
  FrameElement(view);
  return true;
}

bool TqdxHTMLDivExport::VectorHandler(TqdxView& view) {
  // Picture objects have a handler of their own, which keeps their files.
  if (!view.VectorExportAllowed() || view.Is<TqdxPictureView>()) return false;
  FillElement(view);
  if (HTML5) {
    std::string emf;
    try {
      // A failed recording is reported; the object keeps its fill and frame.
      emf = view.GetVectorGraphic(false);
    } catch (const std::exception& e) {
      ReportProblem(view, std::string("the drawing could not be recorded and is left out (") + e.what() + ")");
    }
    if (!emf.empty()) {
      const TqdxRect b = view.GetExportBounds();
      std::string svg;
      try {
        TEMFtoSVGExport player(emf, svg);
        player.Formatted = Formatted;
        player.ForceMiterJoin = true;
        player.BarcodeMode = view.Is<TqdxBarCodeView>() || view.Is<TqdxBarcode2DView>();
        // The offset is the view's position less the lower edges of its export bounds, and the
        // classes go into the export's own CSS collection.
        player.Embed(&CSS(), view.AbsLeft() - std::min(b.Left, b.Right), view.AbsTop() - std::min(b.Top, b.Bottom));
        player.PlayMetafile();
      } catch (const std::exception& e) {
        ReportProblem(view, std::string("the drawing is damaged and left out (") + e.what() + ")");
        // A damaged drawing still gets its element, now empty, with its link.
        svg.clear();
      }
      TqdxHTMLItem& item = ContentElement(view, TPlacement::Bounds);
      item.RawContent = std::move(svg);
      AddLink(item, LinkTarget(view.URL));
    }
  }
  FrameElement(view);
  return true;
}

bool TqdxHTMLDivExport::PictureHandler(TqdxView& view) {
  auto* picture = dynamic_cast<TqdxPictureView*>(&view);
  if (picture == nullptr) return false;
  const TqdxPictureData& data = *picture->GetPicture();
  if (!data.Empty()) {
    // A damaged picture writes no image but keeps its link and frame.
    if (PictureDamaged(*picture)) {
      // Left out, reported once; the rest of the object stays.
    } else if (picture->Transparent || UnifiedPictures || data.Kind() == TqdxGraphicKind::gkIcon) {
      RenderAfresh(view, picture->Transparent);
    } else {
      TqdxPictureInfo info;
      switch (data.Kind()) {
        case TqdxGraphicKind::gkBitmap: info = qdxPictureFormatInfo(pfBMP); break;
        case TqdxGraphicKind::gkJPEG: info = qdxPictureFormatInfo(pfJPG); break;
        case TqdxGraphicKind::gkPNG: info = qdxPictureFormatInfo(pfPNG); break;
        case TqdxGraphicKind::gkMetafile: info = qdxPictureFormatInfo(pfEMF); break;
        default: info = qdxPictureFormatInfo(-1); break;
      }
      const double l = view.AbsLeft(), t = view.AbsTop();
      // Other pictures keep their own bytes and format, shown at the rounded size of the object.
      TqdxPicture own(info, data.Bytes(), R(l + view.GetWidth()) - R(l), R(t + view.GetHeight()) - R(t));
      WriteImage(view, own, true);
    }
  } else if (view.GetColor() != clNone) {
    // An empty picture with a colour is only filled.
    FillElement(view);
  }
  // Hint and link above the picture.
  if ((view.ShowHint && !view.Hint.empty()) || LinkTarget(view.URL)) {
    // A plain block carries the hint and link over the picture.
    TqdxHTMLItem& item = ContentElement(view, TPlacement::Plain);
    AddLink(item, LinkTarget(view.URL));
  }
  FrameElement(view);
  return true;
}

bool TqdxHTMLDivExport::GenericPictureHandler(TqdxView& view) {
  // Drawn whatever its kind; this handler always takes the object.
  RenderAfresh(view, false);
  if ((view.ShowHint && !view.Hint.empty()) || LinkTarget(view.URL)) {
    TqdxHTMLItem& item = ContentElement(view, TPlacement::Plain);
    AddLink(item, LinkTarget(view.URL));
  }
  FrameElement(view);
  return true;
}
