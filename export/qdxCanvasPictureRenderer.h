#pragma once
// The picture renderer of the table exports: a view becomes a 24-bit bitmap
// drawn on the raster canvas over white, or an enhanced metafile recorded
// on the metafile canvas, at the place and scale the matrix asks for.
// Bitmaps travel as BMP file bytes, metafiles as EMF bytes.

#include "export/qdxIEMObject.h"

class TBitmap;

class TqdxCanvasPictureRenderer : public TqdxMatrixPictureRenderer {
 public:
  TqdxIEMPicture RenderBitmap(TqdxView &view, const TqdxIEMRenderRequest &request) override;
  TqdxIEMPicture RenderMetafile(TqdxView &view, const TqdxIEMRenderRequest &request) override;
};

// The bitmap of a picture the renderer made (empty when it holds none).
TBitmap qdxDecodeRenderedBitmap(const TqdxIEMPicture &picture);
