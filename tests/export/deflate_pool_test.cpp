// Whole parts compressed on a pool of worker threads, results taken in the
// order the parts were added.

#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "export/package/qdxDeflatePool.h"
#include "tests/TestSupport.h"

namespace {

// Each output is expected to hold raw deflate data, which InflateRaw turns back into the part.
std::string Inflate(const std::string& raw) { return InflateRaw(raw); }

std::string Sample(size_t size, int seed) {
  std::string s;
  // Repeating XML-like fragments compress well, and the seed shifts the numbers so that parts
  // differ.
  for (size_t i = 0; s.size() < size; ++i) s += "<a:t>" + std::to_string((i + seed) * 7919 % 1000) + "</a:t>";
  // Cuts to exactly size, so a size of 0 gives an empty part.
  s.resize(size);
  return s;
}

uint32_t Crc(const std::string& s) {
  // The zlib CRC-32 of the uncompressed part, which the pool must report.
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(s.data()), s.size()));
}

TEST(DeflatePool, EveryPartComesBackInOrderWithItsCrcAndSize) {
  // Sizes of every kind, more parts than workers, at every level: each
  // part inflates to what was added.
  const std::vector<size_t> sizes = {0, 1, 200, 70001, 1 << 20, 3 << 20, 5, 123457};
  for (int level : {0, 1, 2, 3}) {
    // One worker and three workers, both with more parts than workers.
    for (unsigned threads : {1u, 3u}) {
      TqdxDeflatePool pool(level, threads);
      EXPECT_EQ(pool.Threads(), threads);
      std::vector<std::unique_ptr<TMemoryStream>> outs;
      std::vector<std::string> parts;
      for (size_t i = 0; i < sizes.size(); ++i) {
        parts.push_back(Sample(sizes[i], int(i)));
        outs.push_back(std::make_unique<TMemoryStream>());
        pool.Add(parts.back(), *outs.back());
      }
      // Pending counts the parts added and not yet taken, whether finished or not.
      EXPECT_EQ(pool.Pending(), sizes.size());
      for (size_t i = 0; i < sizes.size(); ++i) {
        // TakeOldest returns the uncompressed size and CRC of the part added earliest, so results
        // come back in the order the parts were added.
        const TqdxDeflatePool::TResult r = pool.TakeOldest();
        EXPECT_EQ(r.Size, sizes[i]) << level << " " << i;
        EXPECT_EQ(r.Crc, Crc(parts[i])) << level << " " << i;
        EXPECT_EQ(Inflate(outs[i]->Data()), parts[i]) << level << " " << i;
      }
      EXPECT_EQ(pool.Pending(), 0u);
      // Taking with nothing pending raises logic_error instead of waiting.
      EXPECT_THROW(pool.TakeOldest(), std::logic_error);
    }
  }
}

TEST(DeflatePool, DataThatDoesNotCompressFitsToo) {
  // Bytes without repeats take more room compressed than they had: the
  // part still comes back whole.
  TqdxDeflatePool pool(1, 2);
  std::vector<std::string> parts;
  std::vector<std::unique_ptr<TMemoryStream>> outs;
  uint64_t x = 88172645463325252ull;
  // Sizes either side of 65535, the most a stored deflate block holds, and one just over 3 MiB.
  for (size_t size : {size_t(1), size_t(100), size_t(65535), size_t(65536), size_t(3 << 20) + 7}) {
    std::string s(size, '\0');
    for (char& c : s) {
      // xorshift64 with shifts 13, 7 and 17 gives bytes without repeats.
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      c = static_cast<char>(x);
    }
    parts.push_back(s);
    outs.push_back(std::make_unique<TMemoryStream>());
    pool.Add(s, *outs.back());
  }
  for (size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(pool.TakeOldest().Crc, Crc(parts[i]));
    EXPECT_EQ(Inflate(outs[i]->Data()), parts[i]) << parts[i].size();
  }
}

TEST(DeflatePool, BuffersComeBackEmptyWithTheirCapacity) {
  TqdxDeflatePool pool(1, 1);
  // Before any part has finished there is no used buffer to hand back, so the capacity is the
  // default one.
  EXPECT_EQ(pool.Buffer().capacity(), std::string().capacity());  // none finished yet
  TMemoryStream out;
  pool.Add(Sample(100000, 0), out);
  pool.TakeOldest();
  const std::string b = pool.Buffer();
  EXPECT_TRUE(b.empty());
  // After a 100000-byte part, the buffer comes back cleared but keeps room for at least that many
  // bytes.
  EXPECT_GE(b.capacity(), 100000u);
}

TEST(DeflatePool, SameInputSameBytes) {
  const std::string part = Sample(2 << 20, 7);
  std::string first;
  // The compressed bytes must not depend on how many workers there are or on which worker took the
  // part.
  for (unsigned threads : {1u, 2u}) {
    TqdxDeflatePool pool(1, threads);
    TMemoryStream a, b;
    pool.Add(part, a);
    pool.Add(part, b);
    pool.TakeOldest();
    pool.TakeOldest();
    EXPECT_EQ(a.Data(), b.Data());
    if (first.empty()) first = a.Data();
    EXPECT_EQ(a.Data(), first);
  }
}

class TFailingOutput : public TMemoryStream {
 public:
  // Every write throws, as a full disk would.
  size_t Write(const void*, size_t) override { throw EStreamError("No space left on device"); }
};

TEST(DeflatePool, AFailingOutputFailsItsOwnPartOnly) {
  TqdxDeflatePool pool(1, 2);
  TMemoryStream before, after;
  TFailingOutput failing;
  pool.Add(Sample(5000, 1), before);
  pool.Add(Sample(5000, 2), failing);
  pool.Add(Sample(5000, 3), after);
  // The part added before the failing one finishes normally.
  EXPECT_NO_THROW(pool.TakeOldest());
  try {
    // The error comes out of the TakeOldest for the failing part, with its message kept.
    pool.TakeOldest();
    ADD_FAILURE() << "the failing part raised nothing";
  } catch (const EStreamError& e) {
    EXPECT_STREQ(e.what(), "No space left on device");
  }
  // The part added after it still completes and inflates correctly.
  EXPECT_EQ(pool.TakeOldest().Size, 5000u);
  EXPECT_EQ(Inflate(after.Data()), Sample(5000, 3));
}

// Counts what reaches it, slowly, so that parts are still queued when the
// pool goes.
class TSlowOutput : public TMemoryStream {
 public:
  std::atomic<int>* Writes;
  explicit TSlowOutput(std::atomic<int>& writes) : Writes(&writes) {}
  size_t Write(const void* b, size_t n) override {
    // 20 ms per write keeps most parts queued when the pool is destroyed.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ++*Writes;
    return TMemoryStream::Write(b, n);
  }
};

TEST(DeflatePool, AnAbandonedPoolDropsWhatIsQueuedAndStops) {
  std::atomic<int> writes{0};
  std::vector<std::unique_ptr<TSlowOutput>> outs;
  for (int i = 0; i < 20; ++i) outs.push_back(std::make_unique<TSlowOutput>(writes));
  {
    TqdxDeflatePool pool(1, 2);
    for (auto& o : outs) pool.Add(Sample(1000, 0), *o);
  }  // must neither hang nor write after it is gone
  const int seen = writes.load();
  // Fewer than 20 writes shows that queued parts were dropped instead of finished.
  EXPECT_LT(seen, 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // No writes arrive after destruction, so no worker outlived the pool.
  EXPECT_EQ(writes.load(), seen);
}

}  // namespace
