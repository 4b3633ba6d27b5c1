#pragma once
// The symbol stage of one recognition thread: runs the page localiser over the page the
// driver has prepared (the stave phase stave by stave, the page passes, the mask step, the
// commit into the score builder) and resets it for the next page.
//
// Nothing thrown inside the stage leaves it: a page on which anything escapes the passes is
// a failed page, reported to the page's messages and by number, and the next page goes on.
// The page localiser is emptied and every exchange of the page image is undone on every
// exit, whatever happened.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recog/driver/RecogGeometry.h"
#include "recog/driver/RecogServices.h"
#include "recog/locpage/StavePasses.h"
#include "recog/text/TextRecognizer.h"

namespace cant::recog {

class CLocPage;
class CPageArcLocalisers;
class CRecogScoreBuilder;
struct RecogStaveTable;


class CRecogSymbolStage : public IRecogSymbolStage {
 public:
  explicit CRecogSymbolStage(CRecogScoreBuilder& builder, ILocStavePasses* passes = nullptr);
  // A stage without a builder yet (a recognition thread's, made before its first page):
  // SetBuilder comes before each page.
  explicit CRecogSymbolStage(ILocStavePasses* passes = nullptr);
  // The score builder of the next page (each page has its own; the stage and its page
  // localiser are reused page after page, and job after job).
  void SetBuilder(CRecogScoreBuilder& builder) { builder_ = &builder; }
  // The stave passes of the next pages (null: none); the page localiser lets go of the ones
  // it had, which may be taken down once this returns.
  void SetPasses(ILocStavePasses* passes);
  ~CRecogSymbolStage() override;
  CRecogSymbolStage(const CRecogSymbolStage&) = delete;
  CRecogSymbolStage& operator=(const CRecogSymbolStage&) = delete;

  void RefineStaves(CRecogPageContext& context, RecogPageRequest& request, IRecogProgress* progress) override;
  int RecognizeSymbols(CRecogPageContext& context, RecogPageRequest& request, IRecogProgress* progress) override;
  void ReleaseTextRecognizer() override;

  // Makes the page localiser over the context's run tables (the first page does it too);
  // its barline manager then takes the system barline pass's items.
  void Attach(CRecogPageContext& context);
  CLocPage& Page() { return *page_; }
  // Why the last page failed; empty when it did not.
  const std::string& LastFailure() const { return lastFailure_; }
  // Page numbers of the pages that failed, in order.
  const std::vector<unsigned>& FailedPages() const { return failedPages_; }

  // Test hook: runs inside the stage after the mask step (it may throw anything).
  void SetAfterMaskHook(void (*hook)(CLocPage&)) { afterMask_ = hook; }

  // Whether the boxes the blob pass leaves go to the musical-symbols net (rests, pedal marks
  // and accidentals from them). On by default.
  void SetClassifyLeftovers(bool on) { classifyLeftovers_ = on; }

  // Thread CPU seconds spent in the blob passes since the stage was made.
  double BlobPassSeconds() const { return blobSeconds_; }

  // What the stave-start passes found on the last page, per stave (clef, key).
  const std::vector<LocStaveStart>& StaveStarts() const { return starts_; }

 private:
  // Clef and key signature at the left end of every stave (clef and key items of the page),
  // then the time signature of every system by a vote of its staves.
  void FindStaveStarts(const RecogStaveTable& staves, int count);
  // The chord diagrams in the zone above each of the first `count` staves.
  void FindChordDiagrams(CRecogPageContext& context, int count);
  // The blob pass with the given option word (CBlobClassifier): early between the staves,
  // then after the mask step over the whole page, its leftovers kept in candidates_.
  void RunBlobPass(CRecogPageContext& context, uint32_t options);
  // Multi-measure rests along every five-line stave, with the count read above each.
  void FindMultiMeasureRests(CRecogPageContext& context);
  // Rests of several bars drawn as breve, longa and whole rests under the count of bars.
  void FindRestsUnderACount(CRecogPageContext& context);
  // The nets on the boxes no pass explained: rests, pedal marks, accidentals.
  void ClassifyLeftoverCandidates(CRecogPageContext& context);
  // Segno and coda signs among the leftover boxes lying outside the stave bands.
  void FindJumpSigns(CRecogPageContext& context);
  void RunPasses(CRecogPageContext& context, IRecogProgress* progress);
  // The page's engine for its text recognisers, pointed at this page (null: none).
  duzirir::Duzirir* TextEngine();
  void Fail(CRecogPageContext& context, const RecogPageRequest& request, const std::string& why);

  CRecogScoreBuilder* builder_ = nullptr;
  ILocStavePasses* passes_ = nullptr;
  std::unique_ptr<CLocPage> page_;
  // The arcs pass of the page (owned here, handed to the page localiser).
  std::unique_ptr<CPageArcLocalisers> arcs_;
  // The page's text recogniser (null when the page has none).
  std::unique_ptr<CTextRecognizer> text_;
  std::string lastFailure_;
  std::vector<unsigned> failedPages_;
  std::vector<LocStaveStart> starts_;
  // The boxes the second blob pass left unexplained.
  std::vector<CRecogBox> candidates_;
  double blobSeconds_ = 0;
  bool classifyLeftovers_ = true;
  void (*afterMask_)(CLocPage&) = nullptr;
};

}  // namespace cant::recog
