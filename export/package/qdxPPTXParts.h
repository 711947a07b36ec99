#pragma once
// The parts of a presentation package that do not depend on the pages: the
// package relationships, the slide master with its one blank layout, the
// theme, the presentation, view and table-style properties.

#include <string>

class TqdxCustomIOTransport;

// PresentationML and the relationship types the package uses.
inline constexpr const char* qdxPresentationNs = "http://schemas.openxmlformats.org/presentationml/2006/main";

// The namespace declarations of a PresentationML root element (a, r, p).
std::string qdxPPTXRootNamespaces();

// Writes the parts above into the container (each one whole and closed).
void qdxWritePPTXFixedParts(TqdxCustomIOTransport& container);

// docProps/app.xml of a presentation of that many slides.
std::string qdxPPTXAppProperties(int slides);

// A theme of our own: colours, fonts and three entries in each list of
// fills, lines, effects and backgrounds, so that style references 1 to 3
// and background reference 1001 resolve.
extern const char* const qdxPPTXTheme;
