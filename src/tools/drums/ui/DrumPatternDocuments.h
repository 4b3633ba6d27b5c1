#pragma once
// Drum-pattern documents: a new song that plays a drum style bar by bar, opened in a piano
// roll so that the style's hits can be changed and captured again.
#include <cstdint>

#include "tools/drums/DrumPattern.h"

class CCantorelle4Doc;
class CDocument;

namespace drums {

// The application's drum pattern: the style the next drum-pattern document is built from.
CDrumPattern& ApplicationDrumPattern();
// Fills a document without content with a song of the pattern's bars: the first part gets
// one system of one bar per pattern bar, in the pattern's beats (quarters), and its second
// track plays pattern bar i in measure i on the percussion instrument. False when the
// document has content already.
bool BuildDrumPatternSong(CCantorelle4Doc& doc, const CDrumPattern& pattern);
// "Modify": the style becomes the application's pattern and a new document of it opens in a
// piano roll; the document, or null when none opened.
CDocument* OpenDrumPatternDocument(const CDrumPattern& style);
// A document without content becomes a new score of the drum template; false when the
// template is missing or does not load.
bool BuildDrumTemplateScore(CCantorelle4Doc& doc);
// "New Pattern": File New with the request for a new score of the drum template (request
// bit 0x100000), which the new document takes and clears.
void OpenNewDrumPatternScore();
// Makes new score documents build drum-pattern songs when asked to (request bit 0x200000).
void InstallDrumPatternDocuments();

}  // namespace drums
