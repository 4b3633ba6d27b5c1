#pragma once
// Rows of flats found from the stave's vertical segments: a stroke whose reach, tested against
// the staff positions of the clef's flat order, matches the flat expected there, with a bowl
// beside it that the classifier confirms. One instance serves one clef table (bass, tenor,
// alto or soprano); the treble clef has fixed tests of its own.
#include "recog/signs/KeySignatureRecognizer.h"

namespace cant::recog {

struct FlatRuleGroup {
  struct Rule {
    int position = 0;
    uint8_t crossing = 0;  // 1 the crossing test, 0 the coverage test
    uint8_t expected = 0;
  };
  std::array<Rule, 10> rules{};
  int ruleCount = 0;
  std::array<Rule, 11> distant{};  // tested when the previous flat lies more than s + 1 left
  int distantCount = 0;
  void Add(int position, bool crossing, bool expected) {
    if (ruleCount < 10) rules[ruleCount++] = {position, uint8_t(crossing), uint8_t(expected)};
  }
  void AddDistant(int position, bool crossing, bool expected) {
    if (distantCount < 11) distant[distantCount++] = {position, uint8_t(crossing), uint8_t(expected)};
  }
};

class FlatSignatureRecognizer : public KeySignatureRecognizer {
 public:
  FlatSignatureRecognizer(const KeySignPage& page, int clefTable);
  void InitCandidate(KeySignatureCandidate& c) override;
  int FindFirst(const KeySignStave& stave, int x, KeySignatureCandidate& c) override;
  void FindRest(const KeySignStave& stave, KeySignatureCandidate& c) override;

  // The box's rows cover more than 35 % of the space around position p.
  bool CoversPosition(const KeySignStave& stave, const CRecogBox& box, int p) const;
  // The box's rows hold y(p).
  bool CrossesPosition(const KeySignStave& stave, const CRecogBox& box, int p) const;
  CRecogBox FindSegment(const KeySignStave& stave, SignRange range, const FlatRuleGroup& group,
                        const CRecogBox& previous, const CRecogBox& reference) const;
  bool HasBowl(const KeySignStave& stave, int p, const CRecogBox& box, const CRecogBox& stroke) const;
  CRecogBox ConfirmFlat(const KeySignStave& stave, int p, const CRecogBox& stroke, bool strict) const;
  bool FindNextFlat(const KeySignStave& stave, int i, KeySignatureCandidate& c);
  const FlatRuleGroup& Group(int i) const { return groups_[i]; }

 protected:
  void BuildRules();
  bool RulesHold(const KeySignStave& stave, const CRecogBox& box, const FlatRuleGroup::Rule* rules, int count) const;

  int clefTable_;
  std::array<FlatRuleGroup, 7> groups_{};
  int positions_[7] = {};
};

class TrebleFlatSignatureRecognizer : public FlatSignatureRecognizer {
 public:
  explicit TrebleFlatSignatureRecognizer(const KeySignPage& page) : FlatSignatureRecognizer(page, 0) {}
  int RecognizeOnStave(const KeySignStave& stave, KeySignatureCandidate* candidates, int n) override;

 private:
  // Flat k (3 .. 7) after the segments q (the flat before) and r (the one before that);
  // the segment index or -1, the confirmed box in `out`.
  int FindNthFlat(const KeySignStave& stave, int k, int q, int r, CRecogBox& out);
};

}  // namespace cant::recog
