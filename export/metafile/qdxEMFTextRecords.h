#pragma once
// The text records that are not ExtTextOut (PolyTextOutA/W, SmallTextOut)
// as ExtTextOut records, so that each renderer places and writes text in one
// place: a PolyTextOut string keeps the record's shared fields and its own
// reference point, characters, options, rectangle and spacing; SmallTextOut
// has no spacing and may hold 8-bit characters.

#include "export/metafile/qdxEMFFormat.h"

#include <memory>
#include <vector>

// The strings of a PolyTextOut record that are whole; none for a damaged record.
std::vector<std::unique_ptr<TEMRExtTextOutWObj>> EMFPolyTextStrings(const TEnhMetaObj& rec, bool wide);

// The SmallTextOut record's text; null for a damaged record. wide tells
// whether the characters are 16-bit.
std::unique_ptr<TEMRExtTextOutWObj> EMFSmallTextAsExtText(const TEnhMetaObj& rec, bool& wide);
