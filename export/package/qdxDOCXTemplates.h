#pragma once
// The fixed parts of a word-processing package: document defaults and the
// four default styles, the font table and the document settings. The styles
// name their fonts directly, since the package carries no theme.

extern const char* const qdxDocxStyles;
extern const char* const qdxDocxFontTable;
extern const char* const qdxDocxSettings;
