#pragma once
// Converting the files of a folder tree several at a time. Each file is
// converted in a process of its own (a copy of the converter, made by fork),
// so a file that fails, or even crashes, fails only itself and every
// conversion keeps the flat memory of a single one. What a file's conversion
// prints is held until every file before it has been reported, so the log
// reads exactly as that of a run that converts one file after the other.

#include <functional>
#include <string>
#include <vector>

struct TqdxBatchItem {
  // A file to convert, or (Failure set) a failure met while walking the
  // tree, reported in its place.
  std::string Source, Dest;
  bool IsFailure = false;
  std::string Message;
};

struct TqdxBatchResult {
  bool Ok = false;
  int Pages = 0;
  std::string Output;  // what the conversion wrote to standard error
};

struct TqdxBatchCallbacks {
  // Runs in the child: converts one item and says how it went.
  std::function<TqdxBatchResult(const TqdxBatchItem&)> Convert;
  // Runs in the parent, in item order, once for each item.
  std::function<void(const TqdxBatchItem&, const TqdxBatchResult&)> Report;
  // When set, a one-line progress text is handed here after each change
  // (files done of total, pages per second, the file being converted).
  std::function<void(const std::string&)> Progress;
};

// The number of online cores (at least 1).
int qdxOnlineCores();

// Converts the items with at most `jobs` conversions at once.
void qdxRunBatch(const std::vector<TqdxBatchItem>& items, int jobs, const TqdxBatchCallbacks& callbacks);
