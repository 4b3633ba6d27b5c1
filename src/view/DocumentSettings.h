#pragma once
// The score document's settings: the document-only pages (Text symbols, Chord symbols,
// Playback) and the three pages shared with the program preferences (Systems, Score
// symbols, Page numbers).
#include "base/WinTypes.h"

class IPropertiesOwner;

namespace doc_setting {
constexpr UINT kPartNames = 8240;
constexpr UINT kMeasureNumberAppearance = 8243;
constexpr UINT kRehearsalMarks = 8224;
constexpr UINT kSwing = 8322;
constexpr UINT kRandomizer = 8323;
constexpr UINT kRandomStart = 8324;
constexpr UINT kRandomVelocity = 8326;
constexpr UINT kSavedMeasureNumbers = 8299;  // internal
// First ids of the rows of the Text symbols page (font, bold, italic, underline, size).
constexpr UINT kTextRows[7] = {8256, 8262, 8268, 8274, 8280, 8286, 8293};
}  // namespace doc_setting

// Defines the pages "Systems", "Score symbols" and "Page numbers" into the set being
// defined; every item is loaded from the profile.
void SharedDocumentPreferencesTable(IPropertiesOwner& owner);
// Creates the document's preference set (not persistent) with all its pages, then the
// internal set with the saved measure-number appearance.
void DocumentPreferencesTable(IPropertiesOwner& owner);
