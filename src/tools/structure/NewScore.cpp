/*
 * Creates a score either by loading a template file or by building a single part from dialog
 * parameters. BuildNewScore settles the template row first, then loads or builds, then puts title,
 * composer, tempo and paper over the result. AddPartFromSpec does the building for the parameter
 * way and can also add a part to a score that already has some. Both rely on transactions made on
 * the spot, which take new ids from the score's own counter.
 */
#include "tools/structure/NewScore.h"

#include <algorithm>

#include "base/FileHelpers.h"
#include "base/RuzStream.h"
#include "files/ScoreFileLoader.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreSetup.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "tools/instruments/InstrumentTemplateTable.h"
#include "undo/UndoTransaction.h"

namespace {

constexpr uint32_t kMessageFileCorrupted = 162;

// A template staff's bracketing word, or the single-staff word when the template gives none.
uint16_t Bracketing(const CNewSystemStaff& staff) { return staff.value ? staff.value : 7; }

}  // namespace

// Inserts an empty part, translates layout and spec into a ScoreSetup, and lets the part apply it.
// When the caller passes no transaction a local one serves for the calls that require one.
CPart* AddPartFromSpec(CScore& score, int32_t index, CUndoTransaction* transaction,
                       const PartTemplatesRecord& pageTemplates, const CNewSystemSpec& layout,
                       const CNewScoreDescription& spec) {
  CUndoTransaction own(nullptr, nullptr, score.GetIdCounter());
  CUndoTransaction* t = transaction ? transaction : &own;
  CPart* part = score.InsertNewPartUndoable(t, index);
  if (!part) return nullptr;
  ScoreSetup setup;
  setup.score = &score;
  setup.transaction = t;
  setup.pageTemplates = pageTemplates;
  // The clamp keeps every index into the per-staff tables below in range and guarantees at least
  // one staff.
  const int32_t staves = std::clamp<int32_t>(layout.staves, 1, CNewScoreSpec::kMaxStaves);
  setup.spec.staffCount = staves;
  setup.spec.clefsAndKeys = spec.insertClefs != 0;
  setup.spec.staffSize = layout.records[0].lineSpacing;
  setup.spec.partName = spec.partName;
  setup.spec.title = spec.titleShown != 0;
  setup.spec.composer = spec.composerShown != 0;
  setup.spec.lineCount = std::max<int32_t>(layout.systemsPerPage, 1);
  setup.spec.barsPerLine = std::max<int32_t>(layout.measures, 1);
  // The first value comes from the top staff and the second from the bottom one: with 3 staves,
  // records 0 and 2; with a single staff, record 0 twice.
  setup.spec.spacing[0] = layout.records[0].spacingBelow;
  setup.spec.spacing[1] = layout.records[size_t(staves - 1)].spacingBelow;
  for (int32_t i = 0; i < staves; ++i) {
    setup.spec.clefs[size_t(i)] = spec.staffTable1[size_t(i)];
    setup.spec.keys[size_t(i)] = spec.staffTable2[size_t(i)];
    ScoreSetupStaff staff;
    staff.templateIndex = layout.records[size_t(i)].number;
    staff.bracketing = Bracketing(layout.records[size_t(i)]);
    setup.staves.push_back(staff);
  }
  part->ApplyScoreSetup(setup);
  // Each staff plays its template's instrument of the score's table.
  const int32_t instruments = score.GetInstrumentTable().GetCount();
  // Runs after ApplyScoreSetup, so that the grid has the staves. A template index beyond the
  // score's instrument table is skipped, leaving the staff with what the setup gave it.
  if (CSystemManager* grid = part->GetSystemManager())
    for (int32_t i = 0; i < staves && i < grid->GetStaffCount(); ++i)
      if (CStaff* staff = grid->GetStaff(i); staff && setup.staves[size_t(i)].templateIndex < instruments)
        staff->SetInstrumentIndexRaw(setup.staves[size_t(i)].templateIndex);
  score.Repaginate(nullptr);
  return part;
}

// spec and layout are taken by value because the parameter way overwrites both, and the caller's
// records stay untouched.
int32_t BuildNewScore(CScore& score, IScoreDocument* document, int32_t paperType, CNewScoreDescription spec,
                      CNewSystemSpec layout, const PartTemplatesRecord& pageTemplates, const CSystemTemplateTable& table) {
  score.SetDocument(document);
  int32_t index = spec.systemType;
  const bool fromParameters = index == new_score::kFromParameters;
  // A choice at or past the last table row is replaced by the named template for its staff count.
  // With 11 rows, choice 10 and 2 staves, 10 >= 10 holds and index becomes the piano row.
  // fromParameters was fixed before this, so the row then only supplies values and no file is
  // loaded.
  if (index >= table.GetCount() - 1 && layout.staves >= 1 && layout.staves <= 3) {
    static const char* const kByStaves[] = {new_score::kSoloTemplate, new_score::kPianoTemplate,
                                            new_score::kVocalPianoTemplate};
    index = table.FindByName(kByStaves[layout.staves - 1]);
  }
  // Together the two tests refuse a name that was not found and a row outside the table, whichever
  // way was chosen.
  if (index < 0 || (!fromParameters && index >= table.GetCount())) return 0;
  if (fromParameters && index >= table.GetCount()) return 0;

  if (!fromParameters) {
    RuzStreamReader reader(MakeProgramFilePath(std::string(new_score::kTemplateFolder) + "/" + table.Get(index).file));
    if (!reader.LoadFile()) {
      ShowScoreFileMessage(kMessageFileCorrupted);
      return 0;
    }
    // A load may fail after some parts were read. Removing them leaves the score without parts.
    if (!score.LoadRuz(document, reader)) {
      while (score.GetPartCount() > 0) score.RemovePartAt(0);
      return 0;
    }
  }
  // The user's instruments, not the template's.
  score.SetInstrumentTable(instruments::MakeDefaultTable());

  // The template row fills the layout first, then its per-staff values replace the caller's
  // tables, which AddPartFromSpec reads as clefs and keys.
  if (fromParameters) {
    layout.FillFromTemplate(table, index, paperType);
    spec.ResetStaffTables();
    for (int32_t i = 0; i < layout.staves && i < CNewScoreSpec::kMaxStaves; ++i) {
      spec.staffTable1[size_t(i)] = layout.records[size_t(i)].first;
      spec.staffTable2[size_t(i)] = layout.records[size_t(i)].second;
    }
  }
  // Set after loading, so the dialog's title and composer win over those in the template file.
  score.SetTitle(spec.title);
  score.SetComposer(spec.composer);
  if (fromParameters) {
    CUndoTransaction transaction(nullptr, nullptr, score.GetIdCounter());
    transaction.Begin(0);
    AddPartFromSpec(score, 0, &transaction, pageTemplates, layout, spec);
    transaction.End();
  }
  score.SetDefaultTempo(spec.tempo[0], spec.tempo[1], spec.tempo[2]);
  score.RenumberParts();
  score.Repaginate(nullptr);
  // A loaded part keeps its own page templates except for paper type, orientation and the four
  // fixed values. The parameter way needs none of this, as its part received pageTemplates whole.
  // The pages are then laid out again for the new paper.
  if (!fromParameters) {
    CUndoTransaction transaction(nullptr, nullptr, score.GetIdCounter());
    transaction.Begin(0);
    for (CPart* part : score.GetParts()) {
      PartTemplatesRecord templates = part->GetPageTemplates();
      templates.paperType = pageTemplates.paperType;
      templates.orientation = pageTemplates.orientation;
      for (int i = 0; i < 4; ++i) templates.fixed[i] = pageTemplates.fixed[i];
      part->SetPageTemplatesUndoable(&transaction, templates);
    }
    transaction.End();
    score.Repaginate(nullptr);
  }
  return 1;
}
