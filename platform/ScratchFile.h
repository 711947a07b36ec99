#pragma once
// Scratch files: a stream over a temporary file whose name is removed as
// soon as it is created, so nothing is left behind whatever way the program
// ends. For data too large to keep in memory until it is needed.

#include <memory>
#include <string>

#include "platform/Streams.h"

// A new empty scratch file in folder, or in the system's temporary folder
// when folder is empty or unusable. Raises EStreamError when none can be made.
std::unique_ptr<TStream> CreateScratchStream(const std::string& folder = {});

// Reads count bytes at offset of a scratch file in one system call, leaving
// its position alone (lookups that jump about a large file). False when the
// stream is not a scratch file; raises EStreamError when the bytes are not there.
bool ReadScratchAt(TStream& scratch, void* buffer, size_t count, int64_t offset);
