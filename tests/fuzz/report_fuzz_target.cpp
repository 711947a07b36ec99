// libFuzzer target: arbitrary bytes as a prepared report, every page built.
#include "tests/fuzz/FuzzEntries.h"

#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qdxFuzzLoadReport({reinterpret_cast<const char*>(data), size});
  } catch (const std::exception&) {
    // A refused report ends in an exception the converter reports.
  }
  return 0;
}
