#include "export/package/qdxDeflatePool.h"

#include <libdeflate.h>

#include <algorithm>
#include <stdexcept>

TqdxDeflatePool::TqdxDeflatePool(int level, unsigned threads) : FLevel(level) {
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
  FJobs.push_back(std::move(job));
  FChanged.notify_all();
}

TqdxDeflatePool::TResult TqdxDeflatePool::TakeOldest() {
  if (FJobs.empty()) throw std::logic_error("No compressed part to take");
  std::shared_ptr<TJob> job = std::move(FJobs.front());
  FJobs.pop_front();
  {
    std::unique_lock<std::mutex> g(FLock);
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

void TqdxDeflatePool::Work() {
  struct TCompressor {
    libdeflate_compressor* C;
    ~TCompressor() {
      if (C) libdeflate_free_compressor(C);
    }
  } compressor{libdeflate_alloc_compressor(FLevel)};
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
      if (!compressor.C) throw EStreamError("The compressor cannot start");
      const std::string& data = job->Data;
      result.Size = data.size();
      result.Crc = libdeflate_crc32(0, data.data(), data.size());
      const size_t bound = libdeflate_deflate_compress_bound(compressor.C, data.size());
      if (out.size() < bound) out.resize(bound);
      const size_t n = libdeflate_deflate_compress(compressor.C, data.data(), data.size(), out.data(), out.size());
      if (n == 0) throw EStreamError("The compressor failed");
      job->Output->WriteBuffer(out.data(), n);
    } catch (...) {
      error = std::current_exception();
    }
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
