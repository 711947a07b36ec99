#pragma once
// Worker threads that compress whole parts (raw deflate, one call of the
// igzip compressor each) and write the result to the part's stream,
// counting the bytes and their CRC-32 on the way. igzip's fast levels find
// the long repeats of generated XML several times faster than other
// compressors at their fastest, for the same size. The threads and their compressors live
// as long as the pool, so a package of ten thousand small parts starts no
// thread and allocates no compressor per part, and the buffers a part was
// written in come back for the next one.
//
// Results are taken in the order the parts were added. At most Threads()
// parts are compressed at once; Add does not wait, so the caller bounds the
// memory by taking results before it adds more (see Pending). Add,
// TakeOldest and Buffer belong to one thread, the one that owns the pool.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Streams.h"

class TqdxDeflatePool {
 public:
  // threads 0: one per core, at most MaxThreads. level: igzip's 0 to 3
  // (0 and 1 the fastest, 3 the smallest).
  explicit TqdxDeflatePool(int level, unsigned threads = 0);
  // Parts still queued are dropped, those being compressed are finished
  // (their streams must still be open); nothing raises.
  ~TqdxDeflatePool();
  TqdxDeflatePool(const TqdxDeflatePool&) = delete;
  TqdxDeflatePool& operator=(const TqdxDeflatePool&) = delete;

  static constexpr unsigned MaxThreads = 8;
  unsigned Threads() const { return static_cast<unsigned>(FWorkers.size()); }

  // Queues a part: data is compressed and written to output by a worker.
  // The stream must stay open until the part's result is taken.
  void Add(std::string data, TStream& output);
  // Parts added and not yet taken.
  size_t Pending() const { return FJobs.size(); }

  struct TResult {
    uint32_t Crc = 0;
    uint64_t Size = 0;  // bytes before compression
  };
  // Waits for the oldest part and returns its figures; raises what its
  // worker met (the compressor or the stream failing).
  TResult TakeOldest();
  // An empty buffer for the next part, with the capacity of a finished one
  // when there is one.
  std::string Buffer();

 private:
  struct TJob {
    std::string Data;
    TStream* Output = nullptr;
    TResult Result;
    bool Done = false;
    std::exception_ptr Error;
  };
  void Work();

  const int FLevel;
  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::shared_ptr<TJob>> FJobs;     // every pending part, oldest first
  std::deque<std::shared_ptr<TJob>> FWaiting;  // the ones no worker has taken yet
  std::vector<std::string> FSpare;
  bool FStopping = false;
  std::vector<std::thread> FWorkers;
};
