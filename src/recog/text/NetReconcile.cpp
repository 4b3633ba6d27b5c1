// The net's readings of a page's text merged into the tree's character list: a net symbol over
// tree characters may confirm, replace or reject them or join two of them, and a confident net
// symbol where the tree found nothing becomes a new character.
#include <algorithm>
#include <climits>

#include "recog/nets/LearnedNet.h"
#include "recog/nets/RecogSymbolCode.h"
#include "recog/text/GlyphSegmenter.h"
#include "recog/text/TextRecognizer.h"

namespace {

struct NetThresholds {
  float minimum = 0.01f;
  float newChar = 0.44f;
  float sameLabel = 0.8f;
  float rejectedBest = 0.87f, rejectedSecond = 0.02f;
  float acceptedBest = 0.9999f, acceptedSecond = 0.0007f;
};

struct NetRow {
  int code;
  float minimum, sameLabel, rejectedBest, rejectedSecond, acceptedBest, acceptedSecond;  // < 0: default
};

// The codes whose thresholds differ from the defaults.
constexpr float D = -1;
constexpr NetRow kRows[] = {
    {13, D, D, 0.87f, 0.18f, D, D},          {15, D, D, 0.87f, 0.07f, D, D},
    {18, D, D, D, D, 0.9975f, 0.0037f},      {19, D, 0.38f, D, D, D, D},
    {25, D, 0.19f, D, D, 0.7051f, 0.0539f},  {35, D, D, D, D, 0.3845f, 0.066f},
    {36, D, D, 0.57f, 0.02f, D, D},          {39, D, D, 0.5f, 0.02f, D, D},
    {42, D, D, D, D, 0.9983f, 0.0019f},      {47, D, D, D, D, 0.5785f, 0.0302f},
    {49, D, D, 0.64f, 0.02f, D, D},          {64, D, D, 0.76f, 0.3f, D, D},
    {66, D, 0.31f, 0.14f, 0.1f, D, D},       {68, D, 0.19f, D, D, 0.7588f, 0.3105f},
    {70, 0.03f, 0.12f, 0.82f, 0.02f, 0.752f, 0.0206f},
    {71, D, D, 0.25f, 0.07f, 0.1259f, 0.0444f},
    {72, D, D, 0.87f, 0.24f, D, D},          {73, D, D, D, D, 0.639f, 0.0209f},
    {74, D, D, D, D, 0.2529f, 0.2792f},      {79, D, 0.17f, 0.14f, 0.06f, 0.6882f, 0.3657f},
    {83, D, 0.1f, 0.4f, 0.19f, 0.8729f, 0.0063f},
    {84, D, 0.15f, 0.79f, 0.1f, 0.3453f, 0.0279f},
    {85, D, 0.21f, 0.25f, 0.13f, 0.1459f, 0.043f},
    {88, D, 0.63f, D, D, D, D},
};

NetThresholds ThresholdsOf(int code) {
  NetThresholds t;
  for (const NetRow& r : kRows) {
    if (r.code != code) continue;
    if (r.minimum >= 0) t.minimum = r.minimum;
    if (r.sameLabel >= 0) t.sameLabel = r.sameLabel;
    if (r.rejectedBest >= 0) {
      t.rejectedBest = r.rejectedBest;
      t.rejectedSecond = r.rejectedSecond;
    }
    if (r.acceptedBest >= 0) {
      t.acceptedBest = r.acceptedBest;
      t.acceptedSecond = r.acceptedSecond;
    }
  }
  return t;
}

int BestCode(const duzirir::ComplexSymbolData& q) { return q.candidates.empty() ? 0 : q.candidates[0].label; }
float BestScore(const duzirir::ComplexSymbolData& q) { return q.candidates.empty() ? 0.0f : q.candidates[0].score; }
// A missing second candidate scores 0.
float SecondScore(const duzirir::ComplexSymbolData& q) { return q.candidates.size() < 2 ? 0.0f : q.candidates[1].score; }

bool IsTextSignCode(int k) {
  switch (k) {
    case 2: case 3: case 9: case 10: case 13: case 14: case 15: case 27: case 28: case 32: case 64: return true;
    default: return false;
  }
}

// The glyph segmentation drops components whose box is smaller than this as specks; the net
// enlarges any box to its whole input square, where a speck looks like a full stop.
constexpr int kSpeckArea = kGlyphSpeckArea;

bool SameIgnoringCase(char a, char b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(a) == lower(b);
}

// A mark lies over a character when its centre is inside the character's box: a full stop
// after an "r" may share a column with the r's box and stands beside it all the same.
bool MarkOver(const CTextResult& other, const CTextResult& mark) {
  const int cx2 = mark.left + mark.right, cy2 = mark.top + mark.bottom;
  return 2 * other.left <= cx2 && cx2 < 2 * other.right && 2 * other.top <= cy2 && cy2 < 2 * other.bottom;
}

}  // namespace

bool NetHasTextCandidate(const duzirir::ComplexSymbolData& q) {
  for (const auto& c : q.candidates)
    if (cant::recog::IsAlnumCode(c.label) || IsTextSignCode(c.label)) return true;
  return false;
}

bool ApplyNetChar(CTextResult& u, const duzirir::ComplexSymbolData& q) {
  const int k = BestCode(q);
  if (cant::recog::IsAlnumCode(k)) {
    const std::string t = CCharRecognizer::CodeToText(k);
    if (!(t.size() == u.text.size() && !t.empty() && SameIgnoringCase(t[0], u.text[0]))) u.text = t;
    u.alternative.clear();
    u.state = 1;
    if (!q.candidates.empty() && (q.candidates[0].flags & 1)) {
      u.markValue = 1;
      switch (k) {
        case 34: u.text = "\xC4"; break;
        case 48: u.text = "\xD6"; break;
        case 54: u.text = "\xDC"; break;
        case 66: u.text = "\xE4"; break;
        case 80: u.text = "\xF6"; break;
        case 86: u.text = "\xFC"; break;
        default: break;
      }
    }
    return true;
  }
  if (IsTextSignCode(k) && k != 64) {
    u.text = CCharRecognizer::CodeToText(k);
    u.alternative.clear();
    u.state = 1;
    return true;
  }
  if (k == 64) {
    u.text = CCharRecognizer::CodeToText(14);
    u.alternative.clear();
    u.state = 1;
    return true;
  }
  return false;
}

bool AcceptNetChar(CTextResult& u, const duzirir::ComplexSymbolData& q) {
  const int k = BestCode(q);
  const float s0 = BestScore(q), s1 = SecondScore(q);
  const NetThresholds t = ThresholdsOf(k);
  if (s0 < t.minimum) {
    if (u.state == 1) {
      u.alternative = u.text;
      u.text = "*";
    }
    u.state = -1;
    return false;
  }
  switch (u.state) {
    case 4:
      return ApplyNetChar(u, q);
    case -1:
    case -2:
      if ((CCharRecognizer::LabelToCode(u.alternative) == k && s0 > t.sameLabel) ||
          (s0 > t.rejectedBest && s1 < t.rejectedSecond))
        return ApplyNetChar(u, q);
      return false;
    case 1:
      if (s0 > t.acceptedBest && s1 < t.acceptedSecond) return ApplyNetChar(u, q);
      return false;
    default:
      return false;
  }
}

bool CTextRecognizer::FindCharsInNetBox(size_t& p, const duzirir::ComplexSymbolData& q, int* unjoined,
                                        int* keptMark) {
  if (keptMark) *keptMark = INT_MAX;
  std::vector<CTextResult>& list = chars_.Characters();
  if (list.empty()) return false;
  if (p >= list.size()) p = list.size() - 1;
  while (p > 0 && list[p].left >= q.x - 1) --p;
  auto inside = [&](const CTextResult& c) {
    return c.left >= q.x - 1 && c.top >= q.y - 1 && c.right <= q.x + q.width + 1 && c.bottom <= q.y + q.height + 1;
  };
  const int k = BestCode(q);
  const float s0 = BestScore(q);
  size_t found = list.size();
  int others = 0;
  size_t i = p;
  for (; i < list.size() && list[i].left <= q.x + q.width + 1;) {
    if (!inside(list[i])) {
      ++i;
      continue;
    }
    if (found == list.size()) {
      found = i;
      p = i;
      if (s0 < 0.18f) {
        if (unjoined) *unjoined = 0;
        return true;
      }
      ++i;
      continue;
    }
    // A full stop or comma the tree read on its own right of the letter ("G." set tight) is
    // punctuation after the letter, not a piece of it.
    const CTextResult& c = list[i];
    if (cant::recog::IsAlnumCode(k) && c.state == 1 && (c.text == "." || c.text == ",") &&
        c.left >= list[found].right) {
      if (keptMark) *keptMark = std::min(*keptMark, c.left);
      ++i;
      continue;
    }
    if ((s0 > 0.9f && cant::recog::IsAlnumCode(k)) || (k == 27 && list[found].text == ".")) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      list[found].state = 4;
      continue;
    }
    ++others;
    ++i;
  }
  // Without a character inside, the position rests where the walk stopped: the first
  // character beyond the box, so that a new character goes in at its place in x order.
  if (found == list.size()) p = i;
  if (unjoined) *unjoined = others;
  return found != list.size();
}

void CTextRecognizer::MergeNetResults() {
  std::vector<CTextResult>& list = chars_.Characters();
  if (list.empty()) return;
  size_t pos = 0;
  CTextResult scratch = list[0];
  for (const NetSymbol& qp : netSymbols_) {
    const duzirir::ComplexSymbolData& q = *qp;
    if (!NetHasTextCandidate(q)) continue;
    int unjoined = 0, keptMark = INT_MAX;
    if (FindCharsInNetBox(pos, q, &unjoined, &keptMark)) {
      CTextResult& u = list[pos];
      // A box over several characters it does not join reads them as one glyph: an accepted
      // character keeps the tree's reading (the net saw "li" as "h").
      const bool took = (unjoined > 0 && u.state == 1) ? false : AcceptNetChar(u, q);
      if (took) {
        u.left = q.x;
        u.top = q.y;
        u.right = std::max(u.left + 1, std::min(q.x + q.width, keptMark));
        u.bottom = q.y + q.height;
      }
      scratch = u;
    } else if (BestScore(q) > ThresholdsOf(BestCode(q)).newChar && q.width * q.height >= kSpeckArea) {
      scratch.left = q.x;
      scratch.top = q.y;
      scratch.right = q.x + q.width;
      scratch.bottom = q.y + q.height;
      if (ApplyNetChar(scratch, q)) {
        if (pos > list.size()) pos = list.size();
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(pos), scratch);
      }
    }
  }
}

void CTextRecognizer::DropStrayMarks() {
  std::vector<CTextResult>& list = chars_.Characters();
  for (size_t i = 0; i < list.size();) {
    const CTextResult& c = list[i];
    bool drop = false;
    if (c.state == 1 && (c.text == "." || c.text == ",")) {
      for (size_t j = i; j-- > 0 && list[j].right + 100 >= c.left;)
        if (MarkOver(list[j], c)) {
          drop = true;
          break;
        }
      for (size_t j = i + 1; !drop && j < list.size() && list[j].left <= c.right; ++j)
        if (MarkOver(list[j], c)) drop = true;
    }
    if (drop) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
}
