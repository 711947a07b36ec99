#pragma once
// Characters that no installed face has are drawn as the face's missing-glyph
// box. Drawing notes the first such character; an export takes the note once
// per run and tells the user, so a report full of them gives one message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct TMissingCharacter {
  std::string Font;  // the report's font name
  char32_t Char = 0;
};

// Whether a character drawn as the missing glyph is one a reader would miss:
// anything but controls and lone surrogates.
bool IsVisibleCharacter(char32_t c);

// Keeps the first character noted since the last take; later ones are
// dropped. Safe from any thread.
void NoteMissingCharacter(std::string_view font, char32_t c);
std::optional<TMissingCharacter> TakeMissingCharacter();

// "U+0E01" and the like.
std::string CodePointName(char32_t c);
// The one message an export gives for them.
std::string MissingCharacterMessage(const TMissingCharacter& missing);
