#pragma once
// A small RTF tree parser and the merge of a rich-text object's RTF into a
// document that has font and colour tables of its own.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "document/qdxGraphics.h"

struct TqdxGMLNode {
  enum TKind { Group, Word, Hex, Symbol, Text };
  TKind Kind = Text;
  std::string Data;  // word name, symbol character, text bytes (escapes kept)
  bool HasValue = false;
  int32_t Value = 0;  // word value or hex byte
  std::vector<TqdxGMLNode> Children;
};

// Groups nested deeper than this are refused.
constexpr int qdxGMLMaxDepth = 256;

// Parses 8-bit RTF into a root group holding the top-level nodes. Raises on
// an unbalanced brace, a bad escape, a control word name over 32 letters, a
// value past 32 bits or nesting past qdxGMLMaxDepth.
TqdxGMLNode qdxGMLParse(const std::string& rtf);
// A node as RTF: groups in braces, a space between a control word and text.
std::string qdxGMLWrite(const TqdxGMLNode& node);
// The nodes of a group one after the other, without the group's braces.
std::string qdxGMLWriteChildren(const TqdxGMLNode& node);

// Merges the RTF of a rich-text object: the content from its first "\pard"
// on, as one group, with its fonts and colours renumbered to the document's
// (fontIndex(name, charset), colorIndex(colour)). Raises with a message when
// the source cannot be merged.
std::string qdxMergeRichText(const std::string& rtf, const std::function<int(const std::string&, int)>& fontIndex,
                             const std::function<int(TqdxColor)>& colorIndex);

// The readable text of RTF, for a source that cannot be merged: control
// words, symbols and braces dropped, destinations (font, colour and style
// tables, information, "\*" groups) left out, "\par" and "\line" as CR LF,
// "\'hh" and "\uN" as their characters. Never raises.
std::u16string qdxRTFPlainText(const std::string& rtf);
