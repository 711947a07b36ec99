#pragma once
// What each fuzz target does with its bytes, shared by the libFuzzer targets
// and by the tests that replay the seed corpora and every input that once
// crashed. Each entry may raise the system's own exceptions (refused input);
// anything else (a crash, a hang, a sanitizer report) is a fault.

#include <string>
#include <string_view>

// Loads the bytes as a prepared report and builds every page (the XML
// reader, the serializer, the dictionary, the picture cache, page building).
void qdxFuzzLoadReport(std::string_view bytes);

// Takes the bytes as a picture file (BMP, JPEG, PNG, icon or metafile, told
// by their start) and draws it as a picture object draws itself.
void qdxFuzzDrawPicture(std::string_view bytes);

// The first byte picks an output format, the rest is a prepared report
// converted to it by the program's own body, into folder.
void qdxFuzzConvert(std::string_view bytes, const std::string& folder);

// Plays the bytes as a metafile through the player onto a raster canvas,
// into a PDF page and into SVG markup, and says what is broken in the PDF or
// SVG output ("" when nothing): unbalanced PDF
// operators, "nan" or "inf" in a number, markup that is not well-formed XML,
// or a url(#id) reference to an id the markup does not define.
std::string qdxFuzzPlayMetafile(std::string_view bytes);

// The first fault of a piece of SVG markup as the check above sees it, or "".
std::string qdxSvgMarkupFault(std::string_view markup);
