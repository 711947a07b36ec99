#pragma once
// TIFF images through libtiff: uncompressed, one strip per image, RGB (24
// bits) or black and white (1 bit, 0 is black), with the resolution and the
// writing program recorded. Several images chain into one file, one
// directory each. libtiff's messages become the errors (EImageError).

#include <memory>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Streams.h"

class TTiffWriter {
public:
  // Writes to the stream from its current position; the stream must be
  // readable and seekable, as libtiff links the directories.
  explicit TTiffWriter(TStream& stream);
  ~TTiffWriter();
  TTiffWriter(const TTiffWriter&) = delete;
  TTiffWriter& operator=(const TTiffWriter&) = delete;

  // One image: 1-bit bitmaps stay black and white, any other is written as
  // RGB. dpi: the image's resolution.
  void Add(const TBitmap& bitmap, double dpi);
  // Completes the file; raises what libtiff reports. Images added after it
  // are refused.
  void Close();

  static constexpr const char* Software = "Quodex";

  // The writer's state, shared with libtiff's callbacks.
  struct TState;

private:
  std::unique_ptr<TState> F;
};

// A file of one image.
void WriteTiff(TStream& stream, const TBitmap& bitmap, double dpi);
