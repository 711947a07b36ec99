#include "platform/GifFile.h"

#include <gif_lib.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& why) { throw EImageError("GIF image: " + why); }

[[noreturn]] void FailGif(int code) {
  const char* text = GifErrorString(code);
  Fail(text ? text : "encoder error " + std::to_string(code));
}

// giflib is C: nothing may be thrown through it. The encoder writes into
// memory and the stream gets the whole file at the end.
int OnWrite(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::string*>(gif->UserData);
  try {
    out->append(reinterpret_cast<const char*>(data), size_t(length));
  } catch (...) {
    return 0;  // the encoder reports a failed write
  }
  return length;
}

struct TGifGuard {
  GifFileType* Gif = nullptr;
  ColorMapObject* Map = nullptr;
  ~TGifGuard() {
    if (Map)
      GifFreeMapObject(Map);
    if (Gif)
      EGifCloseFile(Gif, nullptr);
  }
  // Closing writes the trailer, so its result matters; the handle is freed
  // whatever happens.
  void Close() {
    int error = E_GIF_SUCCEEDED;
    GifFileType* gif = Gif;
    Gif = nullptr;
    if (EGifCloseFile(gif, &error) != GIF_OK)
      FailGif(error);
  }
};

}  // namespace

void WriteGif(TStream& stream, const TBitmap& bitmap) {
  if (bitmap.Empty())
    Fail("cannot write an empty picture");
  // Both sizes are 16-bit fields of the file.
  if (bitmap.Width() > 0xFFFF || bitmap.Height() > 0xFFFF)
    Fail("the picture is too large");
  TBitmap reduced;
  const TBitmap* paletted = &bitmap;
  switch (bitmap.PixelFormat()) {
    case TPixelFormat::pf1bit:
    case TPixelFormat::pf8bit:
      break;
    case TPixelFormat::pf24bit:
      reduced = ReduceTo256Colors(bitmap);
      paletted = &reduced;
      break;
    case TPixelFormat::pf32bit:
      reduced = ReduceTo256Colors(LaidOverWhite(bitmap));
      paletted = &reduced;
      break;
  }
  const TBitmap& src = *paletted;
  const int w = src.Width(), h = src.Height();

  // Pixel indexes, one byte each, and the largest one used: every index a
  // pixel holds needs a colour-table entry, and the table's size is a power
  // of two from 2 to 256.
  std::vector<GifPixelType> pixels(size_t(w) * size_t(h));
  int maxIndex = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int index = src.GetIndex(x, y);
      pixels[size_t(y) * size_t(w) + size_t(x)] = GifPixelType(index);
      maxIndex = std::max(maxIndex, index);
    }
  // Always a full table of 256 entries (unused ones black), as the page
  // images have always been written: screen flags 0xE7.
  const std::vector<TColor>& palette = src.Palette();
  const int tableSize = 256;
  std::vector<GifColorType> colors(size_t(tableSize), GifColorType{0, 0, 0});
  for (size_t i = 0; i < palette.size() && i < colors.size(); ++i)
    colors[i] = GifColorType{GetRValue(palette[i]), GetGValue(palette[i]), GetBValue(palette[i])};
  (void)maxIndex;

  std::string out;
  TGifGuard guard;
  int error = E_GIF_SUCCEEDED;
  guard.Gif = EGifOpen(&out, OnWrite, &error);
  if (!guard.Gif)
    FailGif(error);
  guard.Map = GifMakeMapObject(tableSize, colors.data());
  if (!guard.Map)
    Fail("out of memory");
  EGifSetGifVersion(guard.Gif, true);
  // A graphic control block of zeros and the writing program as a comment
  // precede the image.
  const GifByteType control[4] = {0, 0, 0, 0};
  if (EGifPutScreenDesc(guard.Gif, w, h, 7, 0, guard.Map) != GIF_OK ||
      EGifPutExtension(guard.Gif, GRAPHICS_EXT_FUNC_CODE, 4, control) != GIF_OK ||
      EGifPutComment(guard.Gif, "Quodex") != GIF_OK || EGifPutImageDesc(guard.Gif, 0, 0, w, h, false, nullptr) != GIF_OK)
    FailGif(guard.Gif->Error);
  for (int y = 0; y < h; ++y)
    if (EGifPutLine(guard.Gif, pixels.data() + size_t(y) * size_t(w), w) != GIF_OK)
      FailGif(guard.Gif->Error);
  guard.Close();
  stream.WriteBuffer(out.data(), out.size());
}
