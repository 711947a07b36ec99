/*
 * Runs a list of items through forked child processes, at most `jobs` at a time, and hands the
 * results to the parent in item order. Each child gets two pipes: one that replaces its standard
 * error, and one that carries a record of two ints (the ok flag, then the page count). The parent
 * polls every open read end and drains each into that child's buffers. It reaps a child with
 * waitpid only after both of its pipes have ended, and stores the result at the item's index.
 * reportReady releases results strictly in order. Failure items never fork; Report gets an empty
 * result for them.
 */
#include "app/qdxBatchJobs.h"

#include "platform/SignalCleanup.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>

namespace {

struct TChild {
  size_t Index = 0;
  pid_t Pid = -1;
  int ErrFd = -1;     // the child's standard error
  int StatusFd = -1;  // its result: ok and page count
  std::string Output, Status;
};

// Reads what is there; false at the end of the data.
bool Drain(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, static_cast<size_t>(n));
      // The pipes are blocking, so a short read means the pipe is empty for now. Reading again
      // could block, so it returns and leaves the next read to poll. For example, 100 bytes
      // waiting gives one read of 100, which is less than 65536, so it returns true.
      if (static_cast<size_t>(n) < sizeof buf) return true;
      continue;
    }
    // A read of zero means every write end is closed. The caller then closes this descriptor and
    // stops polling it.
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // Any other error also counts as the end of the data, so the descriptor is closed rather than
    // polled again.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

void WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A write that makes no progress gives up silently. The parent then sees a short status record
    // and reports the conversion as stopped without a result.
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

[[noreturn]] void RunChild(const TqdxBatchItem& item, const TqdxBatchCallbacks& callbacks, int errFd, int statusFd) {
  std::cout.flush();
  ::dup2(errFd, STDERR_FILENO);
  ::close(errFd);
  // If Convert throws, code stays 1 and no status record is written. The exception text reaches
  // the parent through the redirected standard error.
  int code = 1;
  try {
    const TqdxBatchResult r = callbacks.Convert(item);
    // The layout the parent checks: exactly 2 * sizeof(int) bytes, with the ok flag stored as 1 or
    // 0.
    const int record[2] = {r.Ok ? 1 : 0, r.Pages};
    WriteAll(statusFd, record, sizeof record);
    code = r.Ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::cerr << item.Source << ": " << e.what() << "\n";
  }
  std::cout.flush();
  std::cerr.flush();
  // No destructors, no atexit handlers: they belong to the parent.
  ::_exit(code);
}

std::string ExitText(int status) {
  // Only a signal gets a name. A normal exit that left no complete record reads as having no
  // result.
  if (WIFSIGNALED(status)) return std::string("the conversion stopped: ") + ::strsignal(WTERMSIG(status));
  return "the conversion stopped without a result";
}

}  // namespace

int qdxOnlineCores() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf returns -1 when the count is unknown, and that case becomes 1.
  return n < 1 ? 1 : static_cast<int>(n);
}

void qdxRunBatch(const std::vector<TqdxBatchItem>& items, int jobs, const TqdxBatchCallbacks& callbacks) {
  if (jobs < 1) jobs = 1;
  std::vector<std::optional<TqdxBatchResult>> results(items.size());
  std::map<pid_t, TChild> running;
  size_t next = 0, reported = 0, done = 0, files = 0;
  long long pages = 0;
  // The progress total counts real files only. done grows only when a child is reaped, so failure
  // items never advance it.
  for (const TqdxBatchItem& i : items)
    if (!i.IsFailure) ++files;
  const auto started = std::chrono::steady_clock::now();

  auto progress = [&] {
    if (!callbacks.Progress) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    char head[128];
    std::snprintf(head, sizeof head, "%zu of %zu files, %.0f pages/s", done, files,
                  seconds > 0 ? double(pages) / seconds : 0.0);
    std::string text = head;
    // running is ordered by pid, so this names the running conversion with the lowest pid.
    if (!running.empty()) text += ", " + items[running.begin()->second.Index].Source;
    callbacks.Progress(text);
  };

  auto start = [&](size_t index) {
    int err[2], status[2];
    if (::pipe(err) != 0) throw std::runtime_error(std::string("Cannot start a conversion: ") + std::strerror(errno));
    if (::pipe(status) != 0) {
      ::close(err[0]);
      ::close(err[1]);
      throw std::runtime_error(std::string("Cannot start a conversion: ") + std::strerror(errno));
    }
    std::cout.flush();
    std::cerr.flush();
    // No stop signal between the fork and the child's registration: a
    // stopped run passes the signal on to every conversion it started.
    sigset_t all, before;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &before);
    const pid_t pid = ::fork();
    if (pid > 0) qdxCleanupAddChild(pid);
    if (pid == 0) qdxCleanupForgetChildren();
    // errno is saved here because the sigprocmask call that follows may overwrite it before the
    // fork failure is reported.
    const int forkError = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
      for (int fd : {err[0], err[1], status[0], status[1]}) ::close(fd);
      throw std::runtime_error(std::string("Cannot start a conversion: ") + std::strerror(forkError));
    }
    if (pid == 0) {
      ::close(err[0]);
      ::close(status[0]);
      for (auto& [p, c] : running) {
        ::close(c.ErrFd);
        ::close(c.StatusFd);
      }
      RunChild(items[index], callbacks, err[1], status[1]);
    }
    ::close(err[1]);
    ::close(status[1]);
    running[pid] = TChild{index, pid, err[0], status[0], {}, {}};
  };

  auto reportReady = [&] {
    // Results are released in order and stop at the first gap. For example, if item 2 finishes
    // before item 0, results[2] waits until item 0 has a result. reset frees the result's output
    // once it is reported.
    while (reported < items.size() && results[reported]) {
      callbacks.Report(items[reported], *results[reported]);
      results[reported].reset();
      ++reported;
    }
  };

  progress();
  while (reported < items.size()) {
    while (running.size() < static_cast<size_t>(jobs) && next < items.size()) {
      if (items[next].IsFailure) {
        results[next] = TqdxBatchResult{};
        ++next;
        continue;
      }
      start(next++);
      progress();
    }
    reportReady();
    // Nothing is running when the items left to start were all failures. The outer loop then
    // reports them and ends.
    if (running.empty()) continue;

    std::vector<pollfd> fds;
    std::vector<pid_t> owners;
    for (auto& [pid, c] : running) {
      for (int fd : {c.ErrFd, c.StatusFd})
        if (fd >= 0) {
          fds.push_back({fd, POLLIN, 0});
          owners.push_back(pid);
        }
    }
    // An interrupted poll is not treated as a failure; the loop goes round again.
    if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
      throw std::runtime_error(std::string("Waiting for the conversions failed: ") + std::strerror(errno));
    for (size_t k = 0; k < fds.size(); ++k) {
      // A hang-up with no data still needs a read, so that Drain sees the end and the descriptor
      // gets closed.
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      TChild& c = running[owners[k]];
      const bool isErr = fds[k].fd == c.ErrFd;
      if (!Drain(fds[k].fd, isErr ? c.Output : c.Status)) {
        ::close(fds[k].fd);
        (isErr ? c.ErrFd : c.StatusFd) = -1;
      }
    }
    for (auto it = running.begin(); it != running.end();) {
      TChild& c = it->second;
      if (c.ErrFd >= 0 || c.StatusFd >= 0) {
        ++it;
        continue;
      }
      int status = 0;
      while (::waitpid(c.Pid, &status, 0) < 0 && errno == EINTR) {
      }
      qdxCleanupRemoveChild(c.Pid);
      TqdxBatchResult r;
      r.Output = std::move(c.Output);
      // The record counts only when it is complete. Ok also requires a normal exit with status 0.
      // Pages are added to the rate even when the file failed.
      if (c.Status.size() == 2 * sizeof(int)) {
        int record[2];
        std::memcpy(record, c.Status.data(), sizeof record);
        r.Ok = record[0] == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        r.Pages = record[1];
      } else {
        // A conversion that died (a crash, a kill) fails its own file only.
        r.Output += items[c.Index].Source + ": " + ExitText(status) + "\n";
      }
      pages += r.Pages;
      ++done;
      results[c.Index] = std::move(r);
      it = running.erase(it);
      progress();
    }
  }
}
