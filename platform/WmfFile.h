#pragma once
// Windows metafiles (WMF) holding one picture: the placeable form (a 22-byte
// header with the bounding box and the units per inch before the metafile),
// so that readers know the picture's size. The records set the window origin
// and extent to the picture's pixels and draw it once as a stretched
// device-independent bitmap (24 bits, bottom-up, copied as it is); the
// bounding box is in pixels at 96 units per inch. The exports that want a
// WMF of a drawing draw it on a bitmap first.
//
// Coordinates of the format are 16-bit: pictures wider or taller than 32767
// pixels raise EImageError. A 32-bit picture is laid over white first.

#include "platform/Bitmap.h"
#include "platform/Streams.h"

void WriteWmfWithBitmap(TStream& stream, const TBitmap& bitmap);
