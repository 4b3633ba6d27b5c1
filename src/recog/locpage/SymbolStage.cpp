#include "recog/locpage/SymbolStage.h"

#include <algorithm>
#include <array>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <time.h>

#include "recog/driver/PageContext.h"
#include "recog/driver/PageRequest.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/BlobClassifier.h"
#include "recog/locpage/ChordDiagrams.h"
#include "recog/locpage/LocArches.h"
#include "recog/locpage/LocArchesReaders.h"
#include "recog/locpage/LocOctaveLines.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/MultiRestTest.h"
#include "recog/locpage/NetClassifier.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/StavePasses.h"
#include "recog/stave/LeftoverRegrow.h"
#include "recog/stave/LineTraceTable.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/text/TextEmitter.h"

namespace cant::recog {

namespace {

// Thrown between passes when the user cancels: the rest of the page is skipped.
struct Cancelled {};

void Step(IRecogProgress* progress) {
  if (progress && progress->IsCancelled()) throw Cancelled{};
}

// Empties the page localiser (which puts the unmasked page back) on every way out.
struct PageReset {
  CLocPage& page;
  ~PageReset() { page.ClearPage(); }
};

// A page with at least one speck in this many pixels is noisy (a poor scan or a fax); a clean
// page has none.
constexpr uint64_t kPixelsPerSpeckOfANoisyPage = 10000;

// The page as it came, put back when the symbol stage ends (after the localiser has put back
// what it masked): the caller's page leaves recognition as it entered it.
struct NoisyPageCopy {
  uint8_t* bits = nullptr;
  std::vector<uint8_t> original;
  ~NoisyPageCopy() {
    if (bits) std::copy(original.begin(), original.end(), bits);
  }
};

// Cleans the lone pixels out of a noisy page before the symbols are read from it, and encodes
// its run tables anew from the cleaned page. The staves and barlines are found on the page as
// it came (their long strokes stand the noise, and a cleaned bracket line may pose as a stave
// line); the symbols' short strokes do not: a pin-hole cuts a beam or a stem in two and a
// speck poses as a dot. A clean page is left as it is. True when the page was cleaned; `copy`
// then holds the page as it was.
bool CleanNoisyPage(CRecogPageContext& context, NoisyPageCopy& copy) {
  const RecogBitmapView& page = context.dibHeader;
  const RecogLonePixels lone = CountLonePixels(page);
  const uint64_t pixels = uint64_t(std::max(page.width, 0)) * uint64_t(std::max(page.height, 0));
  if (lone.specks == 0 || lone.specks * kPixelsPerSpeckOfANoisyPage < pixels) return false;
  uint8_t* bits = const_cast<uint8_t*>(page.bits);
  copy.original.assign(bits, bits + size_t(page.stride) * size_t(page.height));
  copy.bits = bits;
  CleanLonePixels(bits, page.width, page.height, page.stride);
  context.runLengths.EncodeRowsAndColumns(context.pageFormat, page.bits);
  return true;
}

}  // namespace

CRecogSymbolStage::CRecogSymbolStage(CRecogScoreBuilder& builder, ILocStavePasses* passes)
    : builder_(&builder), passes_(passes) {}

CRecogSymbolStage::CRecogSymbolStage(ILocStavePasses* passes) : passes_(passes) {}

void CRecogSymbolStage::SetPasses(ILocStavePasses* passes) {
  passes_ = passes;
  if (page_) page_->SetStavePasses(passes);
}

CRecogSymbolStage::~CRecogSymbolStage() = default;

void CRecogSymbolStage::Attach(CRecogPageContext& context) {
  if (!page_) page_ = std::make_unique<CLocPage>(&context.runLengths, nullptr, 0, 0);
  if (!arcs_) {
    arcs_ = std::make_unique<CPageArcLocalisers>(&context.runLengths, page_.get());
    page_->SetLocalisers(arcs_.get());
  }
}

void CRecogSymbolStage::RefineStaves(CRecogPageContext& context, RecogPageRequest&, IRecogProgress*) {
  if (!builder_ || !context.staveTable) return;
  try {
    Attach(context);
  } catch (const std::bad_alloc&) {
    return;  // the symbol stage reports it
  }
  page_->SetStaveTable(context.staveTable);
  page_->SetPageSize(context.pageFormat.width, context.pageFormat.height);
  if (!context.runLengths.Settle()) return;
  // Ossias over the staves' bars; the page's score takes them as ossia staves.
  if (page_->FindAddedStaves(*context.staveTable, context.barlineTable.get(), context.spaceBarlineTable.get()) > 0)
    builder_->BuildOssias(*context.staveTable);
}

int CRecogSymbolStage::RecognizeSymbols(CRecogPageContext& context, RecogPageRequest& request,
                                        IRecogProgress* progress) {
  lastFailure_.clear();
  if (!builder_) {
    Fail(context, request, "no score builder");
    return 0;
  }
  if (!context.staveTable) {
    Fail(context, request, "no stave table");
    return 0;
  }
  NoisyPageCopy noisyPage;
  try {
    CleanNoisyPage(context, noisyPage);
    Attach(context);
  } catch (const std::bad_alloc&) {
    Fail(context, request, "out of memory");
    return 0;
  }
  CLocPage& page = *page_;
  page.SetStaveTable(context.staveTable);
  page.SetPageSize(context.pageFormat.width, context.pageFormat.height);
  page.SetRecognitionOption(context.Settings().recognitionOption);
  page.SetStavePasses(passes_);

  LocPageImage image;
  image.bits = const_cast<uint8_t*>(context.dibHeader.bits);
  image.width = context.pageFormat.width;
  image.height = context.pageFormat.height;
  image.stride = context.pageFormat.stride;

  std::string failure;
  bool cancelled = false;
  {
    PageReset reset{page};
    try {
      page.BeginStavePasses(context);
      // The page's text, read before the symbols (its lines stay for the later passes) by the
      // character tree and the engine's character net.
      text_ = std::make_unique<CTextRecognizer>(TextEngine(), builder_);
      if (context.Settings().symbolOptionA) text_->RecognizePageText(context.dibHeader, context.staveTable, progress);
      page.SetTextLines(&text_->GetLines());
      // The stave phase: each stave of each system, through the builder's cursor 0. Every
      // stave is bound to its detected stave first; then the staves' stem passes, which
      // depend on nothing but their own stave and the page, run (side by side when the job
      // has idle threads). Whatever escapes comes out as if each stave's pass had followed
      // its own binding: a pass's before a later stave's binding.
      const RecogStaveTable& staves = *context.staveTable;
      const int count = std::clamp<int>(staves.staveCount, 0, std::min(kMaxStaves, kMaxLocStaves));
      // The stave starts before any stem: the clef items then claim the strokes inside their
      // boxes, and the key and time signatures tell where the music of each stave begins.
      FindStaveStarts(staves, count);
      // Chord diagrams above the staves: their frames are claimed before any stem is sought.
      FindChordDiagrams(context, count);
      int bound = 0;
      std::exception_ptr bindingFailure;
      for (int k = 0; k < count; ++k) {
        if (!builder_->SelectPageStave(0, k)) break;
        try {
          const RecogStaveRecord& rec = staves.staves[k];
          page.FindNoteheads(rec, k);
          const int ink = page.MeasureLineThickness(rec, &image);
          const uint16_t widths = InitialHeadWidths(rec);
          try {
            page.SetupStaveGeometry(k, rec, widths & 0xFF, widths >> 8, ink);
          } catch (const CLocExc&) {
            // A stave the parameter block cannot take (too few samples) keeps no stems.
          }
        } catch (...) {
          bindingFailure = std::current_exception();
          break;
        }
        ++bound;
      }
      page.RunStaveSymbols(0, bound);
      if (bindingFailure) std::rethrow_exception(bindingFailure);
      Step(progress);
      if (passes_) {
        // Clef changes inside the bars, key and time read again after every barline.
        passes_->ScanBars(page, starts_);
        // Key signatures anywhere along the staves, then the time signatures; the stems
        // their strokes made go.
        passes_->RecognizeKeySignatures(page);
        passes_->LocaliseTimeSignatures(page);
      }
      page.keySignatures.RemoveStemsUnderItems();
      RunBlobPass(context, CBlobClassifier::kOptionGaps);
      RunPasses(context, progress);
      FindMultiMeasureRests(context);
      // Fret numbers on the tablature staves, read before the mask hides any ink.
      if (context.Settings().trackStaves && context.barlineTable) {
        CTextRecognizer digits(TextEngine(), nullptr);
        const auto read = [&](const CRect& r) {
          return digits.ReadDigit(context.dibHeader, CTextBox{r.left, r.top, r.right, r.bottom});
        };
        page.tablature.Run(reinterpret_cast<const int16_t*>(context.barlineTable->data()),
                           static_cast<int>(context.barlineTable->size()), read, progress);
        Step(progress);
      }
      // Octave lines along the staves, with the "8" at their left ends.
      // The gap between two staves is searched as the band under the one and over the other:
      // a box read once is not read again.
      page.OctaveLines().SetTextReader(
          [read = MakeRectTextReader(context.dibHeader, TextEngine()),
           known = std::map<std::array<int, 4>, std::vector<ArcTextItem>>()](const CRect& r) mutable {
            const std::array<int, 4> key{r.left, r.top, r.right, r.bottom};
            auto at = known.find(key);
            if (at == known.end()) at = known.emplace(key, read(r)).first;
            return at->second;
          });
      page.OctaveLines().SetGlyphDigitReader(MakeGlyphDigitReader(context.dibHeader, TextEngine()));
      page.RunOctaveLines(staves);
      // Slurs, ties and endings, traced on the page before the mask step erases what
      // the stems explain (the numbers and hooks of endings among it).
      if (arcs_) {
        duzirir::Duzirir* engine = TextEngine();
        // Boxes read once a page: neighbouring rows of one bracket line search the same ink.
        arcs_->arches.SetTextReader(
            [read = MakeRectTextReader(context.dibHeader, engine),
             known = std::map<std::array<int, 4>, std::vector<ArcTextItem>>()](const CRect& r) mutable {
              const std::array<int, 4> key{r.left, r.top, r.right, r.bottom};
              auto at = known.find(key);
              if (at == known.end()) at = known.emplace(key, read(r)).first;
              return at->second;
            });
        arcs_->arches.SetDigitReader(
            [read = MakeDigitReader(context.dibHeader, text_.get(), engine),
             known = std::map<std::array<int, 4>, std::pair<int, CRect>>()](const CRect& r, CRect& found) mutable {
              const std::array<int, 4> key{r.left, r.top, r.right, r.bottom};
              auto at = known.find(key);
              if (at == known.end()) {
                CRect box;
                const int digit = read(r, box);
                at = known.emplace(key, std::make_pair(digit, box)).first;
              }
              // The reader sets the box only when it reads a digit.
              if (at->second.first >= 0) found = at->second.second;
              return at->second.first;
            });
        arcs_->arches.SetGlyphDigitReader(MakeGlyphDigitReader(context.dibHeader, engine));
        arcs_->arches.SetInkDigitReader(MakeInkDigitReader(engine));
        ILocStavePasses* passes = passes_;
        if (passes) arcs_->arches.SetTieClassifier([passes](const CRect& r) { return passes->ClassifyShortTie(r); });
        // The page's words that may be tuplet numbers standing free.
        std::vector<ArcTextItem> words;
        if (text_)
          for (const CTextLine& line : text_->GetLines())
            for (const CTextResult& w : line.words)
              if (w.state == 1 && !w.text.empty() && w.text[0] >= '0' && w.text[0] <= '9')
                words.push_back({CRect(w.left, w.top, w.right, w.bottom), w.text});
        arcs_->arches.SetNumberCandidates(std::move(words));
        arcs_->arches.tupletsOn = context.Settings().symbolOptionB;
        arcs_->arches.Run(staves);
      }
      if (image.bits) {
        page.BuildMask(&image, staves);
        if (afterMask_) afterMask_(page);
        RunBlobPass(context, CBlobClassifier::kOptionSymbolStep);
      }
      // Stem strokes taken for a barline that the symbol step found to be an arpeggio line.
      if (arcs_ && arcs_->blobRecognizers) page.barlines.RemoveArpeggioBarlines(arcs_->blobRecognizers->ArpeggioLines());
      page.rests.Sort();
      if (passes_) passes_->FindRestDots(page);
      page.timeSignatures.RemoveItemsAfterBarEvents(page);
      page.MatchRestsToStems();
      page.CheckNoteheadsAgainstFlags();
      page.keySignatures.Sort();
      page.RemoveKeySignaturesOnStems();
      // Marks two stems claim, or another item explains.
      page.ResolvePendingRects();
      page.ResolvePendingRectsNextStave();
      FindJumpSigns(context);
      // Digits read beside the notes: fingerings unless a tuplet's number.
      page.AddFingerings(arcs_ ? &arcs_->arches : nullptr);
      page.ResolveFingeringTuplets(arcs_ ? &arcs_->arches : nullptr);
      page.RemoveDynamicsInWords();
      ClassifyLeftoverCandidates(context);
      // The rests the nets found last: the dots behind them, and none of their ink left as a
      // note's dots.
      if (passes_) {
        passes_->FindRestDots(page);
        passes_->RemoveNoteDotsUnderRests(page);
      }
      FindRestsUnderACount(context);
      page.RemoveGraceNotesOnAccidentals();
      Step(progress);
      page.CommitAll(*builder_, 0);
      {
        const RecogSettings& settings = context.Settings();
        TextEmitOptions options;
        options.noChordSymbols = settings.noChordSymbols;
        options.noLyrics = settings.noLyrics;
        options.lyricsOutsideSystems = settings.lyricsOutsideSystems;
        options.chordNamesOnly = settings.chordNamesOnly;
        text_->EmitText(page, options);
      }
      page.CommitGuitarChords(*builder_, 0);
    } catch (const Cancelled&) {
      cancelled = true;
    } catch (const CLocExc& e) {
      failure = e.GetDescription();
    } catch (const CLocExc_BadNum& e) {
      failure = e.GetDescription();
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  }
  if (cancelled) return 0;
  if (!failure.empty()) {
    Fail(context, request, failure);
    return 0;
  }
  return 1;
}

void CRecogSymbolStage::FindStaveStarts(const RecogStaveTable& staves, int count) {
  CLocPage& page = *page_;
  starts_.assign(static_cast<size_t>(std::max(count, 0)), LocStaveStart{});
  for (int k = 0; k < count; ++k) {
    const RecogStaveRecord& rec = staves.staves[k];
    LocStaveStart& start = starts_[static_cast<size_t>(k)];
    if (passes_) start.clef = passes_->FindStartClef(rec, k, start.clefBox);
    if (start.clef != 0) {
      page.clefs.AddValueItem(k, start.clefBox, start.clef);
    } else if (rec.sampleCount > 0) {
      // No clef: the key is sought from the stave's first line set on.
      const CStaveLineSet& first = rec.samples[0];
      const int lines = std::clamp<int>(first.lineCount, 1, kMaxStaveLines);
      start.clefBox = CRect(first.x, first.lineY[0], first.x, first.lineY[lines - 1]);
    }
    if (!passes_) continue;
    passes_->FindStartKeySignature(rec, k, start);
    if (start.key != 0)
      page.keySignatures.AddItemFromCode(k, (start.key & 0x200) ? 1 : 0, start.key & 0xFF, start.keyBoxes.data());
  }
  if (passes_) passes_->VoteStartTimeSignatures(page, starts_);
}
void CRecogSymbolStage::FindChordDiagrams(CRecogPageContext& context, int count) {
  ChordDiagramSettings settings;
  settings.strings = context.Settings().recognitionOption;
  settings.noGrid = context.Settings().noChordSymbols;
  FindPageChordDiagrams(context, *page_, count, settings);
}

void CRecogSymbolStage::ReleaseTextRecognizer() { text_.reset(); }

duzirir::Duzirir* CRecogSymbolStage::TextEngine() { return passes_ ? passes_->TextEngine() : nullptr; }

void CRecogSymbolStage::RunPasses(CRecogPageContext&, IRecogProgress* progress) {
  CLocPage& page = *page_;
  page.MeasureStemWidths();
  page.ShareStemsWithNeighbours();
  page.RunStavePassB();
  page.RunStavePassC();
  page.RunStavePassD();
  page.beams.Sort();
  Step(progress);
  try {
    page.RunStavePassE();
  } catch (const CLocExc&) {
    // The head boxes of the remaining staves are not searched.
  }
  page.CheckStemWidths();
  page.RunStavePassF();
  page.RunStemChain();
  // Small key signatures that turn out to lie on a stem were the stem's accidentals.
  page.keySignatures.RemoveItemsOnStems();
  page.barlines.SortCandidates(builder_ ? builder_->Systems() : nullptr);
  page.ApplyGraceNotes();
  Step(progress);
}

void CRecogSymbolStage::RunBlobPass(CRecogPageContext& context, uint32_t options) {
  const auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  const double start = cpu();
  struct Clock {
    double& total;
    double start;
    double (*now)();
    ~Clock() { total += now() - start; }
  } clock{blobSeconds_, start, +cpu};
  candidates_.clear();
  if (!context.staveTable || context.staveTable->staveCount <= 0) return;
  CBlobClassifier blobs(context.runLengths, *context.staveTable, *page_, context.pageFormat.width,
                        context.pageFormat.height);
  blobs.SetOptions(options);
  blobs.SetFingerings(context.Settings().symbolOptionA);
  if (passes_) blobs.SetNets(passes_->BlobNets());
  if (IBlobRecognizers* recognizers = passes_ ? passes_->BlobRecognizers() : nullptr) {
    blobs.SetRecognizers(recognizers);
    if (arcs_) arcs_->blobRecognizers = recognizers;
    // The words the text pass accepted.
    std::vector<CRect> words;
    if (text_)
      for (const CTextResult& r : text_->GetResultList())
        if (r.state > 0) words.emplace_back(r.left, r.top, r.right, r.bottom);
    recognizers->SetTextBoxes(std::move(words));
  }
  blobs.Run();
  if (options & CBlobClassifier::kRests) blobs.GetLeftoverBoxes(candidates_);
}

namespace {
// The text of a box of the page, as the multi-bar rest test reads the count above its sign.
CLocMultiRestTest::TextReader CountReader(const RecogBitmapView& page) {
  return [page](int left, int top, int right, int bottom) {
    std::vector<std::pair<std::string, std::string>> results;
    if (!page.bits) return results;
    CTextRecognizer reader(nullptr, nullptr);
    reader.RecognizeRect(page, left, top, right, bottom);
    for (const CTextResult& r : reader.GetResultList()) results.emplace_back(r.text, r.alternative);
    return results;
  };
}

// The digit readers of the passes (those of the time signatures) for a count's test.
void SetCountReaders(CLocMultiRestTest& test, ILocStavePasses* passes) {
  if (!passes) return;
  test.SetNumberReader([passes](int l, int t, int r, int b) { return passes->ReadPrintedNumber(CRect(l, t, r, b)); });
  test.SetDigitReader([passes](int l, int t, int r, int b) { return passes->ReadPrintedDigit(CRect(l, t, r, b)); });
}
}  // namespace

void CRecogSymbolStage::FindMultiMeasureRests(CRecogPageContext& context) {
  if (!context.staveTable) return;
  const RecogStaveTable& staves = *context.staveTable;
  const CLocMultiRestTest::TextReader read = CountReader(context.dibHeader);
  context.runLengths.Settle();
  const int count = std::clamp<int>(staves.staveCount, 0, std::min(kMaxStaves, kMaxLocStaves));
  for (int k = 0; k < count; ++k) {
    const RecogStaveRecord& rec = staves.staves[k];
    if (rec.sampleCount <= 0 || rec.samples[0].lineCount != 5) continue;
    CLocMultiRestTest test;
    test.Init(context.runLengths, rec, read);
    SetCountReaders(test, passes_);
    const int s = rec.lineSpacing;
    const int top = std::max(rec.samples[0].lineY[0] - 3 * s, 0);
    const int bottom = rec.samples[0].lineY[4];
    for (int left = rec.left; left < rec.right;) {
      if (!test.IsMultiRest(CRect(left, top, rec.right, bottom))) break;
      // The count is explained with the sign: the blob pass takes no rest from its digits,
      // and a p read there before goes.
      CRect sign = test.Box();
      sign.UnionRect(sign, test.CountInk());
      page_->multiMeasureRests.AddValueItem(k, sign, test.Number());
      if (!test.CountInk().IsRectEmpty()) page_->RemoveDynamicsMeeting(test.CountInk());
      left = std::max(test.Box().right + 1, left + 1);
    }
  }
}

// The older drawing of a rest of several bars: in one bar, under the count, a longa rest for
// every four bars, a breve rest for two and a whole rest for one, side by side ("3": a breve
// and a whole rest). Breve and whole rests of a stave standing close together with nothing
// between them, at least one a breve (a longa is two breve rests here), whose bars add up to
// the number printed above them, are one multi-bar rest of that count; the number's own ink,
// which the rest tests may have taken for a rest above the stave (the dynamics pass for a p),
// goes with them.
void CRecogSymbolStage::FindRestsUnderACount(CRecogPageContext& context) {
  if (!context.staveTable || page_->rests.GetCount() == 0) return;
  CLocPage& page = *page_;
  const RecogStaveTable& staves = *context.staveTable;
  using Rest = CLocMgrRest::TRestItem;
  const auto restAt = [&page](int i) { return static_cast<Rest*>(page.rests.GetItem(i)); };
  struct Group {
    int stave = 0;
    std::vector<Rest*> rests;
    CRect sign;
    int bars = 0;
  };
  std::vector<Group> groups;
  const int count = std::clamp<int>(staves.staveCount, 0, std::min(kMaxStaves, kMaxLocStaves));
  for (int k = 0; k < count; ++k) {
    const RecogStaveRecord& rec = staves.staves[k];
    if (rec.sampleCount <= 0 || rec.samples[0].lineCount != 5 || rec.lineSpacing <= 0) continue;
    const int top = rec.samples[0].lineY[0], bottom = rec.samples[0].lineY[4];
    const auto onStave = [&](const CRect& r) { return r.top < bottom && r.bottom > top; };
    std::vector<Rest*> rests;
    for (int i = 0; i < page.rests.GetCount(); ++i)
      if (Rest* r = restAt(i); r->key == k && (r->duration == 1 || r->duration == 2) && r->dots == 0) rests.push_back(r);
    if (std::none_of(rests.begin(), rests.end(), [](const Rest* r) { return r->duration == 1; })) continue;
    std::stable_sort(rests.begin(), rests.end(), [](const Rest* a, const Rest* b) { return a->rect.left < b->rect.left; });
    // Whether anything of the stave's bars stands between x0 and x1: a barline, a note, a rest.
    const CLocStave* stave = page.GetExistingStave(k);
    const auto between = [&](int x0, int x1) {
      const auto inside = [&](const CRect& r) { return r.left < x1 && r.right > x0; };
      for (int i = 0; i < page.barlines.GetCount(); ++i)
        if (const CRect& r = page.barlines.GetItem(i)->rect; inside(r) && onStave(r)) return true;
      if (stave)
        for (int j = 0; j < stave->StemCount(); ++j)
          if (stave->stems[j].valid && stave->stems[j].noteCount > 0 && inside(stave->stems[j].headsRect)) return true;
      for (int i = 0; i < page.rests.GetCount(); ++i)
        if (const Rest* r = restAt(i); r->key == k && inside(r->rect) && onStave(r->rect)) return true;
      return false;
    };
    for (size_t first = 0; first < rests.size();) {
      Group g;
      g.stave = k;
      g.sign = rests[first]->rect;
      size_t last = first;
      while (last + 1 < rests.size() && !between(rests[last]->rect.right, rests[last + 1]->rect.left)) ++last;
      bool breve = false;
      for (size_t j = first; j <= last; ++j) {
        g.rests.push_back(rests[j]);
        g.sign.UnionRect(g.sign, rests[j]->rect);
        g.bars += rests[j]->duration == 1 ? 2 : 1;
        breve = breve || rests[j]->duration == 1;
      }
      if (breve) groups.push_back(std::move(g));
      first = last + 1;
    }
  }
  if (groups.empty()) return;
  const CLocMultiRestTest::TextReader read = CountReader(context.dibHeader);
  // The count is read on the page as printed: the mask may have taken it for another sign.
  std::vector<const CLocMgr::TLocMgrData*> gone;
  {
    const CLocPage::Unmasked unmasked(page, context.runLengths);
    for (const Group& g : groups) {
      const RecogStaveRecord& rec = staves.staves[g.stave];
      const int s = rec.lineSpacing;
      CLocMultiRestTest test;
      test.Init(context.runLengths, rec, read);
      SetCountReaders(test, passes_);
      const int lineTop = rec.samples[0].lineY[0];
      const int top = std::max(lineTop - 3 * s, 0);
      const int read = test.CountAbove(g.sign, top);
      // The rests drawn say how many bars they stand for; the count over them is one digit
      // (ten bars and more are drawn as a bar). A count read as another digit (LilyPond's 4
      // read as a g, a 3), or not read at all, is still the count when it is one glyph of a
      // digit's shape, taller than wide (a fermata is wider), centred over the rests and
      // clear of them (a rest set over the stave is no count of its own).
      const CRect ink = test.CountInk();
      const bool digit = !ink.IsRectEmpty() && ink.bottom <= g.sign.top && ink.Height() >= s &&
                         ink.Height() <= 5 * s / 2 && ink.Width() <= ink.Height() && 5 * ink.Width() >= 2 * s &&
                         std::abs(ink.left + ink.right - g.sign.left - g.sign.right) <= 2 * s;
      if (read != g.bars && !(read < 10 && digit)) continue;
      CRect sign = g.sign;
      sign.UnionRect(sign, test.CountInk());
      page.multiMeasureRests.AddValueItem(g.stave, sign, g.bars);
      if (!test.CountInk().IsRectEmpty()) page.RemoveDynamicsMeeting(test.CountInk());
      gone.insert(gone.end(), g.rests.begin(), g.rests.end());
      // A rest read in the number's place, over the stave.
      const CRect number(test.Box().left, top, test.Box().right, lineTop);
      for (int i = 0; i < page.rests.GetCount(); ++i)
        if (const Rest* r = restAt(i); r->key == g.stave && r->rect.bottom <= lineTop + s / 2 &&
                                       r->rect.left < number.right && r->rect.right > number.left)
          gone.push_back(r);
    }
  }
  for (int i = page.rests.GetCount() - 1; i >= 0; --i)
    if (std::find(gone.begin(), gone.end(), page.rests.GetItem(i)) != gone.end()) page.rests.RemoveAt(i);
}

void CRecogSymbolStage::FindJumpSigns(CRecogPageContext& context) {
  if (!context.staveTable || candidates_.empty()) return;
  context.runLengths.Settle();
  const RecogStaveTable& staves = *context.staveTable;
  const int count = std::clamp<int>(staves.staveCount, 0, std::min(kMaxStaves, kMaxLocStaves));
  if (count == 0) return;
  std::vector<CRecogBox> boxes = candidates_;
  std::stable_sort(boxes.begin(), boxes.end(), [](const CRecogBox& a, const CRecogBox& b) { return a.x < b.x; });
  std::vector<int> runningX(static_cast<size_t>(count), 0);
  for (const CRecogBox& b : boxes) {
    const CRect r(b.x, b.y, b.x + b.width - 1, b.y + b.height - 1);
    const int k = std::clamp(CBlobClassifier::NearestStave(staves, r), 0, count - 1);
    const RecogStaveRecord& rec = staves.staves[k];
    CStaveLineSet lines;
    lines.x = b.x + b.width / 2;
    CStaveLineSet::Interpolate(lines, rec);
    const int n = std::clamp<int>(lines.lineCount, 1, kMaxStaveLines);
    // Boxes that reach the stave's lines are left; a sign may stand closer to them than half
    // a spacing (a coda over a high note).
    const int margin = std::max(rec.lineSpacing / 8, 1);
    if (r.bottom >= lines.lineY[0] - margin && r.top <= lines.lineY[n - 1] + margin) continue;
    page_->FindJumpSigns(rec, r, runningX[static_cast<size_t>(k)], k);
  }
}

void CRecogSymbolStage::ClassifyLeftoverCandidates(CRecogPageContext& context) {
  if (!classifyLeftovers_ || !context.staveTable || candidates_.empty()) return;
  context.runLengths.Settle();
  // Text the page's text pass accepted.
  std::vector<CRecogBox> text;
  if (text_)
    for (const CTextResult& r : text_->GetResultList())
      if (r.state > 0) text.push_back(CRecogBox{r.left, r.top, r.right - r.left, r.bottom - r.top});
  const auto inText = [&text](const CRecogBox& b) {
    return std::any_of(text.begin(), text.end(), [&b](const CRecogBox& t) { return CRecogBox::OverlapArea(b, t) > 0; });
  };
  CNetClassifier nets(*page_, context.runLengths, *context.staveTable, context.pageFormat.width,
                      context.pageFormat.height);
  // The candidates are grown on a copy of the page without its stave lines.
  std::unique_ptr<CLeftoverRegrower> regrower;
  if (context.dibHeader.bits) {
    CStaveLineTraceTable lines;
    lines.Init(&page_->StaveSet());
    lines.Build(context.runLengths);
    std::vector<CRecogBox> segments;
    for (const auto& stave : lines.Staves())
      for (const auto& line : stave) segments.insert(segments.end(), line.begin(), line.end());
    // The regrower makes its grey copy of the (masked) page only where the candidates reach.
    regrower = std::make_unique<CLeftoverRegrower>(context.dibHeader, segments);
    nets.SetRegrower(regrower.get());
  }
  nets.CollectCandidates(candidates_, passes_ ? passes_->BlobNets() : nullptr, inText);
  nets.ClassifyCandidates();
}

void CRecogSymbolStage::Fail(CRecogPageContext& context, const RecogPageRequest& request, const std::string& why) {
  lastFailure_ = why;
  failedPages_.push_back(request.pageNumber);
  RecogMessage m;
  m.text = "Recognition of page %d failed: %s";
  m.args = {std::to_string(request.pageNumber), why};
  m.icon = RecogMessageIcon::Warning;
  context.AddPageMessage("Recognition of page " + m.args[0] + " failed: " + why);
  if (context.Services().messages) context.Services().messages->ShowMessage(m);
}

}  // namespace cant::recog
