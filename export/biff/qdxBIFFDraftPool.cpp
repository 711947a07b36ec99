/*
 * Runs a fixed set of worker threads that prepare queued drafts in arrival order, storing any
 * exception in the draft. Drafts stay in a deque until TakeOldest removes the front one, strictly
 * in order. FNextToWork indexes the first draft not yet started and moves back as the front is
 * removed.
 */
#include "export/biff/qdxBIFFDraftPool.h"

#include "export/qdxExportMatrix.h"

// The default work prepares the matrix and, when pictures are wanted, its PNGs. At least one
// worker always runs.
TqdxBiffDraftPool::TqdxBiffDraftPool(int workers, TWork work)
    : FLimit(std::max(workers, 1) * DraftsPerWorker), FWorkFn(std::move(work)) {
  if (!FWorkFn)
    FWorkFn = [](TqdxBiffDraft& d) {
      d.Matrix->Prepare();
      if (d.Options.Pictures) d.Pictures = qdxBiffPreparePictures(*d.Matrix);
    };
  for (int i = 0; i < std::max(workers, 1); ++i) FWorkers.emplace_back([this] { WorkerLoop(); });
}

// Workers finish the draft in hand before join returns. Drafts not yet started are never worked
// on.
TqdxBiffDraftPool::~TqdxBiffDraftPool() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FClosing = true;
  }
  FWork.notify_all();
  for (std::thread& t : FWorkers) t.join();
}

void TqdxBiffDraftPool::AddDraft(std::unique_ptr<TqdxBiffDraft> draft) {
  {
    std::lock_guard<std::mutex> g(FLock);
    FDrafts.push_back(std::move(draft));
  }
  FWork.notify_one();
}

int TqdxBiffDraftPool::Pending() {
  std::lock_guard<std::mutex> g(FLock);
  return static_cast<int>(FDrafts.size());
}

// Returns null when the deque is empty, or when the front draft is unfinished and wait is false.
std::unique_ptr<TqdxBiffDraft> TqdxBiffDraftPool::TakeOldest(bool wait) {
  std::unique_lock<std::mutex> g(FLock);
  if (FDrafts.empty()) return nullptr;
  if (!FDrafts.front()->Done) {
    if (!wait) return nullptr;
    FDone.wait(g, [this] { return FDrafts.front()->Done; });
  }
  std::unique_ptr<TqdxBiffDraft> d = std::move(FDrafts.front());
  FDrafts.pop_front();
  --FNextToWork;
  return d;
}

void TqdxBiffDraftPool::WorkerLoop() {
  for (;;) {
    TqdxBiffDraft* draft = nullptr;
    {
      std::unique_lock<std::mutex> g(FLock);
      FWork.wait(g, [this] { return FClosing || FNextToWork < FDrafts.size(); });
      if (FClosing) return;  // drafts not worked on are dropped with the pool
      // The deque may grow or lose its front while the draft is worked on;
      // the draft itself stays where it is.
      draft = FDrafts[FNextToWork++].get();
    }
    try {
      FWorkFn(*draft);
    } catch (...) {
      draft->Error = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> g(FLock);
      draft->Done = true;
    }
    FDone.notify_all();
  }
}
