/*
 * Renders a view as a picture for the table exports and decodes such pictures again. RenderBitmap
 * checks the size against the bitmap limits, fills a white bitmap, draws the view onto it at the
 * requested scale and origin, and returns the BMP bytes. RenderMetafile records the view at scale
 * 1 and returns whatever was recorded, even if drawing failed part-way. qdxDecodeRenderedBitmap
 * turns BMP bytes from RenderBitmap back into a bitmap.
 */
#include "export/qdxCanvasPictureRenderer.h"

#include <algorithm>

#include "document/qdxView.h"
#include "platform/Bitmap.h"
#include "platform/BmpFile.h"
#include "platform/MetafileCanvas.h"
#include "platform/RasterCanvas.h"
#include "platform/Streams.h"

TqdxIEMPicture TqdxCanvasPictureRenderer::RenderBitmap(TqdxView &view, const TqdxIEMRenderRequest &request) {
  TqdxIEMPicture picture;
  // A zero or negative requested size still yields a 1x1 picture.
  const int w = std::max(1, request.Width), h = std::max(1, request.Height);
  // The product is taken in 64 bits so that two large sides cannot overflow int before the
  // comparison.
  if (int64_t(w) * h > TBitmap::MaxPixels || w > TBitmap::MaxDimension || h > TBitmap::MaxDimension)
    throw EStreamError("The picture of \"" + view.Name + "\" is too large to draw");
  TBitmap bitmap(w, h);
  bitmap.Fill(clWhiteRGB);
  TRasterCanvas canvas(bitmap);
  // The origin is given in view units, so it is scaled into pixels: OriginX 100 at ScaleX 2 shifts
  // the drawing left by 200 pixels.
  view.Draw(canvas, request.ScaleX, request.ScaleY, -request.OriginX * request.ScaleX,
            -request.OriginY * request.ScaleY);
  TMemoryStream bmp;
  WriteBmp(bmp, bitmap);
  picture.Data = std::move(bmp.Data());
  picture.Width = w;
  picture.Height = h;
  return picture;
}

TqdxIEMPicture TqdxCanvasPictureRenderer::RenderMetafile(TqdxView &view, const TqdxIEMRenderRequest &request) {
  TqdxIEMPicture picture;
  const int w = std::max(1, request.Width), h = std::max(1, request.Height);
  TMetafileCanvas canvas(w, h);
  try {
    // A metafile has no pixel limit, so there is no size check; the origin moves the drawing
    // without scaling.
    view.Draw(canvas, 1, 1, -request.OriginX, -request.OriginY);
  } catch (...) {
    // What was drawn before the failure is kept, as the matrix expects.
  }
  picture.Data = canvas.Finish();
  picture.Width = w;
  picture.Height = h;
  return picture;
}

TBitmap qdxDecodeRenderedBitmap(const TqdxIEMPicture &picture) {
  if (picture.Data.empty()) return TBitmap();
  TMemoryStream s(picture.Data);
  return ReadBmp(s);
}
