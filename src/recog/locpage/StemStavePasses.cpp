#include "recog/locpage/StemStavePasses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <exception>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <boost/make_shared.hpp>

#include "recog/driver/PageBuffer.h"
#include "recog/clefs/BlobScanner.h"
#include "recog/clefs/BlobStemScans.h"
#include "recog/clefs/ClefRecognizer.h"

#include "recog/driver/PageContext.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/BlobClassifier.h"
#include "recog/locpage/LocManagers.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StaveSignPasses.h"
#include "recog/locpage/StemStaveRun.h"
#include "recog/marks/ArticulationScans.h"
#include "recog/marks/MarkRecognizers.h"
#include "recog/marks/WaveRegion.h"
#include "recog/nets/Duzirir.h"
#include "recog/signs/KeySignatureLocaliser.h"
#include "recog/signs/NoteAccidentalFinder.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/SearchZones.h"
#include "recog/driver/RecogSettings.h"
#include "recog/stem/BeamSegment.h"
#include "recog/stem/LedgerLines.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemCommit.h"
#include "recog/stem/StemEvaluation.h"
#include "recog/stem/StemFinish.h"
#include "recog/times/LocDigitList.h"
#include "recog/stem/GraceNotes.h"
#include "recog/stem/StemlessGroups.h"
#include "recog/stem/StemOverlap.h"
#include "recog/stem/StemNets.h"
#include "recog/stem/StemPass.h"
#include "recog/times/TimeSignLocaliser.h"

namespace cant::recog {

namespace {

// The page's score builder under one cursor, with the stem's beam side, articulations and
// fermata carried to the stem chunk.
class CMarkedStemTarget : public CBuilderStemTarget {
 public:
  CMarkedStemTarget(CRecogScoreBuilder& builder, int cursor) : CBuilderStemTarget(builder, cursor), builder_(builder) {}
  void SetBeamSide(int stem, int side) override { builder_.SetStemBeamSide(stem, side); }
  void SetArticulations(int stem, const StemArticulations& a) override {
    std::array<uint8_t, 9> bytes{};
    std::copy(std::begin(a.bytes), std::end(a.bytes), bytes.begin());
    builder_.SetStemArticulations(stem, bytes);
  }
  void SetFermata(int stem, int place) override { builder_.SetFermata(stem, place); }

 private:
  CRecogScoreBuilder& builder_;
};

// A stem of a beam group: joined to the group's score beam as it is made.
class CBeamedStemTarget : public CMarkedStemTarget {
 public:
  CBeamedStemTarget(CRecogScoreBuilder& builder, int cursor, int beam)
      : CMarkedStemTarget(builder, cursor), builder_(builder), cursor_(cursor), beam_(beam) {}
  int AddStem(int x, int durationClass, int dots, bool up) override {
    return builder_.AddStem(cursor_, x, durationClass, dots, up, beam_);
  }

 private:
  CRecogScoreBuilder& builder_;
  int cursor_;
  int beam_;
};

// Key-signature signs confirmed by the engine's musical-symbol net.
class CEngineSignClassifier : public ISignClassifier {
 public:
  explicit CEngineSignClassifier(duzirir::Duzirir& engine) : engine_(engine) {}
  int ClassifySign(const CRecogBox& b) override {
    const auto data = engine_.ClassifyMusicalSymbol(b.x, b.y, b.width, b.height);
    return data ? data->label : 0;
  }

 private:
  duzirir::Duzirir& engine_;
};

// The blob pass's questions to the engine; each net is loaded on its first question (a net
// that cannot be loaded answers 0).
class CEngineBlobNets : public IBlobNets, public IPedalClassifier, public ITrillClassifier {
 public:
  explicit CEngineBlobNets(duzirir::Duzirir& engine) : engine_(engine) {}
  int ClassifyRest(const CRecogBox& b) override {
    return Ready(9) ? engine_.ClassifyRest(b.x, b.y, b.width, b.height).label : 0;
  }
  int ClassifySimileMark(const CRecogBox& b) override {
    return Ready(12) ? engine_.ClassifySimileMark(b.x, b.y, b.width, b.height).label : 0;
  }
  int ClassifyWholeNoteOnLine(const CRecogBox& b) override {
    return Ready(19) ? engine_.ClassifyWholeNoteOnLine(b.x, b.y, b.width, b.height).label : 0;
  }
  int ClassifyWholeNoteInSpace(const CRecogBox& b) override {
    return Ready(20) ? engine_.ClassifyWholeNoteInSpace(b.x, b.y, b.width, b.height).label : 0;
  }
  int ClassifyTrill(const CRecogBox& b, float& score) override {
    if (!Ready(8)) return 0;
    const auto data = engine_.ClassifyTrill(b.x, b.y, b.width, b.height);
    score = data.score;
    return data.label;
  }
  int ClassifyPedal(const CRecogBox& b) override {
    return Ready(18) ? engine_.ClassifyPedal(b.x, b.y, b.width, b.height).label : 0;
  }
  bool ClassifySymbol(const CRecogBox& b, int& code, double& score) override {
    if (!Ready(4)) return false;
    const auto data = engine_.ClassifyMusicalSymbol(b.x, b.y, b.width, b.height);
    if (!data) return false;
    code = data->label;
    score = data->score;
    return true;
  }

 private:
  bool Ready(int position) {
    int& state = loaded_[size_t(position)];
    if (state == 0) {
      try {
        const int positions[] = {position};
        engine_.LoadNets(positions);
        state = 1;
      } catch (const std::exception&) {
        state = -1;
      }
    }
    return state > 0;
  }
  duzirir::Duzirir& engine_;
  std::array<int, 22> loaded_{};
};

// Up to three augmentation dots right of a rest's box, each a filled blob the dot test accepts,
// searched one after another from the last one's right column: the count, and their ink in
// `dots`. A dot stands in a space at the height of the rest's upper part (a block rest's a
// space above it may be).
int FindDotsBehindRest(IStemSymbolScans& scans, const CRect& rest, const CLocStaveParams& params, CRect& dots) {
  const int s = params.LineSpacing();
  if (s <= 0) return 0;
  const auto part = [s](double f) { return static_cast<int>(std::trunc(f * s)); };
  CRect window(rest.right + part(0.1), rest.top - part(0.6), rest.right + part(1.2), rest.bottom);
  int count = 0;
  while (count < 3) {
    CRect blob;
    int column = 0;
    if (!scans.FindFilledBlob(window, std::max(2, part(0.2)), part(0.7), 0, blob, column)) break;
    if (!scans.IsDotAt(blob, params.staveHeight)) break;
    dots = count == 0 ? blob : CRect(std::min(dots.left, blob.left), std::min(dots.top, blob.top),
                                     std::max(dots.right, blob.right), std::max(dots.bottom, blob.bottom));
    ++count;
    window.left = column + 1;
    window.right = column + part(1.2);
  }
  return count;
}

// The accidentals in front of a stem's heads, the marks around them and the augmentation
// dots behind them; a work buffer per thread (staves run side by side on the job's threads).
// The dots are asked of the dot net of the engine given; without one none is found.
class CSignScans : public IStemSymbolScans {
 public:
  const CRecogRunLengths* runs = nullptr;
  int side = 0;  // the page's larger side

  // The dot scans over `r`'s tables with the engine's dot net (null: no dot scans).
  void SetDotEngine(const CRecogRunLengths* r, int width, int height, duzirir::Duzirir* engine) {
    dots_.reset();
    dotNet_.reset();
    if (!r || !engine) return;
    dotNet_ = std::make_unique<CEngineDotClassifier>(*engine);
    dots_ = std::make_unique<CBlobStemScans>(CBlobScanner(*r, width, height, dotNet_.get()));
  }

  // The accidentals and marks are read from the page's run tables alone; the centre scan for
  // dots passes over the dots the stave's earlier stems took.
  bool DependsOnEarlierStems() const override { return dots_ != nullptr; }
  bool FindFilledBlob(const CRect& area, int minSize, int maxSize, int rightMargin, CRect& blob,
                      int& column) override {
    if (!dots_ || !runs || !runs->Settle()) return false;
    return dots_->FindFilledBlob(area, minSize, maxSize, rightMargin, blob, column);
  }
  bool IsDotAt(const CRect& box, int staveHeight) override { return dots_ && dots_->IsDotAt(box, staveHeight); }
  CRect ScanBoxCentre(const CRect& box, const std::vector<CRect>& ignore, const CLocStaveParams& params) override {
    if (!dots_ || !runs || !runs->Settle()) return {};
    return dots_->ScanBoxCentre(box, ignore, params);
  }
  bool FindNoteAccidentals(ShortRect* boxes, int* values, int count, const CLocStaveParams& params) override {
    // After the mask step the tables are encoded anew when first read.
    if (!runs || !runs->Settle()) return false;
    thread_local std::vector<int16_t> buffer;
    if (buffer.size() < static_cast<size_t>(side) + 16) buffer.resize(static_cast<size_t>(side) + 16);
    return FindStaveNoteAccidentals(*runs, boxes, values, count, params, buffer.data());
  }
  int FindMarks(MarkScan scan, const CRect& box, int topRow, int bottomRow, int lineWeight, int headWidth, bool,
                CRect& first, CRect& second) override {
    if (!runs || !runs->Settle()) return 0;
    const RecogPageFormat& format = runs->Format();
    CArticulationScans marks(*runs, format.width, format.height);
    const ArticulationNote note{box, lineWeight, headWidth, topRow, bottomRow};
    switch (scan) {
      case kFermatas: return marks.FindFermatas(note, first, second) >> 2;
      case kBowings: return marks.FindBowings(note, first, second);
      case kAccents: return marks.FindAccents(note, first, second) >> 4;
      case kStrongAccents: return marks.FindStrongAccents(note, first, second) >> 6;
      case kTenutos: return marks.FindTenutos(note, first, second) >> 8;
      case kStaccatoDots: return marks.FindStaccatoDots(note, first, second) >> 10;
    }
    return 0;
  }
  bool FindWaveRegion(const CRect& box, const CRect& stem, int direction, const CLocStaveParams& params,
                      CRect& region, bool& flattened, bool& above) override {
    if (!runs || !runs->Settle()) return false;
    CLocRegion wave(*runs, params.stave);
    const bool found = direction == 0 ? wave.FindFrom(box, 0) : wave.FindNearStem(box, stem, direction);
    if (!found) return false;
    region = wave.Rect();
    flattened = wave.Status() == CLocRegion::kWaveWithStroke;
    above = wave.Above();
    return true;
  }

 private:
  std::unique_ptr<CEngineDotClassifier> dotNet_;
  std::unique_ptr<CBlobStemScans> dots_;
};

class CStemStavePasses : public CSignStavePasses {
 public:
  void BeginPage(CRecogPageContext& context, CLocPage& page) override {
    GiveBackPageCopy();
    context_ = &context;
    page_ = &page;
    ctx_.runs = &context.runLengths;
    ctx_.pageWidth = context.pageFormat.width;
    ctx_.pageHeight = context.pageFormat.height;
    ctx_.cacheOn = false;
    const RecogSettings& settings = context.Settings();
    ctx_.hymnalFlags = settings.hymnalFonts;
    ctx_.bowings = settings.bowings;
    ctx_.nets = LoadPageIntoEngine(context) ? nets_.get() : nullptr;
    signScans_.runs = &context.runLengths;
    signScans_.side = std::max(ctx_.pageWidth, ctx_.pageHeight);
    signScans_.SetDotEngine(&context.runLengths, ctx_.pageWidth, ctx_.pageHeight, ctx_.nets ? engine_.get() : nullptr);
    ctx_.scans = &signScans_;
    pass_ = std::make_unique<CStemPass>(ctx_, context.staveTable);
    pass_->SetClaims(&page.guitar, &page.clefs, &page);
    marks_.reset();
    if (context.staveTable) {
      marks_ = std::make_unique<CMarkRecognizers>(context.runLengths, *context.staveTable, page);
      marks_->Symbols().SetPedalSigns(settings.pedalSigns);
      // Fingering digits: the digit list's tests and the single-digit net.
      marks_->SetFingeringReader([this, &page](const CRecogBox& box, int stave) {
        auto* net = dynamic_cast<ILocDigitClassifier*>(TimeNets());
        const CLocStave* s = net ? page.GetExistingStave(stave) : nullptr;
        if (!s) return 0;
        CLocDigitList digits(&page, net);
        return digits.AddIfDigit(box, stave, s->params) ? digits.Items().back().digit : 0;
      });
    }
    CSignStavePasses::BeginPage(context, page);
  }

  // The engine with its nets (their weights read or parsed once for the process, the scratch
  // of the thread's nets written when made), and the weights read once (those read in place
  // from the program's data fault in page by page on first read). A failure leaves it to the
  // first page.
  void Prepare() override {
    try {
      EnsureEngine();
      engine_->TouchLoadedWeights();
    } catch (const std::exception&) {
      engine_.reset();
      timeNetsEngine_ = nullptr;
      nets_.reset();
    }
  }

  void SetStaveHelpers(ILocStaveHelpers* helpers) override { helpers_ = helpers; }

  // The staves' views (zones, neighbours) are made here, on the page's thread; each task then
  // runs one stave's pass with the passes of the thread that took it: this page's own pass,
  // or a lent thread's pass set up on this page (its own engine and band buffers, reading
  // this page's run tables and this thread's copy of the page, which nothing writes until
  // the mask step).
  bool RunStemPasses(CLocPage&, CLocStave* const* staves, int count) override {
    if (!helpers_ || !context_ || !pass_ || !context_->staveTable) return false;
    const int tableCount = context_->staveTable->staveCount;
    std::vector<StemPassStave> views(static_cast<size_t>(count));
    std::vector<char> runnable(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i)
      runnable[size_t(i)] = MakeStemPassStave(*context_, *staves[i], i, tableCount, views[size_t(i)]) ? 1 : 0;
    std::vector<StemPassCounts> counts(static_cast<size_t>(count));
    std::vector<std::exception_ptr> failures(static_cast<size_t>(count));
    helpers_->RunTasks(count, *this, [&](int i, ILocStavePasses& runner) {
      const size_t k = static_cast<size_t>(i);
      if (!runnable[k]) return;
      try {
        auto* lent = dynamic_cast<CStemStavePasses*>(&runner);
        if (&runner == this) {
          CPieceRunner pieces(*this, runner, ctx_);
          const PieceRunnerScope scope(*pass_, pieces);
          counts[k] = cant::recog::RunStemPass(*pass_, views[k]);
        } else if (lent) {
          counts[k] = lent->RunLentStemPass(*this, views[k], runner);
        } else {
          // A thread whose passes are of another kind: a kit of its own for this stave.
          CStemStavePasses own;
          counts[k] = own.RunLentStemPass(*this, views[k], runner);
        }
      } catch (const CLocExc&) {
        // this stave's pass ends here
      } catch (...) {
        failures[k] = std::current_exception();
      }
    });
    for (int i = 0; i < count; ++i) {
      if (failures[size_t(i)]) std::rethrow_exception(failures[size_t(i)]);
      Add(counts[size_t(i)]);
    }
    return true;
  }

  void RecognizeKeySignatures(CLocPage& page) override {
    if (!context_ || !ctx_.nets || !engine_) return;
    try {
      static constexpr int kMusicalSymbols[] = {4};
      engine_->LoadNets(kMusicalSymbols);
    } catch (const std::exception&) {
      return;  // without the net no sign is confirmed
    }
    CEngineSignClassifier classifier(*engine_);
    signBuffer_.resize(static_cast<size_t>(std::max(ctx_.pageWidth, ctx_.pageHeight)) + 16);
    cant::recog::RecognizeKeySignatures(page.keySignatures, page, context_->runLengths, signBuffer_.data(),
                                        &classifier);
  }

  void RunStemPass(CLocPage&, CLocStave& stave, int index) override {
    if (!context_ || !pass_ || !context_->staveTable) return;
    Add(RunStemPassOnStave(*pass_, *context_, stave, index, context_->staveTable->staveCount));
  }

  // Pass 0 takes the stem, its flag, heads and accidentals; pass 1 (after the heads were
  // matched again) only the accidentals found then.
  void AddToMask(CLocStem& stem, CLocMask& mask, int pass, const CLocStaveParams& params) override {
    CLocStemCommit::AddToMask(stem, mask, pass != 0, params);
  }

  void GetMaskBoxes(const CLocStem& stem, const CLocStaveParams& params, std::vector<CRect>& boxes) override {
    boxes.assign(1, CLocStemCommit::GetStemMaskBox(stem, params));
    for (int i = 0; i < stem.noteCount && i < kMaxNotesPerStem; ++i)
      boxes.push_back(CLocStemAnalysis::GetMaskBox(stem.notes[i].headRect, params));
  }

  int FindAccidentals(CLocStave& stave, CLocStem& stem, int pass) override {
    if (!context_) return 0;
    CLocStemEvaluator evaluator(ctx_, stave, nullptr, -1);
    return evaluator.FindAccidentals(stem, pass);
  }

  int ResolveStemOverlap(CLocStave& stave, int stem, int other) override {
    return ResolveStemPair(ctx_, stave, stem, other);
  }
  bool MergeTestAcrossStaves(CLocStem& stem, CLocStem& other, bool& stemGoes,
                             const CLocStaveParams& params) override {
    return CLocStemAnalysis::ResolveSymbolOverlap(stem, other, stemGoes, params);
  }

  bool IsSharedStem(CLocStem& stem, const CLocStaveParams& params) override {
    return CLocStemAnalysis::IsSharedStem(stem, params);
  }
  void SplitStem(CLocStem& stem, CLocStem& into, const CLocStaveParams&) override {
    CLocStemAnalysis::SplitStem(stem, into, ctx_);
  }

  int FinishStem(CLocStem& stem, const CLocStaveParams& params) override {
    return CLocStemFinish::FinishStem(ctx_, stem, params);
  }

  // Every note keeps its own stave offset; the beam lines that count are those at the free
  // end (the top of an up stem).
  void Commit(CLocStem& stem, CRecogScoreBuilder& builder, int cursor, const CLocStaveParams& params) override {
    CMarkedStemTarget target(builder, cursor);
    CLocStemCommit::Commit(target, stem, params, 0, stem.stemDown != 0 ? 1 : 0);
  }

  bool AttachBeam(CLocStem& stem, const CLocStaveParams& params, int y, int left, int right, int t, double slope,
                  int end) override {
    return cant::recog::AttachBeam(stem, params.PageHeight(), y, left, right, t, slope, end) != 0;
  }

  int ClassifyShortTie(const CRect& square) override {
    if (!ctx_.nets || !engine_) return -1;
    try {
      static constexpr int kShortTieNet[] = {11};
      engine_->LoadNets(kShortTieNet);
    } catch (const std::exception&) {
      return -1;
    }
    return engine_->ClassifyShortTie(square.left, square.top, square.Width(), square.Height()).label;
  }

  // Full beams stacked at the end, then the short ones beside a single line.
  void CountBeamLines(CLocStem& stem, int end, const CLocStaveParams& params) override {
    CountStackedBeams(stem, ctx_, end, params);
    CLocStemAnalysis::CountEndBeams(stem, ctx_, end, params);
  }

  // The heads along a lengthened stem: found as in the second pass, which leaves the
  // stave's head widths as they are.
  void MeasureNotes(CLocStave& stave, CLocStem& stem) override {
    if (!context_ || stem.stemRect.IsRectEmpty()) return;
    const uint8_t second = stem.secondPass;
    stem.secondPass = 1;
    CLocStemEvaluator evaluator(ctx_, stave, nullptr, -1);
    evaluator.FindNotes(stem);
    stem.secondPass = second;
  }

  // The stem points away from its beam.
  void CommitBeamed(CLocStem& stem, CRecogScoreBuilder& builder, int cursor, const CLocStaveParams& params,
                    int staveOffset, int end, int beam) override {
    CBeamedStemTarget target(builder, cursor, beam);
    stem.stemDown = end != 0 ? 1 : 0;
    CLocStemCommit::Commit(target, stem, params, staveOffset, end);
  }

  int FindGraceNote(CLocStem& stem, int staveIndex, CLocMgrGraceNotes& graces, const CLocStaveParams& params) override {
    if (!context_) return 0;
    return cant::recog::FindGraceNote(stem, staveIndex, graces, params, ctx_);
  }

  void FinishStemlessGroup(CLocStave& stave, CLocStem& group) override {
    if (!context_) return;
    ClaimStemlessLedgerLines(ctx_, group, stave.params);
    CLocStemEvaluator evaluator(ctx_, stave, nullptr, -1);
    evaluator.FindAccidentals(group, 0);
    CLocStemFinish::FindMarks(ctx_, group, stave.params);
    if (ctx_.nets && engine_) {
      CEngineDotClassifier dots(*engine_);
      CBlobScanner scanner(*ctx_.runs, ctx_.pageWidth, ctx_.pageHeight, &dots);
      CBlobStemScans scans(scanner);
      FindStemlessDots(scans, group, stave.params);
    }
    if (group.markMask & 0x300) group.TakeTenutoRect(group.claimRect, stave.params);
    group.UpdateBounds(true);
  }

  void FindLedgerStacks(CLocStave& stave, int staveIndex, int a, int b, bool above,
                        std::vector<std::vector<CRecogBox>>& stacks) override {
    if (!context_ || !ctx_.runs) return;
    CLedgerLineFinder finder(ctx_, context_->staveTable);
    finder.FindStacks(a, b, above, stave.params, staveIndex, stacks);
  }

  void FindRestDots(CLocPage& page) override {
    if (!context_ || !ctx_.nets || !engine_ || !image_ || !ctx_.runs || !ctx_.runs->Settle()) return;
    // The engine reads this page's copy (a lent stave of another page may have pointed it
    // elsewhere).
    engine_->SetPageImage(image_);
    CEngineDotClassifier net(*engine_);
    CBlobStemScans scans(CBlobScanner(*ctx_.runs, ctx_.pageWidth, ctx_.pageHeight, &net));
    for (int i = 0; i < page.rests.GetCount(); ++i) {
      auto* rest = static_cast<CLocMgrRest::TRestItem*>(page.rests.GetItem(i));
      const CLocStave* stave = page.GetExistingStave(rest->key);
      if (!stave || rest->dots > 0) continue;
      CRect dots;
      const int count = FindDotsBehindRest(scans, rest->rect, stave->params, dots);
      if (count == 0) continue;
      rest->dots = count;
      rest->dotsRect = dots;
    }
  }

  void RemoveNoteDotsUnderRests(CLocPage& page) override {
    // A rest's dots end where the next rest begins: the hooks of a short rest close behind a
    // dotted one are no further dots.
    for (int i = 0; i < page.rests.GetCount(); ++i) {
      auto* rest = static_cast<CLocMgrRest::TRestItem*>(page.rests.GetItem(i));
      if (rest->dots <= 0) continue;
      for (int j = 0; j < page.rests.GetCount(); ++j) {
        const CRect& other = page.rests.GetItem(j)->rect;
        const CRect& d = rest->dotsRect;
        if (j == i || other.right <= d.left || other.left >= d.right || other.top >= d.bottom || other.bottom <= d.top)
          continue;
        const int w = other.left - d.left, h = d.Height(), divisor = (h + 1) / 2;
        const int c = w <= 0 || divisor <= 0 ? 0 : std::min(rest->dots, ((w + h / 4) / divisor + 2) / 3);
        rest->dots = c;
        rest->dotsRect = c > 0 ? CRect(d.left, d.top, other.left, d.bottom) : CRect();
      }
    }
    for (int i = 0; i < page.rests.GetCount(); ++i) {
      const auto* rest = static_cast<const CLocMgrRest::TRestItem*>(page.rests.GetItem(i));
      CLocStave* stave = page.GetExistingStave(rest->key);
      if (!stave) continue;
      for (int k = 0; k < stave->StemCount(); ++k) {
        CLocStemEvaluator::RemoveDotsInBox(stave->stems[k], rest->rect);
        if (rest->dots > 0) CLocStemEvaluator::RemoveDotsInBox(stave->stems[k], rest->dotsRect);
      }
    }
  }

  // The time localiser's nets: the engine's, made again when the engine was (they ask the
  // engine they were made with); none when the page has no engine.
  ITimeSignNets* TimeNets() override {
    if (!ctx_.nets || !engine_) return nullptr;
    if (timeNetsEngine_ != engine_.get()) {
      timeNets_ = MakeEngineTimeNets(engine_.get());
      timeNetsEngine_ = engine_.get();
    }
    return timeNets_.get();
  }

  IBlobNets* BlobNets() override {
    if (!ctx_.nets || !engine_) return nullptr;
    if (blobNetsEngine_ != engine_.get()) {
      blobNets_ = std::make_unique<CEngineBlobNets>(*engine_);
      blobNetsEngine_ = engine_.get();
    }
    return blobNets_.get();
  }

  IBlobRecognizers* BlobRecognizers() override {
    if (!marks_) return nullptr;
    IBlobNets* nets = BlobNets();
    marks_->Symbols().SetPedalClassifier(nets ? blobNets_.get() : nullptr);
    marks_->Trills().SetClassifier(nets ? blobNets_.get() : nullptr);
    return marks_.get();
  }

  duzirir::Duzirir* TextEngine() override {
    if (!context_ || !ctx_.nets || !engine_ || !image_) return nullptr;
    try {
      static constexpr int kCharacterNet[] = {1};
      engine_->LoadNets(kCharacterNet);
    } catch (const std::exception&) {
      return nullptr;
    }
    // A stave of another page this thread ran may have pointed the engine elsewhere.
    engine_->SetPageImage(image_);
    return engine_.get();
  }

  // The engine's copy of the page (made when the page began).
  std::span<uint8_t> PageCopy() override { return context_ && ctx_.nets ? bits_ : std::span<uint8_t>(); }

  void ResetPage() override {
    CSignStavePasses::ResetPage();
    signScans_.SetDotEngine(nullptr, 0, 0, nullptr);
    GiveBackPageCopy();
    pass_.reset();
    marks_.reset();
    context_ = nullptr;
    page_ = nullptr;
  }

  StemPassCounts totals;

 private:
  void Add(const StemPassCounts& c) {
    totals.stems += c.stems;
    totals.candidates += c.candidates;
    totals.heads += c.heads;
    totals.lostStems += c.lostStems;
    totals.lostStaves += c.lostStaves;
  }

  // The pieces of a stave's pass (its set-up's scanners and head box walk) as tasks of the
  // job's lent threads: the thread running the stave (`own`, its pass's page context
  // `ownPage`) takes them in order while lent threads take the others, each with its own
  // page context set up on `owner`'s page.
  class CPieceRunner : public IStemPieceRunner {
   public:
    CPieceRunner(CStemStavePasses& owner, ILocStavePasses& own, StemPageContext& ownPage)
        : owner_(owner), own_(own), ownPage_(ownPage) {}
    void Run(int count, const std::function<void(int, StemPageContext&)>& piece) override {
      if (count <= 0) return;
      // The lent threads as the thread running the stave knows them.
      const auto* running = dynamic_cast<const CStemStavePasses*>(&own_);
      ILocStaveHelpers* helpers = running && running->helpers_ ? running->helpers_ : owner_.helpers_;
      if (count == 1 || !helpers) {
        for (int i = 0; i < count; ++i) piece(i, ownPage_);
        return;
      }
      helpers->RunTasks(count, own_, [&](int i, ILocStavePasses& runner) {
        if (&runner == &own_) {
          piece(i, ownPage_);
        } else if (auto* lent = dynamic_cast<CStemStavePasses*>(&runner)) {
          piece(i, lent->LendContext(owner_));
        } else {
          CStemStavePasses kit;
          piece(i, kit.LendContext(owner_));
        }
      });
    }

   private:
    CStemStavePasses& owner_;
    ILocStavePasses& own_;
    StemPageContext& ownPage_;
  };
  // A pass's piece runner for the length of one stave.
  struct PieceRunnerScope {
    CStemPass& pass;
    PieceRunnerScope(CStemPass& p, IStemPieceRunner& r) : pass(p) { pass.SetPieceRunner(&r); }
    ~PieceRunnerScope() { pass.SetPieceRunner(nullptr); }
  };

  // One stave of `owner`'s page, run by this thread's passes (which have no page of their
  // own while they are lent): a fresh pass over the owner's page with this thread's page
  // context (scratch, band sums) and engine, the engine reading the owner's copy of the page.
  // Its pieces go to the lent threads as well (`own`: the passes of the thread running it).
  StemPassCounts RunLentStemPass(CStemStavePasses& owner, StemPassStave& stave, ILocStavePasses& own) {
    CStemPass pass(LendContext(owner), owner.context_->staveTable);
    pass.SetClaims(&owner.page_->guitar, &owner.page_->clefs, owner.page_);
    CPieceRunner pieces(owner, own, ctx_);
    pass.SetPieceRunner(&pieces);
    return cant::recog::RunStemPass(pass, stave);
  }

  // This thread's page context set up on `owner`'s page: its run tables and settings, this
  // thread's engine reading the owner's copy of the page.
  StemPageContext& LendContext(const CStemStavePasses& owner) {
    // (The page's own thread running a piece of one of its lent staves, between its own.)
    if (&owner == this) return ctx_;
    const StemPageContext& o = owner.ctx_;
    ctx_.runs = o.runs;
    ctx_.pageWidth = o.pageWidth;
    ctx_.pageHeight = o.pageHeight;
    ctx_.cacheOn = false;
    ctx_.hymnalFlags = o.hymnalFlags;
    ctx_.bowings = o.bowings;
    ctx_.retryShifted = o.retryShifted;
    ctx_.nets = o.nets && PointEngineAt(owner) ? nets_.get() : nullptr;
    // This thread's scans: their buffers and dot net are its own.
    signScans_.runs = owner.signScans_.runs;
    signScans_.side = owner.signScans_.side;
    signScans_.SetDotEngine(o.scans ? o.runs : nullptr, o.pageWidth, o.pageHeight,
                            ctx_.nets ? engine_.get() : nullptr);
    ctx_.scans = o.scans ? &signScans_ : nullptr;
    return ctx_;
  }

  // The thread's engine with the nets the stem questions ask, made on first use.
  void EnsureEngine() {
    if (engine_) return;
    engine_ = std::make_unique<duzirir::Duzirir>();
    engine_->LoadNets(CEngineStemNets::NetPositions());
    nets_ = std::make_unique<CEngineStemNets>(*engine_);
  }

  // This thread's engine (made on first use) reading the owner's copy of the page.
  bool PointEngineAt(const CStemStavePasses& owner) {
    if (owner.bits_.empty() || !owner.image_) return false;
    try {
      EnsureEngine();
      if (!lentImage_) lentImage_ = boost::make_shared<duzirir::Image>();
      *lentImage_ = *owner.image_;
      engine_->SetPageImage(lentImage_);
      return true;
    } catch (const std::exception&) {
      engine_.reset();
      timeNetsEngine_ = nullptr;
      nets_.reset();
      return false;
    }
  }

  // The engine reads the page top row first, 0 ink, from its own copy of the page's bits as
  // they are before the mask is written (the 1-bit form: an eighth of the memory of an 8-bit
  // copy, which every thread would have to fault in and fill). Its nets are loaded once per
  // thread, only those the stem questions ask; without them every question is rejected (no
  // stem is confirmed by a net).
  bool LoadPageIntoEngine(CRecogPageContext& c) {
    const RecogBitmapView& v = c.dibHeader;
    if (!v.bits || v.width <= 0 || v.height <= 0 || v.stride <= 0) return false;
    try {
      EnsureEngine();
      // One image per thread, its buffer kept from page to page.
      if (!image_) image_ = boost::make_shared<duzirir::Image>();
      const size_t size = static_cast<size_t>(v.stride) * static_cast<size_t>(v.height);
      uint8_t* bits = TakePageCopyRoom(size);
      std::memcpy(bits, v.bits, size);
      bits_ = std::span<uint8_t>(bits, size);
      image_->width = v.width;
      image_->height = v.height;
      image_->channels = 1;
      image_->pixels.clear();
      image_->bits = bits_.data();
      image_->bitsStride = v.stride;
      image_->bitsBottomUp = true;
      engine_->SetPageImage(image_);
      return true;
    } catch (const std::exception&) {
      engine_.reset();
      timeNetsEngine_ = nullptr;
      nets_.reset();
      return false;
    }
  }

  // Room for the copy of the page, kept from page to page.
  uint8_t* TakePageCopyRoom(size_t size) {
    GiveBackPageCopy();
    return static_cast<uint8_t*>(bitsMemory_.Reserve(size));
  }
  void GiveBackPageCopy() noexcept { bits_ = {}; }

  CRecogPageContext* context_ = nullptr;
  CLocPage* page_ = nullptr;
  ILocStaveHelpers* helpers_ = nullptr;
  StemPageContext ctx_;
  std::unique_ptr<CStemPass> pass_;
  // The engine's time-signature nets, and the engine they were made with.
  std::unique_ptr<ITimeSignNets> timeNets_;
  const duzirir::Duzirir* timeNetsEngine_ = nullptr;
  std::unique_ptr<duzirir::Duzirir> engine_;
  std::unique_ptr<CEngineStemNets> nets_;
  // The blob pass's nets, and the engine they ask.
  std::unique_ptr<CEngineBlobNets> blobNets_;
  const duzirir::Duzirir* blobNetsEngine_ = nullptr;
  // Dynamics and pedal signs of the page's blob pass.
  std::unique_ptr<CMarkRecognizers> marks_;
  duzirir::ImagePtr image_;
  // The page image of another thread's page this thread's engine reads while lent.
  duzirir::ImagePtr lentImage_;
  // The copy of the page.
  RecogPageBuffer bitsMemory_;
  std::span<uint8_t> bits_;
  std::vector<int16_t> signBuffer_;
  CSignScans signScans_;
};

}  // namespace

std::unique_ptr<ILocStavePasses> MakeStemStavePasses() { return std::make_unique<CStemStavePasses>(); }

StemPassCounts StemStavePassTotals(const ILocStavePasses& passes) {
  const auto* p = dynamic_cast<const CStemStavePasses*>(&passes);
  return p ? p->totals : StemPassCounts{};
}

}  // namespace cant::recog
