/*
 * Buffers writes to another stream, and keeps pictures as byte ranges appended to segment streams.
 * TCachedStream gathers small writes in a fixed chunk and passes it on when the chunk fills, or on
 * Flush, Seek, SetSize or destruction; it cannot read. TqdxPictureCache appends each picture at
 * the end of the newest segment, which is held in memory or in a scratch file, and records the
 * segment and the offset. A picture's size is not stored: it runs to where the next picture in the
 * same segment starts, or to the segment's end. Pictures are numbered from 1.
 */
#include "document/qdxStorage.h"

#include "document/qdxUtils.h"
#include "platform/ScratchFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------
// TCachedStream

TCachedStream::TCachedStream(TStream* target, bool ownsTarget)
    : FTarget(target), FOwnsTarget(ownsTarget), FCache(DefaultCacheSize) {
  if (!target) throw EStreamError("TCachedStream needs a target stream");
}

// Flushes before the target may be deleted, so buffered bytes reach it first; the target is
// deleted only when it is owned.
TCachedStream::~TCachedStream() {
  try {
    Flush();
  } catch (...) {
    // A destructor cannot raise; writers that must know call Flush first.
  }
  if (FOwnsTarget) delete FTarget;
}

size_t TCachedStream::Read(void*, size_t) { throw EStreamError("TCachedStream does not support reading"); }

// Bytes pass through the chunk until it fills, and while it is empty, whole multiples of its size
// skip it. With a 4096-byte chunk, an empty cache and 10000 bytes, 8192 bytes go straight to the
// target and 1808 stay buffered. The result is always count; failures surface as exceptions from
// the target.
size_t TCachedStream::Write(const void* buffer, size_t count) {
  const char* p = static_cast<const char*>(buffer);
  size_t left = count;
  while (left > 0) {
    if (FUsed == 0 && left >= FCache.size()) {
      // Whole chunks go straight to the target: the same bytes in the same
      // pieces as copying them through the chunk first.
      size_t whole = left - left % FCache.size();
      FTarget->WriteBuffer(p, whole);
      p += whole;
      left -= whole;
      continue;
    }
    size_t n = std::min(left, FCache.size() - FUsed);
    std::memcpy(FCache.data() + FUsed, p, n);
    FUsed += n;
    p += n;
    left -= n;
    if (FUsed == FCache.size()) Flush();
  }
  return count;
}

void TCachedStream::Flush() {
  if (FUsed == 0) return;
  size_t n = FUsed;
  // The count is cleared before writing, so bytes whose write throws are dropped and are not sent
  // again by a later Flush or by the destructor.
  FUsed = 0;
  FTarget->WriteBuffer(FCache.data(), n);
}

int64_t TCachedStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Buffered bytes must reach the target at the old position before that position moves.
  Flush();
  return FTarget->Seek(offset, origin);
}

void TCachedStream::SetSize(int64_t size) {
  Flush();
  FTarget->SetSize(size);
}

void TCachedStream::SetCacheSize(size_t size) {
  if (FUsed != 0) throw EStreamError("Changing cache size is allowed only when the cache is empty");
  // A zero size would make Write divide by zero and never advance.
  if (size == 0) throw EStreamError("The cache size must be at least one byte");
  FCache.assign(size, '\0');
  FCache.shrink_to_fit();
}


// ---------------------------------------------------------------------------
// TqdxPictureCache

TqdxPictureCache::TqdxPictureCache(bool pictureCacheInFile, std::string tempDir, int64_t maxSegmentSize)
    : FInFile(pictureCacheInFile), FTempDir(std::move(tempDir)), FMaxSegmentSize(maxSegmentSize) {}

TqdxPictureCache::~TqdxPictureCache() = default;

void TqdxPictureCache::Clear() {
  FItems.clear();
  FSegments.clear();
}

std::unique_ptr<TStream> TqdxPictureCache::NewSegmentStream() const {
  if (!FInFile) return std::make_unique<TMemoryStream>();
  // An unlinked scratch file: nothing is left behind however the program
  // ends. Its folder falls back to the system's temporary folder.
  try {
    return CreateScratchStream(FTempDir);
  } catch (const EStreamError& e) {
    throw EStreamError(std::string("Cannot create a temporary file for the picture cache: ") + e.what());
  }
}

TqdxPictureCache::TSegment& TqdxPictureCache::CurrentSegment() {
  // A new segment starts only once the last one is over the limit, so a picture is never split and
  // a segment may pass the limit by one picture. With a limit of 100, a segment at 90 takes a
  // 50-byte picture and reaches 140.
  if (FSegments.empty() || FSegments.back().Size > FMaxSegmentSize) {
    TSegment s;
    s.Stream = NewSegmentStream();
    FSegments.push_back(std::move(s));
  }
  return FSegments.back();
}

int TqdxPictureCache::AddPicture(std::string_view bytes) {
  TSegment& seg = CurrentSegment();
  try {
    // The write goes at the recorded size, not at the stream's position: ReadPicture moves that
    // position, and a failed write may have left bytes past the recorded end.
    seg.Stream->Seek(seg.Size, TSeekOrigin::soBeginning);
    seg.Stream->WriteBuffer(bytes.data(), bytes.size());
  } catch (...) {
    // Cut off a partial write so that it never becomes part of the last item.
    try {
      seg.Stream->SetSize(seg.Size);
    } catch (...) {
    }
    throw;
  }
  FItems.push_back({FSegments.size() - 1, seg.Size});
  seg.Size += static_cast<int64_t>(bytes.size());
  return Count();
}

int TqdxPictureCache::AddPictureFromHex(std::string_view hex, bool* valid) {
  std::string bytes;
  bool ok = HexToBytes(hex, bytes);
  // Bad hex still adds an empty picture so that the numbering stays in step; valid, when given,
  // tells the caller which case happened.
  if (!ok) bytes.clear();
  if (valid) *valid = ok;
  return AddPicture(bytes);
}

int64_t TqdxPictureCache::GetPictureSize(int index) const {
  if (index < 1 || index > Count()) return 0;
  const TItem& item = FItems[static_cast<size_t>(index - 1)];
  // The size runs to the next picture's offset when that picture shares the segment, and otherwise
  // to the segment's end. Pictures at 0 and 300 in a 500-byte segment have sizes 300 and 200.
  int64_t end = FSegments[item.Segment].Size;
  if (static_cast<size_t>(index) < FItems.size() && FItems[static_cast<size_t>(index)].Segment == item.Segment)
    end = FItems[static_cast<size_t>(index)].Offset;
  return end - item.Offset;
}

bool TqdxPictureCache::ReadPicture(int index, std::string& buffer) const {
  buffer.clear();
  // Out of range leaves the buffer empty and returns false; an empty picture returns true without
  // touching the stream.
  if (index < 1 || index > Count()) return false;
  const TItem& item = FItems[static_cast<size_t>(index - 1)];
  int64_t size = GetPictureSize(index);
  buffer.resize(static_cast<size_t>(size));
  if (size > 0) {
    TStream& s = *FSegments[item.Segment].Stream;
    s.Seek(item.Offset, TSeekOrigin::soBeginning);
    s.ReadBuffer(buffer.data(), buffer.size());
  }
  return true;
}

std::string TqdxPictureCache::GetPictureBytes(int index) const {
  std::string bytes;
  // A missing picture and an empty one both give an empty string.
  ReadPicture(index, bytes);
  return bytes;
}
