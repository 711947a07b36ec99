#pragma once
// Worker threads for the per-page layout of the Excel 97 export: a page's
// filled matrix (a draft) is laid out (Prepare) and its pictures encoded on
// a worker, while the export thread goes on reading pages. The export takes
// the drafts back in the order it handed them over and does everything that
// touches the workbook itself, so the file's bytes never depend on which
// worker finished first.

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "export/biff/qdxBIFFConverter.h"

class TqdxIEMatrix;

struct TqdxBiffDraft {
  std::unique_ptr<TqdxIEMatrix> Matrix;
  TqdxBiffPageOptions Options;
  TqdxBiffPreparedPictures Pictures;
  std::exception_ptr Error;  // of the worker's part
  bool Done = false;
};

class TqdxBiffDraftPool {
 public:
  // Drafts waiting per worker before the export thread waits for the oldest.
  static constexpr int DraftsPerWorker = 8;

  // What a worker does with a draft; by default it lays out the draft's
  // matrix and encodes its pictures. Errors are kept in the draft.
  using TWork = std::function<void(TqdxBiffDraft&)>;
  explicit TqdxBiffDraftPool(int workers, TWork work = {});
  // Stops the workers (a draft being worked on is finished first) and joins them.
  ~TqdxBiffDraftPool();
  TqdxBiffDraftPool(const TqdxBiffDraftPool&) = delete;
  TqdxBiffDraftPool& operator=(const TqdxBiffDraftPool&) = delete;

  void AddDraft(std::unique_ptr<TqdxBiffDraft> draft);
  // Drafts handed over and not yet taken back.
  int Pending();
  // Whether more drafts wait than the pool should hold.
  bool Full() { return Pending() >= FLimit; }
  // The oldest draft not yet taken back, once its worker is done with it:
  // with wait, blocks until it is; without, none when it is not done yet.
  // None when no draft is left.
  std::unique_ptr<TqdxBiffDraft> TakeOldest(bool wait);

 private:
  void WorkerLoop();

  std::mutex FLock;
  std::condition_variable FWork;  // a draft to work on, or closing
  std::condition_variable FDone;  // a draft was finished
  std::deque<std::unique_ptr<TqdxBiffDraft>> FDrafts;  // in the order handed over
  size_t FNextToWork = 0;  // index in FDrafts of the first draft no worker took
  bool FClosing = false;
  int FLimit;
  TWork FWorkFn;
  std::vector<std::thread> FWorkers;
};
