#include "export/package/qdxDeflatingStream.h"

#include <zlib.h>

#include <vector>

namespace {
constexpr size_t BlockSize = 1 << 20;
constexpr size_t MaxQueued = 4;  // blocks waiting: bounds the memory
}  // namespace

TqdxDeflatingStream::TqdxDeflatingStream(TStream& output) : FOutput(output) {
  FCrc = static_cast<uint32_t>(crc32(0, nullptr, 0));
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
      FQueue.emplace_back();
    }
    FChanged.notify_all();
    FWorker.join();
  }
}

size_t TqdxDeflatingStream::Read(void*, size_t) { throw EStreamError("A compressing stream cannot be read"); }

int64_t TqdxDeflatingStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == TSeekOrigin::soCurrent) return static_cast<int64_t>(FWritten);
  throw EStreamError("A compressing stream cannot seek");
}

size_t TqdxDeflatingStream::Write(const void* buffer, size_t count) {
  if (FSealed) throw EStreamError("Writing to a finished compressing stream");
  const char* p = static_cast<const char*>(buffer);
  FWritten += count;
  size_t left = count;
  while (left > 0) {
    const size_t n = std::min(left, BlockSize - FBlock.size());
    FBlock.append(p, n);
    p += n;
    left -= n;
    if (FBlock.size() == BlockSize) {
      Hand(std::move(FBlock), false);
      FBlock = std::string();
      FBlock.reserve(BlockSize);
    }
  }
  return count;
}

void TqdxDeflatingStream::Hand(std::string block, bool last) {
  std::unique_lock<std::mutex> g(FLock);
  FChanged.wait(g, [this] { return FQueue.size() < MaxQueued || FError != nullptr || FWorkerDone; });
  if (FError) std::rethrow_exception(FError);
  FQueue.push_back(std::move(block));
  if (last) FLastQueued = true;
  g.unlock();
  FChanged.notify_all();
}

void TqdxDeflatingStream::Seal() {
  if (FSealed) return;
  FSealed = true;
  Hand(std::move(FBlock), true);
}

void TqdxDeflatingStream::Finish() {
  if (FFinished) return;
  Seal();
  FFinished = true;
  FWorker.join();
  if (FError) std::rethrow_exception(FError);
}

void TqdxDeflatingStream::Work() {
  z_stream z{};
  bool ready = deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  std::vector<unsigned char> out(BlockSize);
  try {
    if (!ready) throw EStreamError("The compressor cannot start");
    for (;;) {
      std::string block;
      bool last;
      {
        std::unique_lock<std::mutex> g(FLock);
        FChanged.wait(g, [this] { return !FQueue.empty(); });
        block = std::move(FQueue.front());
        FQueue.pop_front();
        last = FLastQueued && FQueue.empty();
      }
      FChanged.notify_all();
      FCrc = static_cast<uint32_t>(crc32_z(FCrc, reinterpret_cast<const Bytef*>(block.data()), block.size()));
      z.next_in = reinterpret_cast<Bytef*>(block.data());
      z.avail_in = static_cast<uInt>(block.size());
      int rc;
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
    FWorkerDone = true;
  }
  FChanged.notify_all();
}
