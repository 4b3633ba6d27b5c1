#pragma once
// Score documents with laid-out pages for the view tests: a pagination installed for the
// test program (the layout's own arrives with the score files), and builders of parts.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "render/PageLayout.h"
#include "render/PageTemplate.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "support/LayoutBuilder.h"
#include "support/ScoreGrid.h"
#include "view/Cantorelle4Doc.h"

namespace view_test {

inline void DeletePage(CPageLayout* page) { delete page; }

// Lays a part out on A4 pages as the layout tests do; the first page keeps room for the title.
inline void TestPaginator(CPart& part, bool) {
  CPartPageTemplates templates(1, 0);
  auto pages = layout_test::Paginate(&part, templates, CPageLayout::kTitleHeight, 0);
  std::vector<CPageLayout*> raw;
  for (auto& p : pages) raw.push_back(p.release());
  part.SetPages(raw);
  // As the program's pagination does: the spanning marks (beams, ties) follow the notes the
  // layout moved.
  if (IStaffServices* services = GetStaffServices(); services && part.GetSystemManager())
    for (CStaff* staff : std::vector<CStaff*>(part.GetSystemManager()->GetStaves()))
      if (staff) services->UpdateSpanningMarks(*staff);
}

inline void InstallTestLayout() {
  CPart::SetPageDeleter(&DeletePage);
  CScore::SetPaginator(&TestPaginator);
}

// Appends a part of `staves` staves and `columns` bar columns of the given width.
inline CPart* AddPart(CCantorelle4Doc& doc, int32_t staves, int32_t columns, int32_t width = 10668,
                      const std::string& name = "Piano") {
  CScore* score = doc.EnsureScore();
  std::atomic<uint32_t>& counter = *doc.GetObjectIdCounter();
  auto* part = new CPart(++counter);
  part->InitForBuild(score);
  part->SetName(name);
  score->AddPart(part);
  cant::test::FillScoreGrid(*part, staves, std::vector<int32_t>(static_cast<size_t>(columns), width),
                            std::vector<int32_t>(static_cast<size_t>(columns), 1), counter)
      ->RenumberBars();
  return part;
}

// A clef and two quarter notes (e' and g') in each of the first `columns` bars of every staff;
// the stems in bar order, staff by staff.
inline std::vector<CStemChunk*> AddNotes(CPart& part, std::atomic<uint32_t>& counter, int32_t columns) {
  std::vector<CStemChunk*> stems;
  CSystemManager* grid = part.GetSystemManager();
  for (int32_t s = 0; s < grid->GetStaffCount(); ++s)
    for (int32_t c = 0; c < columns && c < grid->GetSystemCount(); ++c) {
      CMeasure* m = grid->GetSystem(c)->GetMeasure(s);
      auto* clef = new CClefChunk(++counter, CClefChunk::kTreble);
      clef->SetPositionRaw(0);
      m->AddChunk(clef);
      for (int32_t position : {2000, 6000}) {
        auto* event = new CVerticalEventChunk(++counter);
        event->SetPositionRaw(position);
        m->AddChunk(event);
        auto* stem = new CStemChunk(++counter, 4);
        int32_t voice = -1;
        event->AddVoice(stem, voice);
        stem->AddNote(new CNoteChunk(++counter, CNoteChunk::kOwnStaff | (32768u + 2u)));
        stems.push_back(stem);
      }
    }
  grid->RebuildContextChains();
  return stems;
}

// A blank one-staff part of `columns` visible bars, each starting with a treble clef.
inline CPart* AddBlankTreblePart(CCantorelle4Doc& doc, int32_t columns) {
  CPart* part = AddPart(doc, 1, columns);
  std::atomic<uint32_t>& counter = *doc.GetObjectIdCounter();
  for (CSystem* column : part->GetSystemManager()->GetSystems()) {
    auto* clef = new CClefChunk(++counter, CClefChunk::kTreble);
    clef->SetPositionRaw(0);
    column->GetMeasure(0)->AddChunk(clef);
    column->GetMeasure(0)->SetVisibleRaw(true);
  }
  part->GetSystemManager()->RebuildContextChains();
  return part;
}

}  // namespace view_test
