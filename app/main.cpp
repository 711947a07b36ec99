// Ruzeve_zor: converts prepared reports (QDP files) to other formats.
// Without arguments it opens the settings window.

#include "app/gui/qdxWindowProgram.h"
#include "app/qdxConverterFactory.h"
#include "app/qdxProgram.h"

#include <iostream>

int main(int argc, char** argv) {
  if (argc <= 1) return QDPConverterWindowMain(argc, argv, std::cerr, DefaultConverterEnv());
  std::vector<std::string> args(argv + 1, argv + argc);
  return QDPConverterMain(args, std::cout, std::cerr, DefaultConverterEnv());
}
