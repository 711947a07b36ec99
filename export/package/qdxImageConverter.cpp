/*
 * Turns a TqdxGraphic into the bytes of one picture format. Extensions and content types come from
 * a table indexed by the enum's numeric value. Every format except EMF first draws the graphic
 * onto a new white 24-bit bitmap through DrawOnWhite and hands that bitmap to a platform writer.
 * EMF passes a metafile input through unchanged and wraps a bitmap input in a new metafile built
 * by BitmapAsMetafile.
 */
#include "export/package/qdxImageConverter.h"

#include "platform/BmpFile.h"
#include "platform/GifFile.h"
#include "platform/JpegFile.h"
#include "platform/MetafileCanvas.h"
#include "platform/MetafilePlayer.h"
#include "platform/PngFile.h"
#include "platform/RasterCanvas.h"
#include "platform/WmfFile.h"

#include <iterator>
#include <string>

namespace {

struct TTypeNames {
  const char* Extension;
  const char* ContentType;
};

// Rows follow the order of TqdxPictureType because NamesOf indexes this array by the enum's value,
// so a new type must take the same position here as in the enum.
constexpr TTypeNames TypeNames[] = {
    {"png", "image/png"},   {"bmp", "image/bmp"},  {"emf", "image/x-emf"},
    {"wmf", "image/x-wmf"}, {"jpg", "image/jpeg"}, {"gif", "image/gif"},
};

const TTypeNames* NamesOf(TqdxPictureType type) {
  // An out-of-range value, such as a cast 6 or 255, gives nullptr. The name functions turn that
  // into "" and SaveGraphicAs turns it into EStreamError.
  return size_t(type) < std::size(TypeNames) ? &TypeNames[type] : nullptr;
}

constexpr int JpegQuality = 90;

// The graphic on a new white 24-bit bitmap of its size. Drawing at the
// bitmap's own size maps pixels one to one, and alpha blends over the white.
TBitmap DrawOnWhite(const TBitmap* bitmap, std::string_view emf, int width, int height) {
  TBitmap out(width, height);
  out.Fill(clWhiteRGB);  // new bitmaps are black
  TRasterCanvas canvas(out);
  const TRect dest{0, 0, width, height};
  if (bitmap)
    canvas.StretchDraw(dest, *bitmap);
  else
    PlayMetafile(emf, canvas, dest);
  return out;
}

std::string BitmapAsMetafile(const TBitmap& bitmap) {
  TMetafileCanvas canvas(bitmap.Width(), bitmap.Height());
  const TRect dest{0, 0, bitmap.Width(), bitmap.Height()};
  // The bitmap record copies pixels and drops alpha: lay such a picture
  // over white first, as every other type does.
  if (bitmap.PixelFormat() == TPixelFormat::pf32bit)
    canvas.StretchDraw(dest, DrawOnWhite(&bitmap, {}, bitmap.Width(), bitmap.Height()));
  else
    canvas.StretchDraw(dest, bitmap);
  return canvas.Finish();
}

}  // namespace

std::string PictureTypeExtension(TqdxPictureType type) {
  const TTypeNames* names = NamesOf(type);
  return names ? names->Extension : "";
}

std::string PictureTypeContentType(TqdxPictureType type) {
  const TTypeNames* names = NamesOf(type);
  return names ? names->ContentType : "";
}

void SaveGraphicAs(const TqdxGraphic& graphic, TStream& stream, TqdxPictureType type) {
  // A bitmap's own size wins over Width and Height, which describe only a metafile. DrawOnWhite is
  // handed this same size, so a bitmap is drawn one to one.
  const int width = graphic.Bitmap ? graphic.Bitmap->Width() : graphic.Width;
  const int height = graphic.Bitmap ? graphic.Bitmap->Height() : graphic.Height;
  if (width <= 0 || height <= 0 || (!graphic.Bitmap && graphic.Emf.empty()))
    throw EStreamError("Cannot save an empty picture");
  // This check comes after the emptiness test, so an empty graphic of an unknown type reports that
  // it is empty.
  if (!NamesOf(type))
    throw EStreamError("Unknown picture type " + std::to_string(int(type)));

  // EMF is the only type written without rasterising, so a metafile input goes out byte for byte.
  if (type == gpEMF) {
    if (graphic.Bitmap) {
      const std::string emf = BitmapAsMetafile(*graphic.Bitmap);
      stream.WriteBuffer(emf.data(), emf.size());
    } else {
      stream.WriteBuffer(graphic.Emf.data(), graphic.Emf.size());
    }
    return;
  }

  const TBitmap raster = DrawOnWhite(graphic.Bitmap, graphic.Emf, width, height);
  switch (type) {
    case gpPNG:
      WritePng(stream, raster, clWhiteRGB);
      break;
    case gpBMP:
      WriteBmp(stream, raster);
      break;
    case gpWMF:
      WriteWmfWithBitmap(stream, raster);
      break;
    case gpJPG:
      WriteJpeg(stream, raster, JpegQuality);
      break;
    case gpGIF:
      WriteGif(stream, raster);
      break;
    // This case is never reached, because EMF returned above; it is listed so the switch names
    // every enumerator.
    case gpEMF:
      break;
  }
}
