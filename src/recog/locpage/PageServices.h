#pragma once
// The page driver's services filled by the page localiser and the score builder: the page
// builder, the system grouping with its barline pass, the barline items of the page driver
// and the barline column alignment of the barline stage.
#include "recog/barlines/BarlineStage.h"
#include <functional>

#include "recog/driver/RecogGeometry.h"
#include "recog/driver/RecogServices.h"

namespace cant::recog {

class CLocMgr;
class CRecogScoreBuilder;

// The score builder as the page driver sees it.
class CRecogPageBuilderService : public IRecogPageBuilder {
 public:
  explicit CRecogPageBuilderService(CRecogScoreBuilder& builder) : builder_(builder) {}
  void BeginPage(const RecogPageRequest& request, unsigned pageNumber, const RecogPageSize& page,
                 int resolution) override;
  void EndPage() override;
  void BuildMeasures(const RecogStaveTable& staves) override;

 private:
  CRecogScoreBuilder& builder_;
};

// The system barline pass on the page context's tables; items go to the barline manager.
class CRecogSystemGroupingService : public IRecogSystemGrouping, public IRecogBarlineAlignment {
 public:
  CRecogSystemGroupingService(CRecogScoreBuilder& builder, CLocMgr& barlineItems)
      : builder_(builder), items_(barlineItems) {}
  int GroupSystems(CRecogPageContext& context) override;
  int AlignBarlineColumns(CRecogPageContext& context) override;
  // The test that tells a time-signature digit's stroke from a barline (none by default).
  using DigitStrokeTest = std::function<bool(CRecogPageContext& context, int stave, const CRect& stroke)>;
  void SetDigitStrokeTest(DigitStrokeTest f) { digitStroke_ = std::move(f); }

 private:
  DigitStrokeTest digitStroke_;
  CRecogScoreBuilder& builder_;
  CLocMgr& items_;
};

// The page driver's own barline items (flag, kind) for the barline manager.
class CRecogBarlineItemsService : public IRecogBarlineItems {
 public:
  explicit CRecogBarlineItemsService(CLocMgr& items) : items_(items) {}
  void InsertItemSorted(int key, int left, int top, int right, int bottom, int value1, int value2) override;

 private:
  CLocMgr& items_;
};

}  // namespace cant::recog
