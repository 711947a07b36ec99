#pragma once
// What an interrupted run leaves behind. When the program is stopped by
// SIGINT, SIGTERM or SIGHUP, the handler removes every temporary file and
// folder still registered here, passes the signal on to the conversions it
// started (which clean up after themselves) and waits for them, then exits
// with 128 + the signal's number (130, 143, 129). Finished outputs were
// never registered, so they stay; a file that was being replaced keeps its
// old content, since a new output takes its name only when complete.
//
// Everything the handler touches is prepared beforehand in fixed storage, so
// it only makes async-signal-safe calls.

#include <string>
#include <sys/types.h>

// Installs the handlers (once; later calls do nothing). Also ignores
// SIGXFSZ, so that a file-size limit fails the write with EFBIG and the
// file's name instead of killing the program.
void qdxInstallSignalCleanup();

// Registers a temporary file or folder (a folder is removed with all it
// holds); returns a slot for qdxCleanupRemove, or -1 when none is free.
int qdxCleanupAdd(const std::string& path, bool folder);
// Forgets a slot (the path was removed or took its final name).
void qdxCleanupRemove(int slot);

// Conversions running in processes of their own.
void qdxCleanupAddChild(pid_t pid);
void qdxCleanupRemoveChild(pid_t pid);
// In a new child: the parent's children are not its own.
void qdxCleanupForgetChildren();
