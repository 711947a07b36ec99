/*
 * Writes report pages as SVG, either all pages as nested svg elements in one document stacked 20
 * units apart or, with MultiPage, one document per page with an optional navigation bar. Start
 * resets the per-run state, StartPage opens the document when needed and then the page,
 * ExportObject wraps each view in its hyperlink before the base class draws it, and FinishPage and
 * Finish close what is open. Seven handlers are registered, one per kind of view: picture, vector
 * recording, gradient, line, shape, text and a generic one that draws the view into a picture. A
 * handler returns false to decline a view. FPageY carries the vertical offset from page to page,
 * and FHeaderWritten and FDocumentOpen track the single document. CSS classes gathered while
 * drawing go into a separate stylesheet or, with EmbeddedCSS, are written at the document's end.
 */
#include "export/graphic/qdxExportSVG.h"
#include "platform/Bitmap.h"

#include "document/qdxClassBuilder.h"
#include "document/qdxGradientView.h"
#include "document/qdxLineView.h"
#include "document/qdxMemoView.h"
#include "document/qdxPage.h"
#include "document/qdxPageNumbers.h"
#include "document/qdxPictureView.h"
#include "document/qdxPreviewPages.h"
#include "document/qdxReport.h"
#include "document/qdxShapeView.h"
#include "document/qdxNumbers.h"
#include "document/qdxView.h"
#include "export/graphic/qdxEMFtoSVGExport.h"
#include "platform/Canvas.h"
#include "platform/Font.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {
// Non-finite values become 0, and the clamp keeps the cast inside int range. nearbyint uses the
// current rounding mode, which by default rounds halves to even: Round(2.5) is 2 and Round(3.5) is
// 4.
int Round(double v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<int>(std::nearbyint(std::clamp(v, -1e9, 1e9)));
}
// Int writes whole numbers for coordinates. N1 passes 1 as the second argument of qdxSVGNumber.
std::string Int(double v) { return std::to_string(Round(v)); }
std::string N1(double v) { return qdxSVGNumber(v, 1); }

// Converts UTF-16 to UTF-8 and joins each surrogate pair into one code point. For example, D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The reserve is only a lower bound, because
// one unit can take up to three bytes.
std::string Utf8(const std::u16string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      continue;  // a lone half of a pair is no character
    }
    AppendUtf8(out, c);
  }
  return out;
}

// A stored anchor top: a number, or none.
bool NumberText(const std::string& s) {
  // Accepts an optional leading minus, then digits with at most one dot, and needs at least one
  // digit. "12.5" and "-.5" pass, while "." and "1e3" fail. The text is copied raw into a y1
  // attribute, so nothing else may get in.
  if (s.empty() || s.size() > 32) return false;
  size_t i = s[0] == '-' ? 1 : 0;
  bool digits = false, dot = false;
  for (; i < s.size(); ++i) {
    if (std::isdigit(uint8_t(s[i]))) digits = true;
    else if (s[i] == '.' && !dot) dot = true;
    else return false;
  }
  return digits;
}

// Relies on the order of the shape enum: every kind up to skDiamond counts as closed and gets a
// clipped fill in ShapeHandler.
bool IsClosedShape(TqdxShapeKind k) { return k <= skDiamond; }

constexpr const char* SvgNS = "http://www.w3.org/2000/svg";
constexpr const char* XLinkNS = "http://www.w3.org/1999/xlink";
}  // namespace

QDX_DEFINE_PLAIN_CLASS(TqdxSVGExport, TExportHTMLDivSVGParent)

TqdxSVGExport::TqdxSVGExport(TqdxBaseComponent* owner, bool noRegister)
    : TExportHTMLDivSVGParent(owner, noRegister) {
  // The shadow style is copied into the .shadow class by PrepareExport. That class draws the page
  // rectangle through the pageshadowfilter that DocumentHeader defines.
  DefaultExt = ".svg";
  AddHandler([this](TqdxView& v) { return GenericHandler(v); });
  AddHandler([this](TqdxView& v) { return PictureHandler(v); });
  AddHandler([this](TqdxView& v) { return VectorHandler(v); });
  AddHandler([this](TqdxView& v) { return GradientHandler(v); });
  AddHandler([this](TqdxView& v) { return LineHandler(v); });
  AddHandler([this](TqdxView& v) { return ShapeHandler(v); });
  AddHandler([this](TqdxView& v) { return TextHandler(v); });
  FShadow.Add("fill", "white");
  FShadow.Add("filter", "url(#pageshadowfilter)");
  FShadow.Add("opacity", "0.5");
  FShadow.Add("stroke", "black");
  FShadow.Add("stroke-width", "1");
}

TqdxSVGExport::~TqdxSVGExport() = default;

// Sets up the .shadow class used on each page rectangle and the .nav classes used by the
// NavigationBar links.
void TqdxSVGExport::PrepareExport() {
  FShadow.AssignTo(CSS().AddNamed(".shadow"));
  TqdxCSSStyle& nav = CSS().AddNamed(".nav");
  nav.Add("font-family", "Courier New, monospace");
  nav.Add("font-size", "16");
  nav.Add("font-weight", "bold");
  TqdxCSSStyle& a = CSS().AddNamed(".nav a");
  a.Add("text-decoration", "none");
  a.Add("color", "black");
  CSS().AddNamed(".nav a:hover").Add("text-decoration", "underline");
}

// Clears the per-run state, so a second export on the same object starts a fresh document, rereads
// the anchors and reports picture problems again.
bool TqdxSVGExport::Start() {
  FPageY = 0;
  FHeaderWritten = false;
  FDocumentOpen = false;
  FAnchors.clear();
  FAnchorsRead = false;
  FPictureProblems.Clear();
  return TExportHTMLDivSVGParent::Start();
}

// --- document ---

void TqdxSVGExport::DocumentHeader(double width, double height) {
  // With an external stylesheet, a processing instruction points to it. Embedded CSS is instead
  // written by DocumentEnd, once every class has been added.
  if (!EmbeddedCSS) WriteLine("<?xml-stylesheet type=\"text/css\" href=\"" + qdxSVGEscapeText(qdxURLEncodePath(StyleSheetName())) + "\"?>");
  WriteLine("<svg version=\"1.1\" xmlns=\"" + std::string(SvgNS) + "\" xmlns:xlink=\"" + XLinkNS + "\" width=\"" +
            Int(width) + "\" height=\"" + Int(height) + "\">");
  // The filter moves the page's alpha by 10,10, blurs it and blends the original over it, which
  // gives the drop shadow of the .shadow page rectangle.
  WriteLine("<defs><filter id=\"pageshadowfilter\" width=\"200%\" height=\"200%\"><feOffset result=\"offOut\" "
            "in=\"SourceAlpha\" dx=\"10\" dy=\"10\" /><feGaussianBlur result=\"blurOut\" in=\"offOut\" "
            "stdDeviation=\"5\" /><feBlend in=\"SourceGraphic\" in2=\"blurOut\" mode=\"normal\" /></filter></defs>");
  FPageY = 0;
  FDocumentOpen = true;
}

// CSS goes last because the handlers keep adding classes while the pages are written.
// FDocumentOpen is cleared so that Finish does not close the document twice.
void TqdxSVGExport::DocumentEnd() {
  if (EmbeddedCSS) {
    WriteLine("<style type=\"text/css\"><![CDATA[");
    Write(CSS().Text(Formatted));
    WriteLine("]]></style>");
  }
  WriteLine("</svg>");
  FDocumentOpen = false;
}

// count is the total number of pages, and falls back to FPageCounter without preview pages. n is
// the current page number. For n = 1 and count = 3, First and Back are plain text, Next links to
// page 2 and Last links to page 3.
void TqdxSVGExport::NavigationBar() {
  if (Formatted) WriteLine("<!-- navigation -->");
  const int count = Report && Report->PreviewPages ? Report->PreviewPages->Count() : FPageCounter;
  const int n = FPageCounter;
  auto link = [&](int page) { WriteLine("<a xlink:href=\"" + qdxSVGEscapeText(qdxURLEncodePath(PageFileName(page))) + "\">"); };
  if (n >= 2) {
    link(1);
    WriteLine("<text x=\"20\" y=\"20\" class=\"nav\">|&#9668; First</text>");
    WriteLine("</a>");
    link(n - 1);
    WriteLine("<text x=\"120\" y=\"20\" class=\"nav\">&#9668; Back</text>");
    WriteLine("</a>");
  } else {
    WriteLine("<text x=\"20\" y=\"20\" class=\"nav\">|| First</text>");
    WriteLine("<text x=\"120\" y=\"20\" class=\"nav\">| Back</text>");
  }
  if (n < count) {
    link(n + 1);
    WriteLine("<text x=\"220\" y=\"20\" class=\"nav\">Next &#9658;</text>");
    WriteLine("</a>");
    link(count);
    WriteLine("<text x=\"320\" y=\"20\" class=\"nav\">Last &#9658;|</text>");
    WriteLine("</a>");
  } else {
    WriteLine("<text x=\"220\" y=\"20\" class=\"nav\">Next |</text>");
    WriteLine("<text x=\"320\" y=\"20\" class=\"nav\">Last ||</text>");
  }
}

// Each anchor becomes an empty line element whose id is the anchor text and whose y1 is its top,
// so that "#name" links have a target on the page. Nothing is written unless PreviewPages is a
// TqdxPreviewPages.
void TqdxSVGExport::WriteAnchors(int index) {
  auto* pages = Report ? dynamic_cast<TqdxPreviewPages*>(Report->PreviewPages) : nullptr;
  if (!pages) return;
  if (!FAnchorsRead) {
    // Read once: a scan per page would cost pages times anchors.
    FAnchorsRead = true;
    TqdxXMLItem* root = pages->Document().Root();
    const int at = root ? root->Find("anchors") : -1;
    if (at >= 0) {
      TqdxXMLItem* anchors = root->Items(at);
      for (int k = 0; k < anchors->Count(); ++k) {
        TqdxXMLItem* a = anchors->Items(k);
        int64_t page;
        // Entries whose page is not an integer from 0 to INT32_MAX are skipped. The rest are
        // grouped by page index.
        if (!qdxTryStrToInt(a->Prop("page"), page) || page < 0 || page > INT32_MAX) continue;
        FAnchors[int(page)].emplace_back(a->Prop("text"), a->Prop("top"));
      }
    }
  }
  auto it = FAnchors.find(index);
  if (it == FAnchors.end()) return;
  std::set<std::string> written;
  for (const auto& [text, top] : it->second) {
    // Within one page, only the first anchor with a given text gets an element, so ids are not
    // repeated there. A top that is not a plain number is skipped.
    if (!written.insert(text).second || !NumberText(top)) continue;
    WriteLine("<line id=\"" + qdxSVGEscapeText(text) + "\" y1=\"" + top + "\"/>");
  }
}

void TqdxSVGExport::StartPage(TqdxReportPage* page, int index) {
  TExportHTMLDivSVGParent::StartPage(page, index);
  FPageIndex = index;
  TqdxCustomPreviewPages* pages = Report ? Report->PreviewPages : nullptr;
  std::pair<int, int> size{0, 0};
  if (pages) size = pages->GetPageSize(index);
  // A stored width of 0 or less, or no preview pages at all, falls back to the page's own size.
  if (size.first <= 0 && page) size = {Round(page->GetWidth()), Round(page->GetHeight())};
  const double pw = size.first, ph = size.second;
  // The bar takes 20 units above the page, and only in MultiPage documents.
  const int nav = MultiPage && Navigation ? 20 : 0;
  if (MultiPage) {
    // Each page is its own document, 40 units larger in each direction than the page, plus the
    // bar.
    DocumentHeader(pw + 40, ph + 40 + nav);
  } else if (!FHeaderWritten) {
    // The whole document's size from the page sizes alone, without
    // building the pages.
    double width = 0, height = 0;
    if (pages) {
      const int count = pages->Count();
      // With CurPage set, the range "1" is used, so only the first page counts toward the size.
      const TqdxPageNumbers numbers(CurPage ? std::string("1") : PageNumbers, count);
      for (int i = 0; i < count; ++i) {
        if (!numbers.Contains(int64_t(i) + 1)) continue;
        const auto s = pages->GetPageSize(i);
        width = std::max<double>(width, s.first);
        // Width is the widest selected page, and height adds 20 per page. For example, two pages
        // of 794 x 1123 give 794 x 2286, and the header becomes 834 x 2306.
        height += s.second + 20;
      }
    }
    // If no page was selected or sizes are missing, the document is sized for this page alone.
    if (height <= 0) {
      width = pw;
      height = ph + 20;
    }
    DocumentHeader(width + 40, height + 20);
  }
  FHeaderWritten = true;
  if (nav) NavigationBar();
  // The page sits 20 units in from the left, below the pages before it. With two 1123-unit-tall
  // pages, the first is at y 20 and the second at 1163.
  WriteLine("<svg x=\"20\" y=\"" + Int(FPageY + 20 + nav) + "\" width=\"" + Int(pw + 20) + "\" height=\"" +
            Int(ph + 20) + "\">");
  FPageY += ph + 20;
  if (Formatted) WriteLine("<!-- page #" + std::to_string(index) + " -->");
  // The 0.5 offset centres the 1-unit shadow stroke on whole pixels. The id pageN is the target of
  // the "#pageN" links that OpenLink writes for page numbers.
  WriteLine("<rect x=\"0.5\" y=\"0.5\" width=\"" + Int(pw) + "\" height=\"" + Int(ph) + "\" id=\"page" +
            std::to_string(index + 1) + "\" class=\"shadow\"/>");
  WriteAnchors(index);
}

void TqdxSVGExport::FinishPage(TqdxReportPage* page, int index) {
  TExportHTMLDivSVGParent::FinishPage(page, index);
  // Closes the page's nested svg. In MultiPage mode, each page's document and stream are also
  // closed here.
  WriteLine("</svg>");
  if (MultiPage) {
    DocumentEnd();
    ClosePageStream();
  }
}

void TqdxSVGExport::Finish() {
  // If no page was written, a 40 x 40 empty document still goes out. In MultiPage mode, FinishPage
  // has already closed each page's document.
  if (!MultiPage || ToCallerStream()) {
    if (!FHeaderWritten) {
      // No page selected: still a whole, empty document.
      DocumentHeader(40, 40);
      FHeaderWritten = true;
    }
    if (FDocumentOpen) DocumentEnd();
  }
  TExportHTMLDivSVGParent::Finish();
}

// --- objects ---

bool TqdxSVGExport::OpenLink(TqdxView& view) {
  // Returns whether an <a> element was opened, so that ExportObject knows to close it. Values are
  // escaped before being put in attributes.
  const TqdxHyperlink& h = *view.GetHyperlink();
  if (h.Value.empty()) return false;
  const std::string value = qdxSVGEscapeText(h.Value);
  switch (h.Kind) {
    case hkURL:
      // Links that would run script are left out.
      if (qdxIsScriptURL(h.Value)) return false;
      WriteLine("<a xlink:href=\"" + value + "\" target=\"_blank\">");
      return true;
    case hkAnchor:
      if (MultiPage) {
        // Without preview pages, the link points to page 1's file.
        const int page = Report && Report->PreviewPages ? Report->PreviewPages->GetAnchorPage(h.Value) : 1;
        WriteLine("<a xlink:href=\"" + qdxSVGEscapeText(qdxURLEncodePath(PageFileName(page))) + "#" + value + "\">");
      } else {
        WriteLine("<a xlink:href=\"#" + value + "\">");
      }
      return true;
    case hkPageNumber: {
      int64_t n;
      // Only a page number makes a page link.
      if (!qdxTryStrToInt(h.Value, n) || n < 1 || n > INT32_MAX) return false;
      if (MultiPage) WriteLine("<a xlink:href=\"" + qdxSVGEscapeText(qdxURLEncodePath(PageFileName(int(n)))) + "\">");
      else WriteLine("<a xlink:href=\"#page" + std::to_string(n) + "\">");
      return true;
    }
    default: return false;
  }
}

// Components that are not views are skipped. The base class draws the view between the opening and
// closing of its link.
void TqdxSVGExport::ExportObject(TqdxComponent* obj) {
  auto* view = dynamic_cast<TqdxView*>(obj);
  if (!view) return;
  const bool link = OpenLink(*view);
  TExportHTMLDivSVGParent::ExportObject(obj);
  if (link) WriteLine("</a>");
}

void TqdxSVGExport::ReportProblem(const TqdxView& view, const std::string& problem) {
  // Problems are tagged with the page being written, which StartPage stored.
  FPictureProblems.Tell(Report, view, FPageIndex, problem);
}

// --- fills and frames ---

void TqdxSVGExport::FillRect(TqdxView&, double x, double y, double w, double h, const std::string& fill,
                             const std::string& clip) {
  // A transparent fill writes no element. A non-empty clip refers to a clipPath id defined
  // earlier.
  if (fill == "transparent") return;
  WriteLine("<rect x=\"" + Int(x) + "\" y=\"" + Int(y) + "\" width=\"" + Int(w) + "\" height=\"" + Int(h) +
            "\" fill=\"" + fill + "\"" + (clip.empty() ? "" : " clip-path=\"url(#" + clip + ")\"") + "/>");
}

void TqdxSVGExport::Fill(TqdxView& view, const std::string& clip) {
  const TqdxFrame& frame = *view.GetFrame();
  // The shadow's width is taken off, so the fill leaves the strip where Frame draws the shadow.
  const double shadow = frame.DropShadow ? frame.ShadowWidth : 0;
  const double x = view.AbsLeft(), y = view.AbsTop(), w = view.GetWidth() - shadow, h = view.GetHeight() - shadow;
  const TqdxCustomFill* fill = view.GetFill();
  if (const auto* brush = dynamic_cast<const TqdxBrushFill*>(fill)) {
    FillRect(view, x, y, w, h, qdxSVGColor(brush->BackColor), clip);
    // Hatched brushes put a pattern over the background colour.
    if (brush->Style >= bsHorizontal) {
      const std::string id = qdxSVGUniqueID();
      WriteLine(qdxSVGHatchPattern(brush->Style, brush->ForeColor, id, 1.4));
      FillRect(view, x, y, w, h, "url(#" + id + ")", clip);
    }
  } else if (const auto* gradient = dynamic_cast<const TqdxGradientFill*>(fill)) {
    Gradient(view, gradient->StartColor, gradient->EndColor, gradient->GradientStyle, clip);
  } else if (const auto* glass = dynamic_cast<const TqdxGlassFill*>(fill)) {
    if (glass->Color == clNone) return;
    FillRect(view, x, y, w, h, qdxSVGColor(glass->Color), clip);
    const TqdxColor blend = glass->HighlightColor();
    // The highlight covers one half of the object, with its edges rounded. For a vertical mirror
    // with x 10 and w 101, gx = Round(60.5) = 60 and gw = Round(111) - 60 = 51, so the half ends
    // exactly on the object's right edge.
    double gx = x, gy = y, gw = w, gh = h;
    switch (glass->Orientation) {
      case foVertical: gw = Round(w / 2); break;
      case foHorizontal: gh = Round(h / 2); break;
      case foVerticalMirror:
        gx = Round(x + w / 2);
        gw = Round(x + w) - gx;
        break;
      case foHorizontalMirror:
        gy = Round(y + h / 2);
        gh = Round(y + h) - gy;
        break;
    }
    FillRect(view, gx, gy, gw, gh, qdxSVGColor(blend), clip);
    if (glass->Hatch) {
      const std::string id = qdxSVGUniqueID();
      WriteLine(qdxSVGHatchPattern(bsBDiagonal, glass->HatchColor(), id, 1.4));
      FillRect(view, x, y, w, h, "url(#" + id + ")", clip);
    }
  }
}

void TqdxSVGExport::Gradient(TqdxView& view, TqdxColor start, TqdxColor end, TqdxGradientStyle style,
                             const std::string& clip) {
  const std::string id = qdxSVGUniqueID();
  const std::string s = qdxSVGColor(start), e = qdxSVGColor(end);
  std::string kind = "linear", dir, stops;
  auto stop = [](const char* at, const std::string& c) {
    return std::string("<stop offset=\"") + at + "\" stop-color=\"" + c + "\"/>";
  };
  // With no direction attributes, SVG runs a linear gradient left to right. gsVertical runs it top
  // to bottom, the centre styles go start, end, start, and the elliptic and rectangle styles
  // become radial, with the end colour in the middle. Other styles fall back to a plain
  // left-to-right gradient.
  switch (style) {
    case gsVertical: dir = " x2=\"0%\" y2=\"100%\""; stops = stop("0%", s) + stop("100%", e); break;
    case gsVertCenter: dir = " x2=\"0%\" y2=\"100%\""; stops = stop("0%", s) + stop("50%", e) + stop("100%", s); break;
    case gsHorizCenter: stops = stop("0%", s) + stop("50%", e) + stop("100%", s); break;
    case gsElliptic:
    case gsRectangle: kind = "radial"; dir = " r=\"70%\""; stops = stop("0%", e) + stop("100%", s); break;
    default: stops = stop("0%", s) + stop("100%", e); break;
  }
  // The definition is written just before the rectangle that uses its id.
  WriteLine("<defs>");
  WriteLine("<" + kind + "Gradient" + dir + " id=\"" + id + "\">");
  WriteLine(stops);
  WriteLine("</" + kind + "Gradient>");
  WriteLine("</defs>");
  const TqdxFrame& frame = *view.GetFrame();
  const double shadow = frame.DropShadow ? frame.ShadowWidth : 0;
  FillRect(view, view.AbsLeft(), view.AbsTop(), view.GetWidth() - shadow, view.GetHeight() - shadow,
           "url(#" + id + ")", clip);
}

void TqdxSVGExport::Frame(TqdxView& view) {
  const TqdxFrame& frame = *view.GetFrame();
  double left = view.AbsLeft(), top = view.AbsTop();
  double right = left + view.GetWidth(), bottom = top + view.GetHeight();
  // The shadow is an L-shaped band along the right and bottom. With a 100 x 50 object at 0,0 and e
  // = 4, the path is M 96,4 H 100 V 50 H 4 V 46 H 96 Z.
  if (frame.DropShadow) {
    const double e = frame.ShadowWidth;
    right -= e;
    bottom -= e;
    WriteLine("<path d=\"M " + Int(right) + "," + Int(top + e) + " H " + Int(right + e) + " V " + Int(bottom + e) +
              " H " + Int(left + e) + " V " + Int(bottom) + " H " + Int(right) + " Z\" fill=\"" +
              qdxSVGColor(frame.ShadowColor) + "\"/>");
  }
  if (frame.Typ == 0) return;
  // Each side is stretched by half the width of the sides that meet it, so corners close without
  // gaps.
  auto half = [&](TqdxFrameType side, const TqdxFrameLine& line) { return frame.HasSide(side) ? line.Width / 2 : 0; };
  const double t = half(ftTop, *frame.GetTopLine()), b = half(ftBottom, *frame.GetBottomLine());
  const double l = half(ftLeft, *frame.GetLeftLine()), r = half(ftRight, *frame.GetRightLine());
  auto lineElement = [&](const std::string& cls, double x1, double y1, double x2, double y2) {
    WriteLine("<line x1=\"" + Int(x1) + "\" y1=\"" + Int(y1) + "\" x2=\"" + Int(x2) + "\" y2=\"" + Int(y2) +
              "\" class=\"" + cls + "\"/>");
  };
  // (ox, oy): the way out of the object; startFramed, endFramed: whether the
  // sides meeting this one at its ends are framed.
  auto side = [&](const TqdxFrameLine& line, double x1, double y1, double x2, double y2, double ox, double oy,
                  bool startFramed, bool endFramed) {
    TqdxCSSStyle st;
    st.Add("stroke", qdxSVGColor(line.Color));
    // Widths below 1 are raised to 1, and others are rounded.
    const int w = std::max(1, Round(line.Width));
    st.Add("stroke-width", qdxSVGNumber(w));
    st.Add("stroke-dasharray", qdxSVGDashArray(line.Style, line.Width));
    // Whole-pixel lines stay one pixel wide, as the page renderer draws them.
    st.Add("shape-rendering", "crispEdges");
    const std::string cls = CSS().Add(std::move(st));
    if (line.Style != fsDouble) {
      lineElement(cls, x1, y1, x2, y2);
      return;
    }
    // A double line is two lines of the width, as far from the side as
    // they are wide, like the page renderer draws it (SVG strokes have no
    // double style): the outer one reaches out to the outer lines of the
    // sides it meets, the inner one stops at their inner lines.
    const double dx = oy != 0 ? 1 : 0, dy = ox != 0 ? 1 : 0;  // along the side
    const double s0 = startFramed ? w : 0, s1 = endFramed ? w : 0;
    lineElement(cls, x1 + ox * w - dx * s0, y1 + oy * w - dy * s0, x2 + ox * w + dx * s1, y2 + oy * w + dy * s1);
    lineElement(cls, x1 - ox * w + dx * s0, y1 - oy * w + dy * s0, x2 - ox * w - dx * s1, y2 - oy * w - dy * s1);
  };
  const bool hasL = frame.HasSide(ftLeft), hasR = frame.HasSide(ftRight);
  const bool hasT = frame.HasSide(ftTop), hasB = frame.HasSide(ftBottom);
  if (hasL) side(*frame.GetLeftLine(), left, top - t, left, bottom + b, -1, 0, hasT, hasB);
  if (hasR) side(*frame.GetRightLine(), right, top - t, right, bottom + b, 1, 0, hasT, hasB);
  if (hasT) side(*frame.GetTopLine(), left - l, top, right + r, top, 0, -1, hasL, hasR);
  if (hasB) side(*frame.GetBottomLine(), left - l, bottom, right + r, bottom, 0, 1, hasL, hasR);
}

// --- pictures ---

void TqdxSVGExport::PictureElement(TqdxView& view, TqdxPicture& picture) {
  // Pictures that PictureWanted rejects write nothing. The href is the text returned by
  // PictureOutput, escaped.
  if (!PictureWanted(&picture)) return;
  WriteLine("<image x=\"" + Int(view.AbsLeft()) + "\" y=\"" + Int(view.AbsTop()) + "\" width=\"" +
            Int(view.GetWidth()) + "\" height=\"" + Int(view.GetHeight()) + "\" xlink:href=\"" +
            qdxSVGEscapeText(PictureOutput(picture)) + "\"/>");
}

bool TqdxSVGExport::RenderAfresh(TqdxView& view, bool transparent) {
  const double l = view.AbsLeft(), t = view.AbsTop();
  // Width and height come from the rounded edges, so neighbouring objects meet. With left 10.4 and
  // width 20.2, w = Round(30.6) - Round(10.4) = 21. Pictures that are empty or beyond the bitmap
  // limits are not made, and the function returns false.
  const int w = Round(l + view.GetWidth()) - Round(l), h = Round(t + view.GetHeight()) - Round(t);
  if (w < 1 || h < 1 || int64_t(w) * h > TBitmap::MaxPixels || w > TBitmap::MaxDimension || h > TBitmap::MaxDimension)
    return false;
  TqdxPicture picture(transparent ? int(pfPNG) : int(GetPictureFormat()), w, h);
  // The frame is written as lines of its own.
  TqdxFrame& frame = *view.GetFrame();
  const TqdxFrameTypes sides = frame.Typ;
  const bool shadow = frame.DropShadow;
  // The frame and shadow are switched off while drawing and restored afterwards, also when Draw
  // throws, because Frame writes them as lines. The -l, -t offset draws the view at the picture's
  // origin.
  frame.Typ = 0;
  frame.DropShadow = false;
  try {
    view.Draw(picture.Canvas(), 1, 1, -l, -t);
  } catch (...) {
    frame.Typ = sides;
    frame.DropShadow = shadow;
    throw;
  }
  frame.Typ = sides;
  frame.DropShadow = shadow;
  if (transparent) {
    if (auto* p = dynamic_cast<TqdxPictureView*>(&view)) picture.SetTransparentColor(qdxColorToRGB(p->TransparentColor));
  }
  PictureElement(view, picture);
  return true;
}

bool TqdxSVGExport::GenericHandler(TqdxView& view) {
  // The result is ignored, so when no picture can be made only the frame is written.
  RenderAfresh(view, false);
  Frame(view);
  return true;
}

// Only non-empty pixel formats are checked. A failed decode counts as damage.
bool TqdxSVGExport::PixelPictureDamaged(TqdxPictureView& view) {
  const TqdxPictureData& data = *view.GetPicture();
  const TqdxGraphicKind kind = data.Kind();
  const bool pixelKind = kind == TqdxGraphicKind::gkBitmap || kind == TqdxGraphicKind::gkJPEG ||
                         kind == TqdxGraphicKind::gkPNG || kind == TqdxGraphicKind::gkIcon;
  if (data.Empty() || !pixelKind) return false;
  TBitmap pixels;
  return !FPictureProblems.Decode(Report, view, FPageIndex, pixels);
}

bool TqdxSVGExport::PictureHandler(TqdxView& view) {
  auto* pv = dynamic_cast<TqdxPictureView*>(&view);
  if (!pv) return false;
  const TqdxPictureData& data = *pv->GetPicture();
  const TqdxGraphicKind kind = data.Kind();
  if (PixelPictureDamaged(*pv)) {
    // Left out and told once: a reader would show a broken image.
  } else if (!data.Empty()) {
    const bool known = kind == TqdxGraphicKind::gkPNG || kind == TqdxGraphicKind::gkJPEG;
    // Transparent pictures, unified output and formats other than PNG and JPEG are drawn afresh.
    // PNG and JPEG are otherwise embedded with their original bytes.
    if (pv->Transparent || UnifiedPictures || !known) {
      RenderAfresh(view, pv->Transparent);
    } else {
      // Its own graphic as it is: formats every reader shows.
      const bool png = data.Kind() == TqdxGraphicKind::gkPNG;
      TqdxPicture own(TqdxPictureInfo{png ? ".png" : ".jpg", png ? "image/png" : "image/jpeg"}, data.Bytes(),
                      std::max(1, Round(view.GetWidth())), std::max(1, Round(view.GetHeight())));
      PictureElement(view, own);
    }
  } else if (view.GetColor() != clNone) {
    FillRect(view, view.AbsLeft(), view.AbsTop(), view.GetWidth(), view.GetHeight(), qdxSVGColor(view.GetColor()), {});
  }
  Frame(view);
  return true;
}

bool TqdxSVGExport::VectorHandler(TqdxView& view) {
  // Views without vector export are declined, as are those whose recording fails or comes back
  // empty. A failure is reported first.
  if (!view.VectorExportAllowed()) return false;
  if (auto* pv = dynamic_cast<TqdxPictureView*>(&view); pv && PixelPictureDamaged(*pv)) {
    // Recorded, it would draw nothing without a word: left out, told once.
    Frame(view);
    return true;
  }
  std::string emf;
  try {
    emf = view.GetVectorGraphic(false);
  } catch (const std::exception& e) {
    ReportProblem(view, std::string("the drawing cannot be recorded and is drawn as a picture (") + e.what() + ")");
    return false;
  }
  if (emf.empty()) return false;
  // The fill is drawn before the recording, so the drawing lies on top of it.
  Fill(view);
  const TqdxRect bounds = view.GetExportBounds();
  std::string out;
  TEMFtoSVGExport player(emf, out);
  player.Formatted = Formatted;
  std::string cls = view.ClassName();
  std::transform(cls.begin(), cls.end(), cls.begin(), [](unsigned char c) { return char(std::toupper(c)); });
  // Barcode views are found by their upper-cased class name. The player is given the shared CSS
  // and the export bounds as its origin.
  player.BarcodeMode = cls == "TQDXBARCODEVIEW";
  player.ForceMiterJoin = true;
  player.Embed(&CSS(), bounds.Left, bounds.Top);
  try {
    player.PlayMetafile();
  } catch (const std::exception& e) {
    // Half an element would break the whole document: the drawing is left
    // out, said once, and the page goes on.
    ReportProblem(view, std::string("the drawing is damaged: ") + e.what());
    Frame(view);
    return true;
  }
  // Errors the player collected are reported one by one, but its output is still written.
  for (const std::string& e : player.Errors) ReportProblem(view, "the drawing is damaged: " + e);
  // Output is written only after playing succeeds, so a failed play leaves no partial element.
  Write(out);
  Frame(view);
  return true;
}

// --- gradients, lines, shapes ---

bool TqdxSVGExport::GradientHandler(TqdxView& view) {
  auto* g = dynamic_cast<TqdxGradientView*>(&view);
  if (!g) return false;
  // The gradient covers the whole view, less any shadow.
  Gradient(view, g->BeginColor, g->EndColor, g->Style, {});
  Frame(view);
  return true;
}

bool TqdxSVGExport::LineHandler(TqdxView& view) {
  auto* line = dynamic_cast<TqdxCustomLineView*>(&view);
  if (!line) return false;
  // Line views get a single element and no frame.
  WriteLine(qdxSVGLine(*line, CSS(), false));
  return true;
}

bool TqdxSVGExport::ShapeHandler(TqdxView& view) {
  auto* shape = dynamic_cast<TqdxShapeView*>(&view);
  if (!shape) return false;
  // For closed shapes, the outline serves as a clip path, so that Fill's rectangle paints only
  // inside the shape. The outline is then drawn on top.
  if (IsClosedShape(shape->Shape)) {
    const std::string clip = qdxSVGUniqueID();
    WriteLine("<defs><clipPath id=\"" + clip + "\">");
    WriteLine(qdxSVGShape(*shape, false, false));
    WriteLine("</clipPath></defs>");
    Fill(view, clip);
  }
  WriteLine(qdxSVGShape(*shape, true, false));
  return true;
}

// --- text ---

bool TqdxSVGExport::TextHandler(TqdxView& view) {
  auto* memo = dynamic_cast<TqdxCustomMemoView*>(&view);
  // Block-justified memos are declined. So are memos that allow HTML tags and contain a '<' with a
  // '>' after it, which these plain lines cannot show.
  if (!memo || memo->HAlign == haBlock) return false;
  if (memo->AllowHTMLTags) {
    const std::string text = Utf8(memo->Text());
    const size_t lt = text.find('<');
    if (lt != std::string::npos && text.find('>', lt + 1) != std::string::npos) return false;
  }
  Fill(view);
  // Rotated text is written by qdxSVGVectorText, and unrotated text is laid out line by line.
  if (memo->Rotation % 360 != 0) WriteLine(qdxSVGVectorText(view, CSS()));
  else LaidOutText(*memo);
  Frame(view);
  return true;
}

int TqdxSVGExport::Ascent(const TqdxFont& font) {
  // Ascents are cached by name, size and style, so each font is measured once per run.
  const std::string key = font.GetName() + '|' + std::to_string(font.GetSize()) + '|' + std::to_string(font.GetStyle());
  auto it = FAscents.find(key);
  if (it != FAscents.end()) return it->second;
  TFontDesc desc;
  desc.FaceName = font.GetName();
  // A negative height is the character height in pixels at 96 dpi. For 10pt this is Round(13.33) =
  // 13, and the fallback ascent is 13 * 9 / 10 = 11.
  desc.Height = -std::max(1, Round(font.GetSize() * 96.0 / 72));
  desc.Weight = font.HasStyle(fsBold) ? 700 : 400;
  desc.Italic = font.HasStyle(fsItalic);
  int ascent = -desc.Height * 9 / 10;
  try {
    ascent = TFont(desc).TextMetrics().Ascent;
  } catch (const std::exception&) {
    // No face at all: about the ascent of common faces.
  }
  FAscents.emplace(key, ascent);
  return ascent;
}

void TqdxSVGExport::LaidOutText(TqdxCustomMemoView& memo) {
  std::vector<std::u16string> lines;
  std::vector<int> flags;
  memo.WrapText(true, &lines, &flags);
  if (lines.empty()) return;
  const TqdxFrame& frame = *memo.GetFrame();
  const double shadow = frame.DropShadow ? frame.ShadowWidth : 0;
  // The rectangle the page renderer lays the text out in (inside the frame
  // lines and the gaps), so that the lines stand where it draws them.
  const TRect box = memo.GetTextRect(1, 1, 0, 0);
  const double w = box.Right - box.Left, h = box.Bottom - box.Top;
  const double cx = (box.Left + box.Right) / 2.0, cy = (box.Top + box.Bottom) / 2.0;
  const TqdxFont& font = *memo.GetFont();
  TqdxCSSStyle st;
  st.Add("cursor", qdxSVGCursor(memo.Cursor));
  st.Add("text-anchor", memo.HAlign == haRight ? "end" : memo.HAlign == haCenter ? "middle" : "start");
  // The lines stand on their baselines, placed from the font's ascent as the
  // page renderer places them: the text edges readers offer differ.
  st.Add("dominant-baseline", "auto");
  st.Add("font-family", qdxCSSString(font.GetName()));
  st.Add("font-size", std::to_string(font.GetSize()) + "pt");
  st.Add("fill", qdxSVGColor(font.GetColor()));
  if (font.HasStyle(fsBold)) st.Add("font-weight", "bold");
  if (font.HasStyle(fsItalic)) st.Add("font-style", "italic");
  const bool u = font.HasStyle(fsUnderline), s = font.HasStyle(fsStrikeOut);
  if (u || s) st.Add("text-decoration", u && s ? "underline line-through" : u ? "underline" : "line-through");
  const std::string cls = CSS().Add(std::move(st));
  const double size = font.GetSize();
  // x is the left edge, the centre or the right edge, to match the text-anchor set above.
  const double x = memo.HAlign == haRight ? cx + w / 2 : memo.HAlign == haCenter ? cx : cx - w / 2;
  // Line height is the font size in pixels plus LineSpacing. For 10pt with spacing 2, this is
  // about 15.33, so three lines take about 46.
  const double lh = size * 96 / 72 + memo.LineSpacing;
  const double n = double(lines.size());
  const double textTop = cy - h / 2, block = n * lh;
  double y = textTop;
  if (memo.VAlign == vaBottom) y += h - block;
  else if (memo.VAlign == vaCenter) y += (h - block) / 2;
  // y becomes the first baseline: the block's top, moved by the vertical alignment, plus the
  // ascent. Later lines step down by dy.
  y += Ascent(font);
  std::string clip;
  // The clip is the object's rectangle less the shadow, and the text is grouped under it.
  if (memo.Clipped) {
    clip = qdxSVGUniqueID();
    WriteLine("<defs><clipPath id=\"" + clip + "\">");
    WriteLine("<rect x=\"" + N1(memo.AbsLeft()) + "\" y=\"" + N1(memo.AbsTop()) + "\" width=\"" +
              N1(memo.GetWidth() - shadow) + "\" height=\"" + N1(memo.GetHeight() - shadow) + "\"/>");
    WriteLine("</clipPath></defs>");
    WriteLine("<g  clip-path=\"url(#" + clip + ")\">");
  }
  WriteLine("<text x=\"" + N1(x) + "\" y=\"" + N1(y) + "\" width=\"" + N1(memo.GetWidth()) + "\" height=\"" +
            N1(memo.GetHeight()) + "\" class=\"" + cls + "\">");
  for (size_t i = 0; i < lines.size(); ++i) {
    const int f = i < flags.size() ? flags[i] : 0;
    // A line whose flag has bit 1 set is indented by ParagraphGap when aligned left or justified.
    const double e = (f & 1) && (memo.HAlign == haLeft || memo.HAlign == haBlock) ? memo.ParagraphGap : 0;
    std::string t = "<tspan x=\"" + Int(x + e) + "\"";
    if (i > 0) t += " dy=\"" + qdxSVGNumber(lh, 2) + "\"";
    if (memo.HAlign == haBlock && !(f & 2))
      t += " textLength=\"" + Int(w - e) + "\" lengthAdjust=\"spacingAndGlyphs\"";
    // dx holds 0 and then CharSpacing once for each later UTF-16 unit of the line.
    if (memo.CharSpacing != 0 && lines[i].size() > 1) {
      t += " dx=\"0";
      for (size_t k = 1; k < lines[i].size(); ++k) t += " " + N1(memo.CharSpacing);
      t += "\"";
    }
    t += ">" + qdxSVGEscapeText(Utf8(lines[i])) + "</tspan>";
    WriteLine(t);
  }
  WriteLine("</text>");
  if (!clip.empty()) WriteLine("</g>");
}
