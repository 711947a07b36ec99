#pragma once
// A write-only stage that compresses what is written to it (raw deflate, the
// zip entries' default level) on a thread of its own and passes the result
// to the stream below, counting the bytes and their CRC-32 on the way. A
// part of many gigabytes then never reaches the disk uncompressed, and the
// compression runs on the second core while the export writes the next
// bytes. Finish ends the data; the zip writer copies it as it is.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "platform/Streams.h"

class TqdxDeflatingStream : public TStream {
 public:
  explicit TqdxDeflatingStream(TStream& output);
  ~TqdxDeflatingStream() override;
  TqdxDeflatingStream(const TqdxDeflatingStream&) = delete;
  TqdxDeflatingStream& operator=(const TqdxDeflatingStream&) = delete;

  size_t Read(void*, size_t) override;
  size_t Write(const void* buffer, size_t count) override;
  // Only the position (bytes written so far) can be asked for.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;

  // Hands the rest to the worker without waiting for it: the caller goes on
  // while the last of the data is compressed. Nothing may be written after.
  void Seal();
  // Seals and waits for the worker; raises what it met.
  void Finish();
  uint32_t Crc() const { return FCrc; }
  uint64_t Written() const { return FWritten; }

 private:
  void Hand(std::string block, bool last);
  void Work();

  TStream& FOutput;
  std::string FBlock;
  uint64_t FWritten = 0;
  uint32_t FCrc = 0;  // the worker's until it has finished
  bool FFinished = false;
  bool FSealed = false;

  std::mutex FLock;
  std::condition_variable FChanged;
  std::deque<std::string> FQueue;
  bool FLastQueued = false;
  bool FWorkerDone = false;
  std::exception_ptr FError;
  std::thread FWorker;
};
