/*
 * Parses RTF into a tree of groups, control words, hex bytes, symbols and text, writes such a tree
 * back as RTF, and merges a rich-text object's RTF into a host document. qdxMergeRichText
 * normalises the source text, parses it, keeps the content from the first "pard" on as one group,
 * and renumbers its font and colour words through maps built from the source's "fonttbl" and
 * "colortbl" groups. The helpers FindPard, RemovePards, FindTable and Renumber each walk the tree
 * depth first. qdxRTFPlainText works straight on the bytes without the tree, keeping a skip flag
 * for each open group.
 */
#include "export/table/qdxGML.h"

#include <cctype>
#include <map>
#include <stdexcept>

namespace {

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  // Searching resumes just past the inserted text, so a replacement that itself contains the
  // pattern is not matched again.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

TqdxGMLNode qdxGMLParse(const std::string& rtf) {
  TqdxGMLNode root;
  root.Kind = TqdxGMLNode::Group;
  // The open groups, innermost last; the root is never closed by a brace.
  std::vector<TqdxGMLNode*> stack{&root};
  const size_t n = rtf.size();
  size_t i = 0;
  while (i < n) {
    const char c = rtf[i];
    TqdxGMLNode& parent = *stack.back();
    if (c == '{') {
      // The depth is checked before the push, so with the root counted at most qdxGMLMaxDepth
      // groups can be open.
      if (static_cast<int>(stack.size()) > qdxGMLMaxDepth) throw std::runtime_error("RTF groups are nested too deeply");
      parent.Children.push_back(TqdxGMLNode{TqdxGMLNode::Group, {}, false, 0, {}});
      stack.push_back(&parent.Children.back());
      ++i;
    } else if (c == '}') {
      if (stack.size() < 2) throw std::runtime_error("Parser stack is empty");
      stack.pop_back();
      ++i;
    } else if (c == '\\' && i + 1 < n && IsLetter(rtf[i + 1])) {
      size_t j = i + 1;
      while (j < n && IsLetter(rtf[j])) ++j;
      // Example: "\fonttbl" has 7 letters and is accepted; a name of 33 letters raises.
      if (j - i - 1 > 32) throw std::runtime_error("RTF control word is longer than 32 letters");
      TqdxGMLNode word{TqdxGMLNode::Word, rtf.substr(i + 1, j - i - 1), false, 0, {}};
      size_t k = j;
      bool negative = false;
      // A sign is taken only when a digit follows it, so "\b-x" is the word "b" with no value,
      // followed by the text "-x".
      if (k < n && (rtf[k] == '-' || rtf[k] == '+') && k + 1 < n && IsDigit(rtf[k + 1])) negative = rtf[k++] == '-';
      if (k < n && IsDigit(rtf[k])) {
        int64_t v = 0;
        size_t digits = 0;
        while (k < n && IsDigit(rtf[k])) {
          // More than 10 digits cannot fit in 32 bits, and the cap also keeps v from overflowing
          // int64 before the range check below.
          if (++digits > 10) throw std::runtime_error("RTF control word value is out of range");
          v = v * 10 + (rtf[k++] - '0');
        }
        if (negative) v = -v;
        if (v > INT32_MAX || v < INT32_MIN) throw std::runtime_error("RTF control word value is out of range");
        word.HasValue = true;
        word.Value = static_cast<int32_t>(v);
      }
      if (k < n && rtf[k] == ' ') ++k;  // the delimiter belongs to the word
      parent.Children.push_back(std::move(word));
      i = k;
    } else if (c == '\\' && i + 1 < n && rtf[i + 1] == '\'') {
      const int hi = i + 2 < n ? HexDigit(rtf[i + 2]) : -1, lo = i + 3 < n ? HexDigit(rtf[i + 3]) : -1;
      if (hi < 0 || lo < 0) throw std::runtime_error("Invalid RTF hex number");
      parent.Children.push_back(TqdxGMLNode{TqdxGMLNode::Hex, {}, true, hi * 16 + lo, {}});
      i += 4;
    } else if (c == '\\' && i + 1 < n && rtf[i + 1] != '\\' && rtf[i + 1] != '{' && rtf[i + 1] != '}') {
      // Reached for a backslash followed by any character other than a letter, an apostrophe, a
      // backslash or a brace, for example "\~" or "\*", which is stored as the one character after
      // the backslash.
      parent.Children.push_back(TqdxGMLNode{TqdxGMLNode::Symbol, std::string(1, rtf[i + 1]), false, 0, {}});
      i += 2;
    } else if (c == '\0') {
      ++i;
    } else {
      // Text up to the next control, group or zero byte; escaped backslashes
      // and braces are part of it.
      size_t j = i;
      while (j < n) {
        const char d = rtf[j];
        if (d == '\\') {
          if (j + 1 < n && (rtf[j + 1] == '\\' || rtf[j + 1] == '{' || rtf[j + 1] == '}')) {
            j += 2;
            continue;
          }
          // A backslash at the end of the input that no other branch can take is kept as text, so
          // the outer loop always makes progress.
          if (j + 1 >= n && j == i) {  // a lone backslash at the very end
            ++j;
            continue;
          }
          break;
        }
        if (d == '{' || d == '}' || d == '\0') break;
        ++j;
      }
      // Runs that are split by skipped zero bytes or by escape pairs end up in one Text node, so
      // the font name lookup in qdxMergeRichText sees the whole name.
      if (!parent.Children.empty() && parent.Children.back().Kind == TqdxGMLNode::Text)
        parent.Children.back().Data += rtf.substr(i, j - i);
      else
        parent.Children.push_back(TqdxGMLNode{TqdxGMLNode::Text, rtf.substr(i, j - i), false, 0, {}});
      i = j;
    }
  }
  if (stack.size() != 1) throw std::runtime_error("RTF group is not closed");
  return root;
}

namespace {

// afterWord records whether the last thing written was a control word. The parser consumed the
// delimiting space after each word, so one is written again before following text, for example the
// word "b" and the text "bold" give "\b bold".
void WriteNode(const TqdxGMLNode& node, std::string& out, bool& afterWord) {
  switch (node.Kind) {
    case TqdxGMLNode::Group:
      out += '{';
      afterWord = false;
      for (const TqdxGMLNode& c : node.Children) WriteNode(c, out, afterWord);
      out += '}';
      afterWord = false;
      break;
    case TqdxGMLNode::Word:
      out += '\\';
      out += node.Data;
      if (node.HasValue) out += std::to_string(node.Value);
      afterWord = true;
      break;
    case TqdxGMLNode::Hex: {
      static const char digits[] = "0123456789abcdef";
      out += "\\'";
      out += digits[(node.Value >> 4) & 15];
      out += digits[node.Value & 15];
      afterWord = false;
      break;
    }
    case TqdxGMLNode::Symbol:
      out += '\\';
      out += node.Data;
      afterWord = false;
      break;
    case TqdxGMLNode::Text: {
      std::string text;
      for (char c : node.Data)
        if (c != '\r' && c != '\n') text += c;
      // Text that held only CR and LF writes nothing and leaves afterWord unchanged, so a word
      // before it still gets its space before later text.
      if (text.empty()) break;
      if (afterWord) out += ' ';
      out += text;
      afterWord = false;
      break;
    }
  }
}

// The first "pard" word, depth first, as the path of child indexes to it.
bool FindPard(const TqdxGMLNode& group, std::vector<size_t>& path) {
  for (size_t i = 0; i < group.Children.size(); ++i) {
    const TqdxGMLNode& c = group.Children[i];
    path.push_back(i);
    if (c.Kind == TqdxGMLNode::Word && c.Data == "pard") return true;
    if (c.Kind == TqdxGMLNode::Group && FindPard(c, path)) return true;
    path.pop_back();
  }
  return false;
}

void RemovePards(TqdxGMLNode& group) {
  std::vector<TqdxGMLNode> kept;
  kept.reserve(group.Children.size());
  for (TqdxGMLNode& c : group.Children) {
    if (c.Kind == TqdxGMLNode::Word && c.Data == "pard") continue;
    if (c.Kind == TqdxGMLNode::Group) RemovePards(c);
    kept.push_back(std::move(c));
  }
  group.Children.swap(kept);
}

// The group whose first word is name (a destination such as "fonttbl").
const TqdxGMLNode* FindTable(const TqdxGMLNode& group, const std::string& name, size_t& start) {
  for (size_t i = 0; i < group.Children.size(); ++i) {
    const TqdxGMLNode& c = group.Children[i];
    if (c.Kind == TqdxGMLNode::Word && c.Data == name) {
      start = i + 1;
      return &group;
    }
    if (c.Kind == TqdxGMLNode::Group) {
      const TqdxGMLNode* found = FindTable(c, name, start);
      if (found != nullptr) return found;
    }
  }
  return nullptr;
}

// Only words that carry a value are changed, and only when both the word name and the value appear
// in maps. Example: "\f2" becomes "\f5" when maps["f"] maps 2 to 5.
void Renumber(TqdxGMLNode& group, const std::map<std::string, std::map<int32_t, int32_t>>& maps) {
  for (TqdxGMLNode& c : group.Children) {
    if (c.Kind == TqdxGMLNode::Group) {
      Renumber(c, maps);
    } else if (c.Kind == TqdxGMLNode::Word && c.HasValue) {
      auto m = maps.find(c.Data);
      if (m == maps.end()) continue;
      auto v = m->second.find(c.Value);
      if (v != m->second.end()) c.Value = v->second;
    }
  }
}

}  // namespace

std::string qdxGMLWrite(const TqdxGMLNode& node) {
  std::string out;
  bool afterWord = false;
  WriteNode(node, out, afterWord);
  return out;
}

std::string qdxGMLWriteChildren(const TqdxGMLNode& node) {
  std::string out;
  bool afterWord = false;
  for (const TqdxGMLNode& c : node.Children) WriteNode(c, out, afterWord);
  return out;
}

std::string qdxMergeRichText(const std::string& source, const std::function<int(const std::string&, int)>& fontIndex,
                             const std::function<int(TqdxColor)>& colorIndex) {
  std::string rtf = source;
  const size_t pard = rtf.find("\\pard");
  if (pard != std::string::npos) {
    // Blank-line pairs are collapsed first, so the "\par\r\n\pard" pattern below matches between
    // paragraphs. After the first "\pard", each later "\pard" that follows a "\par" is replaced by
    // explicit paragraph settings, because RemovePards drops every remaining "pard" word.
    ReplaceAll(rtf, "\r\n\r\n", "\r\n");
    const size_t cut = rtf.find("\\pard") + 5;
    std::string rest = rtf.substr(cut);
    ReplaceAll(rest, "\\par\r\n\\pard",
               "\\par\\ql\\faroman\\fi0\\li0\\lin0\\ri0\\rin0\\sb0\\sa0\\sbauto0\\saauto0\\sl228\\slmult1");
    rtf = rtf.substr(0, cut) + rest;
  }
  TqdxGMLNode root = qdxGMLParse(rtf);
  std::vector<size_t> path;
  if (!FindPard(root, path)) throw std::runtime_error("RTF text in a memo does not contain \\pard tags");
  // No "pard" comes before the first one, so removing them all leaves the
  // path's indexes as they are.
  RemovePards(root);
  const TqdxGMLNode* parent = &root;
  // Walks down to the group that holds the first "pard". Its children from that index on become
  // the merged content.
  for (size_t k = 0; k + 1 < path.size(); ++k) parent = &parent->Children[path[k]];
  TqdxGMLNode merged;
  merged.Kind = TqdxGMLNode::Group;
  for (size_t i = path.back(); i < parent->Children.size(); ++i) merged.Children.push_back(parent->Children[i]);

  std::map<std::string, std::map<int32_t, int32_t>> maps;
  size_t start = 0;
  if (const TqdxGMLNode* table = FindTable(root, "fonttbl", start)) {
    for (size_t i = start; i < table->Children.size(); ++i) {
      const TqdxGMLNode& font = table->Children[i];
      if (font.Kind != TqdxGMLNode::Group) continue;
      bool numbered = false;
      int32_t number = 0, charset = 0;
      std::string name;
      bool named = false;
      for (const TqdxGMLNode& c : font.Children) {
        // Only the first "f" in each font group counts. Font groups without one get no mapping,
        // and their "\fN" references stay unchanged.
        if (c.Kind == TqdxGMLNode::Word && c.Data == "f" && c.HasValue && !numbered) {
          numbered = true;
          number = c.Value;
        } else if (c.Kind == TqdxGMLNode::Word && c.Data == "fcharset" && c.HasValue) {
          charset = c.Value;
        } else if (c.Kind == TqdxGMLNode::Text && !named) {
          named = true;
          name = c.Data;
          if (!name.empty() && name.back() == ';') name.pop_back();
        }
      }
      // The name is the first text in the group without its trailing ';', for example "Arial;"
      // gives "Arial".
      if (numbered) maps["f"][number] = fontIndex(name, charset);
    }
  }
  if (const TqdxGMLNode* table = FindTable(root, "colortbl", start)) {
    int parts[3] = {-1, -1, -1};
    int entry = 0;
    auto complete = [&]() { return parts[0] >= 0 && parts[1] >= 0 && parts[2] >= 0; };
    for (size_t i = start; i < table->Children.size(); ++i) {
      const TqdxGMLNode& c = table->Children[i];
      if (c.Kind != TqdxGMLNode::Word) continue;
      const int k = c.Data == "red" ? 0 : c.Data == "green" ? 1 : c.Data == "blue" ? 2 : -1;
      if (k < 0) continue;
      // Raises when a component repeats before the triple is complete, or when a component has no
      // value.
      if (parts[k] >= 0 || !c.HasValue) throw std::runtime_error("Invalid RTF color table");
      parts[k] = c.Value & 255;
      if (complete()) {
        int index = 1;
        try {
          index = colorIndex(static_cast<TqdxColor>(parts[0] | (parts[1] << 8) | (parts[2] << 16)));
        } catch (const std::exception&) {
          index = 1;
        }
        // The first complete triple maps from index 1, which leaves colour 0 of the source
        // unmapped. "cf" (foreground) and "cbpat" (background) share the mapping, and a colorIndex
        // that throws falls back to 1.
        maps["cf"][entry + 1] = index;
        maps["cbpat"][entry + 1] = index;
        ++entry;
        parts[0] = parts[1] = parts[2] = -1;
      }
    }
    // A triple left incomplete at the end of the table is refused.
    if (parts[0] >= 0 || parts[1] >= 0 || parts[2] >= 0) throw std::runtime_error("Invalid RTF color table");
  }
  Renumber(merged, maps);
  return qdxGMLWrite(merged);
}

std::u16string qdxRTFPlainText(const std::string& rtf) {
  std::u16string out;
  // Per open group: whether its content is skipped.
  std::vector<bool> skipped{false};
  bool groupStart = false;
  int fallback = 0;  // characters still to skip after a \u
  const size_t n = rtf.size();
  for (size_t i = 0; i < n;) {
    const char c = rtf[i];
    if (c == '{') {
      // The new group inherits its parent's skip state. Beyond 4096 levels no entry is pushed.
      if (skipped.size() < 4096) skipped.push_back(skipped.back());
      groupStart = true;
      ++i;
      continue;
    }
    if (c == '}') {
      if (skipped.size() > 1) skipped.pop_back();
      groupStart = false;
      ++i;
      continue;
    }
    const bool first = groupStart;
    groupStart = false;
    if (c == '\\' && i + 1 < n && IsLetter(rtf[i + 1])) {
      size_t j = i + 1;
      while (j < n && IsLetter(rtf[j])) ++j;
      const std::string word = rtf.substr(i + 1, j - i - 1);
      size_t k = j;
      if (k < n && rtf[k] == '-') ++k;
      int64_t v = 0;
      bool hasValue = false;
      while (k < n && IsDigit(rtf[k])) {
        if (v < 100000000) v = v * 10 + (rtf[k] - '0');
        hasValue = true;
        ++k;
      }
      if (j < n && rtf[j] == '-') v = -v;
      if (k < n && rtf[k] == ' ') ++k;
      i = k;
      // A destination is recognised only when its word is the first token of the group, for
      // example "{\fonttbl ...}".
      if (first && (word == "fonttbl" || word == "colortbl" || word == "stylesheet" || word == "info" ||
                    word == "pict" || word == "header" || word == "footer"))
        skipped.back() = true;
      if (skipped.back()) continue;
      if (word == "par" || word == "line") out += u"\r\n";
      else if (word == "tab") out += u'\t';
      else if (word == "u" && hasValue) {
        out += static_cast<char16_t>(v < 0 ? v + 65536 : v);
        fallback = 1;
      }
      continue;
    }
    if (c == '\\' && i + 1 < n && rtf[i + 1] == '*') {
      // "{\*...}" groups are skipped whole. A "\*" inside a group does not affect that group.
      if (first) skipped.back() = true;
      i += 2;
      continue;
    }
    if (c == '\\' && i + 3 < n && rtf[i + 1] == '\'') {
      const int hi = HexDigit(rtf[i + 2]), lo = HexDigit(rtf[i + 3]);
      i += 4;
      if (skipped.back() || hi < 0 || lo < 0) continue;
      if (fallback > 0) {
        --fallback;
        continue;
      }
      out += static_cast<char16_t>(hi * 16 + lo);
      continue;
    }
    if (c == '\\' && i + 1 < n) {
      const char s = rtf[i + 1];
      i += 2;
      // Of the symbols, only escaped backslashes and braces produce text. Others such as "\~" are
      // dropped.
      if (!skipped.back() && (s == '\\' || s == '{' || s == '}')) out += static_cast<char16_t>(s);
      continue;
    }
    ++i;
    if (skipped.back() || c == '\r' || c == '\n' || c == '\0') continue;
    if (fallback > 0) {
      --fallback;
      continue;
    }
    // Plain bytes: ASCII as it is, others through UTF-8 where they form it.
    out += static_cast<char16_t>(static_cast<unsigned char>(c));
  }
  while (!out.empty() && (out.back() == u'\n' || out.back() == u'\r')) out.pop_back();
  return out;
}
