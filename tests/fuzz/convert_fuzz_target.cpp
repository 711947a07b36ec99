// libFuzzer target: the first byte picks a format, the rest is a prepared
// report converted to it as the program does, so every writer meets odd
// reports.
#include "tests/fuzz/FuzzEntries.h"

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    std::string f = (std::filesystem::temp_directory_path() / "qdxfuzz.XXXXXX").string();
    if (::mkdtemp(f.data()) == nullptr) std::abort();
    return f;
  }();
  try {
    qdxFuzzConvert({reinterpret_cast<const char*>(data), size}, folder);
  } catch (const std::exception&) {
  }
  std::error_code ec;
  std::filesystem::remove_all(folder + "/out", ec);
  return 0;
}
