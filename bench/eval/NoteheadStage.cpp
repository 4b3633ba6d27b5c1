// The "noteheads" stage of cant-eval. Every clean engraved page with geometry is recognised by
// the recognition job with the stem passes a recognition thread runs; the notes committed into
// the page score (their recognition rectangle, staff step code, stem direction, bar column and
// slot) are matched with the page's engraved noteheads:
//
// - a note matches a truth head of its stave whose centre lies in the note's rectangle widened
//   by a quarter spacing, one to one, nearest first (a note's stave: the truth stave nearest to
//   the rectangle's middle among those reaching its column);
// - pitch right: the note's step code less (133 - lines of its measure) is the truth step;
// - direction right: the note's stem points the way of the head's engraved stem;
// - a bar is in order when its matched heads, taken in the recognised slot order, come in the
//   truth's order, the heads of one truth stem (a chord) sharing one slot and heads of
//   different truth stems never sharing one;
// - a false note is placed in the stave header (left of the stave's first truth head), beside
//   an accidental (up to three spacings left of a truth head within a spacing and a half of its
//   middle row) or elsewhere.
//
// Figures are given for all heads and for the heads in scope of the stem stages: black and half
// heads of normal size with a drawn stem, off six-line (tablature) staves.
#include "NoteheadStage.h"

#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <tuple>

#include "support/pages/PageBitmap.h"
#include "support/pages/PageTruth.h"

#ifdef CANT_EVAL_SCORE
#include "image/ImageProc.h"
#include "recog/driver/PagePreparation.h"
#include "recog/driver/PageRequest.h"
#include "recog/locpage/RecogJob.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStavePasses.h"
#endif

namespace cant::eval {

#ifndef CANT_EVAL_SCORE
void NoteheadStage(const std::vector<NoteheadPage>&, const NoteheadOptions&) {
  std::printf("== noteheads\nnoteheads: not available\n");
}
#else
namespace {

using namespace cant::recog;
using pages::PageGeometry;

struct TruthHead {
  int stave = -1;
  double cx = 0, cy = 0, left = 0;
  double step = 0;
  std::string kind;  // black, half, whole, cross, grace, cue; empty: not given
  bool hasStem = false, up = false;
  double stemX = 0;  // the stem's left edge (the onset key of a chord)
  bool inScope = false;
  int onset = 0;  // per stave, left to right
};

struct FoundNote {
  double left = 0, top = 0, right = 0, bottom = 0;
  int stave = -1;
  int step = 0;  // truth units: 0 the bottom line
  bool up = false;
  std::tuple<int, int, int> slot;  // bar column, position in the bar, event
};

struct PageFigures {
  int truth = 0, truthScope = 0, found = 0, matched = 0, matchedScope = 0;
  int pitchRight = 0, dirChecked = 0, dirRight = 0;
  int bars = 0, barsInOrder = 0;
  int falseHeader = 0, falseAccidental = 0, falseElsewhere = 0;
  int pages = 0, failed = 0;
  PageFigures& operator+=(const PageFigures& o) {
    truth += o.truth, truthScope += o.truthScope, found += o.found, matched += o.matched;
    matchedScope += o.matchedScope, pitchRight += o.pitchRight, dirChecked += o.dirChecked;
    dirRight += o.dirRight, bars += o.bars, barsInOrder += o.barsInOrder, falseHeader += o.falseHeader;
    falseAccidental += o.falseAccidental, falseElsewhere += o.falseElsewhere, pages += o.pages, failed += o.failed;
    return *this;
  }
};

double Ratio(int a, int b) { return b > 0 ? double(a) / b : 1.0; }

// The page as recognition reads it (packed, rows bottom-up, a clear bit for ink), with a
// blank grey image beside it: the stem passes read the nets' page from the bilevel image.
class PageItem : public IRecogPageItem {
 public:
  PageItem(const pages::PageBitmap& page, double dpi) : page_(page), dpi_(dpi) {}
  bool HasImages() const override { return loaded_; }
  bool PrepareImages() override {
    const int w = page_.Width(), h = page_.Height();
    stride_ = PackedStride(w);
    bits_.assign(size_t(stride_) * size_t(std::max(h, 0)), 0xFF);
    const std::vector<uint8_t>& px = page_.Pixels();
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = px.data() + size_t(y) * size_t(w);
      uint8_t* row = bits_.data() + size_t(h - 1 - y) * size_t(stride_);
      for (int x = 0; x < w; ++x)
        if (src[x]) row[x >> 3] &= uint8_t(~(0x80u >> (x & 7)));
    }
    grey_.assign(size_t((w + 3) & ~3) * size_t(h), 0);
    pels_ = int32_t(std::lround(dpi_ * kStoredResolutionFactor));
    loaded_ = true;
    return true;
  }
  RecogBitmapView Bilevel() const override {
    return {bits_.data(), page_.Width(), page_.Height(), stride_, pels_, pels_};
  }
  RecogGreyView Grey() const override {
    const int w = page_.Width();
    return {const_cast<uint8_t*>(grey_.data()), w, page_.Height(), (w + 3) & ~3};
  }
  void SetStoredResolution(int32_t x, int32_t) override { pels_ = x; }
  bool Rotate(double degrees) override {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof(header);
    header.biWidth = page_.Width();
    header.biHeight = page_.Height();
    header.biPlanes = 1;
    header.biBitCount = 1;
    header.biXPelsPerMeter = header.biYPelsPerMeter = pels_;
    DibShearRotate(&header, bits_.data(), degrees);
    turned = true;
    return true;
  }
  void ReleaseImages() override {
    bits_.clear();
    grey_.clear();
    loaded_ = false;
  }
  unsigned PageNumber() const override { return 1; }
  bool turned = false;

 private:
  const pages::PageBitmap& page_;
  double dpi_;
  std::vector<uint8_t> bits_, grey_;
  int stride_ = 0;
  int32_t pels_ = 0;
  bool loaded_ = false;
};

// The stave a point belongs to: nearest by its rows among the staves reaching its column.
int NearestStave(const PageGeometry& g, double x, double y) {
  int best = -1;
  double bestD = 1e18;
  for (size_t i = 0; i < g.staves.size(); ++i) {
    const auto& s = g.staves[i];
    if (s.lines.empty() || x < s.left - s.spacing || x > s.right + s.spacing) continue;
    const double top = s.LineY(0, x), bottom = s.LineY(s.lines.size() - 1, x);
    const double d = y < top ? top - y : y > bottom ? y - bottom : 0;
    if (d < bestD) {
      bestD = d;
      best = int(i);
    }
  }
  return best;
}

std::vector<TruthHead> TruthHeads(const pages::PageRecord& rec, const PageGeometry& g) {
  std::vector<TruthHead> heads;
  const QJsonArray symbols = rec.raw.value("geometry").toObject().value("symbols").toArray();
  for (const auto& v : symbols) {
    const QJsonObject o = v.toObject();
    if (o.value("name").toString() != "notehead") continue;
    const QJsonArray b = o.value("box").toArray();
    if (b.size() != 4) continue;
    TruthHead h;
    h.stave = o.value("stave").toInt(-1);
    if (h.stave < 0 || h.stave >= int(g.staves.size())) continue;
    h.left = b[0].toDouble();
    h.cx = (b[0].toDouble() + b[2].toDouble()) / 2;
    h.cy = (b[1].toDouble() + b[3].toDouble()) / 2;
    h.step = o.value("step").toDouble();
    h.kind = o.value("kind").toString().toStdString();
    const QJsonObject stem = o.value("stem").toObject();
    if (!stem.isEmpty()) {
      h.hasStem = true;
      h.up = stem.value("up").toBool();
      h.stemX = stem.value("box").toArray().at(0).toDouble();
    }
    h.inScope = (h.kind == "black" || h.kind == "half") && h.hasStem && g.staves[size_t(h.stave)].lines.size() != 6;
    heads.push_back(h);
  }
  // Onsets: the heads of one stem share one; a head without a stem stands alone unless
  // another such head lies within half a spacing of its column. Numbered over the page, left
  // to right: they are compared within one bar of one stave only.
  double sp = 20;
  if (!g.staves.empty()) sp = std::max(1.0, g.staves[0].spacing);
  std::vector<TruthHead*> on;
  for (auto& h : heads) on.push_back(&h);
  auto key = [](const TruthHead* h) { return h->hasStem ? h->stemX : h->left; };
  std::sort(on.begin(), on.end(), [&](const TruthHead* a, const TruthHead* b) { return key(a) < key(b); });
  int onset = -1;
  double last = -1e18;
  for (TruthHead* h : on) {
    if (key(h) - last > sp / 2) ++onset;
    last = key(h);
    h->onset = onset;
  }
  return heads;
}

std::vector<FoundNote> FoundNotes(const CRecogScoreGrid& score, const PageGeometry& g) {
  std::vector<FoundNote> notes;
  const auto& chunks = score.chunks;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const auto& p = chunks[i];
    if (p.chunk.kind != RecogChunkKind::Note || !p.chunk.hasPageRect || p.owner < 0) continue;
    const auto& stem = chunks[size_t(p.owner)];
    if (stem.chunk.kind != RecogChunkKind::Stem) continue;
    const int event = stem.owner;
    FoundNote n;
    const CRect& r = p.chunk.pageRect;
    n.left = r.left, n.top = r.top, n.right = r.right, n.bottom = r.bottom;
    int lines = 5;
    const double cx = (n.left + n.right) / 2;
    n.stave = -1;
    if (p.column >= 0 && p.column < int(score.columns.size()) && p.row >= 0 &&
        p.row < int(score.columns[size_t(p.column)].measures.size())) {
      const RecogMeasureData& m = score.columns[size_t(p.column)].measures[size_t(p.row)];
      lines = m.lineCount;
      // The stave of the measure the note was put into: the truth stave whose middle row at
      // the note's column lies in the measure's rectangle.
      const CRect& r = m.recogRect;
      for (size_t k = 0; k < g.staves.size() && n.stave < 0; ++k) {
        const auto& st = g.staves[k];
        if (st.lines.empty() || cx < st.left - st.spacing || cx > st.right + st.spacing) continue;
        const double mid = (st.LineY(0, cx) + st.LineY(st.lines.size() - 1, cx)) / 2;
        if (mid >= r.top && mid < r.bottom && cx >= r.left - st.spacing && cx < r.right + st.spacing) n.stave = int(k);
      }
    }
    if (n.stave < 0) n.stave = NearestStave(g, cx, (n.top + n.bottom) / 2);
    const int key = (p.chunk.pitch & 0xFFFF) - 32640;
    n.step = key - (133 - lines);
    n.up = stem.stemLength > 0;
    const int position = event >= 0 ? chunks[size_t(event)].chunk.position : 0;
    n.slot = {p.column, position, event};
    notes.push_back(n);
  }
  return notes;
}

// Bar index of column x on stave k: barline strokes through the stave left of x, one per
// spacing.
int BarOf(const PageGeometry& g, int k, double x) {
  const double sp = std::max(1.0, g.staves[size_t(k)].spacing);
  std::vector<double> bars;
  for (const auto& b : g.barlines)
    if (b.first_stave <= k && k <= b.last_stave && b.style != "system-start") bars.push_back(b.box.CentreX());
  std::sort(bars.begin(), bars.end());
  int n = 0;
  double last = -1e18;
  for (double b : bars) {
    if (b - last <= sp) continue;
    last = b;
    n += b < x;
  }
  return n;
}

// A head outside the lines of its stave on the side of a neighbouring stave: which of the two
// it belongs to is read from the music, not from the page.
bool BetweenStaves(const PageGeometry& g, const TruthHead& t) {
  const auto& st = g.staves[size_t(t.stave)];
  if (st.lines.empty()) return false;
  return t.cy < st.LineY(0, t.cx) || t.cy > st.LineY(st.lines.size() - 1, t.cx);
}

// The head's staff step counted from the bottom line of stave `k`.
double StepOn(const PageGeometry& g, int k, const TruthHead& t) {
  const auto& st = g.staves[size_t(k)];
  if (st.lines.size() < 2 || st.spacing <= 0) return t.step;
  return std::round((st.LineY(st.lines.size() - 1, t.cx) - t.cy) / (st.spacing / 2) * 2) / 2;
}

PageFigures ScorePage(const std::string& name, const PageGeometry& g, const std::vector<TruthHead>& truth,
                      const std::vector<FoundNote>& found, bool misses) {
  PageFigures f;
  f.pages = 1;
  f.truth = int(truth.size());
  f.found = int(found.size());
  for (const auto& t : truth) f.truthScope += t.inScope;
  // Candidate pairs, nearest first.
  struct Pair {
    double d;
    int note, head;
  };
  std::vector<Pair> pairs;
  for (size_t i = 0; i < found.size(); ++i) {
    const FoundNote& n = found[i];
    if (n.stave < 0) continue;
    const double w = g.staves[size_t(n.stave)].spacing / 4;
    for (size_t j = 0; j < truth.size(); ++j) {
      const TruthHead& t = truth[j];
      if (t.stave != n.stave && !BetweenStaves(g, t)) continue;
      if (t.cx < n.left - w || t.cx > n.right + w || t.cy < n.top - w || t.cy > n.bottom + w) continue;
      pairs.push_back({std::hypot(t.cx - (n.left + n.right) / 2, t.cy - (n.top + n.bottom) / 2), int(i), int(j)});
    }
  }
  std::sort(pairs.begin(), pairs.end(), [](const Pair& a, const Pair& b) {
    return std::tie(a.d, a.note, a.head) < std::tie(b.d, b.note, b.head);
  });
  std::vector<int> headOf(found.size(), -1), noteOf(truth.size(), -1);
  for (const Pair& p : pairs) {
    if (headOf[size_t(p.note)] >= 0 || noteOf[size_t(p.head)] >= 0) continue;
    headOf[size_t(p.note)] = p.head;
    noteOf[size_t(p.head)] = p.note;
  }
  for (size_t j = 0; j < truth.size(); ++j) {
    const TruthHead& t = truth[j];
    const int i = noteOf[j];
    if (i < 0) {
      if (misses)
        std::printf("  %s: missed %s head, stave %d, step %g, x %.0f, y %.0f%s\n", name.c_str(),
                    t.kind.empty() ? "a" : t.kind.c_str(), t.stave, t.step, t.cx, t.cy,
                    t.hasStem ? (t.up ? ", stem up" : ", stem down") : "");
      continue;
    }
    const FoundNote& n = found[size_t(i)];
    ++f.matched;
    f.matchedScope += t.inScope;
    const double truthStep = n.stave == t.stave ? t.step : StepOn(g, n.stave, t);
    const bool pitch = std::abs(n.step - truthStep) < 0.25;
    f.pitchRight += pitch;
    if (t.hasStem) {
      ++f.dirChecked;
      f.dirRight += n.up == t.up;
    }
    if (misses && (!pitch || (t.hasStem && n.up != t.up)))
      std::printf("  %s: stave %d x %.0f: step %d for %g, stem %s for %s\n", name.c_str(), n.stave, t.cx, n.step, truthStep,
                  n.up ? "up" : "down", t.hasStem ? (t.up ? "up" : "down") : "none");
  }
  // Bars in order.
  std::map<std::pair<int, int>, std::vector<int>> bars;  // (stave, bar) -> truth heads
  for (size_t j = 0; j < truth.size(); ++j) {
    // A matched head counts in the bar of the stave its note was read on.
    const int k = noteOf[j] >= 0 && found[size_t(noteOf[j])].stave >= 0 ? found[size_t(noteOf[j])].stave : truth[j].stave;
    bars[{k, BarOf(g, k, truth[j].cx)}].push_back(int(j));
  }
  for (auto& [key, heads] : bars) {
    std::vector<int> matched;
    for (int j : heads)
      if (noteOf[size_t(j)] >= 0) matched.push_back(j);
    if (matched.empty()) continue;
    ++f.bars;
    std::sort(matched.begin(), matched.end(), [&](int a, int b) {
      return std::tie(found[size_t(noteOf[size_t(a)])].slot, truth[size_t(a)].onset) <
             std::tie(found[size_t(noteOf[size_t(b)])].slot, truth[size_t(b)].onset);
    });
    bool ok = true;
    for (size_t k = 1; k < matched.size(); ++k) {
      const TruthHead& a = truth[size_t(matched[k - 1])];
      const TruthHead& b = truth[size_t(matched[k])];
      const bool sameSlot = found[size_t(noteOf[size_t(matched[k - 1])])].slot == found[size_t(noteOf[size_t(matched[k])])].slot;
      if (b.onset < a.onset || sameSlot != (a.onset == b.onset)) ok = false;
    }
    f.barsInOrder += ok;
    if (misses && !ok)
      std::printf("  %s: stave %d bar %d out of order\n", name.c_str(), key.first, key.second);
  }
  // False notes by place.
  for (size_t i = 0; i < found.size(); ++i) {
    if (headOf[i] >= 0) continue;
    const FoundNote& n = found[i];
    const double cx = (n.left + n.right) / 2, cy = (n.top + n.bottom) / 2;
    const double sp = n.stave >= 0 ? g.staves[size_t(n.stave)].spacing : 20;
    double first = 1e18;
    bool beside = false;
    for (const TruthHead& t : truth) {
      if (t.stave != n.stave) continue;
      first = std::min(first, t.left);
      if (t.left - cx > 0 && t.left - cx <= 3 * sp && std::abs(t.cy - cy) <= 1.5 * sp) beside = true;
    }
    const char* place = "elsewhere";
    if (cx < first - sp / 4) {
      ++f.falseHeader;
      place = "stave header";
    } else if (beside) {
      ++f.falseAccidental;
      place = "beside an accidental";
    } else {
      ++f.falseElsewhere;
    }
    if (misses)
      std::printf("  %s: false note, stave %d, step %d, box %.0f,%.0f-%.0f,%.0f (%s)\n", name.c_str(), n.stave, n.step,
                  n.left, n.top, n.right, n.bottom, place);
  }
  return f;
}

void PrintFigures(const char* what, const PageFigures& f) {
  std::printf("noteheads, %s: %d pages (%d failed); %d truth heads (%d in scope), %d notes, %d matched: recall %.3f, "
              "in scope %.3f, precision %.3f; pitch right %.3f, direction right %.3f of %d with a stem; bars in order "
              "%d of %d (%.3f); false notes: stave header %d, beside an accidental %d, elsewhere %d\n",
              what, f.pages, f.failed, f.truth, f.truthScope, f.found, f.matched, Ratio(f.matched, f.truth),
              Ratio(f.matchedScope, f.truthScope), Ratio(f.matched, f.found), Ratio(f.pitchRight, f.matched),
              Ratio(f.dirRight, f.dirChecked), f.dirChecked, f.barsInOrder, f.bars, Ratio(f.barsInOrder, f.bars),
              f.falseHeader, f.falseAccidental, f.falseElsewhere);
}

}  // namespace

void NoteheadStage(const std::vector<NoteheadPage>& pages, const NoteheadOptions& options) {
  std::printf("== noteheads (recognition job with the stem passes, staff detection by %s)\n",
              StaveAlgorithmName(options.algorithm));
  if (!options.quiet)
    std::printf("%-52s %6s %6s %6s %7s %7s %7s %7s %9s\n", "page", "truth", "notes", "match", "recall", "prec.",
                "pitch", "dir.", "bars");
  PageFigures sum;
  double seconds = 0;
  for (const NoteheadPage& p : pages) {
    if (!p.record || !p.record->geometry || p.record->geometry->origin != "lilypond-svg") continue;
    if (p.kind != "engraved" && p.kind != "corpus") continue;
    std::string err;
    auto page = pages::ReadTiffPage(p.record->image_path, &err);
    if (!page) {
      std::printf("%-52s %s\n", p.name.c_str(), err.c_str());
      ++sum.failed;
      continue;
    }
    const PageGeometry& g = *p.record->geometry;
    const double dpi = p.record->dpi > 0 ? p.record->dpi : page->dpi_x;
    PageItem item(page->bitmap, dpi);
    RecogJobOptions jo;
    jo.settings.trackStaves = options.algorithm == StaveAlgorithm::Tracking;
    jo.maxPageWidth = page->bitmap.Width() / dpi;
    jo.maxPageHeight = page->bitmap.Height() / dpi;
    jo.makeStavePasses = MakeStemStavePasses;
    RecogObjectIdCounter ids{0};
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<RecogJobPageResult> r = RunRecognitionJob({&item}, jo, ids);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const std::vector<TruthHead> truth = TruthHeads(*p.record, g);
    std::vector<FoundNote> found;
    // A turned page's notes lie on the turned page; its truth is not turned here.
    if (!r.empty() && r[0].score && !item.turned) found = FoundNotes(*r[0].score, g);
    PageFigures f = ScorePage(p.name, g, truth, found, options.misses);
    if (r.empty() || !r[0].score || item.turned) f.failed = 1;
    sum += f;
    if (!options.quiet)
      std::printf("%-52s %6d %6d %6d %7.3f %7.3f %7.3f %7.3f %4d/%-4d%s\n", p.name.c_str(), f.truth, f.found, f.matched,
                  Ratio(f.matched, f.truth), Ratio(f.matched, f.found), Ratio(f.pitchRight, f.matched),
                  Ratio(f.dirRight, f.dirChecked), f.barsInOrder, f.bars, item.turned ? " (turned: not scored)" : "");
  }
  PrintFigures("all heads", sum);
  std::printf("noteheads: %.2f s a page (recognition job, whole page)\n", sum.pages ? seconds / sum.pages : 0.0);
}
#endif

}  // namespace cant::eval
