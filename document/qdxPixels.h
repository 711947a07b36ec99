#pragma once
// Whole device pixels from the report's fractional coordinates.

#include <algorithm>
#include <cmath>

// Rounded to the nearest pixel and kept within ±2^28, about 71 km at 96 dpi
// and 11 km at 600: farther than any paper, yet a sum of a few such values
// (a rectangle's sides with frames, gaps and shadows) still fits an int. A
// report may hold any double, and an out-of-range conversion is undefined.
inline int qdxRoundPixel(double v) {
  constexpr double Far = 268435456.0;
  if (!(v == v)) return 0;  // not a number
  return static_cast<int>(std::nearbyint(std::clamp(v, -Far, Far)));
}
