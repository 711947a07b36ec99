#include "platform/DurableFile.h"

#include "platform/FileUtils.h"
#include "platform/SignalCleanup.h"
#include "platform/Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

namespace {

// QDX_NO_UNNAMED_FILES=1 chooses the named way, as on file systems without
// unnamed files (for tests and for diagnosing such a file system).
std::atomic<bool> UseUnnamed{std::getenv("QDX_NO_UNNAMED_FILES") == nullptr};

std::string FolderOf(const std::string& fileName) {
  const std::string folder = ExtractFilePath(fileName);
  return folder.empty() ? std::string("./") : folder;
}

void SyncFolder(const std::string& fileName) {
  const int fd = ::open(FolderOf(fileName).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

[[noreturn]] void Fail(const std::string& fileName, int error) {
  throw EStreamError("Cannot create file \"" + fileName + "\". " + std::strerror(error));
}

}  // namespace

void qdxSetUnnamedFiles(bool enabled) { UseUnnamed = enabled; }
bool qdxUnnamedFiles() { return UseUnnamed; }

int qdxOpenUnnamedFile(const std::string& fileName) {
  if (!UseUnnamed) return -1;
  // The name is linked through /proc; without it the unnamed file could not
  // be given one.
  if (::access("/proc/self/fd", X_OK) != 0) return -1;
  // O_TMPFILE applies the umask, as for any new file.
  return ::open(FolderOf(fileName).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
}

void qdxPublishUnnamedFile(int fd, const std::string& fileName) {
  if (::fsync(fd) != 0) Fail(fileName, errno);
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  // A link cannot replace a file: link under a hidden name, then rename
  // over the old file in one step.
  std::random_device rd;
  std::string hidden;
  for (int attempt = 0;; ++attempt) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "%06x", static_cast<unsigned>(rd()) & 0xFFFFFF);
    hidden = FolderOf(fileName) + "." + ExtractFileName(fileName) + "." + tag;
    if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, hidden.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
    if (errno != EEXIST || attempt > 100) Fail(fileName, errno);
  }
  const int slot = qdxCleanupAdd(hidden, false);
  if (::rename(hidden.c_str(), fileName.c_str()) != 0) {
    const int error = errno;
    ::unlink(hidden.c_str());
    qdxCleanupRemove(slot);
    Fail(fileName, error);
  }
  qdxCleanupRemove(slot);
  SyncFolder(fileName);
}

void qdxPublishNamedFile(const std::string& workName, const std::string& fileName) {
  const int fd = ::open(workName.c_str(), O_RDONLY | O_CLOEXEC);
  const bool synced = fd >= 0 && ::fsync(fd) == 0;
  const int syncError = errno;
  if (fd >= 0) ::close(fd);
  if (!synced) {
    ::unlink(workName.c_str());
    Fail(fileName, syncError);
  }
  if (::rename(workName.c_str(), fileName.c_str()) != 0) {
    const int error = errno;
    ::unlink(workName.c_str());
    Fail(fileName, error);
  }
  SyncFolder(fileName);
}

std::string qdxMakeFolderAside(const std::string& folderName) {
  std::string name = folderName;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  std::string aside = FolderOf(name) + "." + ExtractFileName(name) + ".XXXXXX";
  if (::mkdtemp(aside.data()) == nullptr)
    throw EStreamError("Cannot create folder \"" + folderName + "\". " + std::strerror(errno));
  // mkdtemp makes the folder private; give it the permissions of a new one.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(aside.c_str(), 0777 & ~mask);
  return aside;
}

void qdxPublishFolder(const std::string& asideName, const std::string& folderName) {
  std::string name = folderName;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  // The files inside were flushed as each took its name; the folder's own
  // entries with them.
  SyncFolder(asideName + "/x");
  if (::rename(asideName.c_str(), name.c_str()) != 0)
    throw EStreamError("Cannot create folder \"" + folderName + "\". " + std::strerror(errno));
  SyncFolder(name);
}
