#pragma once
// The evaluator's "noteheads" stage: the notes the recognition job commits on a page, matched
// one to one with the engraved noteheads of the page's geometry.
#include <string>
#include <vector>

#include "Recognisers.h"

namespace cant::eval {

struct NoteheadPage {
  std::string name;
  std::string kind;                          // the index's kind: engraved, corpus, degraded, ...
  const pages::PageRecord* record = nullptr;  // with geometry
};

struct NoteheadOptions {
  StaveAlgorithm algorithm = StaveAlgorithm::Projection;
  bool quiet = false;
  bool misses = false;  // list every truth head not found and every false note
};

// Runs the stage on the clean engraved pages among `pages` (those whose geometry comes from
// the engraver); prints a row per page and the summary. Prints "not available" when the
// recognition job is not part of the build.
void NoteheadStage(const std::vector<NoteheadPage>& pages, const NoteheadOptions& options);

}  // namespace cant::eval
