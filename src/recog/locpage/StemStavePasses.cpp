#include "recog/locpage/StemStavePasses.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <exception>
#include <memory>
#include <span>

#include <boost/make_shared.hpp>

#include "base/SlabMemory.h"

#include "recog/driver/PageContext.h"
#include "recog/driver/RecogBitmap.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/StavePasses.h"
#include "recog/locpage/StemStaveRun.h"
#include "recog/nets/Duzirir.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/SearchZones.h"
#include "recog/driver/RecogSettings.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemCommit.h"
#include "recog/stem/StemEvaluation.h"
#include "recog/stem/StemFinish.h"
#include "recog/stem/StemOverlap.h"
#include "recog/stem/StemNets.h"
#include "recog/stem/StemPass.h"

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

class CStemStavePasses : public ILocStavePasses {
 public:
  void BeginPage(CRecogPageContext& context, CLocPage& page) override {
    context_ = &context;
    ctx_.runs = &context.runLengths;
    ctx_.pageWidth = context.pageFormat.width;
    ctx_.pageHeight = context.pageFormat.height;
    ctx_.cacheOn = false;
    const RecogSettings& settings = context.Settings();
    ctx_.hymnalFlags = settings.hymnalFonts;
    ctx_.bowings = settings.bowings;
    ctx_.nets = LoadPageIntoEngine(context) ? nets_.get() : nullptr;
    pass_ = std::make_unique<CStemPass>(ctx_, context.staveTable);
    pass_->SetClaims(&page.guitar, &page.clefs, nullptr);
  }

  void RunStemPass(CLocPage&, CLocStave& stave, int index) override {
    if (!context_ || !pass_ || !context_->staveTable) return;
    const StemPassCounts c = RunStemPassOnStave(*pass_, *context_, stave, index, context_->staveTable->staveCount);
    totals.stems += c.stems;
    totals.candidates += c.candidates;
    totals.heads += c.heads;
    totals.lostStems += c.lostStems;
    totals.lostStaves += c.lostStaves;
  }

  // Pass 0 takes the stem, its flag, heads and accidentals; pass 1 (after the heads were
  // matched again) only the accidentals found then.
  void AddToMask(CLocStem& stem, CLocMask& mask, int pass, const CLocStaveParams& params) override {
    CLocStemCommit::AddToMask(stem, mask, pass != 0, params);
  }

  int FindAccidentals(CLocStave& stave, CLocStem& stem, int pass) override {
    if (!context_) return 0;
    CLocStemEvaluator evaluator(ctx_, stave, nullptr, -1);
    return evaluator.FindAccidentals(stem, pass);
  }

  int ResolveStemOverlap(CLocStave& stave, int stem, int other) override {
    return ResolveStemPair(ctx_, stave, stem, other);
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

  // The engine's copy of the page (made when the page began).
  std::span<uint8_t> PageCopy() override { return context_ && ctx_.nets ? bits_ : std::span<uint8_t>(); }

  void ResetPage() override {
    pass_.reset();
    context_ = nullptr;
  }

  StemPassCounts totals;

 private:
  // The engine reads the page top row first, 0 ink, from its own copy of the page's bits as
  // they are before the mask is written (the 1-bit form: an eighth of the memory of an 8-bit
  // copy, which every thread would have to fault in and fill). Its nets are loaded once per
  // thread, only those the stem questions ask; without them every question is rejected (no
  // stem is confirmed by a net).
  bool LoadPageIntoEngine(const CRecogPageContext& c) {
    const RecogBitmapView& v = c.dibHeader;
    if (!v.bits || v.width <= 0 || v.height <= 0 || v.stride <= 0) return false;
    try {
      if (!engine_) {
        engine_ = std::make_unique<duzirir::Duzirir>();
        engine_->LoadNets(CEngineStemNets::NetPositions());
        nets_ = std::make_unique<CEngineStemNets>(*engine_);
      }
      // One image per thread, its buffer kept from page to page.
      if (!image_) image_ = boost::make_shared<duzirir::Image>();
      const size_t size = static_cast<size_t>(v.stride) * static_cast<size_t>(v.height);
      uint8_t* bits = static_cast<uint8_t*>(bitsMemory_.Reserve(size));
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
      nets_.reset();
      return false;
    }
  }

  CRecogPageContext* context_ = nullptr;
  StemPageContext ctx_;
  std::unique_ptr<CStemPass> pass_;
  std::unique_ptr<duzirir::Duzirir> engine_;
  std::unique_ptr<CEngineStemNets> nets_;
  duzirir::ImagePtr image_;
  // The copy on huge pages of its own, kept from page to page (a thread's first page would
  // otherwise fault in a page-sized copy 4 KB at a time).
  cant::slab_memory::HugePageBuffer bitsMemory_;
  std::span<uint8_t> bits_;
};

}  // namespace

std::unique_ptr<ILocStavePasses> MakeStemStavePasses() { return std::make_unique<CStemStavePasses>(); }

StemPassCounts StemStavePassTotals(const ILocStavePasses& passes) {
  const auto* p = dynamic_cast<const CStemStavePasses*>(&passes);
  return p ? p->totals : StemPassCounts{};
}

}  // namespace cant::recog
