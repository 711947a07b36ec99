// libFuzzer target: plays arbitrary bytes as a metafile through the player
// onto a raster canvas, into a PDF page and into SVG markup, and checks both
// outputs. Any crash, hang, sanitizer report or broken output is a fault of
// the interpreter, the shared metafile geometry, a renderer or the player.
#include "tests/fuzz/FuzzEntries.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string fault = qdxFuzzPlayMetafile(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!fault.empty()) {
    std::fprintf(stderr, "%s\n", fault.c_str());
    std::abort();
  }
  return 0;
}
