// Ruzeve_zor: converts prepared reports (QDP files) to other formats.
// Without arguments it opens the settings window.

#include "app/gui/qdxWindowProgram.h"
#include "app/qdxConverterFactory.h"
#include "app/qdxProgram.h"

#include <malloc.h>

#include <iostream>

int main(int argc, char** argv) {
  // Pages are written with short-lived helper threads whose memory the
  // allocator would hand back to the system (and fetch again) page after
  // page; with several conversions running at once that churn cost more
  // system time than the conversions themselves. Freed memory up to 64 MB
  // stays with the process instead; peak memory is unchanged.
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  if (argc <= 1) return QDPConverterWindowMain(argc, argv, std::cerr, DefaultConverterEnv());
  std::vector<std::string> args(argv + 1, argv + argc);
  return QDPConverterMain(args, std::cout, std::cerr, DefaultConverterEnv());
}
