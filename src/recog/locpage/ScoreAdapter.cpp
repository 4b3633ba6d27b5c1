#include "recog/locpage/ScoreAdapter.h"

#include <algorithm>

#include "recog/locpage/RecogScoreGrid.h"
#include "score/model/ClefChunk.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/PartTemplatesRecord.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"

namespace cant::recog {

namespace {

void FillMeasure(CMeasure& m, const RecogMeasureData& d) {
  m.SetVisibleRaw(d.inUse);
  if (!d.inUse) return;
  if (d.lineSpacing > 0) m.SetSpacingUndoable(nullptr, d.spaceAbove, d.spaceBelow, d.lineSpacing);
  if (d.lineCount > 0 && d.lineCount != m.GetLineCount()) m.SetLineCount(d.lineCount);
  if (d.recogPage >= 0) {
    CPageRect r;
    r.Set(d.recogPage, d.recogRect.left, d.recogRect.top, d.recogRect.right, d.recogRect.bottom);
    m.SetRecogRectRaw(r);
  }
  if (d.measureRepeat) m.SetRepeatLast(true);
}

// The events of a page score with their stems, notes and rests, in the order the builder
// made them (an owner always comes before what it holds). What a measure or an owner
// refuses is dropped with everything it would have held.
void AddEvents(CSystemManager& grid, const CRecogScoreGrid& page, int firstColumn, int pageBase,
               std::atomic<uint32_t>& ids) {
  std::vector<CChunk*> made(page.chunks.size(), nullptr);
  for (size_t k = 0; k < page.chunks.size(); ++k) {
    const CRecogScoreGrid::Placed& p = page.chunks[k];
    const RecogChunk& c = p.chunk;
    CChunk* owner = p.owner >= 0 && static_cast<size_t>(p.owner) < k ? made[static_cast<size_t>(p.owner)] : nullptr;
    switch (c.kind) {
      case RecogChunkKind::VerticalEvent: {
        if (p.row < 0 || p.owner >= 0) break;
        CSystem* column = grid.GetSystem(firstColumn + p.column);
        CMeasure* m = column ? column->GetMeasure(p.row) : nullptr;
        if (!m) break;
        auto* event = new CVerticalEventChunk(++ids);
        event->SetPositionRaw(std::clamp(c.position, 0, 0x8000));
        if (c.grace) event->SetGrace(true);
        if (m->AddChunk(event))
          made[k] = event;
        else
          delete event;
        break;
      }
      case RecogChunkKind::Stem:
      case RecogChunkKind::Rest: {
        auto* event = dynamic_cast<CVerticalEventChunk*>(owner);
        if (!event) break;
        CDurationChunk* chunk = nullptr;
        const int code = std::clamp(c.duration, 1, 10);
        const int dots = std::clamp(c.dots, 0, 3);
        if (c.kind == RecogChunkKind::Stem) {
          chunk = new CStemChunk(++ids, code, dots);
        } else {
          auto* rest = new CRestChunk(++ids, code, dots);
          rest->SetPositionWord(static_cast<uint32_t>(c.restPosition));
          chunk = rest;
        }
        int32_t voice = -1;
        if (event->AddVoice(chunk, voice))
          made[k] = chunk;
        else
          delete chunk;
        break;
      }
      case RecogChunkKind::Note: {
        auto* stem = dynamic_cast<CStemChunk*>(owner);
        if (!stem) break;
        const int accidental = c.accidental == 255 ? 0 : c.accidental;
        auto* note = new CNoteChunk(++ids, static_cast<uint32_t>(c.pitch), accidental);
        if (c.hasPageRect)
          note->SetPageRect(c.pageIndex + pageBase, c.pageRect.left, c.pageRect.top, c.pageRect.right,
                            c.pageRect.bottom);
        if (stem->AddNote(note))
          made[k] = note;
        else
          delete note;
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

CPart* AddRecognizedPart(CScore& score, const std::vector<const CRecogScoreGrid*>& pages,
                         std::atomic<uint32_t>& ids) {
  size_t rows = 0;
  bool any = false;
  for (const CRecogScoreGrid* g : pages) {
    if (!g || !g->hasPart) continue;
    any = true;
    rows = std::max(rows, g->rows.size());
  }
  if (!any) return nullptr;

  auto* part = new CPart(++ids);
  part->InitForBuild(&score);
  score.AddPart(part);
  CSystemManager* grid = part->GetSystemManager();
  grid->SetIdCounter(&ids);
  grid->SetOwnerAndSize(part, 0, 0);
  for (size_t r = 0; r < rows; ++r) grid->SetStaffAt(static_cast<int32_t>(r), new CStaff(++ids));
  const std::vector<CStaff*> staves = grid->GetStaves();

  CBarlineChunk* left = nullptr;
  int32_t index = 0;
  // The page of a measure as the part counts its recognised pages.
  int pageBase = 0;
  for (const CRecogScoreGrid* g : pages) {
    if (!g || !g->hasPart) continue;
    for (const CRecogScoreGrid::Column& col : g->columns) {
      auto* column = new CSystem(++ids, 0, grid, index);
      grid->SetSystemAt(index, column);
      column->InitMeasures(grid, staves, index, col.width > 0 ? col.width : CSystem::kDefaultWidth);
      if (!left) left = new CBarlineChunk(++ids);
      column->SetBarline(CSystem::kLeftSide, left, nullptr);
      auto* right = new CBarlineChunk(++ids);
      column->SetBarline(CSystem::kRightSide, right, nullptr);
      left = right;
      for (int k = 0; k < 5; ++k) column->SetParam(k, col.params[k]);
      column->SetMultiRestCount(std::max(1, col.multiRest));
      for (size_t r = 0; r < rows; ++r) {
        CMeasure* m = column->GetMeasure(static_cast<int32_t>(r));
        if (!m) continue;
        if (r < col.measures.size()) {
          RecogMeasureData d = col.measures[r];
          if (d.recogPage >= 0) d.recogPage += pageBase;
          FillMeasure(*m, d);
        } else {
          m->SetVisibleRaw(false);  // the page has fewer staves than the part
        }
      }
      ++index;
    }
    // Clefs, at their positions in their measures (the other objects come with their
    // recognisers).
    const int firstColumn = index - static_cast<int>(g->columns.size());
    for (const CRecogScoreGrid::Placed& p : g->chunks) {
      if (p.chunk.kind != RecogChunkKind::Clef || p.row < 0 || p.owner >= 0) continue;
      CSystem* column = grid->GetSystem(firstColumn + p.column);
      CMeasure* m = column ? column->GetMeasure(p.row) : nullptr;
      if (!m) continue;
      // Fresh ids in page order: the part is the same whatever thread recognised which page.
      auto* clef = new CClefChunk(++ids, std::clamp(p.chunk.value & 0x7F, 1, 11));
      clef->SetPositionRaw(p.chunk.position);
      if (!m->AddChunk(clef)) delete clef;
    }
    AddEvents(*grid, *g, firstColumn, pageBase, ids);
    pageBase += static_cast<int>(g->pages.size());
  }
  grid->RenumberBars();
  // Clefs and keys in force and the events' times, as a loaded score has them.
  grid->RebuildContextChains();
  grid->ComputeVerticalTimes();
  // Each scanned page's format (its size and the margins the builder measured around its
  // systems) becomes a recognised page template, and the part lays its pages out page for
  // page like the scanned ones: the systems' spacing was measured to fill exactly that page.
  PartTemplatesRecord templates = part->GetPageTemplates();
  for (const CRecogScoreGrid* g : pages) {
    if (!g || !g->hasPart) continue;
    for (const RecogPageTemplate& page : g->pages) {
      PageTemplateRecord t;
      t.width = page.width;
      t.height = page.height;
      t.topMargin = page.topMargin;
      t.bottomMargin = page.bottomMargin;
      t.leftMargin = page.leftMargin;
      t.rightMargin = page.rightMargin;
      t.name = "Recognized page " + std::to_string(templates.recognized.size() + 1);
      templates.recognized.push_back(t);
    }
  }
  if (!templates.recognized.empty()) {
    templates.mode = 0;
    part->SetPageTemplates(templates);
  }
  return part;
}

}  // namespace cant::recog
