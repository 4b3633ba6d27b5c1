// The edit engine's symbol operations: time and key signatures, clefs, the single symbols
// placed at a point, articulations and the barline deletion.
#include <algorithm>

#include "app/framework/MessageBox.h"
#include "base/StringTable.h"
#include "render/StaffLayout.h"
#include "render/SystemLayout.h"
#include "score/model/ClefChunk.h"
#include "score/model/HitPool.h"
#include "score/model/KeySignatureChunk.h"
#include "score/model/MarkChunks.h"
#include "score/model/MeasureChunk.h"
#include "score/model/StemChunk.h"
#include "score/model/TimeSignatureChunk.h"
#include "score/tree/Barline.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "score/tree/TreeOperations.h"
#include "undo/SignatureOperations.h"
#include "undo/UndoTransaction.h"
#include "view/ScoreEditEngine.h"
#include "view/edit/EditSteps.h"
#include "view/palettes/PaletteManager.h"

namespace {

// Ties a menu command to the undo step it opens and to the tag and kind of the chunk it creates.
struct SymbolEntry {
  UINT command;
  UINT step;
  const char* tag;
  int32_t kind;
};

// The rows are not sorted by command, so FindSymbol searches them one by one. Command 16508, for
// example, opens step 44018 and creates a "dyns" chunk of kind 3.
constexpr SymbolEntry kSymbols[] = {
    {16554, 44017, "dyns", 13}, {16508, 44018, "dyns", 3},  {16509, 44019, "dyns", 4},  {16510, 44020, "dyns", 5},
    {16511, 44021, "dyns", 6},  {16558, 44022, "dyns", 15}, {16512, 44023, "dyns", 7},  {16513, 44024, "dyns", 8},
    {16514, 44025, "dyns", 9},  {16515, 44026, "dyns", 10}, {16555, 44027, "dyns", 14}, {16518, 44028, "temp", 1},
    {16519, 44029, "temp", 2},  {16520, 44030, "temp", 3},  {16521, 44031, "temp", 4},  {16522, 44032, "temp", 5},
    {16523, 44033, "temp", 6},  {16524, 44034, "temp", 7},  {16525, 44035, "temp", 8},  {16562, 44185, "temp", 9},
    {16532, 44036, "pedl", 1},  {16533, 44037, "pedl", 0},  {16551, 44038, "brth", 0},
};
// These ten commands need no table rows: they share one step and one tag, and the kind is the
// distance from the first.
constexpr UINT kFirstRehearsal = 16536;
constexpr UINT kLastRehearsal = 16545;

// Packs four characters with the first in the highest byte: "dyns" gives 0x64796E73. The text must
// have at least four characters. The cast to uint8_t keeps a negative char from spreading its sign
// into the higher bytes.
uint32_t Tag(const char* text) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 | uint32_t(uint8_t(text[2])) << 8 |
         uint32_t(uint8_t(text[3]));
}

// A missing row or staff refuses too, which spares InsertKeySignatureAt a null test of its own.
bool RowRefusesKeys(const CStaffLayout* row) {
  const CStaff* staff = row ? row->GetStaff() : nullptr;
  return !staff || staff->IsPercussionStaff() || staff->IsTablatureStaff();
}

}  // namespace

// The three results are written only when the command is found; on false they keep the caller's
// values.
bool CScoreEditEngine::FindSymbol(UINT command, UINT& step, uint32_t& tag, int32_t& kind) {
  for (const SymbolEntry& e : kSymbols)
    if (e.command == command) {
      step = e.step;
      tag = Tag(e.tag);
      kind = e.kind;
      return true;
    }
  if (command >= kFirstRehearsal && command <= kLastRehearsal) {
    step = 44039;
    tag = Tag("fing");
    // Command 16538 gives kind 2, and the last one, 16545, gives 9.
    kind = static_cast<int32_t>(command - kFirstRehearsal);
    return true;
  }
  return false;
}

// Either replaces the touched symbol or places a new one in the bar at x100. Both ways meet in the
// same insertion, within one step, so undoing a replacement also brings the old symbol back.
bool CScoreEditEngine::InsertSymbol(UINT command, int32_t x100, uint32_t placement, bool hidden, CHitRect* touched) {
  UINT step = 0;
  uint32_t tag = 0;
  int32_t kind = 0;
  if (!FindSymbol(command, step, tag, kind) || !m_transaction || !EnsurePosition() || !m_staffRow) return false;
  m_transaction->Begin(step);
  CMeasure* measure = nullptr;
  int32_t position = 0;
  auto* old = touched ? dynamic_cast<CSimpleMeasureChunk*>(touched->owner) : nullptr;
  if (old && dynamic_cast<CMeasure*>(old->GetMeasure())) {
    // A symbol under the pointer is replaced in its place.
    measure = dynamic_cast<CMeasure*>(old->GetMeasure());
    // Position and placement are read before the old symbol is deleted, and its placement
    // overrides the one the caller passed.
    position = old->GetPosition();
    placement = old->GetPlacement();
    old->DeleteUndoable(m_transaction, 0);
    // The hit belongs to the symbol just deleted, so it must not be used again.
    m_touched = nullptr;
  } else {
    int32_t xIn = 0;
    measure = FindMeasureAt(m_staffRow, x100, true, xIn);
    // A point left of the bar's first position would give a negative value; it counts as 0.
    if (measure) position = std::max(0, PositionInBar(measure, xIn));
  }
  CSimpleMeasureChunk* chunk = nullptr;
  if (measure) {
    // A symbol in an invisible bar would not be seen, so the bar is shown, in the same step.
    if (!measure->IsVisible()) measure->SetVisibleUndoable(m_transaction, true);
    chunk = InsertSimpleMeasureChunkUndoable(m_transaction, measure, tag, kind, position);
    if (chunk) {
      if (hidden) chunk->SetHiddenUndoable(m_transaction, true);
      chunk->SetPlacementUndoable(m_transaction, placement);
    }
  }
  m_transaction->End();
  return chunk != nullptr;
}

// The signature belongs to a whole bar column, so the clicked bar serves only to find the column,
// and the change reaches its other staves too.
bool CScoreEditEngine::InsertTimeSignatureAt(int32_t x100, UINT tool, bool hidden) {
  // Indexed by the tool's distance from 16474: tool 16478 gives row 4, which is 3/4. The first two
  // rows carry 0 as their denominator.
  static constexpr int32_t kForms[][2] = {{4, 0}, {2, 0}, {2, 2}, {2, 4}, {3, 4}, {4, 4}, {3, 8}, {6, 8}};
  int32_t numerator = 0, denominator = 0;
  if (tool >= 16474 && tool <= 16481) {
    numerator = kForms[tool - 16474][0];
    denominator = kForms[tool - 16474][1];
  } else if (tool == CPaletteManager::kCustomTimeSignature) {
    numerator = g_paletteManager.Values()[1];
    denominator = g_paletteManager.Values()[2];
  } else {
    return false;
  }
  (void)hidden;
  if (!m_transaction || !EnsurePosition() || !m_staffRow) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, false, xIn);
  CSystem* column = measure ? measure->GetSystem() : nullptr;
  if (!column) return false;
  m_transaction->Begin(edit_steps::kChangeTimeSignature);
  CTimeSignatureChunk* signature = measure->GetTimeSignature();
  // The bar may share a signature that began in an earlier column. Changing that one would alter
  // the earlier bars as well, so this column first gets a signature of its own.
  if (!signature || !signature->IsFirstOwner(column)) {
    m_transaction->Add(std::make_unique<COpTimeSignatureIns>(*column, m_transaction->NewObjectId()));
    // The insertion gives back no chunk, so the new signature is read from the column.
    signature = column->GetTimeSignature();
  }
  if (signature) m_transaction->Add(std::make_unique<COpTimeSignatureChg>(*signature, numerator, denominator, true));
  m_transaction->End();
  // Another bar length can shift the times of what follows, so they are computed before the page
  // is laid out again.
  if (CSystemManager* grid = column->GetSystemManager()) grid->ComputeVerticalTimes();
  RepaginatePart();
  return signature != nullptr;
}

bool CScoreEditEngine::InsertKeySignatureAt(int32_t x100, UINT tool, bool hidden) {
  (void)hidden;
  // The test of the row also covers a null m_staffRow, as RowRefusesKeys answers true for it.
  if (tool < 16482 || tool > 16496 || !m_transaction || !EnsurePosition() || RowRefusesKeys(m_staffRow)) return false;
  int32_t xIn = 0;
  CMeasure* measure = FindMeasureAt(m_staffRow, x100, false, xIn);
  if (!measure) return false;
  // Tool 16482 passes both branches below and keeps 0 and 0, a key without accidentals.
  int32_t count = 0, kind = 0;
  if (tool >= 16483 && tool <= 16489) {
    // Tool 16485 gives three sharps.
    count = static_cast<int32_t>(tool - 16482);
    kind = CKeySignatureChunk::kSharps;
  } else if (tool >= 16490) {
    // Counting starts after the seven sharp tools: 16490 gives one flat and 16496 gives seven.
    count = static_cast<int32_t>(tool - 16489);
    kind = CKeySignatureChunk::kFlats;
  }
  m_transaction->Begin(edit_steps::kChangeKeySignature);
  CKeySignatureChunk* key = measure->GetKeySignature();
  // As with time signatures, a key that began in an earlier bar is left alone and this bar gets
  // its own.
  if (!key || !key->IsFirstOwner(measure))
    key = score_tree::InsertKeySignatureUndoable(m_transaction, measure, m_transaction->NewObjectId());
  if (key) score_tree::ChangeKeySignatureUndoable(m_transaction, key, count, kind, true);
  m_transaction->End();
  // The bars after this one may take their key from it, so the staff's chain is rebuilt before the
  // layout.
  if (CStaff* staff = measure->GetStaff()) staff->RebuildKeySignatureChain();
  RepaginatePart();
  return key != nullptr;
}

// Changes the touched clef if there is one, otherwise a clef at the start of the bar, and inserts
// a new one only when neither exists.
bool CScoreEditEngine::InsertClefAt(int32_t x100, UINT tool, bool hidden, CHitRect* touched) {
  if (tool < 16447 || tool > 16455 || !m_transaction || !EnsurePosition() || !m_staffRow) return false;
  // Tools 16447 to 16455 become kinds 1 to 9.
  const auto kind = static_cast<int32_t>(tool - 16446);
  const CStaff* staff = m_staffRow->GetStaff();
  const bool percussion = staff && staff->IsPercussionStaff();
  // A clef at a line's start that only repeats the clef in force is not the one to change.
  auto* clef = touched && (percussion || !(touched->flags & 0x80)) ? dynamic_cast<CClefChunk*>(touched->owner) : nullptr;
  // On a percussion staff an existing clef can be changed, but no new one is inserted.
  if (!clef && percussion) return false;
  m_transaction->Begin(CStaff::kStepInsertClef);
  if (!clef) {
    int32_t xIn = 0;
    CMeasure* measure = FindMeasureAt(m_staffRow, x100, false, xIn);
    if (!measure) {
      // The step is already open here, so it has to be closed before leaving.
      m_transaction->End();
      return false;
    }
    const int32_t position = PositionInBar(measure, xIn);
    // At the start of a bar an existing clef is reused, so that two clefs do not end up in the
    // same place.
    if (position <= 0) clef = measure->FindClefAtStart();
    if (!clef)
      clef = score_tree::InsertClefUndoable(m_transaction, measure, std::max(0, position), m_transaction->NewObjectId());
  }
  if (clef) {
    // Recorded only when the state differs, which keeps an empty change out of the step.
    if (clef->IsHidden() != hidden) clef->SetHiddenUndoable(m_transaction, hidden);
    clef->SetKindUndoable(m_transaction, kind);
  }
  m_transaction->End();
  RepaginatePart();
  return clef != nullptr;
}

void CScoreEditEngine::ChangeArticulation(CDurationChunk* chunk, UINT command, bool above) {
  // Pairs each command with its articulation kind. The kinds do not follow the order of the
  // commands: 16517 is kind 11 and 16516 is kind 12.
  static constexpr std::pair<UINT, int32_t> kKinds[] = {
      {16434, 1},  {16435, 2},  {16437, 3},  {16438, 4},  {16443, 5},  {16444, 6},  {16445, 7},  {16446, 8},
      {16549, 9},  {16550, 10}, {16517, 11}, {16516, 12}, {16548, 13}, {16441, 14}, {16442, 15}};
  // Any other kind of chunk, and null as well, gives a null stem, and the call does nothing.
  auto* stem = dynamic_cast<CStemChunk*>(chunk);
  if (!stem || !m_transaction) return;
  int32_t kind = 0;
  for (const auto& [c, k] : kKinds)
    if (c == command) kind = k;
  // No kind in the table is 0, so 0 means that the command is unknown, and no step is opened.
  if (!kind) return;
  m_transaction->Begin(edit_steps::kChangeArticulation);
  stem->SetArticulationUndoable(m_transaction, kind, above);
  m_transaction->End();
}

// Clears one field of the stem's articulation record. Tools for variants of the same sign share a
// field, so any of the four tremolo tools removes whichever tremolo is set.
void CScoreEditEngine::DeleteArticulation(CStemChunk* stem, UINT tool) {
  if (!stem || !m_transaction) return;
  using A = CStemArticulations;
  int32_t field = -1;
  switch (tool) {
    case 16434: field = A::kStaccato; break;
    case 16437: field = A::kAccent; break;
    case 16438: field = A::kSoftAccent; break;
    case 16548: field = A::kTurn; break;
    case 16435: field = A::kTenuto; break;
    case 16441: field = A::kMordent; break;
    case 16442: field = A::kInvertedMordent; break;
    case 16443: case 16444: case 16445: case 16446: field = A::kTremolo; break;
    case 16549: case 16550: field = A::kBowing; break;
    case 16516: case 16517: field = A::kSforzato; break;
    default: return;
  }
  // The change is made on a copy, which is then set as a whole through the transaction; the other
  // articulations keep their values.
  A record = stem->GetArticulations();
  record.bytes[static_cast<size_t>(field)] = 0;
  m_transaction->Begin(edit_steps::kDeleteArticulation);
  stem->SetArticulationsUndoable(m_transaction, record);
  m_transaction->End();
}

// Joins the two columns beside the barline into one. The order matters: widths are fixed first,
// signatures move next, and the columns merge last.
bool CScoreEditEngine::DeleteBarline(CHitRect* hit) {
  auto* barline = hit ? dynamic_cast<CBarlineChunk*>(hit->owner) : nullptr;
  if (!barline || !m_transaction) return false;
  if ((hit->flags & 0x4) || (hit->flags & 0x8)) {
    // Asked before the step begins, so cancelling leaves neither a change nor an undo step.
    if (cant::fw::ShowMessageBox(cant::LoadString(edit_steps::kAskDeleteLineBarline), cant::fw::MB_OKCANCEL) != cant::fw::IDOK) return false;
  }
  m_transaction->Begin(edit_steps::kDeleteBarline);
  // The line's widths as shown become its columns' own, so that undo gives them back.
  auto* row = dynamic_cast<CStaffLayout*>(hit->row);
  // The line of the hit's own row comes first; the engine's current line is used only when the hit
  // has no row or the row has no line.
  if (CSystemLayout* line = row && row->GetLine() ? row->GetLine() : m_line) line->FixColumnWidthsUndoable(m_transaction);
  // The last bar of a line that holds only a key or time signature (one put there because the
  // recognition missed a change at the line's end) gives its signatures to the next bar and
  // vanishes: the merged column keeps the next bar's width.
  CSystem* left = barline->GetLeftSystem();
  CSystem* right = barline->GetRightSystem();
  bool merge = false;
  // A left column with even one event in it is merged in the ordinary way, and its signatures are
  // not moved.
  if ((hit->flags & 0x8) && left && right && left->CountVerticalEvents() == 0) {
    bool keys = false;
    // One bar that owns a key signature is enough, since the move is made for the column as a
    // whole.
    for (const CMeasure* m : left->GetMeasures())
      if (m && m->IsKeySignatureOwner()) keys = true;
    const bool time = left->BeginsTimeSignature();
    merge = keys || time;
    if (keys) left->MoveKeySignatures(m_transaction);
    if (time) left->MoveTimeSignatures(m_transaction);
  }
  // Read before the merge, after which the right column may no longer exist.
  const int32_t rightWidth = right ? right->GetWidth() : 0;
  const bool merged = barline->MergeColumnsUndoable(m_transaction, merge);
  // With a signature bar 120 wide and a next bar 900 wide, the merged column ends up 900 wide.
  if (merged && merge) left->ResizeUndoable(m_transaction, rightWidth);
  m_transaction->End();
  // The touched hit may point to the barline just removed, so it is forgotten before the new
  // layout.
  m_touched = nullptr;
  RepaginatePart();
  return merged;
}
