/*
 * Keeps a mutex-guarded registry of print driver factories keyed by upper-cased printer name, and
 * runs one document per TPrintJob. The constructor picks the printer's driver. StartDoc opens the
 * output, either as an unnamed file or as a hidden work file registered for cleanup, then begins
 * the document. Page hands each page to the driver, and EndDoc finishes the document and publishes
 * it under the output name. Any failure after StartDoc goes through Fail or Abort, which release
 * the driver and stream and remove the work file, so the expected order is StartDoc, Page any
 * number of times, then EndDoc.
 */
#include "platform/PrintJob.h"

#include "platform/DurableFile.h"
#include "platform/FileUtils.h"
#include "platform/SignalCleanup.h"
#include "platform/Streams.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Function-local statics are built on first use, so factories registered from other files' static
// initialisers find the lock and map ready whatever the initialisation order.
std::mutex& DriversLock() {
  static std::mutex lock;
  return lock;
}

// Drivers by upper-cased printer name.
std::map<std::string, TPrintDriverFactory>& Drivers() {
  static std::map<std::string, TPrintDriverFactory> drivers;
  return drivers;
}

// Returns a copy, so the lock is released before the factory runs; an unknown name yields an empty
// factory, which tests false.
TPrintDriverFactory DriverOf(const std::string& printerName) {
  std::lock_guard<std::mutex> guard(DriversLock());
  auto it = Drivers().find(UpperCase(printerName));
  return it == Drivers().end() ? TPrintDriverFactory() : it->second;
}

}  // namespace

// The old entry is erased first because emplace never overwrites an existing key; registering
// "pdf" and then "PDF" returns the first factory and keeps the second.
TPrintDriverFactory RegisterPrintDriver(const std::string& printerName, TPrintDriverFactory factory) {
  std::lock_guard<std::mutex> guard(DriversLock());
  auto& drivers = Drivers();
  const std::string key = UpperCase(printerName);
  TPrintDriverFactory previous;
  if (auto it = drivers.find(key); it != drivers.end()) {
    previous = std::move(it->second);
    drivers.erase(it);
  }
  if (factory) drivers.emplace(key, std::move(factory));
  return previous;
}

bool HasPrintDriver(const std::string& printerName) { return static_cast<bool>(DriverOf(printerName)); }

TPrintJob::TPrintJob(const TPrinterDevice& printer) : FPrinter(printer) {
  // Without a factory FDriver stays null, so Valid is false and StartDoc raises.
  if (TPrintDriverFactory factory = DriverOf(printer.Name)) FDriver = factory(FPrinter);
}

TPrintJob::~TPrintJob() { Abort(); }

void TPrintJob::Fail(const std::string& what) {
  Abort();
  // Abort runs before the throw, so the stream and work file are gone when the exception leaves;
  // FOutputFile is set early in StartDoc so this message names the file.
  throw EPrintJobError("Cannot create file \"" + FOutputFile + "\". " + what);
}

void TPrintJob::StartDoc(const std::string& outputFile, const std::string& title) {
  if (FActive) throw EPrintJobError("The print job has already started");
  FOutputFile = outputFile;
  if (!FDriver) throw EPrintJobError("The printer " + FPrinter.Name + " has no driver");
  if (outputFile.empty()) throw EPrintJobError("The print job has no output file");
  if (DirectoryExists(outputFile)) Fail(std::strerror(EISDIR));
  // The document is unnamed until complete where the file system allows,
  // else under a hidden name that a stopped run removes.
  int fd = qdxOpenUnnamedFile(outputFile);
  if (fd < 0) {
    const std::string folder = ExtractFilePath(outputFile);
    // The hidden name sits in the output's folder: "out/report.pdf" becomes
    // "out/.report.pdf.XXXXXX".
    std::string work = (folder.empty() ? std::string("./") : folder) + "." + ExtractFileName(outputFile) + ".XXXXXX";
    fd = ::mkostemp(work.data(), O_CLOEXEC);
    if (fd < 0) Fail(std::strerror(errno));
    // mkstemp makes the file private; give it the permissions of a new file.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    FWorkFile = work;
    FCleanupSlot = qdxCleanupAdd(work, false);
  }
  FHandle = fd;
  // FActive is set before the stream and BeginDocument so that a failure there reaches Abort,
  // which does nothing for an inactive job.
  FActive = true;
  try {
    FOut = std::make_unique<TFileStream>(fd, outputFile);
    FDriver->BeginDocument(*FOut, title);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

void TPrintJob::Page(const TPrinterPage& paper, std::string_view metafile) {
  if (!FActive) throw EPrintJobError("The print job has not started");
  try {
    FDriver->Page(paper, metafile);
  } catch (const std::exception& e) {
    Fail(e.what());
  }
}

void TPrintJob::EndDoc() {
  if (!FActive) throw EPrintJobError("The print job has not started");
  try {
    FDriver->EndDocument();
    // The driver is released before the stream is closed; with it gone the job cannot start again.
    FDriver.reset();
  } catch (const std::exception& e) {
    Fail(e.what());
  }
  try {
    // An unnamed file is published through its handle while the stream is still open; a work file
    // is closed first, then published by path.
    if (FWorkFile.empty()) {
      qdxPublishUnnamedFile(FHandle, FOutputFile);
      FOut.reset();
    } else {
      FOut.reset();
      const std::string work = std::move(FWorkFile);
      FWorkFile.clear();  // the publishing removes it when it fails
      qdxPublishNamedFile(work, FOutputFile);
    }
  } catch (const std::exception& e) {
    // Raised without Fail's prefix; Abort still drops the stream and the cleanup slot.
    Abort();
    throw EPrintJobError(e.what());
  }
  // Only after a successful publish is the cleanup slot dropped, so a stopped run cannot remove
  // the finished file.
  qdxCleanupRemove(FCleanupSlot);
  FCleanupSlot = -1;
  FActive = false;
}

void TPrintJob::Abort() noexcept {
  // Called from the destructor, from Fail and from EndDoc; repeated calls return here.
  if (!FActive) return;
  // The driver goes first: it may still refer to the stream. A job is one
  // document, so an aborted job cannot start again.
  FDriver.reset();
  FOut.reset();
  if (!FWorkFile.empty()) ::unlink(FWorkFile.c_str());
  FWorkFile.clear();
  qdxCleanupRemove(FCleanupSlot);
  FCleanupSlot = -1;
  FActive = false;
}
