#pragma once
// A generated page of stemmed notes with the stave localiser's view of it: run tables, the
// stave table from the drawn line rows, one parameter block per stave and the page context
// of the stem passes. The nets answer from the page's truth (an oracle).
#include <memory>
#include <vector>

#include <boost/make_shared.hpp>

#include "recog/locpage/StemStaveRun.h"
#include "recog/nets/Duzirir.h"
#include "recog/stave/LocRecords.h"
#include "recog/stave/LocStaveParams.h"
#include "recog/stave/SearchZones.h"
#include "recog/stave/StaveTestPage.h"
#include "recog/stem/StemNets.h"
#include "recog/stem/StemPass.h"
#include "support/pages/StemmedNotes.h"

namespace cant::recog::test {

// Answers from the truth: a square whose centre lies on a stem's middle part is a stem
// middle; one centred within a third of a head's size of a head's centre is that head.
class OracleNets : public IStemNets {
 public:
  OracleNets(const cant::pages::StemmedTruth* truth) : truth_(truth) {}
  int ClassifyStemMiddle(int x, int y, int w, int h) override {
    const double cx = x + w / 2.0, cy = y + h / 2.0;
    for (const auto& s : truth_->stems) {
      const double third = s.box.Height() / 4;
      if (cx >= s.box.left - 2 && cx <= s.box.right + 2 && cy >= s.box.top + third && cy <= s.box.bottom - third)
        return kNetStemMiddle;
    }
    return kNetReject;
  }
  int ClassifyNotehead(int x, int y, int w, int h) override {
    const auto* head = Head(x, y, w, h);
    return head ? (head->solid ? kNetSolidHead : kNetHollowHead) : kNetReject;
  }
  int ClassifySolidNotehead(int x, int y, int w, int h) override {
    const auto* head = Head(x, y, w, h);
    return head && head->solid ? kNetSolidHead : kNetReject;
  }
  int ClassifyStemNote(bool, int x, int y, int w, int h) override { return ClassifyNotehead(x, y, w, h); }
  // A square centred on a flagged stem's end: its flag count.
  int ClassifyFlags(int x, int y, int w, int h) override {
    const double cx = x + w / 2.0, cy = y + h / 2.0;
    for (const auto& s : truth_->stems) {
      if (s.flags <= 0 || std::abs(s.box.CentreX() - cx) > 2) continue;
      const auto& f = s.flag_box;
      if (cy >= f.top - h / 4.0 && cy <= f.bottom + h / 4.0) return 201 + s.flags;
    }
    return kNetReject;
  }

 private:
  const cant::pages::HeadTruth* Head(int x, int y, int w, int h) const {
    const double cx = x + w / 2.0, cy = y + h / 2.0;
    for (const auto& hd : truth_->heads)
      if (std::abs(hd.box.CentreX() - cx) < hd.box.Width() / 3 && std::abs(hd.box.CentreY() - cy) < hd.box.Height() / 3)
        return &hd;
    return nullptr;
  }
  const cant::pages::StemmedTruth* truth_;
};

class StemPage {
 public:
  StemPage(const cant::pages::PageSpec& spec, const std::vector<cant::pages::ChordSpec>& chords)
      : page(spec), nets(&truth) {
    std::string err;
    if (!cant::pages::DrawChords(page.generated, TestFont(), chords, truth, &err)) throw std::runtime_error(err);
    page.Encode();
    ctx.runs = &page.ctx.runLengths;
    ctx.pageWidth = spec.width;
    ctx.pageHeight = spec.height;
    ctx.nets = &nets;
    for (size_t i = 0; i < spec.staves.size(); ++i) {
      auto p = std::make_unique<CLocStaveParams>();
      const RecogStaveRecord& r = page.Record(int(i));
      const uint16_t widths = InitialHeadWidths(r);
      p->SetFromStave(&r, page.pageSize, widths & 0xFF, widths >> 8, 0);
      params.push_back(std::move(p));
    }
  }
  CLocStaveParams& Params(int stave) { return *params[size_t(stave)]; }

  StavePage page;
  cant::pages::StemmedTruth truth;
  OracleNets nets;
  StemPageContext ctx;
  std::vector<std::unique_ptr<CLocStaveParams>> params;
};

// The engine's trained nets over the page (the tables built into the program).
class TrainedNets {
 public:
  explicit TrainedNets(const cant::pages::PageBitmap& bitmap) : nets(engine) {
    auto img = boost::make_shared<duzirir::Image>(bitmap.Width(), bitmap.Height(), 255);
    for (int y = 0; y < bitmap.Height(); ++y)
      for (int x = 0; x < bitmap.Width(); ++x)
        if (bitmap.Black(x, y)) img->At(x, y) = 0;
    engine.SetPageImage(img);
    engine.LoadNets();
  }
  duzirir::Duzirir engine;
  CEngineStemNets nets;
};

// Staves of spacing sp, one system each, on a page just large enough.
inline cant::pages::PageSpec StavesPage(double sp, int staves, int width = 1600) {
  cant::pages::PageSpec p = SmallPage(width, int(200 + staves * 13 * sp + 200));
  for (int i = 0; i < staves; ++i)
    p.staves.push_back(MakeStave(200 + i * 13 * sp, 100, width - 100, sp, std::max(1, int(std::lround(sp / 8)))));
  return p;
}

// A valid stem record over the rectangle, pointing down (1) or up (0), with no heads yet.
inline std::unique_ptr<CLocStem> NewStem(const CRect& r, int down) {
  auto s = std::make_unique<CLocStem>();
  s->Reset(nullptr, true);
  s->stemRect = s->boundingRect = r;
  s->stemDown = down;
  s->valid = 1;
  return s;
}

// Runs the stem pass over stave i of n as the job's drivers do (its zones between the
// neighbouring staves) and hands the stave's localiser back with its stems.
inline std::unique_ptr<CLocStave> RunStaveStemPass(CStemPass& pass, StemPage& page, int i, int n) {
  auto st = std::make_unique<CLocStave>(nullptr, i);
  const RecogStaveRecord& r = page.page.Record(i);
  const uint16_t widths = InitialHeadWidths(r);
  st->params.SetFromStave(&r, page.page.pageSize, widths & 0xFF, widths >> 8, 0);
  RunStemPassOnStave(pass, page.page.ctx, *st, i, n);
  return st;
}

}  // namespace cant::recog::test
