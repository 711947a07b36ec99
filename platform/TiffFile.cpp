/*
 * Writes bitmaps as a TIFF through libtiff's client-open interface. libtiff's reads, writes, seeks
 * and size queries go to a TStream through callbacks that receive the shared TState as their
 * handle. Positions are taken relative to the stream position at construction, so the TIFF may
 * start partway into a stream. Exceptions from the stream and libtiff's error messages are stored
 * in TState::Error instead of crossing the C library, and Fail turns the first stored message into
 * EImageError. Add writes one directory per image, Close flushes and ends the file, and the
 * destructor only abandons a file that was never closed.
 */
#include "platform/TiffFile.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

// Reached both by the writer and by every callback, through libtiff's client handle or its
// handler's user pointer; Base is the stream offset where the TIFF begins, and Error holds the
// first failure text.
struct TTiffWriter::TState {
  TStream* Stream = nullptr;
  int64_t Base = 0;
  TIFF* Tif = nullptr;
  TIFFOpenOptions* Options = nullptr;
  std::string Error;
  bool Closed = false;
};

namespace {

tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TTiffWriter::TState*>(static_cast<void*>(h));
  // Exceptions must not unwind through libtiff's C frames: each one is recorded and -1 is
  // returned, which libtiff reads as a failed read.
  try {
    return static_cast<tmsize_t>(s->Stream->Read(buf, static_cast<size_t>(size)));
  } catch (const std::exception& e) {
    s->Error = e.what();
    return -1;
  }
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
  auto* s = static_cast<TTiffWriter::TState*>(static_cast<void*>(h));
  try {
    s->Stream->WriteBuffer(buf, static_cast<size_t>(size));
    // WriteBuffer either writes everything or throws, so success always reports the whole size.
    return size;
  } catch (const std::exception& e) {
    s->Error = e.what();
    return -1;
  }
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<TTiffWriter::TState*>(static_cast<void*>(h));
  try {
    // libtiff sees offsets relative to Base: with Base 100, SEEK_SET 8 moves the stream to 108 and
    // returns 8; SEEK_CUR and SEEK_END results are reduced by Base the same way.
    int64_t target = static_cast<int64_t>(offset);
    if (whence == SEEK_SET) return static_cast<toff_t>(s->Stream->Seek(s->Base + target, TSeekOrigin::soBeginning) - s->Base);
    if (whence == SEEK_CUR) return static_cast<toff_t>(s->Stream->Seek(target, TSeekOrigin::soCurrent) - s->Base);
    return static_cast<toff_t>(s->Stream->Seek(target, TSeekOrigin::soEnd) - s->Base);
  } catch (const std::exception& e) {
    s->Error = e.what();
    return static_cast<toff_t>(-1);
  }
}

// The writer does not own the stream, so closing the TIFF leaves it open.
int CloseProc(thandle_t) { return 0; }

toff_t SizeProc(thandle_t h) {
  auto* s = static_cast<TTiffWriter::TState*>(static_cast<void*>(h));
  // For example, a 1100-byte stream with Base 100 reports 1000.
  return static_cast<toff_t>(s->Stream->Size() - s->Base);
}

// Returning 0 tells libtiff no memory mapping is available, so it keeps to read and seek.
int MapProc(thandle_t, void**, toff_t*) { return 0; }
void UnmapProc(thandle_t, void*, toff_t) {}

int OnMessage(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* s = static_cast<TTiffWriter::TState*>(user);
  char text[512];
  // Messages longer than the 512-byte buffer are cut short; only the first is kept, so the
  // earliest cause is the one reported.
  std::vsnprintf(text, sizeof text, fmt, ap);
  if (s->Error.empty()) s->Error = std::string(module != nullptr ? module : "TIFF") + ": " + text;
  return 1;  // handled: nothing goes to standard error
}

// Warnings are dropped so they neither reach standard error nor fail the file.
int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

[[noreturn]] void Fail(TTiffWriter::TState& s, const char* what) {
  // A recorded libtiff or stream message takes precedence over the generic text.
  throw EImageError(std::string("TIFF: ") + (s.Error.empty() ? what : s.Error));
}

}  // namespace

TTiffWriter::TTiffWriter(TStream& stream) : F(std::make_unique<TState>()) {
  F->Stream = &stream;
  F->Base = stream.Position();
  F->Options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(F->Options, OnMessage, F.get());
  TIFFOpenOptionsSetWarningHandlerExtR(F->Options, OnWarning, F.get());
  // "w": classic TIFF, little-endian ("II") on this machine; libtiff fails
  // instead of writing offsets past 4 GiB.
  F->Tif = TIFFClientOpenExt("output", "wl", static_cast<thandle_t>(static_cast<void*>(F.get())), ReadProc, WriteProc,
                             SeekProc, CloseProc, SizeProc, MapProc, UnmapProc, F->Options);
  // The constructor throws here, so the destructor never runs: the options must be freed now.
  if (F->Tif == nullptr) {
    TIFFOpenOptionsFree(F->Options);
    F->Options = nullptr;
    Fail(*F, "the file cannot be started");
  }
}

TTiffWriter::~TTiffWriter() {
  // Tif is null after Close, so only a file left unclosed reaches TIFFCleanup.
  if (F->Tif != nullptr) TIFFCleanup(F->Tif);  // abandoned: no further writes
  if (F->Options != nullptr) TIFFOpenOptionsFree(F->Options);
}

void TTiffWriter::Add(const TBitmap& bitmap, double dpi) {
  if (F->Closed || F->Tif == nullptr) throw EImageError("TIFF: the file is closed");
  if (bitmap.Empty()) throw EImageError("TIFF: cannot write an empty picture");
  TIFF* t = F->Tif;
  const bool mono = bitmap.PixelFormat() == TPixelFormat::pf1bit;
  const uint32_t w = static_cast<uint32_t>(bitmap.Width()), h = static_cast<uint32_t>(bitmap.Height());
  // Each call fills the tags of the current directory; TIFFWriteDirectory at the end completes it
  // and begins the next, which chains the images.
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, mono ? 1 : 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, mono ? 1 : 3);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, mono ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // A single strip holds all h rows.
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
  TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
  TIFFSetField(t, TIFFTAG_SOFTWARE, Software);
  const TBitmap* source = &bitmap;
  TBitmap converted;
  // 32-bit pictures are laid over white; any other format except 1 and 24 bits is converted to 24
  // bits.
  if (!mono && bitmap.PixelFormat() != TPixelFormat::pf24bit) {
    converted = bitmap.PixelFormat() == TPixelFormat::pf32bit ? LaidOverWhite(bitmap)
                                                               : bitmap.Converted(TPixelFormat::pf24bit);
    source = &converted;
  }
  // Mono rows pack 8 pixels per byte, rounded up: w = 10 gives 2 bytes; RGB rows take 3 bytes a
  // pixel.
  std::vector<uint8_t> row(mono ? (w + 7) / 8 : size_t(w) * 3);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* line = source->ScanLine(static_cast<int>(y));
    if (mono) {
      std::memcpy(row.data(), line, row.size());
    } else {
      for (uint32_t x = 0; x < w; ++x) {  // stored blue, green, red
        row[3 * x] = line[3 * x + 2];
        row[3 * x + 1] = line[3 * x + 1];
        row[3 * x + 2] = line[3 * x];
      }
    }
    // Rows go in top-down order, one call each.
    if (TIFFWriteScanline(t, row.data(), y, 0) < 0) Fail(*F, "an image row cannot be written");
  }
  if (!TIFFWriteDirectory(t)) Fail(*F, "the image directory cannot be written");
}

void TTiffWriter::Close() {
  if (F->Closed) return;
  // Marked closed and the handle cleared before anything can throw, so a second Close returns at
  // once, Add refuses, and the destructor does not clean the handle up again.
  F->Closed = true;
  TIFF* t = F->Tif;
  F->Tif = nullptr;
  const bool ok = TIFFFlush(t) != 0;
  TIFFClose(t);
  // An error a callback recorded earlier fails Close even when the flush succeeded.
  if (!ok || !F->Error.empty()) Fail(*F, "the file cannot be completed");
}

void WriteTiff(TStream& stream, const TBitmap& bitmap, double dpi) {
  TTiffWriter w(stream);
  w.Add(bitmap, dpi);
  // Close is called explicitly so its failures raise; if Add throws, the destructor abandons the
  // file.
  w.Close();
}
