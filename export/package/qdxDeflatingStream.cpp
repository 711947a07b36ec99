/*
 * Write cuts the incoming bytes into 1 MiB blocks and hands each full block to a queue; Seal hands
 * over the remainder flagged as last. A single worker thread takes the blocks in order, chains the
 * CRC-32 over them and compresses them. A part that fits in one block is compressed whole by
 * libdeflate; any longer part streams through one raw zlib deflate that finishes on the last
 * block. The queue holds at most four blocks, so Write blocks while the worker falls behind. A
 * worker error is stored and raised by the next Hand or by Finish.
 */
#include "export/package/qdxDeflatingStream.h"

#include <libdeflate.h>
#include <zlib.h>

#include <vector>

namespace {
constexpr size_t BlockSize = 1 << 20;
// Counting the block being filled and the one being compressed, at most about six blocks of input
// are held in memory.
constexpr size_t MaxQueued = 4;  // blocks waiting: bounds the memory
}  // namespace

TqdxDeflatingStream::TqdxDeflatingStream(TStream& output) : FOutput(output) {
  FCrc = 0;
  FBlock.reserve(BlockSize);
  FWorker = std::thread([this] { Work(); });
}

TqdxDeflatingStream::~TqdxDeflatingStream() {
  // An abandoned part (the export failed): stop the worker, keep nothing.
  if (FWorker.joinable()) {
    {
      std::lock_guard<std::mutex> g(FLock);
      FQueue.clear();
      FLastQueued = true;
      // The empty block wakes the worker. With FLastQueued set and nothing queued behind it, the
      // block is taken as last and ends the worker's loop.
      FQueue.emplace_back();
    }
    FChanged.notify_all();
    FWorker.join();
  }
}

size_t TqdxDeflatingStream::Read(void*, size_t) { throw EStreamError("A compressing stream cannot be read"); }

int64_t TqdxDeflatingStream::Seek(int64_t offset, TSeekOrigin origin) {
  // The position is FWritten, the uncompressed bytes accepted so far, not what has reached the
  // stream below.
  if (offset == 0 && origin == TSeekOrigin::soCurrent) return static_cast<int64_t>(FWritten);
  throw EStreamError("A compressing stream cannot seek");
}

size_t TqdxDeflatingStream::Write(const void* buffer, size_t count) {
  if (FSealed) throw EStreamError("Writing to a finished compressing stream");
  const char* p = static_cast<const char*>(buffer);
  FWritten += count;
  size_t left = count;
  while (left > 0) {
    // Example: with 1,000,000 bytes already in the block, a write of 100,000 fills it with 48,576,
    // hands it on and starts a fresh block with the other 51,424.
    const size_t n = std::min(left, BlockSize - FBlock.size());
    FBlock.append(p, n);
    p += n;
    left -= n;
    if (FBlock.size() == BlockSize) {
      Hand(std::move(FBlock), false);
      // A moved-from string has no specified contents, so the block is reset before it is reused.
      FBlock = std::string();
      FBlock.reserve(BlockSize);
    }
  }
  return count;
}

void TqdxDeflatingStream::Hand(std::string block, bool last) {
  std::unique_lock<std::mutex> g(FLock);
  // The wait also ends when the worker has failed or exited, so a writer is not left blocked on a
  // queue nobody drains.
  FChanged.wait(g, [this] { return FQueue.size() < MaxQueued || FError != nullptr || FWorkerDone; });
  if (FError) std::rethrow_exception(FError);
  FQueue.push_back(std::move(block));
  if (last) FLastQueued = true;
  g.unlock();
  FChanged.notify_all();
}

void TqdxDeflatingStream::Seal() {
  if (FSealed) return;
  // Set before Hand, so a Seal whose Hand raised is not retried and later writes are still
  // refused.
  FSealed = true;
  Hand(std::move(FBlock), true);
}

void TqdxDeflatingStream::Finish() {
  if (FFinished) return;
  Seal();
  FFinished = true;
  // After the join, the worker's FCrc is final and can be read through Crc.
  FWorker.join();
  if (FError) std::rethrow_exception(FError);
}

namespace {
// A part that arrives whole (one block, already the last) is compressed in
// one call of libdeflate, which at the same level is several times faster
// than zlib and no larger; longer parts stream through zlib.
void DeflateWhole(const std::string& block, TStream& output) {
  struct TCompressor {
    libdeflate_compressor* C = libdeflate_alloc_compressor(7);
    ~TCompressor() {
      if (C) libdeflate_free_compressor(C);
    }
  } compressor;
  if (!compressor.C) throw EStreamError("The compressor cannot start");
  // The bound is the most the compressed data can need, so a return of 0 means failure, not lack
  // of room.
  std::vector<unsigned char> out(libdeflate_deflate_compress_bound(compressor.C, block.size()));
  const size_t n = libdeflate_deflate_compress(compressor.C, block.data(), block.size(), out.data(), out.size());
  if (n == 0) throw EStreamError("The compressor failed");
  output.WriteBuffer(out.data(), n);
}
}  // namespace

void TqdxDeflatingStream::Work() {
  z_stream z{};
  bool ready = false;
  bool first = true;
  std::vector<unsigned char> out;
  try {
    for (;;) {
      std::string block;
      bool last;
      {
        std::unique_lock<std::mutex> g(FLock);
        FChanged.wait(g, [this] { return !FQueue.empty(); });
        block = std::move(FQueue.front());
        FQueue.pop_front();
        // A block is last only when the end has been queued and nothing is left behind it.
        last = FLastQueued && FQueue.empty();
      }
      // Wakes a Hand that is waiting for room in the queue.
      FChanged.notify_all();
      FCrc = libdeflate_crc32(FCrc, block.data(), block.size());
      if (first && last) {
        DeflateWhole(block, FOutput);
        break;
      }
      if (first) {
        // A windowBits of -15 selects raw deflate, with no zlib header or trailer, which is how
        // zip entries store it.
        ready = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
        if (!ready) throw EStreamError("The compressor cannot start");
        out.resize(BlockSize);
        first = false;
      }
      z.next_in = reinterpret_cast<Bytef*>(block.data());
      z.avail_in = static_cast<uInt>(block.size());
      int rc;
      // deflate is called again for as long as it fills the whole output buffer, since more output
      // may be pending; under Z_FINISH this repeats until the end of the stream fits.
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        rc = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        if (rc == Z_STREAM_ERROR) throw EStreamError("The compressor failed");
        FOutput.WriteBuffer(out.data(), out.size() - z.avail_out);
      } while (z.avail_out == 0);
      if (last) break;
    }
  } catch (...) {
    std::lock_guard<std::mutex> g(FLock);
    FError = std::current_exception();
  }
  if (ready) deflateEnd(&z);
  {
    std::lock_guard<std::mutex> g(FLock);
    // Set on every exit, so Hand stops waiting for room once nothing will free it.
    FWorkerDone = true;
  }
  FChanged.notify_all();
}
