#pragma once
// Shaping and bidirectional ordering of a line of text for the PDF export.
//
// Levels come from the Unicode bidirectional algorithm (FriBidi), with the
// line rule for trailing white space applied; runs are split where the level
// or the script changes; glyphs come from HarfBuzz over the font's own face.
// With fallback, runs are split further where the face changes, each part
// shaped in the face measuring and drawing take its characters from (see
// TFontFace::Glyphs); a character no face has shapes as glyph 0.
//
// Pixel values are the font's, scaled from design units with the rounding of
// TFont: a font with a height of -1000 gives thousandths of an em.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class TFont;
class TFontFace;

struct TShapedGlyph {
  uint32_t Glyph = 0;    // glyph id in the font's face
  uint32_t Cluster = 0;  // UTF-16 index of the first character it stands for
  int32_t XAdvance = 0;
  int32_t YAdvance = 0;
  int32_t XOffset = 0;  // placement relative to the pen, y upwards
  int32_t YOffset = 0;
  bool Mark = false;  // a combining mark placed over or under the glyph before it
  const TFontFace* Face = nullptr;  // the face the glyph id belongs to
};

// One run in one direction and script; glyphs in visual order (left to
// right). Without ligatures the optional ones (liga, clig) are off; the
// ligatures a script requires stay.
std::vector<TShapedGlyph> ShapeRun(const TFont& font, std::u16string_view text, bool rtl,
                                   bool ligatures = true);
// The same in another face (a fallback face of the font), scaled to the font's em.
std::vector<TShapedGlyph> ShapeRun(const TFont& font, const TFontFace& face, std::u16string_view text,
                                   bool rtl, bool ligatures = true);

// A part of a text drawn in one face.
struct TFaceRun {
  size_t Start = 0;
  size_t Length = 0;
  const TFontFace* Face = nullptr;
  friend bool operator==(const TFaceRun&, const TFaceRun&) = default;
};
// The parts of a text (in logical order) by the face each character is
// drawn in: the font's own, or the fallback face TFontFace::Glyphs chooses.
std::vector<TFaceRun> SplitByFace(const TFont& font, std::u16string_view text);

// Embedding level of every UTF-16 unit (even: left to right); both units of
// a surrogate pair get the pair's level.
std::vector<uint8_t> BidiLevels(std::u16string_view text, bool baseRtl);

struct TTextRun {
  size_t Start = 0;
  size_t Length = 0;
  uint8_t Level = 0;
  bool Rtl() const { return (Level & 1) != 0; }
  friend bool operator==(const TTextRun&, const TTextRun&) = default;
};
// Runs of one level and script in logical order, covering the whole text.
std::vector<TTextRun> ItemizeText(std::u16string_view text, bool baseRtl);

// For a sequence of levels (of characters or of runs), the logical index at
// each visual position, left to right: from the highest level down to the
// lowest odd one, every stretch at that level or above is reversed.
std::vector<size_t> VisualOrder(std::span<const uint8_t> levels);

// True when the text holds characters of scripts whose letters change shape,
// order or place with their neighbours (right-to-left, Indic, Southeast
// Asian scripts, presentation forms): such text is measured and drawn shaped.
bool NeedsShaping(std::u16string_view text);

// A whole line: itemized, runs in visual order, each run shaped; clusters
// index the line. With fallback, characters the face lacks are shaped in
// their fallback faces.
std::vector<TShapedGlyph> ShapeLine(const TFont& font, std::u16string_view text,
                                    bool baseRtl, bool ligatures = true, bool fallback = false);
