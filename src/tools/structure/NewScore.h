#pragma once
// A new score from the New dialog's choice: a template score of the program's "Templates"
// folder named by the score template table, or, for template index 10, one part built from
// the parameters; and a part added to a score from the same parameters.
#include <cstdint>

#include "base/SystemTemplates.h"
#include "score/tree/PartTemplatesRecord.h"

class CPart;
class CScore;
class CUndoTransaction;
class IScoreDocument;

namespace new_score {

// The template index that builds from the parameters instead of loading a template file.
inline constexpr int kFromParameters = 10;
inline constexpr const char* kSoloTemplate = "IDR_ST_SYSTEM_SOLO_PART";
inline constexpr const char* kPianoTemplate = "IDR_ST_SYSTEM_PIANO";
inline constexpr const char* kVocalPianoTemplate = "IDR_ST_SYSTEM_VOCAL_PIANO";
inline constexpr const char* kDrumTemplate = "IDR_ST_SYSTEM_DRUM";
// The folder of the template scores in the program folder.
inline constexpr const char* kTemplateFolder = "Templates";

}  // namespace new_score

// Makes the score (which must be empty) the document's and builds it: 1 when made, 0 when
// the template index is unusable or the template file does not load (the loader has told the
// user). paperType 1 (A4) picks the A4 values of a template.
int32_t BuildNewScore(CScore& score, IScoreDocument* document, int32_t paperType, CNewScoreDescription spec,
                      CNewSystemSpec layout, const PartTemplatesRecord& pageTemplates, const CSystemTemplateTable& table);

// Inserts at the index a part built from the parameters (its staves, bars, clefs, keys,
// spacing and page templates) and repaginates; the new part, or null.
CPart* AddPartFromSpec(CScore& score, int32_t index, CUndoTransaction* transaction,
                       const PartTemplatesRecord& pageTemplates, const CNewSystemSpec& layout,
                       const CNewScoreDescription& spec);
