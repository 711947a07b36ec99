/*
 * Runs a fixed set of threads that each take a whole part, compress it in one stateless igzip call
 * and write the output to the part's stream. Add records each job twice. FJobs is touched only by
 * the owning thread and fixes the order in which results are taken. FWaiting is guarded by the
 * lock, and workers take their work from it. A worker publishes its figures, any error and Done
 * under the lock, then wakes every waiter on the single condition variable. TakeOldest waits on
 * that flag for the front job and hands its emptied string back through Buffer.
 */
#include "export/package/qdxDeflatePool.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

// Levels outside igzip's range are pinned: 5 becomes 3 and -1 becomes 0.
TqdxDeflatePool::TqdxDeflatePool(int level, unsigned threads) : FLevel(std::clamp(level, 0, 3)) {
  // hardware_concurrency may report 0, hence the floor of one thread; the count is then capped at
  // MaxThreads (8).
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  threads = std::min(threads, MaxThreads);
  FWorkers.reserve(threads);
  try {
    for (unsigned i = 0; i < threads; ++i) FWorkers.emplace_back([this] { Work(); });
  } catch (...) {
    // No thread at all would leave every part waiting forever.
    if (FWorkers.empty()) throw;
  }
}

TqdxDeflatePool::~TqdxDeflatePool() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FStopping = true;
    // Queued parts are dropped; a worker in the middle of a part finishes it and then sees
    // FStopping on its next wait.
    FWaiting.clear();
  }
  FChanged.notify_all();
  for (std::thread& t : FWorkers) t.join();
}

void TqdxDeflatePool::Add(std::string data, TStream& output) {
  auto job = std::make_shared<TJob>();
  job->Data = std::move(data);
  job->Output = &output;
  {
    std::lock_guard<std::mutex> g(FLock);
    FWaiting.push_back(job);
  }
  // FJobs is pushed outside the lock because only the owning thread reads or changes it.
  FJobs.push_back(std::move(job));
  FChanged.notify_all();
}

TqdxDeflatePool::TResult TqdxDeflatePool::TakeOldest() {
  if (FJobs.empty()) throw std::logic_error("No compressed part to take");
  std::shared_ptr<TJob> job = std::move(FJobs.front());
  FJobs.pop_front();
  {
    std::unique_lock<std::mutex> g(FLock);
    // Done is set under this same lock together with Result and Error, so both are complete once
    // the wait returns.
    FChanged.wait(g, [&job] { return job->Done; });
  }
  // The worker is done with the buffer: it serves the next part.
  if (job->Data.capacity() > 0 && FSpare.size() <= FWorkers.size()) FSpare.push_back(std::move(job->Data));
  if (job->Error) std::rethrow_exception(job->Error);
  return job->Result;
}

std::string TqdxDeflatePool::Buffer() {
  if (FSpare.empty()) return {};
  std::string b = std::move(FSpare.back());
  FSpare.pop_back();
  b.clear();
  return b;
}

namespace {
// The scratch memory igzip needs at a level.
size_t LevelBufferSize(int level) {
  switch (level) {
    case 0: return ISAL_DEF_LVL0_DEFAULT;
    case 1: return ISAL_DEF_LVL1_DEFAULT;
    case 2: return ISAL_DEF_LVL2_DEFAULT;
    default: return ISAL_DEF_LVL3_DEFAULT;
  }
}
}  // namespace

void TqdxDeflatePool::Work() {
  std::vector<unsigned char> levelBuffer(LevelBufferSize(FLevel));
  std::vector<unsigned char> out;
  for (;;) {
    std::shared_ptr<TJob> job;
    {
      std::unique_lock<std::mutex> g(FLock);
      FChanged.wait(g, [this] { return FStopping || !FWaiting.empty(); });
      if (FStopping) return;
      job = std::move(FWaiting.front());
      FWaiting.pop_front();
    }
    TResult result;
    std::exception_ptr error;
    try {
      const std::string& data = job->Data;
      result.Size = data.size();
      result.Crc = libdeflate_crc32(0, data.data(), data.size());
      // avail_in and avail_out are 32-bit. Capping the input at 2^31 also keeps the room computed
      // below, at most about 2^31 + 2^28 + 4096 bytes, within them. For example, a 1 MiB part gets
      // 1,048,576 + 131,072 + 4,096 = 1,183,744 bytes of room.
      if (data.size() > UINT32_MAX / 2) throw EStreamError("A part too large to be compressed whole");
      // Data that does not compress goes as stored blocks, a few bytes per
      // 64 kB beyond its size: this room always suffices.
      const size_t room = data.size() + data.size() / 8 + 4096;
      if (out.size() < room) out.resize(room);
      isal_zstream z;
      isal_deflate_stateless_init(&z);
      z.level = static_cast<uint32_t>(FLevel);
      z.level_buf = levelBuffer.data();
      z.level_buf_size = static_cast<uint32_t>(levelBuffer.size());
      z.next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(data.data()));
      z.avail_in = static_cast<uint32_t>(data.size());
      z.end_of_stream = 1;
      z.flush = NO_FLUSH;
      z.next_out = out.data();
      z.avail_out = static_cast<uint32_t>(out.size());
      if (isal_deflate_stateless(&z) != COMP_OK) throw EStreamError("The compressor failed");
      job->Output->WriteBuffer(out.data(), z.total_out);
    } catch (...) {
      error = std::current_exception();
    }
    // Clearing keeps the capacity, which TakeOldest then recycles into FSpare.
    job->Data.clear();
    {
      std::lock_guard<std::mutex> g(FLock);
      job->Result = result;
      job->Error = error;
      job->Done = true;
    }
    FChanged.notify_all();
  }
}
