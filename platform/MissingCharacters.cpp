/*
 * Holds, under one mutex, the first missing character noted since the last take, and turns it into
 * the export's message. Once a character is held, a relaxed flag lets noting return without
 * locking; taking empties the slot and clears the flag.
 */
#include "platform/MissingCharacters.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::mutex GMutex;
std::optional<TMissingCharacter> GFirst;
// Drawing checks this before taking the lock: a run of such characters costs
// one lock, not one per glyph.
std::atomic<bool> GNoted{false};
}  // namespace

bool IsVisibleCharacter(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
  return !(c >= 0xD800 && c < 0xE000) && c <= 0x10FFFF;
}

void NoteMissingCharacter(std::string_view font, char32_t c) {
  if (GNoted.load(std::memory_order_relaxed) || !IsVisibleCharacter(c)) return;
  std::lock_guard lock(GMutex);
  // Checked again under the lock, since two threads can both pass the flag test; only the first
  // keeps its character.
  if (GFirst) return;
  GFirst = TMissingCharacter{std::string(font), c};
  GNoted.store(true, std::memory_order_relaxed);
}

std::optional<TMissingCharacter> TakeMissingCharacter() {
  std::lock_guard lock(GMutex);
  std::optional<TMissingCharacter> first;
  first.swap(GFirst);
  GNoted.store(false, std::memory_order_relaxed);
  return first;
}

std::string CodePointName(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
  return buf;
}

std::string MissingCharacterMessage(const TMissingCharacter& missing) {
  return "No installed font has the character " + CodePointName(missing.Char) + " of the font \"" + missing.Font +
         "\"; it is drawn as the missing-glyph box and kept in the text";
}
