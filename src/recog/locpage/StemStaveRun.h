#pragma once
// The stem pass over one stave of the page's stave table, as every recognition thread runs
// it: the stave with its neighbours above and below, and its search zones between them.
// Header only, so that the stem folder's tests and fuzz target run the stave exactly as the
// job does without linking the job's passes.
#include "recog/driver/BarlineTable.h"
#include "recog/driver/PageContext.h"
#include "recog/driver/StaveTable.h"
#include "recog/stave/SearchZones.h"
#include "recog/stem/StemPass.h"

namespace cant::recog {

// The pass's view of stave `index` of the first `count` staves of the context's table: the
// stave with its neighbours and its search zones. False (nothing to run) for an index outside
// them or a context without a table. Measuring the zones moves the stave table's cursor (and
// puts it back), so this runs on the page's own thread; the pass itself (RunStemPass) reads
// only the records and the page's run tables.
inline bool MakeStemPassStave(CRecogPageContext& context, CLocStave& stave, int index, int count, StemPassStave& s) {
  if (!context.staveTable) return false;
  const RecogStaveTable& table = *context.staveTable;
  if (count > table.staveCount) count = table.staveCount;
  if (count > kMaxStaves) count = kMaxStaves;
  if (index < 0 || index >= count) return false;
  s.stave = &stave;
  s.index = index;
  s.current = &table.staves[index];
  s.above = index > 0 ? &table.staves[index - 1] : nullptr;
  s.below = index + 1 < count ? &table.staves[index + 1] : nullptr;
  CRecogZoneStaves zs;
  zs.above = index - 1;
  zs.current = index;
  zs.below = index + 1 < count ? index + 1 : -1;
  const RecogBarlineRecord* bars =
      context.barlineTable ? &(*context.barlineTable)[static_cast<size_t>(index)] : nullptr;
  ComputeScanZoneSets(context, zs, bars, s.zones);
  return true;
}

// Stave `index` of the first `count` staves of the context's table; nothing (zero counts)
// for an index outside them or a context without a table.
inline StemPassCounts RunStemPassOnStave(CStemPass& pass, CRecogPageContext& context, CLocStave& stave, int index,
                                         int count) {
  StemPassStave s;
  if (!MakeStemPassStave(context, stave, index, count, s)) return {};
  return RunStemPass(pass, s);
}

}  // namespace cant::recog
