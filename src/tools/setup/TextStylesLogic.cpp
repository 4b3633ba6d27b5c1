/*
 * Lets a user edit a score's text styles on a private copy and then writes the outcome back in one
 * undo step. CTextStylesAction::Run builds the logic object, sets current and restricted, calls
 * Open, and hands it to runDialog, which has to fill in the hooks. The commands then work on
 * m_working and on m_list, the sorted view of it. m_targetIndex and m_lastTargetStyle remember
 * which working styles came from the score and where they stood there. ApplyTo and
 * ChosenTargetIndex use that to translate back after OK.
 */
#include "tools/setup/TextStylesLogic.h"

#include <algorithm>
#include <strings.h>

#include "base/StringTable.h"
#include "score/model/TextChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreOperations.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "tools/setup/TextStyleLib.h"
#include "undo/UndoTransaction.h"

namespace {

// Only the first "%s" is replaced, by plain text search, so percent signs inside the value do no
// harm. A text without the placeholder comes back unchanged.
std::string Fill(uint32_t id, const std::string& value) {
  std::string text = cant::LoadString(id);
  if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// Every text block of the score.
template <class Each>
void ForEachText(CScore& score, Each each) {
  for (CPart* part : score.GetParts()) {
    CSystemManager* grid = part ? part->GetSystemManager() : nullptr;
    if (!grid) continue;
    // The chunk list of each bar is copied before the walk, so a callback that adds or removes
    // chunks there does not upset the iteration.
    for (CSystem* system : grid->GetSystems())
      for (CMeasure* measure : system->GetMeasures())
        if (measure)
          for (CMeasureChunk* chunk : std::vector<CMeasureChunk*>(measure->GetChunks()))
            if (auto* text = dynamic_cast<CTextChunk*>(chunk)) each(*text);
  }
}

}  // namespace

CTextStylesLogic::CTextStylesLogic(const CETextStyleMgr& target, std::string previewText)
    : m_working(target), m_previewText(std::move(previewText)), m_targetCount(target.GetStyleCount()) {
  // At the start working index and target index are the same. Only OnDelete makes them differ.
  for (int32_t i = 0; i < target.GetStyleCount(); ++i) m_targetIndex.push_back(i);
}

// Sorts by a case-sensitive comparison. upper_bound puts a style behind those of equal name, so
// equal names keep the order in which they were added.
void CTextStylesLogic::AddEntry(int32_t index) {
  Entry e{m_working.GetStyle(index)->name, index};
  const auto at = std::upper_bound(m_list.begin(), m_list.end(), e.name,
                                   [](const std::string& n, const Entry& x) { return n < x.name; });
  m_list.insert(at, e);
}

int32_t CTextStylesLogic::RowOf(int32_t index) const {
  for (size_t r = 0; r < m_list.size(); ++r)
    if (m_list[r].index == index) return static_cast<int32_t>(r);
  return -1;
}

void CTextStylesLogic::SelectIndex(int32_t index) { m_selection = RowOf(index); }

// Indices 0 to 4 are the fixed styles, which can be neither saved nor deleted: current 4 turns
// both buttons off, 5 turns Save on, and Delete too unless restricted.
void CTextStylesLogic::UpdateEnables() {
  saveEnabled = current > 4;
  deleteEnabled = current > 4 && !restricted;
  listEnabled = addEnabled = !restricted;
}

// Expects current and restricted to be set already, since the selection and the buttons follow
// from them. A current that matches no style leaves the selection at -1.
void CTextStylesLogic::Open() {
  m_lastTargetStyle = m_working.GetStyleCount() - 1;
  m_list.clear();
  for (int32_t i = 0; i < m_working.GetStyleCount(); ++i) AddEntry(i);
  SelectIndex(current);
  UpdateEnables();
}

void CTextStylesLogic::OnSelect(int32_t row) {
  if (row < 0 || row >= static_cast<int32_t>(m_list.size())) return;
  m_selection = row;
  current = m_list[size_t(row)].index;
  UpdateEnables();
}

void CTextStylesLogic::OnModify() {
  Style* style = m_working.GetStyleMutable(current);
  if (!style || !chooseFont) return;
  // The hook edits a copy, so Cancel leaves the style as it was, and after OK only font and colour
  // are taken over.
  Style edited = *style;
  if (!chooseFont(edited)) return;
  style->font = edited.font;
  style->colour = edited.colour;
  modified = true;
  UpdateEnables();
}

void CTextStylesLogic::OnAdd() {
  const Style* base = m_working.GetStyle(current);
  if (!base || !chooseFont || !askName) return;
  Style style = *base;
  if (!chooseFont(style)) return;
  std::string name;
  // Asks again, without a message, while the name is empty or equals an existing one regardless of
  // case. Cancel leaves before anything is added.
  for (;;) {
    std::optional<std::string> typed = askName();
    if (!typed) return;
    bool taken = typed->empty();
    for (int32_t i = 0; i < m_working.GetStyleCount() && !taken; ++i)
      taken = strcasecmp(m_working.GetStyle(i)->name.c_str(), typed->c_str()) == 0;
    if (!taken) {
      name = *typed;
      break;
    }
  }
  style.name = name.substr(0, 63);
  const int32_t index = m_working.AddStyle(style);
  AddEntry(index);
  if (!restricted) {
    current = index;
    SelectIndex(index);
  } else {
    // The current style stays, but its row is looked up again because the new entry may have been
    // inserted above it.
    SelectIndex(current);
  }
  UpdateEnables();
}

void CTextStylesLogic::OnDelete() {
  const Style* style = m_working.GetStyle(current);
  if (!style) return;
  if (current <= 4) {
    if (message) message(Fill(kStrCannotDelete, style->name));
    return;
  }
  modified = true;
  if (message) message(Fill(kStrTextsToDefault, style->name));
  const int32_t gone = current;
  // Only a style that came from the score needs recording. With 7 score styles, deleting working
  // index 5 puts 5 into m_deleted, leaves m_targetIndex as 0, 1, 2, 3, 4, 6 and lowers
  // m_lastTargetStyle from 6 to 5, so working index 5 now stands for target index 6.
  if (gone <= m_lastTargetStyle) {
    --m_lastTargetStyle;
    m_deleted.push_back(m_targetIndex[size_t(gone)]);
    m_targetIndex.erase(m_targetIndex.begin() + gone);
  }
  // The working table loses the style; the indices behind it move up.
  std::vector<Style> kept;
  for (int32_t i = 0; i < m_working.GetStyleCount(); ++i)
    if (i != gone) kept.push_back(*m_working.GetStyle(i));
  // The table is emptied and refilled from the copies, which invalidates the style pointer fetched
  // above. It must not be used past this point.
  m_working.SetStyleCount(0);
  for (const Style& s : kept) m_working.AddStyle(s);
  const int32_t row = m_selection;
  m_list.erase(m_list.begin() + row);
  // The list stores working indices, so those behind the deleted style have to follow the shift.
  // The selection stays on the same row, or moves to the new last row when the last one was
  // deleted.
  for (Entry& e : m_list)
    if (e.index > gone) --e.index;
  m_selection = std::min<int32_t>(row, static_cast<int32_t>(m_list.size()) - 1);
  current = m_selection >= 0 ? m_list[size_t(m_selection)].index : 0;
  UpdateEnables();
}

void CTextStylesLogic::OnSave() {
  const Style* style = m_working.GetStyle(current);
  if (!style || !openLibrary) return;
  std::unique_ptr<CETextStyleLib> library = openLibrary();
  const int32_t found = library->FindByName(style->name);
  if (found < 0) {
    library->Append(*style);
  } else {
    // Without a Yes, or without a hook to ask with, the library's style of that name stays and
    // nothing is reported as saved.
    if (!askYesNo || !askYesNo(Fill(kStrExists, style->name), cant::LoadString(kStrExistsCaption))) return;
    library->Replace(found, *style);
  }
  if (message) message(Fill(kStrSaved, style->name));
}

void CTextStylesLogic::OnLoad() {
  if (!openLibrary || !chooseFromLibrary) return;
  std::unique_ptr<CETextStyleLib> library = openLibrary();
  const std::optional<std::vector<Style>> chosen = chooseFromLibrary(*library);
  if (!chosen) return;
  const int32_t selectedRow = m_selection;
  // Each style is compared with the table as it grows, so one chosen twice is added once.
  for (const Style& s : *chosen)
    if (m_working.FindIdentical(s) < 0) AddEntry(m_working.AddStyle(s));
  if (!restricted && selectedRow >= 0) OnSelect(selectedRow);
}

void CTextStylesLogic::ApplyTo(CETextStyleMgr& target) const {
  // The slot of a deleted style is not written, so the target keeps it and the indices behind it
  // do not move.
  for (int32_t a = 0; a <= m_lastTargetStyle && a < m_working.GetStyleCount(); ++a)
    if (CETextStyleMgr::Style* s = target.GetStyleMutable(m_targetIndex[size_t(a)])) *s = *m_working.GetStyle(a);
  for (int32_t a = m_lastTargetStyle + 1; a < m_working.GetStyleCount(); ++a) target.AddStyle(*m_working.GetStyle(a));
}

int32_t CTextStylesLogic::ChosenTargetIndex() const {
  if (current < 0) return -1;
  if (current <= m_lastTargetStyle) return m_targetIndex[size_t(current)];
  // New styles follow the target's original ones in working order. With 7 score styles, one of
  // them deleted and one added, the added one has working index 6 and m_lastTargetStyle is 5,
  // giving 7 + (6 - 5 - 1) = 7.
  return m_targetCount + (current - m_lastTargetStyle - 1);
}

int32_t CTextStylesAction::Run(int32_t initialStyle, bool restricted,
                               const std::function<bool(CTextStylesLogic&)>& runDialog) {
  if (!m_score) return -1;
  CTextStylesLogic logic(m_score->GetTextStyles(), cant::LoadString(kStrPreview));
  logic.current = initialStyle;
  logic.restricted = restricted;
  logic.Open();
  if (!runDialog || !runDialog(logic)) return -1;
  CETextStyleMgr styles = m_score->GetTextStyles();
  logic.ApplyTo(styles);
  const int32_t chosen = logic.ChosenTargetIndex();
  if (m_transaction) m_transaction->Begin(kStepChangeTextStyles);
  // DeletedStyles holds target indices, the same numbering the texts use, so they can be compared
  // directly.
  for (int32_t gone : logic.DeletedStyles())
    ForEachText(*m_score, [&](CTextChunk& text) {
      if (text.GetTextData().GetStyle() == gone) text.ResetStyleUndoable(m_transaction, gone);
    });
  // When Record returns false the table is set directly instead.
  if (!score_ops::Record(m_transaction, [&](IScoreOperationFactory& f) { return f.ScoreTextStyles(*m_score, styles); }))
    DoSetScoreTextStyles(m_score, styles);
  // Comes after the table is replaced, because the chosen index may belong to a style that has
  // only just been appended.
  ForEachText(*m_score, [&](CTextChunk& text) {
    if (text.IsSelected() && text.GetTextData().GetStyle() != chosen) text.SetStyleUndoable(m_transaction, chosen);
  });
  if (m_transaction) m_transaction->End();
  return chosen;
}
