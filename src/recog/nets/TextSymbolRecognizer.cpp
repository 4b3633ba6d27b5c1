/*
 * Reads the objects of a page region as characters and appends the repaired symbols to the
 * caller's list. Run classifies each box, builds lines from the confident letters and digits, lets
 * weaker symbols join them, and drops what fits no line. The kept symbols are then sorted by x
 * behind first_, the index that keeps the passes off entries of earlier runs. Merging comes next
 * and may join pieces into a new box, which the character net reads afresh; the punctuation pass
 * after it changes labels and boxes in place without asking the net again.
 */
#include "recog/nets/TextSymbolRecognizer.h"

#include <algorithm>
#include <cmath>

#include "recog/nets/Nets.h"
#include "recog/nets/RecogSymbolCode.h"

namespace duzirir {

namespace {

using Sym = ComplexSymbolData;

// The first candidate is the reading that counts. A symbol without candidates gives label 0 and
// score 0, so the merge rules treat it as unreadable (below 0.01).
int Label(const Sym& s) { return s.candidates.empty() ? 0 : s.candidates[0].label; }
float Score(const Sym& s) { return s.candidates.empty() ? 0.0f : s.candidates[0].score; }
// The score is left as it was, so a relabelled symbol keeps the confidence of its former reading.
void SetLabel(Sym& s, int label) {
  if (!s.candidates.empty()) s.candidates[0].label = label;
}
int Right(const Sym& s) { return s.x + s.width - 1; }   // inclusive
int Bottom(const Sym& s) { return s.y + s.height - 1; }  // inclusive

bool OneOf(int v, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), v) != set.end(); }

bool Inside(const Sym& a, const Sym& b) {  // a inside b
  return a.x >= b.x && a.x + a.width <= b.x + b.width && a.y >= b.y && a.y + a.height <= b.y + b.height;
}
bool OverlapRows(const Sym& a, const Sym& b) { return a.y <= Bottom(b) && b.y <= Bottom(a); }
bool OverlapColumns(const Sym& a, const Sym& b) { return a.x <= Right(b) && b.x <= Right(a); }
bool Encloses(const Sym& a, const Sym& b) {  // a's box holds b's
  return a.x <= b.x && Right(a) >= Right(b) && a.y <= b.y && Bottom(a) >= Bottom(b);
}
// l wholly above or wholly below s, nearer than s's height.
bool AboveOrBelow(const Sym& s, const Sym& l) {
  if (Bottom(l) < s.y) return s.y - Bottom(l) < s.height;
  if (l.y > Bottom(s)) return l.y - Bottom(s) < s.height;
  return false;
}

// The new symbol goes before the first one with a larger x, so symbols with equal x stay in the
// order they came.
void InsertByX(std::vector<ComplexSymbolDataPtr>& v, const ComplexSymbolDataPtr& s) {
  auto it = std::find_if(v.begin(), v.end(), [&](const ComplexSymbolDataPtr& o) { return o->x > s->x; });
  v.insert(it, s);
}

// The pieces the horizontal merge joins into one symbol: the whole's label, the score it must
// exceed and the labels of the left and the right piece (-1 in a set: any label scoring below 0.01).
struct PiecePair {
  int whole;
  float above;
  std::initializer_list<int> left, right;
};
const PiecePair kPiecePairs[] = {
    {3, 0.91f, {13}, {13}},           {37, 0.91f, {77, 42, 18}, {10}}, {48, 0.87f, {9, 45}, {10}},
    {69, 0.79f, {9}, {94}},           {70, 0.25f, {36, 9}, {31, 34}},  {73, 0.63f, {94, 77, 42}, {77, 85}},
    {78, 0.92f, {79}, {18, 77}},      {79, 0.68f, {77, 42, 83, -1}, {77, 18, -1}},
    {85, 0.48f, {93}, {15}},          {86, 0.21f, {77, 42}, {77}},     {88, 0.93f, {16, 46}, {83}},
    {90, 0.59f, {61}, {13}},
};

bool PieceMatches(std::initializer_list<int> set, const Sym& s) {
  for (int v : set)
    if (v == -1 ? Score(s) < 0.01f : v == Label(s)) return true;
  return false;
}

}  // namespace

// The base class is built before args_, so the image is copied out of args before args is moved
// from.
TextSymbolRecognizer::TextSymbolRecognizer(TextSymbolTaskArgs args) : RecogTask(args.image, 0), args_(std::move(args)) {}

void TextSymbolRecognizer::ClassifySymbol(ComplexSymbolData& s) {
  if (args_.characterNet && image()) args_.characterNet->Classify(*image(), s);
}

ComplexSymbolDataPtr TextSymbolRecognizer::NewSymbol(int x, int y, int width, int height) {
  ComplexSymbolDataPtr s(new ComplexSymbolData(x, y, width, height, args_.candidates));
  ClassifySymbol(*s);
  return s;
}

// Right and bottom are exclusive here, so the differences are the sizes: parts at x 10, width 4
// and x 16, width 3 give x 10, width 9. Needs at least one part, as the start values are mere
// sentinels.
ComplexSymbolDataPtr TextSymbolRecognizer::UnionSymbol(std::initializer_list<const ComplexSymbolData*> parts) {
  int l = 1 << 30, t = 1 << 30, r = -(1 << 30), b = -(1 << 30);
  for (const Sym* p : parts) {
    l = std::min(l, p->x);
    t = std::min(t, p->y);
    r = std::max(r, p->x + p->width);
    b = std::max(b, p->y + p->height);
  }
  return NewSymbol(l, t, r - l, b - t);
}

// Guesses all four levels of a line from one character, taking the parts above and below the
// x-height band to be as high as the band itself. With top 100 and bottom 140, a tall letter gives
// 100, 120, 140 and 160.
TextSymbolRecognizer::Line TextSymbolRecognizer::StartLine(const ComplexSymbolDataPtr& s) {
  Line line;
  const int c = s->y, d = s->y + s->height, m = (c + d) / 2;
  const bool tall = cant::recog::IsTallCharCode(Label(*s));
  const bool desc = cant::recog::IsDescenderCharCode(Label(*s));
  // Code 75 (j) is the one label in both classes and spans all three bands: top 100 and bottom 130
  // give levels 100, 110, 120 and 130.
  if (tall && desc) {
    line.ascender = c;
    line.xHeight = c + (d - c) / 3;
    line.baseline = 2 * line.xHeight - c;
    line.descender = d;
  } else if (tall) {
    line.ascender = c;
    line.xHeight = m;
    line.baseline = d;
    line.descender = 2 * d - m;
  } else if (desc) {
    line.ascender = 2 * c - m;
    line.xHeight = c;
    line.baseline = m;
    line.descender = d;
  } else {
    line.ascender = 2 * c - d;
    line.xHeight = c;
    line.baseline = d;
    line.descender = 2 * d - c;
  }
  line.left = s->x;
  line.right = s->x + s->width;
  line.widest = s->width;
  line.symbols.push_back(s);
  return line;
}

// Tests the vertical fit alone, so a symbol may join however far along the line it stands. All
// tests come before the first change, so a refused symbol leaves the line as it was.
bool TextSymbolRecognizer::AcceptIntoLine(Line& line, const ComplexSymbolDataPtr& s) {
  const int c = s->y, d = s->y + s->height;
  const bool tall = cant::recog::IsTallCharCode(Label(*s));
  const bool desc = cant::recog::IsDescenderCharCode(Label(*s));
  int limit;
  // A tall character must start above the x-height; any other must start below the ascender and
  // above the baseline.
  if (tall) {
    limit = line.xHeight;
  } else {
    if (line.ascender >= c) return false;
    limit = line.baseline;
  }
  if (c >= limit) return false;
  // A descender must reach below the baseline; any other character must end between the x-height
  // and the descender level.
  if (desc) {
    if (!(d > line.baseline)) return false;
  } else if (!(d > line.xHeight && d < line.descender)) {
    return false;
  }
  InsertByX(line.symbols, s);
  // The x-height and baseline move halfway to each new symbol (100 and 104 give 102), so late
  // symbols weigh most. The ascender and descender levels can only move outwards.
  if (!tall && c != line.xHeight) line.xHeight = (c + line.xHeight) / 2;
  if (tall && c < line.ascender) line.ascender = c;
  if (!desc && d != line.baseline) line.baseline = (d + line.baseline) / 2;
  if (desc && d > line.descender) line.descender = d;
  line.left = std::min(line.left, s->x);
  line.right = std::max(line.right, s->x + s->width);
  line.widest = std::max(line.widest, s->width);
  return true;
}

bool TextSymbolRecognizer::Run() {
  if (!args_.results) return true;
  const int rx = args_.x, ry = args_.y, rr = args_.x + args_.width - 1, rb = args_.y + args_.height - 1;
  // 1. Objects strictly inside the region, classified; specks are left out.
  std::vector<ComplexSymbolDataPtr> S;
  for (const VerObjectPtr& o : args_.objects) {
    const VerObject::Box b = o->BoundingBox();
    if (b.width * b.height < args_.speckArea) continue;
    // The comparisons are strict, so an object touching the region's edge is left out: with x 0
    // and width 100 it must lie within columns 1 to 98.
    if (b.x > rx && b.y > ry && b.x + b.width - 1 < rr && b.y + b.height - 1 < rb)
      S.push_back(NewSymbol(b.x, b.y, b.width, b.height));
  }
  // 2. Confident letters and digits make the lines; the rest join a line they fit.
  std::vector<Line> lines;
  std::vector<ComplexSymbolDataPtr> leftovers;
  for (const ComplexSymbolDataPtr& s : S) {
    if (Score(*s) > 0.95f && cant::recog::IsAlnumCode(Label(*s))) {
      bool taken = false;
      // The first line that accepts the symbol gets it, so the order of the objects and of the
      // lines affects the grouping.
      for (Line& l : lines)
        if ((taken = AcceptIntoLine(l, s))) break;
      if (!taken) lines.push_back(StartLine(s));
    } else {
      leftovers.push_back(s);
    }
  }
  // Leftovers can't start a line; one that fits none is lost here, because S is rebuilt from the
  // lines below. Joining widens the line sideways but leaves its four levels alone.
  for (const ComplexSymbolDataPtr& L : leftovers) {
    for (Line& l : lines) {
      // The reach on either side is the line's widest symbol: with right 200 and widest 20, a
      // leftover at x 219 still joins and one at 220 does not.
      if (L->x - l.widest < l.right && l.left < L->x + L->width + l.widest && L->y < l.descender &&
          l.ascender < L->y + L->height) {
        InsertByX(l.symbols, L);
        l.left = std::min(l.left, L->x);
        l.right = std::max(l.right, L->x + L->width);
        break;
      }
    }
  }
  // 3. Signs inside a neighbour's box go.
  S.clear();
  for (Line& l : lines) {
    auto& v = l.symbols;
    for (std::size_t i = 0; i < v.size();) {
      const Sym& P = *v[i];
      bool inside = false;
      // Letters and digits are spared. The two scans run outwards from P and stop at the first
      // neighbour that shares no column with it.
      if (!cant::recog::IsAlnumCode(Label(P))) {
        for (std::size_t j = i; j-- > 0 && OverlapColumns(*v[j], P);)
          if (Encloses(*v[j], P)) {
            inside = true;
            break;
          }
        for (std::size_t j = i + 1; !inside && j < v.size() && OverlapColumns(*v[j], P); ++j)
          if (Encloses(*v[j], P)) inside = true;
      }
      if (inside) v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
      else ++i;
    }
    S.insert(S.end(), v.begin(), v.end());
  }
  // 4, 5. Appended, then repaired.
  ComplexSymbolList& out = *args_.results;
  // Must be taken before the insert, since it marks where this run's entries begin.
  first_ = out.size();
  out.insert(out.end(), S.begin(), S.end());
  // Symbols of different lines are mixed from here on, ordered by x and then y. The merge scans
  // rely on this order to stop early.
  std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first_), out.end(),
                   [](const ComplexSymbolDataPtr& a, const ComplexSymbolDataPtr& b) {
                     if (a->x != b->x) return a->x < b->x;
                     return a->y < b->y;
                   });
  // Merging goes first, so a dot taken into an i or j is gone before the punctuation rules look
  // for full stops.
  MergePass();
  PunctuationPass();
  // 6. Specks go, except marks of punctuation.
  for (std::size_t i = first_; i < out.size();) {
    const Sym& s = *out[i];
    if (s.width < 5 && s.height < 5 && !OneOf(Label(s), {15, 13, 8, 65}))
      out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
  return true;
}

// Each merge shortens the list by one and each failed step advances i, so the loop ends. A merge
// placed at i is tried again with further neighbours.
void TextSymbolRecognizer::MergePass() {
  ComplexSymbolList& out = *args_.results;
  std::size_t i = first_;
  while (i < out.size()) {
    Merge m;
    if (!MergeStep(i, m)) {
      ++i;
      continue;
    }
    // The replacement is stored before the erase, which would shift the index if the erased entry
    // came first.
    out[m.replace] = m.symbol;
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(m.erase));
    const bool advance = m.replace != i;
    // The entry at i moved down when one before it went: look at it again.
    if (m.erase < i) --i;
    if (advance) ++i;
  }
}

// Tries a vertical merge, then a horizontal one, and before settling for the latter checks whether
// the partner would rather merge with a third piece. The list is not changed here; the caller
// carries out the merge.
bool TextSymbolRecognizer::MergeStep(std::size_t i, Merge& outMerge) {
  ComplexSymbolList& out = *args_.results;
  const Sym& e = *out[i];
  if (e.height > 5) {
    ComplexSymbolDataPtr m;
    std::size_t partner = 0;
    if (VerticalMerge(i, m, partner)) {
      outMerge = {m, i, partner};
      return true;
    }
  }
  ComplexSymbolDataPtr H;
  std::size_t p = 0;
  if (!HorizontalMerge(i, H, p)) return false;
  Merge R;
  // The partner always lies after i, so the recursion ends. The indices in R stay valid because
  // the list is untouched.
  if (MergeStep(p, R) && R.replace == p) {
    const Sym& erased = *out[R.erase];
    // An unreadable first piece is best used up with its partner when the third piece reads well
    // by itself.
    if (Score(e) < 0.1f && Score(erased) > 0.5f && Score(*H) > 0.5f) {
      outMerge = {H, i, p};
      return true;
    }
    ComplexSymbolDataPtr T = UnionSymbol({&e, out[p].get(), &erased});
    // All three belong together if the third piece leaves the label unchanged, or if n and u turn
    // out to be a clear m. The entry at p remains, and a later step at i can drop it as a box
    // inside T.
    if (Label(*T) == Label(*H) ||
        (Label(*T) == 78 && Score(*T) > 0.96f && Label(*H) == 79 && Label(*R.symbol) == 86)) {
      outMerge = {T, i, R.erase};
      return true;
    }
    // Compares the two ways of pairing three pieces: 0.9 + 0.3 for H and the third piece beats 0.2
    // + 0.8 for e and R's symbol. A tie goes to H.
    if (Score(*H) + Score(erased) >= Score(e) + Score(*R.symbol)) outMerge = {H, i, p};
    else outMerge = R;
    return true;
  }
  outMerge = {H, i, p};
  return true;
}

bool TextSymbolRecognizer::VerticalMerge(std::size_t i, ComplexSymbolDataPtr& merged, std::size_t& partner) {
  ComplexSymbolList& out = *args_.results;
  const Sym& s = *out[i];
  // Unreadable symbols and those shaped like a stem or hook, such as 1, l, I, J or a bar, may be
  // an i or j without its dot.
  if (Score(s) < 0.01f || OneOf(Label(s), {18, 77, 42, 93, 62, 10, 43, 65, 13, 85, 61})) {
    // The dot of an i or a j: from the entries starting at most 9 pixels left of s.
    std::size_t k = i;
    while (k > first_ && s.x - out[k - 1]->x <= 9) --k;
    for (std::size_t l = k; l < out.size() && out[l]->x <= Right(s); ++l) {
      if (l == i || !AboveOrBelow(s, *out[l])) continue;
      ComplexSymbolDataPtr T = UnionSymbol({&s, out[l].get()});
      // The low limit of 0.21 is enough because the label must also be i or j (74, 75).
      if (Score(*T) > 0.21f && OneOf(Label(*T), {74, 75})) {
        merged = T;
        partner = l;
        return true;
      }
    }
  }
  // An unreadable piece or an m may be one half of a g (72) split across its height; the other
  // half is sought among later entries.
  if (Score(s) < 0.01f || Label(s) == 78) {
    for (std::size_t l = i + 1; l < out.size() && out[l]->x <= Right(s); ++l) {
      if (!AboveOrBelow(s, *out[l])) continue;
      ComplexSymbolDataPtr T = UnionSymbol({&s, out[l].get()});
      if (Score(*T) > 0.46f && Label(*T) == 72) {
        merged = T;
        partner = l;
        return true;
      }
    }
  }
  return false;
}

// Looks rightwards from i for a piece to join. A box within another is settled by dropping one of
// the two, without a new reading; otherwise the net reads the union and the rules below judge it.
bool TextSymbolRecognizer::HorizontalMerge(std::size_t i, ComplexSymbolDataPtr& merged, std::size_t& partner) {
  ComplexSymbolList& out = *args_.results;
  const ComplexSymbolDataPtr& sp = out[i];
  const Sym& s = *sp;
  for (std::size_t j = i + 1; j < out.size(); ++j) {
    const ComplexSymbolDataPtr& dp = out[j];
    const Sym& d = *dp;
    // Right is inclusive, so a difference of 5 means four blank columns, the widest gap allowed.
    // The entries are ordered by x, so the search can stop here.
    if (d.x - Right(s) > 5) return false;
    if (!OverlapRows(s, d)) continue;
    if (Inside(d, s)) {
      if ((d.width < 5 && d.height < 5) || Score(d) < Score(s) || OneOf(Label(d), {15, 31})) {
        merged = sp;
        partner = j;
        return true;
      }
      continue;
    }
    if (Inside(s, d)) {
      if ((s.width <= 4 && s.height <= 4) || Score(s) < Score(d) || Label(s) == 15) {
        merged = dp;
        partner = j;
        return true;
      }
      continue;
    }
    const int uw = std::max(s.x + s.width, d.x + d.width) - std::min(s.x, d.x);
    const int uh = std::max(s.y + s.height, d.y + d.height) - std::min(s.y, d.y);
    if (uw <= 5 || uh <= 5) continue;
    ComplexSymbolDataPtr T = UnionSymbol({&s, &d});
    const int t = Label(*T);
    const float ts = Score(*T), ss = Score(s), ds = Score(d);
    bool take = false;
    // The union must keep one piece's label without losing score while the other piece is below
    // 0.99, or match or beat both when both are below 0.67. The letters m and w (78, 88) are left
    // to the rules that follow.
    if (cant::recog::IsAlnumCode(t) && t != 78 && t != 88) {
      take = (t == Label(s) && ts >= ss && ds < 0.99f) || (t == Label(d) && ts >= ds && ss < 0.99f) ||
             (ts >= ss && ts >= ds && ss < 0.67f && ds < 0.67f);
    }
    // A full stop beside a character is absorbed as a fragment if the label stays and the score
    // strictly rises, however sure the stop's own reading was.
    if (!take && Label(d) == 15 && t == Label(s) && ss < ts) take = true;
    if (!take && Label(s) == 15 && t == Label(d) && ds < ts) take = true;
    if (!take) {
      for (const PiecePair& pp : kPiecePairs)
        if (t == pp.whole && ts > pp.above && PieceMatches(pp.left, s) && PieceMatches(pp.right, d)) {
          take = true;
          break;
        }
    }
    if (take) {
      merged = T;
      partner = j;
      return true;
    }
  }
  return false;
}

void TextSymbolRecognizer::PunctuationPass() {
  ComplexSymbolList& out = *args_.results;
  for (std::size_t i = first_; i < out.size(); ++i)
    if (Score(*out[i]) >= 0.9f) ApplyPunctuation(i);
}

// Applies the first rule that fits and reports whether one did. The reference s survives the
// erasing of other entries, since the list holds pointers; i is passed by reference so that it can
// follow its symbol when an earlier entry goes.
bool TextSymbolRecognizer::ApplyPunctuation(std::size_t& i) {
  ComplexSymbolList& out = *args_.results;
  Sym& s = *out[i];
  auto erase = [&](std::size_t p) {
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(p));
    if (p < i) --i;
  };
  auto isPartner = [&](std::size_t p) { return p != i && Score(*out[p]) > 0.75f; };
  auto extendTo = [&](const Sym& p) {
    // All four edges are worked out before any is written, because Right and Bottom read the
    // fields being changed.
    const int l = std::min(s.x, p.x), r = std::max(Right(s), Right(p));
    const int t = std::min(s.y, p.y), b = std::max(Bottom(s), Bottom(p));
    s.x = l;
    s.width = r - l + 1;
    s.y = t;
    s.height = b - t + 1;
  };
  const int label = Label(s);
  // Double quote from two commas or apostrophes side by side.
  if (OneOf(label, {13, 8, 65})) {
    for (std::size_t p = first_; p < out.size(); ++p) {
      if (!isPartner(p)) continue;
      const Sym& q = *out[p];
      // With x 10 and width 4 the second mark must start in columns 13 to 17, and vertically it
      // may stray by half the height of s.
      if (OneOf(Label(q), {13, 8, 65}) && q.x >= Right(s) && q.x <= s.x + 2 * s.width - 1 &&
          q.y >= s.y - s.height / 2 && Bottom(q) <= s.y + s.height / 2 + s.height - 1) {
        SetLabel(s, 3);
        // Taken before s.y changes, as Bottom(s) depends on it.
        const int bottom = std::max(Bottom(s), Bottom(q));
        s.y = std::min(s.y, q.y);
        s.width = Right(q) - s.x + 1;
        s.height = bottom - s.y + 1;
        erase(p);
        return true;
      }
    }
  }
  // Allows half a width on either side: x 10 and width 4 admit partners within columns 8 to 15.
  const int lo = s.x - s.width / 2, hi = s.x + s.width / 2 + s.width - 1;
  auto inColumns = [&](const Sym& q) { return q.x >= lo && Right(q) <= hi; };
  // For a stop at y 50 and height 4, a lower partner must start in rows 54 to 61, and an upper one
  // must end in rows 42 to 49.
  auto below = [&](const Sym& q) { return q.y > Bottom(s) && q.y <= s.y + 3 * s.height - 1; };
  auto above = [&](const Sym& q) { return Bottom(q) < s.y && Bottom(q) >= s.y - 2 * s.height; };
  if (label == 15) {
    // Colon: a full stop below, else one above.
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t p = first_; p < out.size(); ++p) {
        if (!isPartner(p)) continue;
        const Sym& q = *out[p];
        if (Label(q) == 15 && inColumns(q) && (pass == 0 ? below(q) : above(q))) {
          extendTo(q);
          SetLabel(s, 27);
          erase(p);
          return true;
        }
      }
    // Semicolon: a comma below.
    for (std::size_t p = first_; p < out.size(); ++p) {
      if (!isPartner(p)) continue;
      const Sym& q = *out[p];
      if (OneOf(Label(q), {13, 8, 65}) && inColumns(q) && below(q)) {
        extendTo(q);
        SetLabel(s, 28);
        erase(p);
        return true;
      }
    }
  }
  // The letters a, o, u, A, O and U with two marks close above the top become umlauts. The label
  // stays that of the plain letter; bit 0 of the flags carries the umlaut.
  if (OneOf(label, {66, 80, 86, 34, 48, 54})) {
    std::vector<std::size_t> marks;
    for (std::size_t p = first_; p < out.size() && marks.size() < 2; ++p) {
      if (!isPartner(p)) continue;
      const Sym& q = *out[p];
      if (OneOf(Label(q), {15, 13, 8, 65}) && q.x >= s.x && Right(q) <= Right(s) &&
          Bottom(q) >= s.y - s.height / 2 && Bottom(q) <= s.y)
        marks.push_back(p);
    }
    if (marks.size() == 2) {
      s.candidates[0].flags |= 1;
      const int top = std::min(out[marks[0]]->y, out[marks[1]]->y);
      const int bottom = Bottom(s);
      s.y = top;
      s.height = bottom - top + 1;
      // The later one first, so that the earlier index stays right.
      erase(marks[1]);
      erase(marks[0]);
      return true;
    }
  }
  if (OneOf(label, {93, 18, 77, 42})) {
    for (std::size_t p = first_; p < out.size(); ++p) {
      if (!isPartner(p)) continue;
      const Sym& q = *out[p];
      if (Label(q) == 15 && q.x >= s.x - 1 && Right(q) <= s.x + s.width && q.y > Bottom(s) &&
          q.y <= static_cast<int>(std::trunc(Bottom(s) + 0.5 * s.height))) {
        extendTo(q);
        SetLabel(s, 2);
        erase(p);
        return true;
      }
    }
  }
  return false;
}

}  // namespace duzirir
