// The Properties-mode click: the object under the mouse chooses its property dialog; the
// dialogs fill themselves, run and apply their result. Afterwards the part follows: event
// times where the object affects timing, pagination, the current position.
#include "score/model/ArpeggioChunk.h"
#include "score/model/HitPool.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/NoteChunk.h"
#include "score/model/RestChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TempoChunks.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/spanning/DynamicsChunk.h"
#include "score/spanning/SlurChunk.h"
#include "score/spanning/TempoChangeChunk.h"
#include "score/spanning/TrillChunk.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/SystemManager.h"
#include "render/SystemLayout.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/commands/PropertyDialogs.h"
#include "view/palettes/PaletteManager.h"

namespace {

constexpr uint32_t kStepProperties = 44164;

// The marks of the start and end value dialog: the data of a spanning mark, or the mark.
CScoreObject* StartEndMark(CChunk* owner) {
  if (auto* dynamic = dynamic_cast<CDynaSymbolChunk*>(owner)) return dynamic;
  if (auto* word = dynamic_cast<CTempoSymbolChunk*>(owner)) return word;
  auto* span = dynamic_cast<CLongChunk*>(owner);
  CLongChunkData* data = span ? span->GetData() : nullptr;
  if (dynamic_cast<CHairpinChunkData*>(data) || dynamic_cast<CCrescendoChunkData*>(data) ||
      dynamic_cast<CSlurChunkData*>(data) || dynamic_cast<CAccelerandoChunkData*>(data))
    return data;
  return nullptr;
}

}  // namespace

bool CScoreEditEngine::PropertiesAt(const EditPoint& point) {
  if (!m_score || !EnsurePosition()) return false;
  CChunk* owner = m_touched ? m_touched->owner : nullptr;
  // Heads keep no hit records of their own: a head is found through its stem's.
  if (!owner) owner = NoteUnder(point);
  if (!owner) {
    // On an empty bar: its multi-measure rest.
    if (MultiRestPropertiesAt(point)) RepaginatePart();
    return false;
  }
  if (auto* tempoMark = dynamic_cast<CTempoMarkChunk*>(owner)) {
    if (TempoMarkProperties(*tempoMark)) RepaginatePart();
    return true;
  }
  cant::view::IObjectPropertyDialogs* dialogs = cant::view::GetObjectPropertyDialogs();
  if (!dialogs) return false;
  const uint32_t mode = g_paletteManager.GetModeFlags();
  const bool autoBeaming = (mode & palette_mode::kAutoBeaming) != 0;
  const bool autoSpacing = (mode & palette_mode::kAutoSpacing) != 0;
  bool applied = false;
  bool timing = false;  // the change moves event times
  if (auto* expression = dynamic_cast<CExpressionChunk*>(owner)) {
    // The expression's own dialog; the click is not reported as handled.
    EditExpressionAt(point.x100, expression);
    return false;
  }
  if (CScoreObject* mark = StartEndMark(owner)) {
    applied = dialogs->EditStartEndValues(*mark, *m_score, m_transaction);
  } else if (auto* trill = dynamic_cast<CTrillChunk*>(owner); trill && trill->GetTrill()) {
    applied = dialogs->EditTrill(*trill->GetTrill(), *m_score, m_transaction);
  } else if (auto* arpeggio = dynamic_cast<CArpeggioChunk*>(owner)) {
    applied = dialogs->EditArpeggio(*arpeggio, *m_score, m_transaction);
  } else if (auto* key = dynamic_cast<CKeySignatureChunk*>(owner)) {
    applied = timing = dialogs->EditKeySignature(*key, m_transaction);
  } else if (auto* signature = dynamic_cast<CTimeSignatureChunk*>(owner)) {
    applied = timing = dialogs->EditTimeSignature(*signature, m_transaction);
  } else if (auto* tuplet = dynamic_cast<CTupletChunk*>(owner); tuplet && tuplet->GetTuplet()) {
    applied = timing = dialogs->EditTuplet(*tuplet->GetTuplet(), *m_score, m_transaction);
  } else if (auto* barline = dynamic_cast<CBarlineChunk*>(owner)) {
    // The line's split joins the dialog's step.
    bool split = false;
    const int32_t x = m_touched ? m_touched->left : 0;
    m_transaction->Begin(kStepProperties);
    applied = timing = dialogs->EditBarline(*barline, m_touched ? static_cast<uint32_t>(m_touched->flags) : 0u,
                                            m_score->GetProperties(), m_transaction, split);
    if (applied && split && GetLine()) GetLine()->SplitAfterBarline(m_transaction, barline, x);
    m_transaction->End();
  } else if (dynamic_cast<CNoteChunk*>(owner) || dynamic_cast<CRestChunk*>(owner)) {
    applied = dialogs->EditNoteOrRest(*owner, *m_score, m_transaction, autoBeaming, autoSpacing);
  } else if (auto* stem = dynamic_cast<CStemChunk*>(owner)) {
    // A stem stands for the head under the mouse, or its first head.
    CNoteChunk* note = NoteUnder(point);
    if (!note && !stem->GetNotes().empty()) note = stem->GetNotes().front();
    if (note) applied = dialogs->EditNoteOrRest(*note, *m_score, m_transaction, autoBeaming, autoSpacing);
  } else {
    return false;
  }
  if (applied) {
    if (timing)
      if (CPart* part = GetPart(); part && part->GetSystemManager()) part->GetSystemManager()->ComputeVerticalTimes();
    RepaginatePart();
  }
  return true;
}
