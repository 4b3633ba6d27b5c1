#pragma once
// The page score and the symbol stage of one engraved benchmark page, made ready as a page of
// a recognition job would find them: the score's systems and measures from the page's
// staves, the page's own run tables and barlines, and the system barline pass done.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "EngravedPage.h"

#include "recog/driver/PageContext.h"
#include "recog/driver/PageRequest.h"
#include "recog/driver/StaveTable.h"
#include "recog/locpage/LocPage.h"
#include "recog/locpage/RecogScoreGrid.h"
#include "recog/locpage/ScoreBuilder.h"
#include "recog/locpage/SymbolStage.h"
#include "recog/locpage/SystemBarlines.h"

namespace cant::recog::tools {

// An engraved page after staff and barline detection: its image, stave and barline tables
// and a page context holding them (the barline table and the page's bits in place).
struct SymbolStagePage {
  LoadedPage image;
  RecogStaveTable staves;
  RecogBarlineTable bars{};
  std::unique_ptr<CRecogPageContext> ctx;
  std::string error;
};

// False (with the error in `page`) when the page cannot be read or detected.
inline bool LoadSymbolStagePage(const std::string& name, SymbolStagePage& page) {
  EngravedTables keeper;
  if (!DetectEngravedStaves(name, page.image, keeper, page.error)) return false;
  page.staves = keeper.staves;
  page.bars = keeper.bars;
  page.ctx = MakeEngravedContext(page.image, keeper.staves, page.error);
  if (!page.ctx) return false;
  page.ctx->barlineTable.reset(new RecogBarlineTable(keeper.bars));
  page.ctx->dibHeader = page.image.view;
  return true;
}

struct EngravedPageScore {
  CRecogScoreGrid grid;
  RecogObjectIdCounter ids{0};
  CRecogScoreBuilder builder{grid, ids};
  explicit EngravedPageScore(const RecogStaveTable& staves) {
    builder.CreatePart();
    builder.BeginPage("", 1, {75600, 106920}, 300);
    builder.BuildMeasures(staves);
  }
};

// `bits`: the page's own bits, which the stage reads (and masks) in place.
inline RecogPageRequest PrepareSymbolStage(CRecogSymbolStage& stage, CRecogPageContext& c, std::vector<uint8_t>& bits,
                                           const RecogStaveTable& staves, const RecogBarlineTable& bars,
                                           CRecogScoreBuilder& builder) {
  // The mask step of an earlier round left the run tables of the masked page.
  c.runLengths.EncodePage(c.pageFormat, bits.data());
  RecogBarlineTable pageBars = bars;
  *c.barlineTable = bars;
  stage.SetBuilder(builder);
  stage.Attach(c);
  CRecogSystemBarlines(300).GroupSystems(staves, pageBars, builder, stage.Page().barlines);
  RecogPageRequest request;
  request.pageNumber = 1;
  request.dibHeader = c.dibHeader;
  return request;
}

}  // namespace cant::recog::tools
