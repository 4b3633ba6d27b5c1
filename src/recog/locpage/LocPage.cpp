/*
 * Keeps what has been recognised on one page, as staves with stems and as lists of symbols, and
 * passes it to the score builder step by step in a fixed order. Building the mask erases symbols
 * already found from the page image and keeps a copy of the earlier bits. A scoped guard swaps
 * that copy in while a reader needs the unmasked page, and clearing the page swaps it back for
 * good. Commits have to come before the clearing, since it empties the symbol lists, the staves
 * and the saved copy.
 */
#include "recog/locpage/LocPage.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "recog/driver/RecogGeometry.h"
#include "recog/driver/RunLengths.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/ChordDiagrams.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocOctaveLines.h"
#include "recog/text/ChordName.h"
#include "recog/text/GlyphLinearClassifiers.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/StavePasses.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"

namespace cant::recog {

// CommitAll walks this list from front to back, so moving an entry changes the order in which the
// builder receives symbols. A new step needs an entry here and a case in CommitStep, or it is not
// committed.
const std::array<LocCommitStep, kLocCommitSteps>& LocCommitOrder() {
  using S = LocCommitStep;
  static const std::array<LocCommitStep, kLocCommitSteps> order = {
      S::Barlines, S::KeySignatures, S::TimeSignatures, S::Clefs, S::Beams, S::Notes, S::Rests,
      S::Arpeggios, S::PedalDown, S::PedalRelease, S::DynamicPP, S::DynamicP, S::DynamicMP, S::DynamicFP,
      S::DynamicMF, S::DynamicF, S::DynamicFF, S::DynamicSF, S::DynamicSFZ, S::Arches, S::Jumps, S::MultiMeasureRests, S::GraceNotes,
      S::MeasureRepeats, S::PedalLines, S::OctaveLines, S::Trills, S::Tablature, S::Fingerings};
  return order;
}

CLocPage::CLocPage(CRecogRunLengths* runs, const RecogStaveTable* staves, int pageWidth, int pageHeight,
                   CPageArcLocalisers* localisers)
    : runs_(runs),
      staves_(staves),
      pageWidth_(pageWidth),
      pageHeight_(pageHeight),
      localisers_(localisers),
      staveSet_(this),
      octaveLines_(std::make_unique<CLocOctaveLines>(runs, this)),
      mask_(runs) {
  // Gives every beam seed its starting value {1, 1} before anything can ask for one.
  ResetStaves();
  tablature = CLocTabulature(runs, this);
  // The default reader of jump glyphs; it makes a new classifier for each glyph, so nothing
  // carries over from one call to the next.
  jumpClassifier_ = [](const CImage& glyph) {
    CJumpGlyphClassifier classifier;
    return classifier.Classify(glyph);
  };
}

// Defined here because destroying octaveLines_ needs the complete CLocOctaveLines type.
CLocPage::~CLocPage() { mask_.Free(); }

void CLocPage::SetPageSize(int width, int height) {
  pageWidth_ = width;
  pageHeight_ = height;
}

// ---- staves ----

CLocStave* CLocPage::GetStave(int i) { return staveSet_.GetStave(i); }
CLocStave* CLocPage::GetExistingStave(int i) const { return staveSet_.GetExistingStave(i); }
int CLocPage::CountStaves() const { return staveSet_.CountStaves(); }

// An unknown stave number throws CLocExc_BadNumStave, so callers need no null check for the stave.
CLocStem* CLocPage::GetStem(int stave, int stem) {
  CLocStave* s = staveSet_.GetExistingStave(stave);
  if (!s) throw CLocExc_BadNumStave(stave);
  return s->GetStem(stem);
}

void CLocPage::RemoveStem(int stave, int stem) {
  CLocStave* s = staveSet_.GetExistingStave(stave);
  if (!s) throw CLocExc_BadNumStave(stave);
  // The beams are told first, while the stem still stands at this index; after the removal the
  // index would mean the following stem.
  beams.OnStemRemoved(stave, stem);
  s->RemoveStem(stem);
}

// Inserts the record after the given stem: -1 puts it at the front, and the last index appends it.
// Returns what the beams answer for the new index, or 0 when the stave is unknown or full, the
// position is out of range, or a CLocExc is thrown.
int CLocPage::InsertStem(int stave, int stem, const CLocStem& record) {
  try {
    CLocStave* s = staveSet_.GetExistingStave(stave);
    if (!s) return 0;
    const int at = stem + 1;
    if (s->StemCount() >= kMaxStemsPerStave || at < 0 || at > s->StemCount()) return 0;
    s->InsertStem(at, record);
    // Unlike in RemoveStem, the beams are told afterwards, when the new stem already stands at
    // this index.
    return beams.OnStemInserted(stave, at);
  } catch (const CLocExc&) {
    return 0;
  }
}

// Walks down the staves while the distance from the box's middle row to the stave's middle does
// not grow, and takes the stave before the first growth. With middles at 100, 300 and 500 and a
// box at 220 the distances are 120, 80 and 280, so stave 1 wins. A tie goes to the later stave.
// This relies on staves ordered by height. Without staves it returns null and leaves the index
// unset.
CLocStave* CLocPage::FindStaveNearestBox(const CRect& rect, int* index) {
  const int n = CountStaves();
  if (n == 0) return nullptr;
  const int c = (rect.top + rect.bottom) / 2;
  long long previous = INT_MAX;
  int result = n - 1;
  for (int i = 0; i < n; ++i) {
    const CLocStave* s = GetStave(i);
    const CLocStaveParams& p = s->params;
    // The stave is measured at its left end, whatever the column of the box, so a slanting stave
    // is judged by its height there.
    const int x0 = p.stave ? p.stave->samples[0].x : 0;
    const int middle = p.TopLineAt(x0) + p.staveHeight / 2;
    const long long d = std::llabs(static_cast<long long>(middle) - c);
    if (d > previous) {
      result = std::max(0, i - 1);
      break;
    }
    previous = d;
  }
  if (index) *index = result;
  return GetStave(result);
}

// The row halfway between the lowest line of stave i and the top line of the next one at column x:
// lines at 400 and 520 give 460. Below the last stave, or without a stave table, it is the page's
// last row.
int CLocPage::GetBoundaryBetweenStaves(int i, int x) const {
  if (i + 1 > 63 || i < 0) throw CLocExc_BadNumStave(i + 1);
  if (!staves_ || i + 1 >= staves_->staveCount) return pageHeight_ - 1;
  CStaveLineSet upper, lower;
  upper.x = x;
  lower.x = x;
  CStaveLineSet::Interpolate(upper, staves_->staves[i]);
  CStaveLineSet::Interpolate(lower, staves_->staves[i + 1]);
  // At least one line is assumed, so that the index lines - 1 stays inside the array.
  const int lines = std::clamp(upper.lineCount, 1, kMaxStaveLines);
  return (upper.lineY[lines - 1] + lower.lineY[0]) / 2;
}

// Points into the page's own array, so a caller can change the seed in place; ResetStaves sets it
// back to {1, 1}.
std::array<int, 2>* CLocPage::GetBeamSeed(int i) {
  if (i < 0 || i > 63) throw CLocExc_BadNumStave(i);
  return &beamSeeds_[static_cast<size_t>(i)];
}

void CLocPage::ResetStaves() {
  staveSet_.Clear();
  for (auto& seed : beamSeeds_) seed = {1, 1};
}

// ---- page geometry ----

bool CLocPage::IsBoxInPage(const CRecogBox& b) const {
  // The box's last column is x + width - 1: on a page 100 wide, a box at 90 with width 10 ends at
  // 99 and still fits. Empty boxes count as outside.
  return b.width > 0 && b.height > 0 && b.x >= 0 && b.y >= 0 && b.x + b.width - 1 < pageWidth_ &&
         b.y + b.height - 1 < pageHeight_;
}

void CLocPage::ClipBoxToPage(CRecogBox& b) const { ClipRecogBox(b, pageWidth_, pageHeight_); }

void CLocPage::ClipRectToPage(CRect& r) const {
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, pageWidth_);
  r.bottom = std::min(r.bottom, pageHeight_);
  // A rectangle wholly off the page would come out with crossed edges; it becomes the empty
  // rectangle instead.
  if (r.right <= r.left || r.bottom <= r.top) r = {};
}

// ---- stave passes ----

int CLocPage::WidenedNoteheadSize(int t) {
  // For t = 20 this is (4 + 2) * 1.3 = 7.8, cut to 7, and 9 is returned. For t = 10 it is 5.2, cut
  // to 5 and raised to 6, which gives 8, the smallest possible result.
  const int c = static_cast<int>(std::trunc((t / 5 + 2) * 1.3));
  return std::max(c, 6) + 2;
}

namespace {

// Zero bits of a byte (black pixels), by table: the build targets processors without a
// population count instruction.
constexpr std::array<uint8_t, 256> kBlackBits = [] {
  std::array<uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) t[static_cast<size_t>(v)] = static_cast<uint8_t>(8 - std::popcount(static_cast<unsigned>(v)));
  return t;
}();

// Black pixels of columns x0 .. x1 - 1 in one packed row (a set bit white).
int CountBlackBits(const uint8_t* line, int x0, int x1) {
  // Needs x1 > x0; the highest bit of a byte is its leftmost pixel. For columns 3 to 11 (x0 = 3,
  // x1 = 12) the masks are 0xE0 on byte 0 and 0x0F on byte 1, leaving 5 + 4 pixels to count.
  const int b0 = x0 >> 3, b1 = (x1 - 1) >> 3;
  // Bits outside the span are taken as white.
  const uint8_t outsideFirst = static_cast<uint8_t>(~(0xFFu >> (x0 & 7)));
  const uint8_t outsideLast = static_cast<uint8_t>(~(0xFFu << (7 - ((x1 - 1) & 7))));
  // A span inside one byte needs both masks at once; the sum below would count that byte twice.
  if (b0 == b1) return kBlackBits[static_cast<uint8_t>(line[b0] | outsideFirst | outsideLast)];
  int count = kBlackBits[static_cast<uint8_t>(line[b0] | outsideFirst)] + kBlackBits[static_cast<uint8_t>(line[b1] | outsideLast)];
  for (int b = b0 + 1; b < b1; ++b) count += kBlackBits[line[b]];
  return count;
}

}  // namespace

int CLocPage::MeasureLineThickness(const RecogStaveRecord& stave) const { return MeasureLineThickness(stave, nullptr); }

int CLocPage::MeasureLineThickness(const RecogStaveRecord& stave, const LocPageImage* page) const {
  if (!runs_) return 0;
  const int a = stave.lineSpacing;
  if (a <= 0 || stave.sampleCount < 1) return 0;
  // The page's bits say what its row table says while the table holds every row of them
  // (before the mask step): counted there, a window costs a few bytes a row instead of a
  // search through the row's runs.
  const bool bits = page && page->bits && page->width == pageWidth_ && page->height == pageHeight_ &&
                    page->stride >= (pageWidth_ + 7) / 8 && runs_->Rows().LineCount() == pageHeight_ &&
                    runs_->Rows().Record(pageHeight_ - 1) != nullptr;
  // The window's height is about a third of the line spacing, rounded: 7 rows for a spacing of 20,
  // with 3 rows above the line and 3 below it.
  const int f = (2 * a + 3) / 6;
  const int x0 = stave.samples[0].x;
  const int x1 = stave.samples[std::clamp(stave.sampleCount, 1, kMaxStaveSamples) - 1].x;
  std::vector<int> counts;
  std::vector<int16_t> buffer(bits ? 0 : static_cast<size_t>(std::max(a, f) + 16));
  for (int x = x0; x < x1 - a; x += a) {
    CStaveLineSet set;
    // The line heights are taken at the window's middle column, so a slanting line strays equally
    // to both sides of the window's centre.
    set.x = x + a / 2;
    CStaveLineSet::Interpolate(set, stave);
    const int lines = std::clamp(set.lineCount, 0, kMaxStaveLines);
    for (int i = 0; i < lines; ++i) {
      const int top = set.lineY[i] - (f - 1) / 2;
      // A window reaching off the page is left out rather than clipped, because a smaller window's
      // count could not be compared with the others.
      if (x < 0 || top < 0 || x + a > pageWidth_ || top + f > pageHeight_) continue;
      if (!bits || f <= 0 || a < f) {
        counts.push_back(runs_->CountBlackInRect(CRecogBox{x, top, a, f}, buffer.data()));
        continue;
      }
      int sum = 0;
      // The image is stored with its bottom row first, so page row y lies at pageHeight_ - 1 - y.
      for (int y = top; y < top + f; ++y)
        sum += CountBlackBits(page->bits + static_cast<size_t>(pageHeight_ - 1 - y) * static_cast<size_t>(page->stride),
                              x, x + a);
      counts.push_back(sum);
    }
  }
  if (counts.empty()) return 0;
  auto mid = counts.begin() + static_cast<std::ptrdiff_t>(counts.size() / 2);
  // The median keeps the few windows crossed by notes or beams from raising the result, as they
  // would a mean. For an even number of counts it is the upper of the middle two.
  std::nth_element(counts.begin(), mid, counts.end());
  return *mid;
}

// ---- mask ----

void CLocPage::BuildMask(LocPageImage* image, const RecogStaveTable& staves) {
  mask_.Build(image, staves, 3);
  const std::span<uint8_t> copy = passes_ ? passes_->PageCopy() : std::span<uint8_t>();
  const size_t size = image && image->bits ? static_cast<size_t>(image->stride) * static_cast<size_t>(image->height) : 0;
  // When the passes already hold a copy equal to the image byte for byte, it is shared instead of
  // making another. savedImage_ then only views their memory, so that copy has to live until
  // ClearPage has swapped the bits back.
  if (size > 0 && copy.size() == size && std::memcmp(copy.data(), image->bits, size) == 0) {
    savedImage_ = copy;
  } else {
    mask_.CopyImageInto(saved_);
    savedImage_ = std::span<uint8_t>(saved_);
  }
  // Without a saved copy the flag stays false, and Unmasked and ClearPage then leave the image
  // alone.
  imageMasked_ = !savedImage_.empty();
  mask_.SetCoverLines(true);
  WriteStemsToMask(0);
  CLocMgr* erasing[] = {&trash, &guitar, &text, &beams, &clefs, &keySignatures, &timeSignatures,
                        &barlines, &rests, &trills, &pedalPed, &pedalStar, &dynamicPP, &dynamicP,
                        &dynamicMP, &dynamicFP, &dynamicMF, &dynamicF, &dynamicFF, &dynamicSF, &dynamicSFZ};
  for (CLocMgr* m : erasing) m->AddRectsToMask(mask_);
  // Multi-measure rest signs are explained: the blob pass does not take them for rests.
  multiMeasureRests.AddRectsToMask(mask_);
  mask_.RestoreLines();
  // The run tables of the masked page are encoded when something first reads them (a reader
  // after this point calls CRecogRunLengths::Settle first); the page's end forgets them
  // otherwise, putting back the bits the tables were encoded from.
  mask_.RebuildWhenAsked();
  // A rematch that changes at least one notehead makes the stems written above out of date, so
  // overlaps are settled and the stems written again, followed by the same line restoring and
  // rebuild request.
  if (RematchNoteheads() >= 1) {
    ResolveOverlappingStems();
    WriteStemsToMask(1);
    mask_.RestoreLines();
    mask_.RebuildWhenAsked();
  }
}

// For its lifetime the page shows its unmasked bits. An inner guard finds the image already
// unmasked and does nothing, so only the outermost one swaps back.
CLocPage::Unmasked::Unmasked(CLocPage& page, const CRecogRunLengths& runs)
    : page_(page), swapped_(page.IsImageMasked()) {
  if (!swapped_) return;
  // Run tables still waiting to be encoded must be encoded from the masked bits, so this comes
  // before the swap.
  runs.Settle();
  page_.SwapSavedImage();
  page_.Mask().RebuildParking(parked_);
}

CLocPage::Unmasked::~Unmasked() {
  if (!swapped_) return;
  // The masked bits return first, then the parked tables that belong to them.
  page_.SwapSavedImage();
  page_.Mask().RebuildUnparking(parked_);
}

// An exchange, so a second call undoes the first. The flag flips only when the bits were really
// swapped; with no copy, no image or a different size, both stay as they were.
void CLocPage::SwapSavedImage() {
  const std::span<uint8_t> saved = savedImage_;
  if (saved.empty()) return;
  LocPageImage* image = mask_.Image();
  if (!image || !image->bits) return;
  const size_t size = static_cast<size_t>(image->stride) * static_cast<size_t>(image->height);
  if (size != saved.size()) return;
  // (The two differ only where the mask wrote.)
  mask_.SwapChangedBytes(saved);
  imageMasked_ = !imageMasked_;
}

// ---- commit ----

void CLocPage::CommitNotes(CRecogScoreBuilder& builder, int cursor) {
  if (!passes_) return;
  // Staves are numbered without gaps, so the first missing one ends the loop.
  for (int s = 0; s < kMaxLocStaves && GetExistingStave(s); ++s) {
    if (!builder.SelectPageStave(cursor, s)) continue;
    CLocStave* stave = GetStave(s);
    auto emit = [&](CLocStem& stem) {
      // The exception is caught per stem, so a stem that fails to commit costs only itself and the
      // rest still follow.
      try {
        if (passes_->IsNotEmitted(stem)) return;
        const CRect& r = stem.boundingRect;
        for (int t = 0; t < timeSignatures.GetCount(); ++t) {
          const CRect& ts = timeSignatures.GetItem(t)->rect;
          // A stem whose box meets or just touches a time signature is dropped, so the signature's
          // digits do not also come out as notes.
          if (r.left <= ts.right && ts.left <= r.right && r.top <= ts.bottom && ts.top <= r.bottom) return;
        }
        passes_->Commit(stem, builder, cursor, stave->params);
      } catch (const CLocExc&) {
      }
    };
    for (int k = 0; k < stave->StemCount(); ++k) emit(stave->stems[k]);
    for (size_t k = 0; k < stave->extraStems.size(); ++k) emit(stave->extraStems[k]);
  }
}

void CLocPage::CommitStep(LocCommitStep step, CRecogScoreBuilder& builder, int cursor) {
  using S = LocCommitStep;
  switch (step) {
    case S::Barlines: barlines.CommitAll(builder, cursor); break;
    case S::KeySignatures: keySignatures.CommitAll(builder, cursor); break;
    case S::TimeSignatures: timeSignatures.CommitAll(builder, cursor); break;
    case S::Clefs: clefs.CommitAll(builder, cursor); break;
    case S::Beams: beams.CommitAll(builder, cursor); break;
    case S::Notes: CommitNotes(builder, cursor); break;
    case S::Rests: rests.CommitAll(builder, cursor); break;
    // Arpeggios and arches are held by the localisers, which may be absent; the step then adds
    // nothing.
    case S::Arpeggios: if (localisers_) localisers_->CommitArpeggios(builder, cursor); break;
    case S::PedalDown: pedalPed.CommitAll(builder, cursor); break;
    case S::PedalRelease: pedalStar.CommitAll(builder, cursor); break;
    case S::DynamicPP: dynamicPP.CommitAll(builder, cursor); break;
    case S::DynamicP: dynamicP.CommitAll(builder, cursor); break;
    case S::DynamicMP: dynamicMP.CommitAll(builder, cursor); break;
    case S::DynamicFP: dynamicFP.CommitAll(builder, cursor); break;
    case S::DynamicMF: dynamicMF.CommitAll(builder, cursor); break;
    case S::DynamicF: dynamicF.CommitAll(builder, cursor); break;
    case S::DynamicFF: dynamicFF.CommitAll(builder, cursor); break;
    case S::DynamicSF: dynamicSF.CommitAll(builder, cursor); break;
    case S::DynamicSFZ: dynamicSFZ.CommitAll(builder, cursor); break;
    case S::Arches: if (localisers_) localisers_->CommitArches(builder, cursor); break;
    case S::Jumps: jumps.CommitAll(builder, cursor); break;
    case S::MultiMeasureRests: multiMeasureRests.CommitAll(builder, cursor); break;
    case S::GraceNotes: graceNotes.CommitAll(builder, cursor); break;
    case S::MeasureRepeats: measureRepeats.CommitAll(builder, cursor); break;
    case S::PedalLines: longPedals.CommitAll(builder, cursor); break;
    case S::OctaveLines: octaveLines_->CommitAll(builder, cursor); break;
    case S::Trills: trills.CommitAll(builder, cursor); break;
    case S::Tablature:
      tablature.Commit(builder, cursor);
      break;
    case S::Fingerings: fingerings.CommitAll(builder, cursor); break;
  }
}

void CLocPage::CommitAll(CRecogScoreBuilder& builder, int cursor) {
  for (LocCommitStep step : LocCommitOrder()) {
    // The trace is called before the step runs, and also for steps that turn out to have nothing
    // to commit.
    if (trace_) trace_(step);
    CommitStep(step, builder, cursor);
  }
}

// Chord diagrams have no entry in LocCommitOrder, so CommitAll does not include them and the
// caller has to ask for them here.
void CLocPage::CommitGuitarChords(CRecogScoreBuilder& builder, int cursor) { guitarChords.CommitAll(builder, cursor); }

void CLocPage::AddGuitarFrame(int key, const CRect& box) {
  // The frame is stored 3 pixels larger at the right and bottom, so the new box is grown before it
  // is compared. One that lies within 4 pixels of a stored frame on all four sides is the same
  // frame found again, and the first one's key is kept.
  const CRect grown(box.left, box.top, box.right + 3, box.bottom + 3);
  for (int i = 0; i < guitar.GetCount(); ++i) {
    const CRect& r = guitar.GetItem(i)->rect;
    if (std::abs(r.left - grown.left) <= 4 && std::abs(r.top - grown.top) <= 4 &&
        std::abs(r.right - grown.right) <= 4 && std::abs(r.bottom - grown.bottom) <= 4)
      return;
  }
  guitar.AddBoxItem(key, grown);
}

bool CLocPage::AttachChordName(const CRect& box, const std::string& text) {
  for (int i = 0; i < guitarChords.GetCount(); ++i) {
    auto* item = dynamic_cast<CLocMgr::TPayloadItem<GuitarChordRecord>*>(guitarChords.GetItem(i));
    if (!item) continue;
    const CRect& r = item->rect;
    const double h = r.Height();
    // The name has to share columns with the diagram and lie over or just above it. For a diagram
    // with rows 200 to 300 the name's top must be between 70 and 300 and its bottom below row 140.
    if (!(box.top < r.bottom && box.bottom > r.top - 0.6 * h && box.top > r.top - 1.3 * h && box.left < r.right &&
          r.left < box.right))
      continue;
    ChordNameFields fields;
    // Text that does not parse leaves the diagram's record unchanged, but the result is still
    // true, because the box belongs to this diagram. A parsed name replaces only the first 22
    // entries and keeps the rest.
    if (ParseChordName(text, fields)) {
      const GuitarChordRecord named = ChordRecordOf(fields);
      std::copy(named.begin(), named.begin() + 22, item->payload.begin());
    }
    return true;
  }
  return false;
}

bool CLocPage::IsBoxOnGuitarItem(const CRect& box) const {
  for (int i = 0; i < guitar.GetCount(); ++i) {
    const CRect& r = guitar.GetItem(i)->rect;
    // Edges are exclusive here, so boxes that merely touch do not count as meeting.
    if (box.left < r.right && r.left < box.right && box.top < r.bottom && r.top < box.bottom) return true;
  }
  return false;
}

bool CLocPage::MeetsListedRect(const CRect& box) const { return octaveLines_->MeetsLine(box); }

void CLocPage::RunOctaveLines(const RecogStaveTable& staves, const std::function<bool()>& cancelled) {
  // Handed over again before each search, so that it reads the run table the page points to now.
  octaveLines_->SetRunLengths(runs_);
  octaveLines_->Run(staves, cancelled);
}

void CLocPage::ClearPage() {
  // This must come first: the swap needs the mask's image and the saved copy, which may belong to
  // the passes, and all of these are released or reset further down.
  if (imageMasked_) SwapSavedImage();
  imageMasked_ = false;
  CLocMgr* managers[] = {&barlines, &trash, &guitar, &text, &beams, &clefs, &guitarChords, &keySignatures,
                         &timeSignatures, &rests, &trills, &jumps, &multiMeasureRests, &graceNotes, &barlines,
                         &measureRepeats, &fingerings, &longPedals};
  for (CLocMgr* m : managers) m->RemoveAll();
  CLocMgr* symbols[] = {&pedalPed, &pedalStar, &dynamicPPPP, &dynamicPPP, &dynamicPP, &dynamicP, &dynamicMP,
                        &dynamicFP, &dynamicMF, &dynamicF, &dynamicFF, &dynamicFFF, &dynamicFFFF, &dynamicSF,
                        &dynamicSFZ};
  for (CLocMgr* s : symbols) s->RemoveAll();
  barlines.strokeCandidates.clear();
  tablature.Clear();
  claimedBoxes.clear();
  fingeringCandidates.clear();
  textLines_ = nullptr;
  octaveLines_->Reset();
  if (localisers_) localisers_->ResetPage();
  if (passes_) passes_->ResetPage();
  mask_.Free();
  ResetStaves();
  // The view is dropped before the buffer it may point into is cleared.
  savedImage_ = {};
  saved_.clear();  // its memory is kept for the next page's copy
}

}  // namespace cant::recog
