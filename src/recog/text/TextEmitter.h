#pragma once
// Recognised text lines into the page score: chord symbols over a line of chord names, musical
// terms (dynamics, written crescendos and accelerandos, tempo words, repeat texts, trills,
// octave marks), lyric syllables under the stave above, and text blocks for the rest.
#include <optional>
#include <string>

#include "base/Geometry.h"
#include "recog/text/ChordName.h"

namespace cant::recog {
class CRecogScoreBuilder;
class CLocPage;
}  // namespace cant::recog

struct TextEmitOptions {
  bool noChordSymbols = false;        // chord symbols suppressed
  bool noLyrics = false;              // lyrics suppressed
  bool lyricsOutsideSystems = false;  // lyrics also under the last stave of a system
  bool chordNamesOnly = false;        // chord symbols without their frets
};

// What the emitter asks of the page localiser's symbols (nothing is found in the base).
// AddGuitarChord makes a chord symbol (nothing here; the page localiser's answers make it
// through the score builder).
class ITextPageLookups {
 public:
  virtual ~ITextPageLookups() = default;
  // A pedal or dynamics symbol holds an item at the box.
  virtual bool IsBoxInSymbols(const CRect& /*box*/) { return false; }
  // The box lies on a pedal or dynamics symbol of matching letter count (the box may be
  // replaced by the symbol's).
  virtual bool IsTextOnSymbol(CRect& /*box*/, const std::string& /*text*/) { return false; }
  // Hands the word to a chord diagram already found at its place.
  virtual bool AttachChordName(const CRect& /*box*/, const std::string& /*text*/) { return false; }
  virtual bool IsBoxOnGuitarItem(const CRect& /*box*/) { return false; }
  // The box meets an octave line the page localiser already found.
  virtual bool MeetsListedRect(const CRect& /*box*/) { return false; }
  virtual bool OverlapsFingeringMostly(const CRect& /*box*/) { return false; }
  virtual bool MeetsTrill(const CRect& /*box*/) { return false; }
  virtual int AddGuitarChord(cant::recog::CRecogScoreBuilder& /*builder*/, int /*cursor*/, const CRect& /*box*/,
                             const ChordNameFields& /*record*/, int /*a*/, int /*b*/) {
    return -1;
  }
};

// The page localiser's answers.
class CLocPageTextLookups : public ITextPageLookups {
 public:
  explicit CLocPageTextLookups(cant::recog::CLocPage& page) : page_(page) {}
  bool OverlapsFingeringMostly(const CRect& box) override;
  bool MeetsTrill(const CRect& box) override;
  bool AttachChordName(const CRect& box, const std::string& text) override;
  bool IsBoxOnGuitarItem(const CRect& box) override;
  bool IsBoxInSymbols(const CRect& box) override;
  bool IsTextOnSymbol(CRect& box, const std::string& text) override;
  bool MeetsListedRect(const CRect& box) override;
  int AddGuitarChord(cant::recog::CRecogScoreBuilder& builder, int cursor, const CRect& box,
                     const ChordNameFields& record, int lookUp, int value) override;

 private:
  cant::recog::CLocPage& page_;
};

// One row of the musical-term table.
struct MusicalTerm {
  const char* text;
  const char* kind;  // "dyns", "cre-", "acc-", "temp", "repe", "tri-", "al8-"
  int subKind;
  bool exactCase;
  const char* display;
  int value;
};

std::optional<MusicalTerm> LookupMusicalTerm(const std::string& text);

bool HasLetter(const std::string& text);
bool HasLetterOrDigit(const std::string& text);
bool HasTwoLettersOrDigits(const std::string& text);
