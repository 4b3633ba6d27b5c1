#pragma once
// The evaluator's "text" stage: the page text pass of the program (bands above, between and
// below the detected staves; glyph segmentation; the character recogniser and the character
// net; lines and words; CANT_EVAL_TEXT_NET=0 without the net) against the pages' text truth:
// the engraver's texts with their boxes (engraved pages) or the lyrics of the page's parts
// (corpus pages).
#include <string>
#include <vector>

#include "Recognisers.h"

namespace cant::eval {

struct TextPage {
  std::string name;
  std::string kind;                          // the index's kind: engraved, corpus, degraded, ...
  const pages::PageRecord* record = nullptr;
};

struct TextOptions {
  // Projection falls back to tracking on a page where it finds no stave, as the recognition
  // job does.
  StaveAlgorithm algorithm = StaveAlgorithm::Projection;
  bool quiet = false;
  bool lines = false;     // print every truth line beside the stretch it was aligned to
};

// Runs the stage on every page with text truth among `pages`; prints a row per page, the
// characters most often misread and the summary line. Prints "not available" when the text
// reader or staff detection is not part of the build.
void TextStage(const std::vector<TextPage>& pages, const TextOptions& options);

}  // namespace cant::eval
