/*
 * Lets a signal handler undo temporary work using only storage set up beforehand. Registering a
 * path claims a free slot of a fixed array by compare-and-exchange and marks it ready only after
 * the path is copied; child process ids sit in a second fixed array. On SIGINT, SIGTERM or SIGHUP
 * the handler forwards the signal to every recorded child, waits for each, removes every ready
 * path, then exits with 128 plus the signal number.
 */
#include "platform/SignalCleanup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

constexpr int Slots = 128;
constexpr size_t PathSize = 4096;
constexpr int Children = 1024;

struct TSlot {
  std::atomic<int> State{0};  // 0 free, 1 being filled, 2 registered
  bool Folder = false;
  char Path[PathSize];
};

TSlot TheSlots[Slots];
std::atomic<pid_t> TheChildren[Children];
std::atomic<bool> Installed{false};

// Mirrors the record layout getdents64 fills in; each entry's RecLen gives the offset of the next
// one.
struct TDirent64 {
  ino64_t Ino;
  off64_t Off;
  unsigned short RecLen;
  unsigned char Type;
  char Name[];
};

// Removes what the folder open as dirFd holds; async-signal-safe.
void EmptyFolder(int dirFd, int depth) {
  alignas(8) char buf[4096];
  // Removing entries while reading the listing can make later reads skip some, so the folder is
  // re-read from the start until a pass finds nothing left, at most 64 passes.
  for (int pass = 0; pass < 64; ++pass) {
    bool any = false;
    ::lseek(dirFd, 0, SEEK_SET);
    for (;;) {
      const long n = ::syscall(SYS_getdents64, dirFd, buf, sizeof buf);
      if (n <= 0) break;
      for (long off = 0; off < n;) {
        const auto* d = reinterpret_cast<const TDirent64*>(buf + off);
        off += d->RecLen;
        if (!std::strcmp(d->Name, ".") || !std::strcmp(d->Name, "..")) continue;
        any = true;
        // unlinkat without flags fails on a folder; only then is the entry opened as a folder
        // without following links, emptied recursively down to depth 32 and removed.
        if (::unlinkat(dirFd, d->Name, 0) == 0) continue;
        if (depth >= 32) continue;
        const int sub = ::openat(dirFd, d->Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        EmptyFolder(sub, depth + 1);
        ::close(sub);
        ::unlinkat(dirFd, d->Name, AT_REMOVEDIR);
      }
    }
    if (!any) return;
  }
}

void RemoveFolder(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    EmptyFolder(fd, 0);
    ::close(fd);
  }
  ::rmdir(path);
}

void OnSignal(int sig) {
  for (auto& c : TheChildren) {
    const pid_t pid = c.load();
    if (pid > 0) ::kill(pid, sig);
  }
  // All children are signalled before any wait, so each gets the signal without waiting for an
  // earlier one to finish.
  for (auto& c : TheChildren) {
    const pid_t pid = c.load();
    if (pid <= 0) continue;
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  for (TSlot& s : TheSlots) {
    // Only state 2 is read: a slot in state 1 may still hold a partly copied path.
    if (s.State.load() != 2) continue;
    if (s.Folder)
      RemoveFolder(s.Path);
    else
      ::unlink(s.Path);
  }
  ::_exit(128 + sig);
}

}  // namespace

void qdxInstallSignalCleanup() {
  if (Installed.exchange(true)) return;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigfillset(&sa.sa_mask);  // one cleanup at a time
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
  ::signal(SIGXFSZ, SIG_IGN);
}

int qdxCleanupAdd(const std::string& path, bool folder) {
  if (path.empty() || path.size() >= PathSize) return -1;
  for (int i = 0; i < Slots; ++i) {
    int expected = 0;
    if (!TheSlots[i].State.compare_exchange_strong(expected, 1)) continue;
    std::memcpy(TheSlots[i].Path, path.c_str(), path.size() + 1);
    TheSlots[i].Folder = folder;
    TheSlots[i].State.store(2);
    return i;
  }
  return -1;
}

void qdxCleanupRemove(int slot) {
  if (slot >= 0 && slot < Slots) TheSlots[slot].State.store(0);
}

void qdxCleanupAddChild(pid_t pid) {
  for (auto& c : TheChildren) {
    pid_t expected = 0;
    if (c.compare_exchange_strong(expected, pid)) return;
  }
}

void qdxCleanupRemoveChild(pid_t pid) {
  for (auto& c : TheChildren) {
    pid_t expected = pid;
    if (c.compare_exchange_strong(expected, 0)) return;
  }
}

void qdxCleanupForgetChildren() {
  for (auto& c : TheChildren) c.store(0);
}
