#include "recog/locpage/StemStavePasses.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <boost/make_shared.hpp>

#include "recog/driver/PageContext.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocMask.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/StavePasses.h"
#include "recog/nets/Duzirir.h"
#include "recog/stave/LocExceptions.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/SearchZones.h"
#include "recog/stem/StemAnalysis.h"
#include "recog/stem/StemNets.h"
#include "recog/stem/StemPass.h"

namespace cant::recog {

namespace {

bool Meets(const CRect& a, const CRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

class CStemStavePasses : public ILocStavePasses {
 public:
  void BeginPage(CRecogPageContext& context, CLocPage& page) override {
    context_ = &context;
    ctx_.runs = &context.runLengths;
    ctx_.pageWidth = context.pageFormat.width;
    ctx_.pageHeight = context.pageFormat.height;
    ctx_.cacheOn = false;
    ctx_.nets = LoadPageIntoEngine(context) ? nets_.get() : nullptr;
    pass_ = std::make_unique<CStemPass>(ctx_, context.staveTable);
    pass_->SetClaims(&page.guitar, &page.clefs, nullptr);
  }

  void RunStemPass(CLocPage&, CLocStave& stave, int index) override {
    if (!context_ || !pass_ || !context_->staveTable) return;
    const RecogStaveTable& table = *context_->staveTable;
    if (index < 0 || index >= std::min<int>(table.staveCount, kMaxStaves)) return;
    StemPassStave s;
    s.stave = &stave;
    s.index = index;
    s.current = &table.staves[index];
    s.above = index > 0 ? &table.staves[index - 1] : nullptr;
    s.below = index + 1 < table.staveCount ? &table.staves[index + 1] : nullptr;
    CRecogZoneStaves zs;
    zs.above = index - 1;
    zs.current = index;
    zs.below = index + 1 < table.staveCount ? index + 1 : -1;
    CStaveLineSet left, right;
    CRecogZoneSet zones;
    ComputeStaveZones(*context_, zs, left, right, zones);
    s.zones.push_back(zones);
    const StemPassCounts c = ::cant::recog::RunStemPass(*pass_, s);
    totals.stems += c.stems;
    totals.candidates += c.candidates;
    totals.heads += c.heads;
    totals.lostStems += c.lostStems;
    totals.lostStaves += c.lostStaves;
  }

  void AddToMask(CLocStem& stem, CLocMask& mask, int pass, const CLocStaveParams& params) override {
    if (pass == 0) {
      const int spacing = params.stave ? params.stave->lineSpacing : 0;
      const CRect& r = stem.stemRect;
      const int grow = std::max(r.Width(), 2);
      mask.FillBox(CRect(r.left - grow, r.top - spacing / 4, r.right + grow, r.bottom + spacing / 4));
      if (stem.flagCount > 0) mask.FillBox(stem.flagRect);
    }
    for (int i = 0; i < stem.noteCount; ++i) {
      const CLocNote& n = *stem.GetNote(i);
      if (pass == 0) mask.FillBox(n.headRect);
      const bool accidental = n.symbolKind != kAccidentalNone && (pass == 0 || n.symbolValue != 0);
      if (accidental) mask.FillBox(n.symbolRect);
    }
  }

  bool IsSharedStem(CLocStem& stem, const CLocStaveParams& params) override {
    return CLocStemAnalysis::IsSharedStem(stem, params);
  }
  void SplitStem(CLocStem& stem, CLocStem& into, const CLocStaveParams&) override {
    CLocStemAnalysis::SplitStem(stem, into, ctx_);
  }

  // Two records of one stroke (both scanners, or a stroke found twice): the one with fewer
  // heads goes, the shorter one on equal counts. Stems of different strokes stay.
  int MergeStems(CLocStem& a, CLocStem& b, const CLocStaveParams&) override {
    const CRect& p = a.stemRect;
    const CRect& q = b.stemRect;
    if (!Meets(p, q)) return 0;
    if (a.noteCount != b.noteCount) return a.noteCount < b.noteCount ? 1 : 2;
    return p.Height() < q.Height() ? 1 : 2;
  }

  // A stem left without a head is not committed.
  int FinishStem(CLocStem& stem, const CLocStaveParams&) override { return stem.noteCount > 0 ? 0 : 1; }

  void Commit(CLocStem& stem, CRecogScoreBuilder& builder, int cursor, const CLocStaveParams&) override {
    stem.BuildNoteOrder();
    if (stem.noteCount <= 0) return;
    const bool up = stem.stemDown == 0;
    const CLocBeamStub& stub = up ? stem.topStub : stem.bottomStub;
    int duration = 0;
    if (stem.notesAddedDirectly)
      duration = 2;
    else if (!stem.solidHeads)
      duration = 3;
    else if (stub.leftCount > 0 || stub.rightCount > 0)
      duration = 4 + std::max(stub.leftCount, stub.rightCount);
    else
      duration = 4 + std::max(0, stem.flagCount);
    int x = stem.stemRect.left - 1;
    for (int i = 0; i < stem.noteCount; ++i) x = std::min(x, stem.GetNote(i)->headRect.left);
    const int handle = builder.AddStem(cursor, x, duration, stem.dotCount, up);
    if (handle < 0) return;
    CRect box = stem.stemRect;
    for (int i = 0; i < stem.noteCount && i < kMaxNotesPerStem; ++i) {
      const CLocNote* n = stem.noteOrder[i];
      if (!n) break;
      const CRect& h = n->headRect;
      const CRect noteBox(std::min(h.left, stem.stemRect.left), h.top, std::max(h.right, stem.stemRect.right),
                          h.bottom);
      builder.AddNote(static_cast<int>(n->key), n->symbolKind == kAccidentalNone ? 255 : n->symbolKind,
                      n->staveOffset, noteBox);
      const int c = (h.top + h.bottom) / 2;
      if (up)
        box.bottom = std::min(box.bottom, c);
      else
        box.top = std::max(box.top, c);
    }
    builder.SetStemLength(cursor, handle, up, box);
    stem.committed = 1;
  }

  void ResetPage() override {
    pass_.reset();
    context_ = nullptr;
  }

  StemPassCounts totals;

 private:
  // The engine reads the page as 8-bit grey, top row first, 0 ink. Its nets are loaded once
  // per thread; without them every question is rejected (no stem is confirmed by a net).
  bool LoadPageIntoEngine(const CRecogPageContext& c) {
    const RecogBitmapView& v = c.dibHeader;
    if (!v.bits || v.width <= 0 || v.height <= 0 || v.stride <= 0) return false;
    try {
      if (!engine_) {
        engine_ = std::make_unique<duzirir::Duzirir>();
        engine_->LoadNets();
        nets_ = std::make_unique<CEngineStemNets>(*engine_);
      }
      // One image per thread, its buffer kept from page to page (every pixel is written).
      if (!image_) image_ = boost::make_shared<duzirir::Image>();
      image_->width = v.width;
      image_->height = v.height;
      image_->channels = 1;
      image_->pixels.resize(static_cast<size_t>(v.width) * static_cast<size_t>(v.height));
      uint8_t* out = image_->pixels.data();
      for (int y = 0; y < v.height; ++y) {
        const uint8_t* row = v.bits + static_cast<size_t>(v.height - 1 - y) * static_cast<size_t>(v.stride);
        uint8_t* o = out + static_cast<size_t>(y) * static_cast<size_t>(v.width);
        for (int x = 0; x < v.width; ++x) o[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
      }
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
};

}  // namespace

std::unique_ptr<ILocStavePasses> MakeStemStavePasses() { return std::make_unique<CStemStavePasses>(); }

StemPassCounts StemStavePassTotals(const ILocStavePasses& passes) {
  const auto* p = dynamic_cast<const CStemStavePasses*>(&passes);
  return p ? p->totals : StemPassCounts{};
}

}  // namespace cant::recog
