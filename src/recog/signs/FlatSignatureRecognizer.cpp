/*
 * Finds key signatures of flats by testing a stave's stroke segments against the positions a
 * flat's stem should or should not reach, then passing the survivors to Confirm. The general
 * recognizer takes its tests from rule strings for the clef: FindFirst needs two flats, and
 * FindRest adds up to five more, stopping at the first one missing. The treble recognizer has its
 * tests written out and builds whole candidates in RecognizeOnStave. Segments are walked from the
 * last index down, and the early exits need x to grow along that walk. An empty box means nothing
 * was found.
 */
#include "recog/signs/FlatSignatureRecognizer.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace cant::recog {

namespace {

bool Empty(const CRecogBox& b) { return b.width <= 0 || b.height <= 0; }

bool OverlapsVertically(const CRecogBox& a, const CRecogBox& b) { return CRecogBox::OverlapHeight(a, b) > 0; }

// "-1C0 1X0; distant 5X0" -> rules of a group (C coverage, X crossing, then the expected bit).
void Parse(FlatRuleGroup& g, std::string_view text) {
  // The text "-2X0 3X1; distant 5X0 7C0" means: must not cross -2, must cross 3 and, for distant
  // segments, must neither cross 5 nor cover 7. Once met, distant holds to the end of the text, so
  // those rules come last. A number must be followed by its letter and bit.
  bool distant = false;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == ';') {
      ++i;
      continue;
    }
    if (text.substr(i, 7) == "distant") {
      distant = true;
      i += 7;
      continue;
    }
    int sign = 1;
    if (text[i] == '-') {
      sign = -1;
      ++i;
    }
    int v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') v = v * 10 + (text[i++] - '0');
    const bool crossing = text[i++] == 'X';
    const bool expected = text[i++] == '1';
    if (distant) g.AddDistant(sign * v, crossing, expected);
    else g.Add(sign * v, crossing, expected);
  }
}

}  // namespace

FlatSignatureRecognizer::FlatSignatureRecognizer(const KeySignPage& page, int clefTable)
    : KeySignatureRecognizer(page), clefTable_(clefTable) {
  GetKeySignaturePositions(true, clefTable, positions_);
  BuildRules();
}

// String i holds the rules for the flat confirmed at positions_[i]. The first bass string asks for
// a stroke that covers 3, 5 and 7, covers neither -1 nor 9 and does not cross 1.
void FlatSignatureRecognizer::BuildRules() {
  static constexpr std::string_view kBass[7] = {"-1C0 1X0 3C1 5C1 7C1 9C0", "-2X0 3X1; distant 5X0 7C0",
                                                "1X0 9X0",                  "1C1 9C0; distant 7C0",
                                                "1X0; distant 3C0",         "-1X0; distant 7X0",
                                                "-1X1"};
  static constexpr std::string_view kTenor[7] = {"-2X0 1C1 3C1 5X0",         "-1C1 1C1 5X0; distant 3C0",
                                                 "1C1 3C1 5C1 7C0; distant -1C0", "-1C1 1C1 7C0; distant 5C0",
                                                 "3C1 5C1 9C0; distant 1X0", "1C1 3C1; distant 5C0",
                                                 "5C1 7C1 9C0"};
  static constexpr std::string_view kAlto[7] = {"-1C0 3C1 5C1 7X0",
                                                "-1C1 1C1 3C1 7C0; distant 5C0",
                                                "-1C0 3C1 5C1 7C1 9C0; distant 1C0",
                                                "-3C0 1C1 3C1 7C0; distant 5X0",
                                                "1X0 5C1 7C1 9X0; distant 3X0",
                                                "1C1 3C1 5C1 9C0; distant 7C0",
                                                "5C1 7C1 9C0"};
  static constexpr std::string_view kSoprano[7] = {"-3X0 -1C1 1C1 3C1 5C0",
                                                   "-1C0 3C1 5C1 7C1 9C0; distant 1X0",
                                                   "-2X0 1C1 3C1 8X0; distant 6X0",
                                                   "1X0 5C1 7C1 9X0",
                                                   "-1X0 3C1 5C1",
                                                   "7C1 9C1",
                                                   "7C1 9C1"};
  const std::string_view* table = nullptr;
  switch (clefTable_) {
    case 1: table = kBass; break;
    case 2: table = kTenor; break;
    case 3: table = kAlto; break;
    case 5: table = kSoprano; break;
    default: return;
  }
  for (int i = 0; i < 7; ++i) Parse(groups_[i], table[i]);
}

void FlatSignatureRecognizer::InitCandidate(KeySignatureCandidate& c) {
  c.clefTable = clefTable_;
  c.kind = KeySignatureCandidate::kFlats;
  c.count = 2;
}

// Positions grow downwards, so the strip runs from the row of p - 1 to that of p + 1, both
// included, at the box's middle column. Rows 100 .. 110 make h 11: an overlap of 4 gives 363 and
// passes, 3 gives 272 and fails.
bool FlatSignatureRecognizer::CoversPosition(const KeySignStave& stave, const CRecogBox& box, int p) const {
  const CStaveLineSet lines = LinesAt(stave, (2 * box.x + box.width - 1) / 2);
  const int y0 = lines.GetPositionY(p - 1), y1 = lines.GetPositionY(p + 1);
  const int h = y1 - y0 + 1;
  if (h <= 0) return false;
  const CRecogBox strip{box.x, y0, 1, h};
  return CRecogBox::OverlapHeight(box, strip) * 1000 / h > 350;
}

bool FlatSignatureRecognizer::CrossesPosition(const KeySignStave& stave, const CRecogBox& box, int p) const {
  if (box.width <= 0) return false;
  const int y = LinesAt(stave, (2 * box.x + box.width - 1) / 2).GetPositionY(p);
  return box.y <= y && y < box.y + box.height;
}

bool FlatSignatureRecognizer::RulesHold(const KeySignStave& stave, const CRecogBox& box,
                                        const FlatRuleGroup::Rule* rules, int count) const {
  for (int i = 0; i < count; ++i) {
    const bool r = rules[i].crossing ? CrossesPosition(stave, box, rules[i].position)
                                     : CoversPosition(stave, box, rules[i].position);
    if (r != (rules[i].expected != 0)) return false;
  }
  return true;
}

CRecogBox FlatSignatureRecognizer::FindSegment(const KeySignStave& stave, SignRange range,
                                               const FlatRuleGroup& group, const CRecogBox& previous,
                                               const CRecogBox& reference) const {
  const int s = Spacing(stave);
  for (int i = stave.segmentCount - 1; i >= 0; --i) {
    const CRecogBox& b = stave.segments[i];
    // Both ends of the range are excluded, so a caller that restarts past a segment's x does not
    // get it again and its loop comes to an end.
    if (b.x <= range.x) continue;
    if (b.x >= range.x + range.width) break;
    if (!Empty(reference) && !OverlapsVertically(b, reference)) continue;
    // Distant rules apply when there is no previous sign or the step is wide: with s 10 and
    // previous.x 100, from x 112 on.
    if ((Empty(previous) || previous.x + s + 1 < b.x) &&
        !RulesHold(stave, b, group.distant.data(), group.distantCount))
      continue;
    if (!RulesHold(stave, b, group.rules.data(), group.ruleCount)) continue;
    return b;
  }
  return {};
}

bool FlatSignatureRecognizer::HasBowl(const KeySignStave& stave, int p, const CRecogBox& c,
                                      const CRecogBox& stroke) const {
  if (p % 2 != 0) return true;
  const int s = Spacing(stave);
  const int yl = LinesAt(stave, (2 * c.x + c.width - 1) / 2).GetPositionY(p);
  // For s 10 the two-column strip reaches 7 rows above yl and needs 6 black. Columns start right
  // of the stroke so that the stem cannot stand in for the bowl.
  const int need = 2 * ((s + 1) / 3);
  for (int x = std::max(c.x + (c.width + 1) / 3, stroke.x + stroke.width + 1); x <= c.x + c.width - 2; ++x)
    if (StripBlack(x, yl - (2 * s + 1) / 3, x + 2, yl) >= need) return true;
  return false;
}

CRecogBox FlatSignatureRecognizer::ConfirmFlat(const KeySignStave& stave, int p, const CRecogBox& b,
                                               bool strict) const {
  const int s = Spacing(stave);
  const CStaveLineSet lines = LinesAt(stave, (2 * b.x + b.width - 1) / 2);
  const int top = lines.GetPositionY(p - 4);
  const int width = s + 1;
  const int h1 = lines.GetPositionY(p + 2) - 4 - top;
  // Each height is tried with the box at the stroke and 3 columns further left. Even positions get
  // one height, ending 4 rows short of p + 2; odd ones also try a box reaching p + 1. A height of
  // 0 or less is dropped as empty.
  CRecogBox cands[4] = {{b.x, top, width, h1}, {b.x - 3, top, width, h1}};
  int count = 2;
  if (p % 2 != 0) {
    const int h2 = lines.GetPositionY(p + 1) + 1 - top;
    cands[count++] = {b.x, top, width, h2};
    cands[count++] = {b.x - 3, top, width, h2};
  }
  for (int k = 0; k < count; ++k) {
    const CRecogBox& c = cands[k];
    if (Empty(c) || !HasBowl(stave, p, c, b) || !Confirm(c, kLabelFlat)) continue;
    if (!strict) return c;
    bool rejected = false;
    // Strokes right of b are checked until the first that misses the box. A rejection drops this
    // box alone; the next candidate is still tried.
    for (int i = stave.segmentCount - 1; i >= 0; --i) {
      const CRecogBox& seg = stave.segments[i];
      if (seg.x <= b.x) continue;
      if (CRecogBox::OverlapHeight(seg, c) <= 0 || CRecogBox::OverlapWidth(seg, c) <= 0) break;
      if (seg.y + seg.height > c.y + c.height) {
        rejected = true;  // a stroke reaching below: a note's stem rather than a flat's
        break;
      }
    }
    if (!rejected) return c;
  }
  return {};
}

int FlatSignatureRecognizer::FindFirst(const KeySignStave& stave, int x, KeySignatureCandidate& c) {
  const int s = Spacing(stave);
  SignRange range{x, RightX(stave) - x - 10};
  const int end = range.x + range.width;
  for (;;) {
    const CRecogBox f1 = FindSegment(stave, range, groups_[0], {}, {});
    if (Empty(f1)) return -1;
    const CRecogBox f2 = FindSegment(stave, {f1.x + f1.width + 1, 2 * s}, groups_[1], f1, {});
    if (!Empty(f2)) {
      const CRecogBox b0 = ConfirmFlat(stave, positions_[0], f1, true);
      const CRecogBox b1 = Empty(b0) ? CRecogBox{} : ConfirmFlat(stave, positions_[1], f2, false);
      if (!Empty(b1)) {
        c.signs[0] = b0;
        c.signs[1] = b1;
        c.count = 2;
        return b1.x + b1.width + 4;
      }
    }
    if (f1.x + 1 >= end) return -1;
    // Moves past a first stroke that led to no confirmed pair; end stays fixed, so the search area
    // shrinks.
    range = {f1.x + 1, end - (f1.x + 1)};
  }
}

bool FlatSignatureRecognizer::FindNextFlat(const KeySignStave& stave, int i, KeySignatureCandidate& c) {
  const int s = Spacing(stave);
  // i counts from 0, and the two signs before it must be there: the nearer sets the search range,
  // the other the rows a stroke has to share.
  if (2 * s < 1 || i < 2 || i >= KeySignatureCandidate::kMaxSigns) return false;
  SignRange range{c.signs[i - 1].x, 2 * s};
  const int end = range.x + range.width;
  for (;;) {
    const CRecogBox f = FindSegment(stave, range, groups_[i], c.signs[i - 1], c.signs[i - 2]);
    if (Empty(f)) return false;
    // The third, fifth and seventh flats get the strict test, as odd k do in the treble search.
    const CRecogBox r = ConfirmFlat(stave, positions_[i], f, i % 2 == 0);
    if (!Empty(r)) {
      c.signs[i] = r;
      c.count = i + 1;
      return true;
    }
    if (f.x + 1 >= end) return false;
    range = {f.x + 1, end - (f.x + 1)};
  }
}

void FlatSignatureRecognizer::FindRest(const KeySignStave& stave, KeySignatureCandidate& c) {
  for (int i = 2; i < 7 && FindNextFlat(stave, i, c); ++i) {
  }
}

// ---- treble ----

int TrebleFlatSignatureRecognizer::FindNthFlat(const KeySignStave& stave, int k, int q, int r, CRecogBox& out) {
  // k counts from 1. RecognizeOnStave uses 4 and 1 for the first two flats, so the whole sequence
  // is 4 1 5 2 6 3 7, and entries 0 .. 2 here are never read.
  static constexpr int kPositions[8] = {0, 0, 0, 5, 2, 6, 3, 7};
  const int s = Spacing(stave);
  const CRecogBox& sq = stave.segments[q];
  const CRecogBox& sr = stave.segments[r];
  for (int i = q - 1; i >= 0; --i) {
    const CRecogBox& b = stave.segments[i];
    if (b.x > sq.x + 2 * s - 1 || b.x + b.width <= sq.x) return -1;
    // Flats alternate between higher and lower places, so the stroke has to share rows with the
    // flat two before it.
    if (!OverlapsVertically(b, sr)) continue;
    const bool far = b.x > sq.x + s + 1;
    bool ok = false;
    switch (k) {
      case 3: ok = !CrossesPosition(stave, b, -1) && !CrossesPosition(stave, b, 7); break;
      case 4:
        ok = !(far && CoversPosition(stave, b, 5)) && CoversPosition(stave, b, -1) && !CoversPosition(stave, b, 7);
        break;
      case 5:
        ok = !(far && CoversPosition(stave, b, 1)) && !CrossesPosition(stave, b, -1) &&
             !CrossesPosition(stave, b, 9);
        break;
      case 6: ok = !(far && CrossesPosition(stave, b, 5)) && !CrossesPosition(stave, b, 9); break;
      case 7: ok = !CoversPosition(stave, b, 1) && !CrossesPosition(stave, b, 9); break;
      default: return -1;
    }
    if (!ok) continue;
    const CRecogBox box = ConfirmFlat(stave, kPositions[k], b, k % 2 == 1);
    if (Empty(box)) continue;
    out = box;
    return i;
  }
  return -1;
}

int TrebleFlatSignatureRecognizer::RecognizeOnStave(const KeySignStave& stave, KeySignatureCandidate* candidates,
                                                    int n) {
  const int s = Spacing(stave);
  for (int c = stave.segmentCount - 1; c >= 0; --c) {
    const CRecogBox& a = stave.segments[c];
    if (CoversPosition(stave, a, -1) || !CoversPosition(stave, a, 1) || !CoversPosition(stave, a, 3) ||
        !CoversPosition(stave, a, 5) || CoversPosition(stave, a, 7))
      continue;
    for (int j = c - 1; j >= 0; --j) {
      const CRecogBox& b = stave.segments[j];
      if (b.x > a.x + 2 * s - 1 || b.x + b.width <= a.x) break;
      // A stroke that shares rows with a is still tried as the second flat, but if it fails no
      // later one is.
      const bool stopAfter = OverlapsVertically(b, a);
      const bool far = b.x > a.x + s + 1;
      bool ok = !(far && (CrossesPosition(stave, b, 3) || CoversPosition(stave, b, 5)));
      ok = ok && CoversPosition(stave, b, -1) && CoversPosition(stave, b, 1) && !CoversPosition(stave, b, 7);
      CRecogBox boxes[7];
      if (ok) {
        boxes[0] = ConfirmFlat(stave, 4, a, true);
        boxes[1] = Empty(boxes[0]) ? CRecogBox{} : ConfirmFlat(stave, 1, b, false);
        ok = !Empty(boxes[1]);
      }
      if (ok) {
        int count = 2;
        // q is the latest flat's segment and r the one before: the third flat is matched against
        // the rows of c, the fourth against those of j. The first flat not found ends the search
        // and leaves count between 2 and 7.
        int q = j, r = c;
        for (int k = 3; k <= 7; ++k) {
          const int found = FindNthFlat(stave, k, q, r, boxes[k - 1]);
          if (found < 0) break;
          ++count;
          r = q;
          q = found;
        }
        // With the array full the candidate is dropped and n stays as it is, so this loop cannot
        // push n past the capacity.
        if (n < page_.capacity) {
          KeySignatureCandidate& cand = candidates[n];
          cand.Init(stave.index, 0, KeySignatureCandidate::kFlats);
          for (int i = 0; i < count; ++i) cand.signs[i] = boxes[i];
          cand.count = count;
          ++n;
        }
        // One pair is enough for this first stroke; the outer loop goes on with the strokes after
        // it.
        break;
      }
      if (stopAfter) break;
    }
  }
  return n;
}

}  // namespace cant::recog
