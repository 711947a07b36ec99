/*
 * Creates temporary files that have no name and wraps their descriptors in a TStream. A file is
 * made with mkostemp in the requested folder, else the system temporary folder, else /tmp. Its
 * name is unlinked at once, so only the open descriptor keeps the file alive and closing it in the
 * destructor frees it. Reads, writes and seeks go straight to the descriptor, retrying calls
 * interrupted by a signal.
 */
#include "platform/ScratchFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class TScratchStream : public TStream {
public:
  explicit TScratchStream(int fd) : FHandle(fd) {}
  ~TScratchStream() override { ::close(FHandle); }

  // pread loops until count bytes arrive without moving the file position; a zero result means the
  // file ended first, which is raised as an error.
  void ReadAt(void* buffer, size_t count, int64_t offset) {
    char* p = static_cast<char*>(buffer);
    while (count > 0) {
      ssize_t n = ::pread(FHandle, p, count, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) Fail("read");
      if (n == 0) throw EStreamError("Stream read error");
      p += n;
      count -= size_t(n);
      offset += n;
    }
  }

  size_t Read(void* buffer, size_t count) override {
    for (;;) {
      ssize_t n = ::read(FHandle, buffer, count);
      if (n >= 0) return static_cast<size_t>(n);
      if (errno != EINTR) Fail("read");
    }
  }

  // write may accept only part of the buffer, so the loop resumes after what was done until all
  // count bytes are written.
  size_t Write(const void* buffer, size_t count) override {
    const char* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < count) {
      ssize_t n = ::write(FHandle, p + done, count - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("write");
      }
      done += static_cast<size_t>(n);
    }
    return count;
  }

  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET : origin == TSeekOrigin::soCurrent ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    if (r < 0) Fail("seek");
    return static_cast<int64_t>(r);
  }

  void SetSize(int64_t size) override {
    if (::ftruncate(FHandle, static_cast<off_t>(size)) != 0) Fail("truncate");
  }

private:
  [[noreturn]] static void Fail(const char* what) {
    throw EStreamError(std::string("Scratch file ") + what + " error: " + std::strerror(errno));
  }
  int FHandle;
};

int CreateIn(std::string folder) {
  if (folder.empty()) return -1;
  if (folder.back() != '/') folder += '/';
  std::string name = folder + "qdxscratch.XXXXXX";
  // mkostemp rewrites the six X's in place with a unique suffix, which is why name must be a
  // writable copy.
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.c_str());
  return fd;
}

}  // namespace

std::unique_ptr<TStream> CreateScratchStream(const std::string& folder) {
  int fd = CreateIn(folder);
  if (fd < 0) {
    std::error_code ec;
    std::string system = std::filesystem::temp_directory_path(ec).string();
    fd = CreateIn(ec || system.empty() ? std::string("/tmp") : system);
  }
  if (fd < 0) throw EStreamError(std::string("Cannot create a scratch file: ") + std::strerror(errno));
  return std::make_unique<TScratchStream>(fd);
}

bool ReadScratchAt(TStream& scratch, void* buffer, size_t count, int64_t offset) {
  // Only streams made by CreateScratchStream have ReadAt; for any other stream the result is false
  // and nothing is read.
  auto* s = dynamic_cast<TScratchStream*>(&scratch);
  if (s == nullptr) return false;
  s->ReadAt(buffer, count, offset);
  return true;
}
