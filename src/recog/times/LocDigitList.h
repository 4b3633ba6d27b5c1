#pragma once
// Small isolated digits 1 to 5 near a stave (fingerings, tuplet numbers): the blob pass offers
// each unexplained blob of digit size; one the single-digit classifier reads as a digit is
// kept here with its value, and the page localiser later makes the unclaimed ones fingerings.
#include <string>
#include <vector>

#include "recog/driver/RecogGeometry.h"

namespace cant::recog {

class CLocPage;
class CLocStaveParams;

// The single-digit net's answer for a square of the page: a text code (character code - 31:
// 18 to 22 the digits 1 to 5, 171 reject, 0 nothing) and the box it answered for (empty:
// no answer).
class ILocDigitClassifier {
 public:
  virtual ~ILocDigitClassifier() = default;
  virtual int ClassifySingleDigit(const CRecogBox& square, CRecogBox& answered) = 0;
};

// A recognised word of the page's text.
struct CLocTextWord {
  CRecogBox box;
  std::string text;
};

class CLocDigitList {
 public:
  struct TDigitItem {
    CRecogBox box;
    int digit = 0;  // 1 .. 5
  };

  // `words` (may be null: the page has no text result) and `net` (may be null: nothing is a
  // digit) stay the caller's.
  CLocDigitList(CLocPage* page, ILocDigitClassifier* net, const std::vector<CLocTextWord>* words = nullptr)
      : page_(page), net_(net), words_(words) {}

  void SetTextWords(const std::vector<CLocTextWord>* words) { words_ = words; }
  bool AddIfDigit(const CRecogBox& box, int stave, const CLocStaveParams& params);
  // The square of side (6m + 2) / 4 (m the larger side) around the box's middle; all zero
  // when it leaves the page.
  CRecogBox GetSquareAround(const CRecogBox& box) const;
  bool IsClearOfStaveStartSymbols(const CRecogBox& box, int stave) const;
  bool IsInsideText(const CRecogBox& box) const;
  void Clear() { items_.clear(); }
  const std::vector<TDigitItem>& Items() const { return items_; }

 private:
  CLocPage* page_;
  ILocDigitClassifier* net_;
  const std::vector<CLocTextWord>* words_;
  std::vector<TDigitItem> items_;
};

// Width from (s + 2) / 4 to (13 s + 5) / 10, height from (3 s + 2) / 4 to (16 s + 1) / 10,
// and no wider than high (s the stave's line spacing).
bool IsDigitSizedBox(const CRecogBox& box, int spacing);

}  // namespace cant::recog
