/*
 * Turns recognised text lines into score objects, trying for each line chord names, then musical
 * terms, then lyrics, and leaving the rest as plain text. The passes share the words of the line:
 * one that uses up a word sets its consumed flag, and later passes skip it. The builder's stave
 * cursor is shared state too, so a pass selects its stave or system before adding anything. Page
 * lookups keep text off symbols that were found by other means. EmitText is the entry point and
 * does nothing without a builder.
 */
#include "recog/text/TextEmitter.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/text/TextRecognizer.h"

using cant::recog::CRecogScoreBuilder;
using cant::recog::RecogLyric;
using cant::recog::RecogMeasureRef;

namespace {

// Spellings with the kind and sub-kind that EmitTerm acts on, searched from the top, so the first
// match wins. With exactCase true the case must agree: "f" is a dynamic but "F" is not, while "P"
// still matches "p". Misread spellings such as "D.X. Al Coda" have rows of their own. The longest
// row has five words, which is the window size EmitTerms starts with.
const MusicalTerm kTerms[] = {
    {"p", "dyns", 5, false, "", 0},
    {"(p)", "dyns", 5, false, "", 0},
    {"pp", "dyns", 4, false, "", 0},
    {"ppp", "dyns", 3, false, "", 0},
    {"pppp", "dyns", 13, false, "", 0},
    {"f", "dyns", 8, true, "", 0},
    {"(f)", "dyns", 8, true, "", 0},
    {"ff", "dyns", 9, true, "", 0},
    {"fff", "dyns", 10, true, "", 0},
    {"ffff", "dyns", 14, true, "", 0},
    {"fp", "dyns", 15, true, "", 0},
    {"mf", "dyns", 7, true, "", 0},
    {"mp", "dyns", 6, true, "", 0},
    {"cresc", "cre-", 1, true, "cresc.", 0},
    {"cresc.", "cre-", 1, true, "cresc.", 0},
    {"cresc,", "cre-", 1, true, "cresc.", 0},
    {"crescendo", "cre-", 1, true, "", 0},
    {"decrescendo", "cre-", 2, true, "", 0},
    {"decr", "cre-", 2, true, "", 0},
    {"decr.", "cre-", 2, true, "", 0},
    {"dim.", "cre-", 2, true, "dim.", 0},
    {"dim", "cre-", 2, true, "dim.", 0},
    {"decresc.", "cre-", 2, true, "", 0},
    {"decresc", "cre-", 2, true, "", 0},
    {"accel", "acc-", 3, false, "", 0},
    {"accel.", "acc-", 3, false, "", 0},
    {"accelerando", "acc-", 3, false, "", 0},
    {"descel", "acc-", 4, false, "", 0},
    {"descel.", "acc-", 4, false, "", 0},
    {"descelerando", "acc-", 4, false, "", 0},
    {"poco ritard", "acc-", 9, false, "poco ritard.", 0},
    {"poco rit", "acc-", 9, false, "poco rit.", 0},
    {"poco rit.", "acc-", 9, false, "poco rit.", 0},
    {"rit", "acc-", 9, false, "", 0},
    {"rit.", "acc-", 9, false, "", 0},
    {"rit,", "acc-", 9, false, "", 0},
    {"rit_", "acc-", 9, false, "", 0},
    {"ritard.", "acc-", 9, false, "ritard.", 0},
    {"ritard", "acc-", 9, false, "ritard.", 0},
    {"Lento", "temp", 1, false, "", 0},
    {"Largo", "temp", 2, false, "", 0},
    {"Adagio", "temp", 3, false, "", 0},
    {"Andante", "temp", 4, false, "", 0},
    {"Allegro", "temp", 5, false, "", 0},
    {"Allegretto", "temp", 6, false, "", 0},
    {"Presto", "temp", 7, false, "", 0},
    {"Prestissimo", "temp", 8, false, "", 0},
    {"atempo", "temp", 9, false, "", 0},
    {"a tempo", "temp", 9, false, "", 0},
    {"fine", "repe", 5, false, "", 0},
    {"DC", "repe", 11, false, "", 0},
    {"D.C.", "repe", 11, false, "", 0},
    {"D. C.", "repe", 11, false, "", 0},
    {"DS", "repe", 12, false, "", 0},
    {"D.S.", "repe", 12, false, "", 0},
    {"D. S.", "repe", 12, false, "", 0},
    {"To Coda", "repe", 9, false, "", 0},
    {"To Coda -", "repe", 9, false, "", 0},
    {"ToCoda", "repe", 9, false, "", 0},
    {"(l)- Coda", "repe", 8, false, "", 0},
    {"(1)- Coda", "repe", 8, false, "", 0},
    {"(I)- Coda", "repe", 8, false, "", 0},
    {"Coda", "repe", 8, false, "", 0},
    {"D.S. Al Coda", "repe", 2, false, "", 0},
    {"D.X. Al Coda", "repe", 2, false, "", 0},
    {"D.X Al Coda", "repe", 2, false, "", 0},
    {"D S Al Coda", "repe", 2, false, "", 0},
    {"S al Coda", "repe", 2, false, "", 0},
    {"D S. Al C da", "repe", 2, false, "", 0},
    {"D. C. Al Coda", "repe", 1, false, "", 0},
    {"tr", "tri-", 0, true, "", 0},
    {"Tr", "tri-", 0, true, "", 0},
    {"8va", "al8-", 5, true, "", 0},
    {"8 a", "al8-", 5, true, "", 0},
    {"8a", "al8-", 5, true, "", 0},
    {"8vb", "al8-", 6, true, "", 0},
};
// A row added or dropped must be matched by a change here.
static_assert(std::size(kTerms) == 76);

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

std::string Trim(const std::string& s) {
  // Only the space character is trimmed. Text made of nothing but spaces gives an empty string,
  // and past this check the search from the end must find a character.
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

void RemoveAll(std::string& s, const char* chars) {
  // strchr also matches the terminator of chars, so a NUL inside s is removed as well.
  s.erase(std::remove_if(s.begin(), s.end(), [&](char c) { return std::strchr(chars, c) != nullptr; }), s.end());
}

void SingleSpaces(std::string& s) {
  // One space of a pair goes at each turn, so a run of three shrinks to two and then to one.
  for (size_t p; (p = s.find("  ")) != std::string::npos;) s.erase(p, 1);
}

bool EqualIgnoringCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  // The casts are needed because tolower is undefined for negative values, which a plain char
  // above 127 can be.
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const MusicalTerm* FindRow(const std::string& t) {
  for (const MusicalTerm& row : kTerms)
    if (row.exactCase ? t == row.text : EqualIgnoringCase(t, row.text)) return &row;
  return nullptr;
}

CRect BoxOf(const CTextResult& w) { return CRect(w.left, w.top, w.right, w.bottom); }

CRect Unite(const CRect& a, const CRect& b) {
  return CRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom));
}

// Emits the lines of one recogniser.
class TextEmitter {
 public:
  TextEmitter(CTextRecognizer& rec, CRecogScoreBuilder& builder, ITextPageLookups& page, const TextEmitOptions& options)
      : rec_(rec), b_(builder), page_(page), options_(options) {}

  void EmitLine(std::vector<CTextResult>& W);

 private:
  void EmitChordLine(std::vector<CTextResult>& W, int y);
  bool EmitTerms(std::vector<CTextResult>& W, int y);
  bool EmitTerm(const std::string& text, const CRect& box);
  bool EmitLyricLine(std::vector<CTextResult>& W, int y);
  void FlushBlock(std::string& text, CRect& box, int size, bool style, bool last);

  // Held by reference, so all four objects must outlive the emitter; EmitText creates it as a
  // local for one run.
  CTextRecognizer& rec_;
  CRecogScoreBuilder& b_;
  ITextPageLookups& page_;
  const TextEmitOptions& options_;
};

void TextEmitter::EmitLine(std::vector<CTextResult>& W) {
  if (W.empty()) return;
  // These values stand when no metrics entry carries the line's id.
  int y = -1, size = 0;
  for (const CTextLineMetrics& m : rec_.Recognizer().LineMetrics()) {
    if (static_cast<uint32_t>(m.lineId) != W[0].lineId) continue;
    int x = 0;
    m.FirstPosition(&x, &y);
    size = 2 * m.GetHeightEstimate();
    break;
  }
  // A word counts as styled when its flag exceeds half its length, so a six-character word needs
  // more than 3. The line is styled when more than half its words are.
  size_t styled = 0;
  for (const CTextResult& w : W)
    if (w.flag > w.text.size() / 2.0) ++styled;
  const bool style = styled > W.size() / 2.0;

  // The chord pass does not end the line: whatever it leaves unconsumed still goes through the
  // passes below.
  if (!options_.noChordSymbols) EmitChordLine(W, y);
  if (EmitTerms(W, y)) return;
  if (!options_.noLyrics && EmitLyricLine(W, y)) return;

  int h = 0;
  for (const CTextResult& w : W) h = std::max(h, w.Height());
  b_.SelectStaveBelow(0, y);
  std::string text;
  CRect box;
  for (CTextResult& w : W) {
    if (w.consumed) continue;
    const CRect wb = BoxOf(w);
    if (page_.OverlapsFingeringMostly(wb)) continue;
    if (!options_.noChordSymbols && (page_.AttachChordName(wb, w.text) || page_.IsBoxOnGuitarItem(wb))) continue;
    // A gap wider than twice the tallest word starts a new block. With a tallest word of 20, a
    // word beginning more than 40 past the block's right edge is not joined to it.
    if (!text.empty() && w.left > box.right + 2 * h) FlushBlock(text, box, size, style, false);
    std::string t = w.text;
    RemoveAll(t, "~");
    // FlushBlock empties the text but leaves the box alone, so the first word of a block must
    // replace the box instead of widening the old one.
    box = text.empty() ? wb : Unite(box, wb);
    text += t + " ";
  }
  if (!text.empty()) FlushBlock(text, box, size, style, true);
}

void TextEmitter::FlushBlock(std::string& text, CRect& box, int size, bool style, bool last) {
  // The caller's text is cleared before any return, because EmitLine takes empty text as the start
  // of a new block.
  const std::string t = Trim(text);
  text.clear();
  if (EmitTerm(t, box)) return;
  // The last block of a line has to meet a stricter test: "a." passes in the middle of a line,
  // having a letter and two characters, but is dropped at the end, where two letters or digits are
  // needed. A single "p" is still kept, as the term lookup comes first.
  const bool enough = last ? HasLetter(t) && HasTwoLettersOrDigits(t) : HasLetter(t) && t.size() > 1;
  if (enough) b_.AddText(0, box, t, size, style);
}

void TextEmitter::EmitChordLine(std::vector<CTextResult>& W, int y) {
  if (!b_.SelectSystemBelow(0, y)) return;
  size_t count = 0;
  for (const CTextResult& w : W) {
    ChordNameFields f;
    if (ParseChordName(w.text, f)) ++count;
  }
  // Chord names must be the majority, so that a few words that happen to parse as chords do not
  // turn a sentence into a chord line. Integer division still demands more than half: three of
  // five words pass, two of four do not.
  if (count <= W.size() / 2) return;
  for (CTextResult& w : W) {
    const CRect box = BoxOf(w);
    // Words taken up here are not marked consumed. EmitLine asks the same two questions before it
    // writes plain text and leaves them out there.
    if (page_.AttachChordName(box, w.text) || page_.IsBoxOnGuitarItem(box)) continue;
    ChordNameFields f;
    f.Clear();
    if (!ParseChordName(w.text, f)) continue;
    page_.AddGuitarChord(b_, 0, box, f, 1, options_.chordNamesOnly ? 3 : 0);
    w.consumed = 1;
  }
}

bool TextEmitter::EmitTerms(std::vector<CTextResult>& W, int y) {
  b_.SelectStaveBelow(0, y);
  size_t consumed = 0;
  // Longer runs go first, otherwise "Coda" would be taken out of "D.S. Al Coda" and "rit." out of
  // "poco rit." before the whole phrase was tried.
  for (size_t n = 5; n >= 1; --n) {
    for (size_t q = 0; q < W.size(); ++q) {
      // A run may not start at a stray mark, but marks further along in it are joined in and left
      // for the lookup to strip.
      if (W[q].consumed || !HasLetterOrDigit(W[q].text)) continue;
      std::string text;
      CRect box = BoxOf(W[q]);
      size_t k = 0;
      for (; k < n && q + k < W.size() && !W[q + k].consumed; ++k) {
        if (k > 0) text += ' ';
        text += W[q + k].text;
        box = Unite(box, BoxOf(W[q + k]));
      }
      // A run cut short by the end of the line or by a consumed word is not looked up; the shorter
      // lengths get their turn later.
      if (k < n || !EmitTerm(text, box)) continue;
      for (size_t j = 0; j < n; ++j) W[q + j].consumed = 1;
      consumed += n;
    }
  }
  // Counts only the words this pass took, so true means that the whole line consisted of terms.
  return consumed == W.size();
}

// Returns true for any known term, even when a page lookup stops the symbol from being added. The
// caller then treats the words as used, and a dynamic that is already in the score does not appear
// again as text.
bool TextEmitter::EmitTerm(const std::string& text, const CRect& box) {
  const std::optional<MusicalTerm> term = LookupMusicalTerm(text);
  if (!term) return false;
  const std::string kind = term->kind;
  // Octave marks, crescendos and dynamics go to the stave nearest to their own middle, which need
  // not be the one selected for the line. The cursors are pushed and popped around that choice so
  // the following words find the line's selection unchanged.
  const int middle = (box.top + box.bottom) / 2;
  if (kind == "acc-") {
    b_.AddNamedAccelerando(0, box, term->subKind, term->display);
  } else if (kind == "al8-") {
    if (!page_.MeetsListedRect(box)) {
      b_.PushCursors();
      b_.SelectNearestStave(0, middle);
      b_.AddAll8OfKind(0, box, term->subKind);
      b_.PopCursors();
    }
  } else if (kind == "cre-") {
    b_.PushCursors();
    b_.SelectNearestStave(0, middle);
    b_.AddNamedCrescendo(0, box, term->subKind, term->display);
    b_.PopCursors();
  } else if (kind == "dyns") {
    if (!page_.IsBoxInSymbols(box)) {
      b_.PushCursors();
      b_.SelectNearestStave(0, middle);
      b_.AddDynamics(0, box, term->subKind);
      b_.PopCursors();
    }
  } else if (kind == "repe") {
    b_.AddJump(0, box, term->subKind);
  } else if (kind == "temp") {
    b_.AddTempoSymbol(0, box, term->subKind);
  } else if (kind == "tri-") {
    if (!page_.MeetsTrill(box)) b_.AddTrill(0, box);
  }
  return true;
}

// The event of `events` a syllable centred at cx belongs to, from the scan position on.
size_t FindNearestEvent(const std::vector<CRecogScoreBuilder::StaveEvent>& events, size_t& pos, const CRect& box) {
  // The scan position moves on past events that end left of the centre and is kept between calls,
  // so boxes should come from left to right. The list must not be empty, or the size minus one
  // below would wrap around.
  const int cx = (box.left + box.right) / 2;
  while (pos < events.size() && events[pos].right < cx) ++pos;
  if (pos >= events.size()) {
    pos = events.size() - 1;
    return pos;
  }
  // A centre in the gap between two events goes to the one whose left edge is closer. With events
  // at 100 to 120 and 200 to 220, a centre of 140 is 40 from the first and 60 from the second, so
  // the position steps back; 160 stays with the second.
  if (cx < events[pos].left && pos > 0 && std::abs(events[pos - 1].left - cx) < std::abs(events[pos].left - cx)) --pos;
  return pos;
}

// A word read with spaces or hyphens inside (syllables set close together) as its syllables,
// each with its share of the word's box; an inner hyphen becomes an entry of its own.
void AppendLyricPieces(const CTextResult& w, std::vector<CTextResult>& out) {
  const std::string& t = w.text;
  const size_t len = t.size();
  const auto piece = [&](size_t from, size_t to, std::string text) {
    CTextResult p = w;
    p.text = std::move(text);
    // The box is shared out by character count. In "glo-ri-a", eight characters with a width of
    // 80, "glo" covers 0 to 30, the first hyphen 30 to 40 and "ri" 40 to 60, measured from the
    // word's left edge.
    p.left = w.left + static_cast<int32_t>(from * static_cast<size_t>(w.Width()) / len);
    p.right = w.left + static_cast<int32_t>(to * static_cast<size_t>(w.Width()) / len);
    out.push_back(std::move(p));
  };
  size_t start = 0;
  // The first and last characters are never split points, so "la-" stays whole. Words of fewer
  // than three characters skip the loop, which also keeps an empty one away from the division by
  // len.
  for (size_t k = 1; k + 1 < len; ++k) {
    if (t[k] != ' ' && t[k] != '-') continue;
    if (k > start && t[k - 1] != ' ') piece(start, k, t.substr(start, k - start));
    if (t[k] == '-') piece(k, k + 1, "-");
    start = k + 1;
  }
  // A split sets start to at least 2, so 0 means that there was none and the word is passed on as
  // it is.
  if (start == 0) {
    out.push_back(w);
    return;
  }
  if (start < len) piece(start, len, t.substr(start));
}

// A verse number ("1.", "2.") in front of a lyric line.
bool IsVerseNumber(const std::string& t) {
  // The size check demands at least one digit, because all_of would accept the empty range in
  // front of a lone point.
  return t.size() >= 2 && t.back() == '.' && std::all_of(t.begin(), t.end() - 1, IsAsciiDigit);
}

// A verse number set close to the line's first syllable is read as one word with it ("1.Tra"):
// the number goes, and the syllable keeps its share of the word's box.
void DropVerseNumberInFront(CTextResult& w) {
  const std::string& t = w.text;
  size_t k = 0;
  while (k < t.size() && IsAsciiDigit(t[k])) ++k;
  // A bare "1." is left for IsVerseNumber, and "1.2" stays because no letter follows the point.
  if (k == 0 || k + 1 >= t.size() || t[k] != '.' || !HasLetter(t.substr(k + 1))) return;
  const size_t len = t.size();
  // For "1.Tra" with a width of 50, two of five characters go, so the left edge moves by 20. The
  // edge is computed before the text is replaced.
  w.left += static_cast<int32_t>((k + 1) * static_cast<size_t>(w.Width()) / len);
  w.text = t.substr(k + 1);
}

// In a syllable, a 1 or a 0 before a small letter, or between two letters, is the letter it
// looks like ("1a" is "la", "l0ve" is "love"): the character tree reads a lone l as 1 and an o
// as 0 now and then. A number after a word ("Voice1") stays.
void LettersForDigitsInWords(std::string& t) {
  const auto letterAt = [&t](size_t i) { return i < t.size() && IsAsciiLetter(t[i]); };
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '1' && t[i] != '0') continue;
    const bool smallAfter = i + 1 < t.size() && t[i + 1] >= 'a' && t[i + 1] <= 'z';
    // A capital after the digit is not enough by itself: "1A" stays, while "A1A" becomes "AlA".
    if (!smallAfter && !(i > 0 && letterAt(i - 1) && letterAt(i + 1))) continue;
    t[i] = t[i] == '1' ? 'l' : 'o';
  }
}

// Whether a line's words sit under the notes of a stave, as a verse's syllables do: at least
// two of its words with letters, and more than half of them, have their middle over one of
// the events, give or take `reach` pixels.
bool LiesUnderNotes(const std::vector<CTextResult>& W, const std::vector<CRecogScoreBuilder::StaveEvent>& events,
                    int reach) {
  int words = 0, under = 0;
  for (const CTextResult& w : W) {
    if (w.consumed || !HasLetter(w.text)) continue;
    ++words;
    const int cx = (w.left + w.right) / 2;
    if (std::any_of(events.begin(), events.end(), [&](const CRecogScoreBuilder::StaveEvent& e) {
          return cx >= e.left - reach && cx <= e.right + reach;
        }))
      ++under;
  }
  // Three of six words are too few, four are enough; a line with a single word never qualifies.
  return under >= 2 && 2 * under > words;
}

// Returns true when the line is claimed as lyrics and false to let EmitLine write it as plain
// text. The checks that return false come before the stave record is changed, so a refused line
// uses up no verse.
bool TextEmitter::EmitLyricLine(std::vector<CTextResult>& W, int y) {
  if (!b_.SelectStaveAbove(0, y)) return false;
  cant::recog::CRecogStaveInfo* S = b_.CursorStaveRecord(0);
  if (!S) return false;
  // The count so far serves as the zero-based number of the new verse.
  const int v = S->verseCount;
  const int height = S->bottom - S->top;
  // Under the last stave of a system (a one-stave song, the lower stave of a duet) a line is
  // lyrics when the option says so, or when its words sit under the stave's notes.
  if (!options_.lyricsOutsideSystems && S->IsLastInSystem() &&
      !LiesUnderNotes(W, b_.CollectStaveObjects(0), std::max(height / 4, 1)))
    return false;
  // Distance limits scale with the stave. At a height of 40, the first verse may lie up to 120
  // below the stave, and each further verse up to 80 below the one before. No more than eight
  // verses are taken.
  if (v == 0 && y - S->bottom > 3 * height) return false;
  if (v >= 1 && y - S->lastVerseY > 2 * height) return false;
  if (v > 7) return false;
  // A line without letters in lyric position, such as loose hyphens, is claimed without adding a
  // verse, which keeps it from being written as plain text.
  if (std::none_of(W.begin(), W.end(), [](const CTextResult& w) { return HasLetter(w.text); })) return true;

  std::vector<CTextResult> entries;
  for (const CTextResult& w : W) {
    if (w.consumed) continue;
    CRect box = BoxOf(w);
    if (page_.IsTextOnSymbol(box, w.text)) continue;
    AppendLyricPieces(w, entries);
  }
  // Handles a number joined to the first syllable; the next line removes one that stands as an
  // entry of its own.
  if (!entries.empty()) DropVerseNumberInFront(entries.front());
  if (!entries.empty() && IsVerseNumber(entries.front().text)) entries.erase(entries.begin());
  for (CTextResult& e : entries) LettersForDigitsInWords(e.text);
  // An empty closing entry lets the loop look at entries[i + 1] without a bounds check. The loop
  // stops before it, and it accounts for one of the more than two entries required below.
  entries.emplace_back();
  entries.back().text.clear();
  S->verseCount = v + 1;
  S->lastVerseY = y;
  const std::vector<CRecogScoreBuilder::StaveEvent> events = b_.CollectStaveObjects(0);
  // A verse number read without its point ("1" for "1."): a number in front of the first
  // syllable that would go to that syllable's note is no syllable of its own.
  if (entries.size() > 2 && IsVerseNumber(entries[0].text + ".") && HasLetter(entries[1].text) && !events.empty()) {
    // Both lookups use positions of their own, so the main scan still starts at the first event.
    size_t a = 0, b = 0;
    if (FindNearestEvent(events, a, BoxOf(entries[0])) == FindNearestEvent(events, b, BoxOf(entries[1])))
      entries.erase(entries.begin());
  }
  size_t pos = 0;
  int lastWritten = -1;
  RecogMeasureRef firstMeasure;
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    const CTextResult& e = entries[i];
    char sep = ' ';
    bool skipNext = false;
    // A hyphen or underscore after a syllable is no syllable itself: it becomes the separator, and
    // the loop steps over it.
    if (entries[i + 1].text == "-" || entries[i + 1].text == "_") {
      sep = entries[i + 1].text[0];
      skipNext = true;
    }
    std::string syllable = e.text;
    std::replace(syllable.begin(), syllable.end(), '%', 'b');
    RemoveAll(syllable, "~");
    CRect box = BoxOf(e);
    const int len = static_cast<int>(syllable.size());
    // The syllable is placed by the part before an inner mark. Hyphens and spaces have been split
    // off by now, so this concerns underscores: "a_b" with a width of 30 keeps the first 10, and
    // its centre moves from 15 to 5.
    for (int k = 1; k <= len - 2; ++k)
      if (syllable[k] == '-' || syllable[k] == '_' || syllable[k] == ' ') {
        box.right = box.left + k * box.Width() / len;
        break;
      }
    if (!events.empty()) {
      const size_t at = FindNearestEvent(events, pos, box);
      const CRecogScoreBuilder::StaveEvent& E = events[at];
      if (!firstMeasure) firstMeasure = E.measure;
      int extender = -1;
      // A trailing underscore means the syllable is held: it is cut from the text, and the next
      // event, if there is one, gets a "_" entry in the same verse.
      if (!syllable.empty() && syllable.back() == '_') {
        syllable.pop_back();
        sep = '_';
        if (at + 1 < events.size()) extender = events[at + 1].event;
      }
      // A second entry landing on the event just written is joined to the lyric there: "la" with a
      // hyphen separator followed by "le" gives "la-le".
      if (E.event == lastWritten) {
        // Punctuation read apart from its syllable ("ja" "!") closes it, without a space.
        if (const RecogLyric* old = b_.GetLyric(E.event, v))
          syllable = HasLetterOrDigit(syllable) ? old->text + old->separator + syllable : old->text + syllable;
      }
      b_.SetLyric(E.event, RecogLyric{v, syllable, sep});
      if (extender >= 0) b_.SetLyric(extender, RecogLyric{v, "_", ' '});
      // With an extender the last event written is the later one, so a syllable that lands there
      // is joined to the "_".
      lastWritten = extender >= 0 ? extender : E.event;
    }
    if (skipNext) ++i;
  }
  // The vertical position is set once, by the first verse. It goes on the measure that starts the
  // system, found by walking back from the first measure with a lyric; if the walk runs out, that
  // first measure is used.
  if (v == 0 && firstMeasure) {
    RecogMeasureRef m = firstMeasure;
    while (m && !b_.IsSystemStart(m.column)) m = b_.GetPrevInStaff(m);
    b_.SetLyricPosition(m ? m : firstMeasure, S->GetStaffPosition(y));
  }
  return true;
}

}  // namespace

// Only ASCII letters count here and in the two tests below; accented characters do not.
bool HasLetter(const std::string& t) { return std::any_of(t.begin(), t.end(), IsAsciiLetter); }

bool HasLetterOrDigit(const std::string& t) {
  return std::any_of(t.begin(), t.end(), [](char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); });
}

bool HasTwoLettersOrDigits(const std::string& t) {
  return std::count_if(t.begin(), t.end(), [](char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); }) >= 2;
}

std::optional<MusicalTerm> LookupMusicalTerm(const std::string& text) {
  std::string t = Trim(text);
  // The first search keeps punctuation because some rows depend on it: "D. C. Al Coda" has no row
  // without its points. The second drops points, hyphens, commas and underscores, so "Allegro." is
  // found as "Allegro". Removing characters can leave spaces at the ends, hence the second trim.
  RemoveAll(t, "~*@^$");
  SingleSpaces(t);
  if (const MusicalTerm* row = FindRow(t)) return *row;
  RemoveAll(t, ".-,_");
  SingleSpaces(t);
  t = Trim(t);
  if (const MusicalTerm* row = FindRow(t)) return *row;
  return std::nullopt;
}

// These methods forward to the page. The emitter knows only the interface, so EmitText can also
// run with another set of lookups.
bool CLocPageTextLookups::OverlapsFingeringMostly(const CRect& box) { return page_.fingerings.OverlapsItemMostly(box); }

bool CLocPageTextLookups::MeetsTrill(const CRect& box) { return page_.trills.IntersectsAnyItem(box); }

bool CLocPageTextLookups::AttachChordName(const CRect& box, const std::string& text) {
  return page_.AttachChordName(box, text);
}

bool CLocPageTextLookups::IsBoxOnGuitarItem(const CRect& box) { return page_.IsBoxOnGuitarItem(box); }

bool CLocPageTextLookups::IsBoxInSymbols(const CRect& box) {
  // The page gets a copy, so the caller's box stays as it was whatever the call does to the
  // rectangle.
  CRect r = box;
  return page_.IsBoxInSymbols(r);
}

bool CLocPageTextLookups::IsTextOnSymbol(CRect& box, const std::string& text) { return page_.IsTextOnSymbol(box, text); }

bool CLocPageTextLookups::MeetsListedRect(const CRect& box) { return page_.MeetsListedRect(box); }

int CLocPageTextLookups::AddGuitarChord(cant::recog::CRecogScoreBuilder& builder, int cursor, const CRect& box,
                                        const ChordNameFields& record, int lookUp, int value) {
  return builder.AddGuitarChord(cursor, box, ChordRecordOf(record), lookUp != 0, value);
}

void CTextRecognizer::EmitText(ITextPageLookups& page, const TextEmitOptions& options) {
  if (!builder_) return;
  TextEmitter emitter(*this, *builder_, page, options);
  for (CTextLine& line : GetLines()) emitter.EmitLine(line.words);
}

void CTextRecognizer::EmitText(cant::recog::CLocPage& page, const TextEmitOptions& options) {
  // The adapter is a local and lives just for this call, which is enough because the emitter does
  // not outlast it.
  CLocPageTextLookups lookups(page);
  EmitText(lookups, options);
}
