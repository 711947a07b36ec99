#pragma once
// The picture conversion the package, HTML, RTF and spreadsheet exports
// share: a bitmap or an enhanced metafile written as a file of one of the
// picture types those documents embed or link.

#include "platform/Bitmap.h"
#include "platform/Streams.h"

#include <cstdint>
#include <string>
#include <string_view>

enum TqdxPictureType : uint8_t { gpPNG, gpBMP, gpEMF, gpWMF, gpJPG, gpGIF };

// "png", "bmp", "emf", "wmf", "jpg", "gif"; "" for other values.
std::string PictureTypeExtension(TqdxPictureType type);
// "image/png", "image/bmp", "image/x-emf", "image/x-wmf", "image/jpeg",
// "image/gif"; "" for other values.
std::string PictureTypeContentType(TqdxPictureType type);

// A graphic to convert: a bitmap, or an enhanced metafile of Width x Height
// pixels. When both are given the bitmap is used.
struct TqdxGraphic {
  const TBitmap* Bitmap = nullptr;
  std::string_view Emf;
  int Width = 0, Height = 0;  // of the metafile (a bitmap has its own size)
};

// Draws the graphic once at (0,0) at its own size into a new image and writes
// it to the stream in the chosen format:
//   gpPNG  24-bit RGB on white, white marked transparent (tRNS);
//   gpBMP  24-bit on white;
//   gpEMF  a metafile input as it is; a bitmap as one stretched bitmap record
//          in a metafile of its size;
//   gpWMF  a placeable metafile holding the picture drawn on white;
//   gpJPG  drawn on white, quality 90;
//   gpGIF  drawn on white, 256 colours at most.
// Metafiles are played onto the raster; bitmaps with alpha are laid over
// white. No resolution is written: the exports size pictures themselves. The
// bytes depend only on the input. An empty graphic (no bitmap and no
// metafile, or a zero width or height) raises EStreamError, as does a type
// outside the list; writer failures raise EImageError.
void SaveGraphicAs(const TqdxGraphic& graphic, TStream& stream, TqdxPictureType type);
