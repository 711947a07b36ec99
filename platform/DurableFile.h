#pragma once
// Outputs that appear whole or not at all. A new output is written as an
// unnamed file in its folder (O_TMPFILE) and linked under its name only when
// complete, so that not even SIGKILL or a power cut leaves a partial file;
// where the file system cannot do that, a hidden temporary name is used and
// registered for removal on a signal. Either way the file is flushed to disk
// before it takes its name, and the folder after, so a crash right after a
// success does not leave an empty or cut file under the final name.

#include <string>

// Opens an unnamed file in the folder of fileName, readable and writable,
// with the permissions of a new file; -1 when the file system cannot.
int qdxOpenUnnamedFile(const std::string& fileName);

// Gives the unnamed file open as fd the name fileName, replacing a file of
// that name in one step. Raises EStreamError naming the file.
void qdxPublishUnnamedFile(int fd, const std::string& fileName);

// Flushes workName to disk and renames it to fileName, then flushes the
// folder. Raises EStreamError naming the file (workName is then removed).
void qdxPublishNamedFile(const std::string& workName, const std::string& fileName);

// A new folder of outputs is built under a hidden name beside its own
// (".name.XXXXXX") and renamed when complete, so that a stopped run never
// shows a half-filled folder. Raises EStreamError naming folderName.
std::string qdxMakeFolderAside(const std::string& folderName);

// Gives the folder built aside its name (an empty folder of that name gives
// way; anything else there keeps it), then flushes the folder above. Raises
// EStreamError naming folderName; the folder aside is then left to the caller.
void qdxPublishFolder(const std::string& asideName, const std::string& folderName);

// Whether new outputs are written unnamed (on by default; tests turn it off
// to check the named way).
void qdxSetUnnamedFiles(bool enabled);
bool qdxUnnamedFiles();
