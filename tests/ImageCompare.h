#pragma once
// Comparing rendered pictures: grey images read from the renderers' outputs
// (PPM as pdftoppm writes it, PNG as rsvg-convert writes it, or a bitmap of
// our own), and their difference in blocks of 8 x 8 pixels.

#include <string>
#include <vector>

class TBitmap;

struct TGray {
  int Width = 0, Height = 0;
  std::vector<int> V;  // 0..255 per pixel
  int At(int x, int y) const { return V[static_cast<size_t>(y) * Width + x]; }
};

// A binary PPM (P6) as written by pdftoppm; empty when it is not one.
TGray ReadPPM(const std::string& file);
// A PNG file, composed over white; empty when it cannot be read.
TGray ReadPngGray(const std::string& file);
TGray BitmapGray(const TBitmap& bitmap);

struct TDifference {
  double Mean = 0;    // mean absolute difference of the block averages
  double Over32 = 0;  // share of blocks differing by more than 32
  double Over48 = 0;  // ... by more than 48
  int Blocks = 0;
};

// Text is smoothed differently by different renderers and may sit a pixel
// apart, and hatch lines are laid out from the object's centre where the
// screen brush starts at its corner; so pictures are compared in blocks of
// the hatch spacing, 8 x 8 pixels. A missing fill, shape or frame still shows.
TDifference Compare(const TGray& a, const TGray& b);

// The tolerance of a page or picture drawn by two renderers (gtest checks).
void ExpectAlike(const TDifference& d);
