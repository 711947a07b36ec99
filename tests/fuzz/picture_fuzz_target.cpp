// libFuzzer target: arbitrary bytes as a picture file, drawn as a picture
// object draws it.
#include "tests/fuzz/FuzzEntries.h"

#include <cstdint>
#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    qdxFuzzDrawPicture({reinterpret_cast<const char*>(data), size});
  } catch (const std::exception&) {
    // Damaged pictures are reported, not drawn.
  }
  return 0;
}
