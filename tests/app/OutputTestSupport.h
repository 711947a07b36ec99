#pragma once
// Helpers of the output tests that run the program and read its files back.

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"

// A shell word for a path (single quotes; a quote inside is closed, escaped
// and reopened).
inline std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Every page's size in whole points as pdfinfo reads it: "595 x 842".
inline std::vector<std::string> PdfPageSizes(const std::string& pdf) {
  std::vector<std::string> sizes;
  for (const std::string& l : Lines(RunShell("pdfinfo -l 100000 " + Quoted(pdf)).Output))
    if (l.rfind("Page ", 0) == 0 && l.find(" size:") != std::string::npos) {
      std::istringstream in(l.substr(l.find("size:") + 5));
      double w = 0, h = 0;
      std::string x;
      in >> w >> x >> h;
      sizes.push_back(std::to_string(std::lround(w)) + " x " + std::to_string(std::lround(h)));
    }
  return sizes;
}
