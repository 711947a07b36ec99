// Text objects written by the PDF filter as real text in embedded fonts.

#include "export/pdf/qdxExportPDF.h"

#include "document/qdxClass.h"
#include "document/qdxDrawText.h"
#include "document/qdxNumbers.h"
#include "document/qdxXMLSerializer.h"
#include "export/pdf/qdxExportPDFHelpers.h"
#include "export/pdf/qdxPDFContent.h"
#include "export/pdf/qdxPDFFont.h"
#include "platform/FontDesc.h"

#include "platform/CodePageConv.h"
#include "platform/VectorCanvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// The text runs the view draws, recorded and written as text: each run in its
// own graphics state, turned about its reference point by its angle.
void WriteTextRuns(TqdxPDFDocument& doc, TqdxView& view,
                   const TqdxPDFFontErrorSink& errors) {
  // Drawing takes the layout engine's lock itself.
  const std::unique_ptr<TVectorCanvas> recorder = view.GetVectorCanvas();
  // An open page is needed, since the current page is taken without a check; the run positions are
  // relative to the view, so its absolute left and top move them onto the page.
  TqdxPDFPage& page = *doc.CurrentPage();
  const TPDFPageGeometry& g = page.Geometry;
  const double left = view.AbsLeft(), top = view.AbsTop();
  // This outer q is matched by the Q after the loop, so nothing a run sets outlives the recorded
  // drawing.
  page.WriteLine("q");
  for (const TVectorRecord& record : recorder->Records()) {
    // Whichever alternative the record holds, its shared run fields (rectangle, font, colour,
    // position, flags) are read through one reference.
    const TVector_ExtTextOut& run = std::visit([](const auto& x) -> const TVector_ExtTextOut& { return x; }, record);
    std::u16string text;
    // Wide runs carry UTF-16 already; narrow runs are converted from the code page stored with
    // them.
    if (auto* w = std::get_if<TVector_ExtTextOutW>(&record)) text = w->Text;
    else text = CodePageToUtf16(std::get<TVector_ExtTextOutA>(record).Text, std::get<TVector_ExtTextOutA>(record).CodePage);
    // Empty runs are skipped before their own q is written, so the q and Q pairs stay balanced.
    if (text.empty()) continue;
    // Each run gets its own graphics state, so its clip and its rotation matrix end at the Q that
    // closes the run.
    page.WriteLine("q");
    if (run.Clipped) {
      // The run's own clip, as on screen: text placed outside its box by a
      // negative gap stays visible there.
      const double cl = g.PdfX(left + run.Rect.Left), cr = g.PdfX(left + run.Rect.Right);
      const double ct = g.PdfY(top + run.Rect.Top), cb = g.PdfY(top + run.Rect.Bottom);
      page.WriteLine(PdfNum3(cl) + " " + PdfNum3(cb) + " " + PdfNum3(cr - cl) + " " + PdfNum3(ct - cb) + " re");
      page.WriteLine("W");
      page.WriteLine("n");
    }
    TFontDesc desc = run.Font;
    // The font is asked for upright; the turn is applied by the cm matrix below instead.
    desc.Escapement = desc.Orientation = 0;
    TqdxPDFFont& font = TqdxPDFFont::Use(doc, desc, errors);
    // The em in points; a positive height is the cell, which is close enough.
    const double size = std::abs(run.Font.Height == 0 ? 16 : run.Font.Height) * 0.75;
    // Rounded to a tenth of a point: 12 × (1 − 0.00357) = 11.957, × 10 = 119.57, rounds to 120,
    // giving 12.0.
    font.TextSize = std::nearbyint(size * (1 - 0.00357) * 10) / 10;
    font.TextColor = run.Color;
    // Escapement is in tenths of a degree: 900 gives 90 degrees, that is pi/2.
    const double angle = run.Font.Escapement / 10.0 * std::numbers::pi / 180;
    const double sa = std::sin(angle), ca = std::cos(angle);
    // From the top of the run to its baseline, along the turned "down".
    double x = g.PdfX(left + run.X + 1.2 * size * sa);
    double y = g.PdfY(top + run.Y + 1.2 * size * ca);
    // Multiples of 3600 are whole turns and need no matrix.
    const bool turned = run.Font.Escapement % 3600 != 0;
    if (turned) {
      // The matrix [cos sin −sin cos] turns user space by the angle.
      page.WriteLine(FloatToPdf(ca) + " " + FloatToPdf(sa) + " " + FloatToPdf(-sa) + " " + FloatToPdf(ca) + " 0 0 cm");
      // The start point is put through the inverse turn, so after cm maps (rx, ry) back it lands
      // on (x, y): rx·cos − ry·sin = x.
      const double rx = x * ca + y * sa, ry = -x * sa + y * ca;
      x = rx;
      y = ry;
    }
    // The text becomes glyphs of the PDF font, taking the run's reading direction and its
    // glyph-index flag.
    TRemapedString rs = font.RemapString(text, run.RtlReading, run.GlyphIndices);
    // The run's width as the layout measured it, in points; spacing and the rules fill this width.
    const double widthPt = run.Width() * 0.75;
    page.WriteLine("BT");
    page.WriteLine(font.Name() + " " + FloatToPdfCompact(font.TextSize, 1) + " Tf");
    page.WriteLine(PdfStrokeColor(static_cast<TqdxColor>(run.Color)) + " rg");
    // A non-empty result from ItalicSimulation replaces the Td, so it carries the position itself.
    std::string italic = font.ItalicSimulation(x, y);
    page.WriteLine(italic.empty() ? PdfNum3(x) + " " + PdfNum3(y) + " Td" : italic);
    // A simulated bold is written around the text and closed after ET; without one, the glyph
    // string is emboldened by its Embolden field.
    std::string bold = font.BoldSimulation(font.TextSize, font.TextColor);
    if (!bold.empty()) page.WriteLine(bold);
    else rs.Embolden = TqdxPDFFont::Emboldening(font.TextSize, static_cast<TColor>(run.Color));
    // Spaces are stretched to the measured width only with two or more glyphs and at least one
    // space.
    const bool spread = rs.Glyphs.size() >= 2 && rs.SpaceCount > 0;
    page.WriteLine(TqdxPDFFont::ShowGlyphs(rs, FloatToPdfCompact(font.TextSize, 1), spread,
                                           spread ? TqdxPDFFont::SpaceAdjust(rs, font.TextSize, widthPt) : 0));
    page.WriteLine("ET");
    if (!bold.empty()) page.WriteLine(TqdxPDFFont::BoldSimulationEnd());
    // The rules are drawn in the run's own, possibly turned, space from x to x + widthPt, so they
    // turn with the text; the dash is reset to solid first.
    auto rule = [&](double dy, double width) {
      page.WriteLine("[] 0 d");
      page.WriteLine(PdfStrokeColor(static_cast<TqdxColor>(run.Color)) + " RG");
      page.WriteLine(FloatToPdf(width) + " w");
      page.WriteLine(FloatToPdf(x) + " " + FloatToPdf(y + dy) + " m " + FloatToPdf(x + widthPt) + " " +
                     FloatToPdf(y + dy) + " l");
      page.WriteLine("S");
    };
    // The underline lies 0.175 em below the baseline and is 0.12 em thick; the strike-out lies
    // 0.24 em above it and is 0.06 em thick.
    if (run.Font.Underline) rule(-0.175 * size, 0.12 * size);
    if (run.Font.StrikeOut) rule(0.24 * size, 0.06 * size);
    page.WriteLine("Q");
  }
  page.WriteLine("Q");
}

}  // namespace

void TqdxPDFExport::Text(TqdxCustomMemoView& memo, const TqdxPDFObjRect& r) {
  // Markup is only assumed when both the object and the filter allow tags and the joined text
  // holds at least one '<'.
  const bool tags = memo.AllowHTMLTags && HTMLTags && qdxJoinLines(memo.Memo).find(u'<') != std::u16string::npos;
  // Markup keeps its look as a drawing of the object.
  if (tags) {
    // A vector drawing is tried when the object allows it; a raster image is the fallback.
    if (!memo.AllowVectorExport || !Vector(memo, r)) Raster(memo, r);
    return;
  }
  // Rotated text and text placed outside its box (negative gaps) follow the
  // runs the layout draws; they stay text even when the object may not be
  // drawn as vectors.
  if (memo.Rotation % 360 != 0 || memo.GapX < 0 || memo.GapY < 0) {
    // When no vector drawing is made, the fill, the text runs and the frame are written in that
    // order, so the frame lies over the text.
    if (memo.AllowVectorExport && Vector(memo, r)) return;
    TqdxPDFPage& page = *FDoc->CurrentPage();
    TqdxPDFContentWriter w(page);
    w.Fill(memo, r);
    TqdxReport* report = Report;
    // Font errors go to the report when there is one and are dropped otherwise.
    WriteTextRuns(*FDoc, memo, [report](const std::string& m) {
      if (report) report->Errors.push_back(m);
    });
    w.Frame(*memo.GetFrame(), r);
    return;
  }
  TqdxPDFPage& page = *FDoc->CurrentPage();
  const TPDFPageGeometry& g = page.Geometry;
  TqdxPDFContentWriter w(page);
  const TqdxFrame& frame = *memo.GetFrame();
  w.Fill(memo, r);

  // The font: the highlight's when one is active.
  TqdxFont font;
  font.Assign(*memo.GetFont());
  // The highlight's font applies only when highlights exist and the current one is active and set
  // to change the font.
  if (memo.Highlights().Count() > 0 && memo.GetHighlight()->Active && memo.GetHighlight()->ApplyFont)
    font.Assign(*memo.GetHighlight()->GetFont());

  const double fw = frame.GetWidth();
  // Half the frame line in points, the frame width being in pixels.
  const double half = fw * 0.75 / 2;
  // Whole pixels for the layout; a damaged size stays inside int.
  auto R = [](double v) { return std::isfinite(v) ? static_cast<int>(std::clamp(std::nearbyint(v), -1e9, 1e9)) : 0; };
  // A drop shadow takes its width off the box, as it does for the clip and
  // the frame: text aligned to the right or the bottom stays inside.
  const double shadow = frame.DropShadow ? frame.ShadowWidth : 0;
  const double left = memo.AbsLeft(), top = memo.AbsTop();
  const double width = memo.GetWidth() - shadow, height = memo.GetHeight() - shadow;
  page.WriteLine("q");
  {
    // In PDF space Top is above Bottom, so on each side that has a frame line the clip grows
    // outward by half that line.
    double cl = r.Left - (frame.HasSide(ftLeft) ? half : 0), cr = r.Right + (frame.HasSide(ftRight) ? half : 0);
    double ct = r.Top + (frame.HasSide(ftTop) ? half : 0), cb = r.Bottom - (frame.HasSide(ftBottom) ? half : 0);
    page.WriteLine(PdfNum3(cl) + " " + PdfNum3(cb) + " " + PdfNum3(cr - cl) + " " + PdfNum3(ct - cb) + " re");
    page.WriteLine("W");
    page.WriteLine("n");
  }

  std::vector<std::u16string> lines;
  std::vector<int> flags;
  double lineHeight;
  {
    TqdxDrawText& layout = DrawTextObject();
    // The lock is released by the destructor, including when a layout call throws.
    struct TLock {
      TqdxDrawText& L;
      explicit TLock(TqdxDrawText& l) : L(l) { L.Lock(); }
      ~TLock() { L.Unlock(); }
    } lock(layout);
    layout.MonoFont = false;
    layout.SetFont(font);
    layout.SetOptions(memo.WordWrap, false, memo.Rotation, memo.Wysiwyg, memo.Clipped, memo.WordBreak, memo.RTLReading);
    layout.SetGaps(memo.LineSpacing, memo.CharSpacing, memo.ParagraphGap);
    TqdxIntRect rect;
    // The layout box is inset by the frame and the gaps: with left 100, frame width 3 and GapX 2,
    // Left is 100 + 1 + 2 = 103, and with width 50.3 Right is 100 + 51 − 2 − 2 + 1 = 148.
    rect.Left = R(left) + (frame.HasSide(ftLeft) ? R((fw - 1) / 2) : 0) + R(memo.GapX);
    rect.Top = R(top) + (frame.HasSide(ftTop) ? R((fw - 1) / 2) : 0) + R(memo.GapY);
    rect.Right = R(left) + R(std::ceil(width)) - (frame.HasSide(ftRight) ? R(fw / 2) : 0) - R(memo.GapX) + 1;
    rect.Bottom = R(top) + R(std::ceil(height)) - (frame.HasSide(ftBottom) ? R(fw / 2) : 0) - R(memo.GapY) + 1;
    layout.SetDimensions(rect, rect);
    layout.SetText(memo.Memo, memo.FirstParaBreak);
    lines = layout.Lines();
    flags = layout.LineFlags();
    // The first line then gets no paragraph gap, and the last line is justified like any inner
    // line.
    if (memo.FirstParaBreak && !flags.empty()) flags.front() &= ~lfFirstOfParagraph;
    if (memo.LastParaBreak && !flags.empty()) flags.back() &= ~lfLastOfParagraph;
    lineHeight = layout.LineHeight();
  }
  // A single line carries no line spacing below it, which moves its baseline and the underline
  // rules.
  if (lines.size() == 1) lineHeight -= memo.LineSpacing;

  if (memo.Underlines && lineHeight > 0) {
    // The ruled lines are the whole lines that fit the height: 100 pixels at 20 per line gives 5.
    const double count = std::trunc(height / lineHeight);
    // Only the rules that fall on the page: a damaged height must not write
    // lines without end.
    const double base = top + memo.GapY + 1 - memo.LineSpacing;
    // The page's top and bottom in pixels; k is limited to the lines whose rule falls between
    // them.
    const double pageTop = -g.MarginShiftY / 0.75, pageBottom = (g.PageHeightPt - g.MarginShiftY) / 0.75;
    const double first = std::max(1.0, std::ceil((pageTop - base) / lineHeight));
    const double last = std::min(count, std::floor((pageBottom - base) / lineHeight));
    for (double k = first; k <= last; ++k) {
      const double y = g.PdfY(top + memo.GapY + 1 + k * lineHeight - memo.LineSpacing);
      page.WriteLine(PdfDash(fsSolid, 0) + " " + PdfFrameColor(frame.GetColor()) + " RG " + FloatToPdf(fw * 0.75) + " w " +
                     FloatToPdf(r.Left) + " " + FloatToPdf(y) + " m " + FloatToPdf(r.Right) + " " + FloatToPdf(y) + " l S");
    }
  }

  TFontDesc desc;
  desc.FaceName = font.GetName();
  // The point size becomes a negative pixel height, the em size: 12 points give −16.
  desc.Height = -static_cast<int>(std::nearbyint(font.GetSize() * 96.0 / 72.0));
  desc.Weight = font.HasStyle(fsBold) ? FontWeightBold : FontWeightNormal;
  desc.Italic = font.HasStyle(fsItalic);
  desc.CharSet = font.GetCharset();
  // The PDF font is looked up again only when the description differs from the previous object's.
  if (!FLastFont || !(desc == FLastFontDesc)) {
    TqdxReport* report = Report;
    FLastFont = &TqdxPDFFont::Use(*FDoc, desc, [report](const std::string& m) {
      if (report) report->Errors.push_back(m);
    });
    FLastFontDesc = desc;
  }
  TqdxPDFFont& pdfFont = *FLastFont;
  const double size = font.GetSize();
  pdfFont.TextSize = std::nearbyint(size * (1 - 0.00357) * 10) / 10;
  // A colour of none paints black.
  const TqdxColor color = font.GetColor() == clNone ? clBlack : font.GetColor();
  pdfFont.TextColor = static_cast<TColor>(qdxColorToRGB(color));
  // Character spacing in points is set before any BT and stays in effect until the closing Q.
  if (memo.CharSpacing != 0) page.WriteLine(FloatToPdf(memo.CharSpacing * 0.75) + " Tc");

  // Text counts as wrapped only when the layout made a different number of lines from the object's
  // text.
  const bool wrapped = lines.size() != memo.Memo.size();
  const int n = static_cast<int>(lines.size());
  for (int i = 0; i < n; ++i) {
    if (lines[static_cast<size_t>(i)].empty()) continue;
    const bool first = (flags[static_cast<size_t>(i)] & lfFirstOfParagraph) != 0;
    // Wrapped text indents each paragraph's first line by the paragraph gap; otherwise only the
    // first line is indented.
    const double gap = (wrapped ? first : i == 0) ? memo.ParagraphGap : 0;
    TRemapedString rs = pdfFont.RemapString(lines[static_cast<size_t>(i)], memo.RTLReading);
    // TotalWidth is in thousandths of an em: 5000 at 12 points gives 60 points, which is 80
    // pixels.
    const double textWidth = pdfFont.TextSize * static_cast<double>(rs.TotalWidth) / 0.75 / 1000;
    const double avail = width - 2 * memo.GapX - gap;
    const double start = left + memo.GapX + gap;
    double x = start, c = 0;
    switch (memo.HAlign) {
      case haRight: x = start + avail - textWidth; c = memo.CharSpacing * 0.75; break;
      case haCenter: x = start + (avail - textWidth) / 2; c = memo.CharSpacing * 0.75 / 2; break;
      default: break;
    }
    // The start moves left by one spacing step for each gap between glyphs: a full step for right
    // alignment, half for centring.
    double px = g.PdfX(x) - (static_cast<double>(rs.Glyphs.size()) - 1) * c;
    // y is the baseline of line i: top alignment puts line i at (i + 1) line heights below t0, and
    // bottom alignment puts the last line at t0 + h.
    const double t0 = top + memo.GapY - size * 0.1, h = height - 2 * memo.GapY;
    double y;
    switch (memo.VAlign) {
      case vaBottom: y = t0 + h - (n - i - 1) * lineHeight; break;
      case vaCenter: y = t0 + (h - n * lineHeight) / 2 + (i + 1) * lineHeight; break;
      default: y = t0 + (i + 1) * lineHeight; break;
    }
    const double py = g.PdfY(y);
    // Only inner lines of wrapped paragraphs with at least one space are justified; a paragraph's
    // last line keeps its natural width.
    const bool justify = memo.HAlign == haBlock && wrapped && !(flags[static_cast<size_t>(i)] & lfLastOfParagraph) &&
                         rs.SpaceCount > 0;
    page.WriteLine("BT");
    page.WriteLine(pdfFont.Name() + " " + FloatToPdfCompact(pdfFont.TextSize, 1) + " Tf");
    page.WriteLine("[] 0 d");
    page.WriteLine(PdfStrokeColor(color) + " rg");
    if (c != 0) page.WriteLine(FloatToPdf(c) + " Tc");
    std::string italic = pdfFont.ItalicSimulation(px, py);
    if (italic.empty()) page.WriteLine(FloatToPdf(px) + " " + FloatToPdf(py) + " Td");
    else page.WriteLine(italic);
    std::string bold = pdfFont.BoldSimulation(pdfFont.TextSize, pdfFont.TextColor);
    if (!bold.empty()) page.WriteLine(bold);
    else rs.Embolden = TqdxPDFFont::Emboldening(pdfFont.TextSize, static_cast<TColor>(color));
    const double adjust = justify ? TqdxPDFFont::SpaceAdjust(rs, pdfFont.TextSize, avail * 0.75) : 0;
    page.WriteLine(TqdxPDFFont::ShowGlyphs(rs, FloatToPdfCompact(pdfFont.TextSize, 1), justify, adjust));
    page.WriteLine("ET");
    if (!bold.empty()) page.WriteLine(TqdxPDFFont::BoldSimulationEnd());
    // A justified line's rules span the whole available width; other rules span the text alone.
    const double lineW = justify ? avail * 0.75 : textWidth * 0.75;
    auto rule = [&](double dy) {
      page.WriteLine("[] 0 d");
      page.WriteLine(PdfStrokeColor(color) + " RG");
      // Both rules are 0.08 em thick; the underline lies 0.12 em below the baseline and the
      // strike-out 0.28 em above it.
      page.WriteLine(FloatToPdf(size * 0.08) + " w");
      page.WriteLine(FloatToPdf(px) + " " + FloatToPdf(py + dy) + " m " + FloatToPdf(px + lineW) + " " + FloatToPdf(py + dy) +
                     " l");
      page.WriteLine("S");
    };
    if (font.HasStyle(fsUnderline)) rule(-size * 0.12);
    if (font.HasStyle(fsStrikeOut)) rule(size * 0.28);
  }
  // The clip ends before the frame, so the frame is drawn whole.
  page.WriteLine("Q");
  w.Frame(frame, r);
}
