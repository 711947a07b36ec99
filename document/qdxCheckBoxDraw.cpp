// Check boxes and gradient rectangles.
#include "document/qdxCheckBoxView.h"
#include "document/qdxPixels.h"
#include "document/qdxDrawing.h"
#include "document/qdxGradientView.h"

#include <algorithm>
#include <cmath>

namespace {

// Local shorthand, so every pixel coordinate in this file goes through qdxRoundPixel.
int Round(double v) { return qdxRoundPixel(v); }

}  // namespace

void TqdxCheckBoxView::DrawSymbolMark(bool check) {
  // The symbol font's cross and check mark are not installed here: the same
  // figures are drawn as strokes in a character cell of the same height,
  // centred across the box and clipped to it.
  TCanvas& canvas = *FCanvas;
  const int height = FY1 - FY;
  if (height <= 0) return;
  // The cell is 80% of the box height and is centred by integer halving. For example, a 20×20 box
  // gets a 16-pixel cell whose left edge is FX + 2. The figure's points are still scaled by the
  // full height.
  const int cell = Round(height * 0.8);
  const double left = FX + (FX1 - FX - cell) / 2, top = FY;
  auto at = [&](double fx, double fy) { return TPoint{Round(left + fx * height), Round(top + fy * height)}; };
  // The stroke is 13% of the height and at least 1 pixel wide. For example, a height of 20 gives
  // Round(2.6) = 3.
  TPen pen = qdxMakePen(CheckColor, std::max(1, Round(height * 0.13)));
  pen.Geometric = true;
  pen.EndCap = TPenEndCap::pecRound;
  pen.Join = TPenJoin::pjRound;
  // The device context is saved and restored so that the clip rectangle added for the mark does
  // not stay on the canvas when the frame is drawn afterwards.
  canvas.SaveDC();
  canvas.IntersectClipRect(TRect{FX, FY, FX1, FY1});
  canvas.SetPen(pen);
  if (check) {
    const TPoint p[] = {at(0.12, 0.50), at(0.32, 0.74), at(0.68, 0.22)};
    canvas.Polyline(p);
  } else {
    const TPoint a[] = {at(0.16, 0.24), at(0.64, 0.74)};
    const TPoint b[] = {at(0.64, 0.24), at(0.16, 0.74)};
    canvas.Polyline(a);
    canvas.Polyline(b);
  }
  canvas.RestoreDC();
}

void TqdxCheckBoxView::Draw(TCanvas& canvas, double scaleX, double scaleY, double offsetX, double offsetY) {
  BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
  DrawBackground();
  if (CheckColor != clNone) {
    // Maps the checked or unchecked style to one mark. A style not listed in its switch leaves
    // None, and nothing is drawn.
    enum { None, Cross, Check, Lines, Plus, Minus } mark = None;
    if (Checked) {
      switch (CheckStyle) {
        case csCross: mark = Cross; break;
        case csCheck: mark = Check; break;
        case csLineCross: mark = Lines; break;
        case csPlus: mark = Plus; break;
      }
    } else {
      switch (UncheckStyle) {
        case usEmpty: break;
        case usCross: mark = Cross; break;
        case usLineCross: mark = Lines; break;
        case usMinus: mark = Minus; break;
      }
    }
    // A one-pixel pen in the mark colour, used by the thick lines. DrawSymbolMark sets its own
    // wider pen.
    canvas.SetPen(qdxMakePen(CheckColor, 1));
    // Plus and Minus bars run from 3 pixels inside the left or top edge to 2 inside the opposite
    // edge, through the centre. For example, FX=10 and FX1=30 give mx=20 and a bar from 13 to 28.
    const int mx = FX + (FX1 - FX) / 2, my = FY + (FY1 - FY) / 2;
    switch (mark) {
      case None: break;
      case Cross: DrawSymbolMark(false); break;
      case Check: DrawSymbolMark(true); break;
      case Lines:
        qdxThickLine(canvas, FX, FY, FX1, FY1, FFrameWidth);
        qdxThickLine(canvas, FX, FY1, FX1, FY, FFrameWidth);
        break;
      case Plus:
        qdxThickLine(canvas, FX + 3, my, FX1 - 2, my, FFrameWidth);
        qdxThickLine(canvas, mx, FY + 3, mx, FY1 - 2, FFrameWidth);
        break;
      case Minus: qdxThickLine(canvas, FX + 3, my, FX1 - 2, my, FFrameWidth); break;
    }
  }
  // The frame is drawn last, so it lies over the background and any mark.
  DrawFrame();
}

void TqdxGradientView::Draw(TCanvas& canvas, double scaleX, double scaleY, double offsetX, double offsetY) {
  BeginDraw(canvas, scaleX, scaleY, offsetX, offsetY);
  qdxDrawGradient(canvas, FX, FY, FX1, FY1, BeginColor, EndColor, Style);
  DrawFrame();
}
