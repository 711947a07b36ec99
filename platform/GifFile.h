#pragma once
// GIF pictures (GIF89a, one image, no transparency) through giflib's encoder.
// 1-bit and 8-bit bitmaps keep their palette and their pixel indexes; 24-bit
// and 32-bit ones go through ReduceTo256Colors, so a picture of at most 256
// colours keeps every pixel exactly. A 32-bit picture is first laid over
// white, as the writer keeps no alpha. Encoder failures raise EImageError;
// the bytes depend only on the pixels.

#include "platform/Bitmap.h"
#include "platform/Streams.h"

void WriteGif(TStream& stream, const TBitmap& bitmap);
