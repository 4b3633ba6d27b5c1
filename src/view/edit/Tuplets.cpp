// Tuplets over the selected notes and rests, and the question whether a tuplet entered twice
// over the same rhythm should go onto every similar beamed group.
#include <algorithm>
#include <map>

#include <QString>

#include "app/framework/MessageBox.h"
#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "render/StaffLayout.h"
#include "score/model/DurationChunk.h"
#include "score/model/VerticalEventChunk.h"
#include "score/model/StemChunk.h"
#include "score/spanning/BeamChunk.h"
#include "score/spanning/SpanningEdits.h"
#include "score/spanning/TupletChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/System.h"
#include "score/tree/SystemManager.h"
#include "undo/UndoTransaction.h"
#include "view/EditSelection.h"
#include "view/ScoreEditEngine.h"
#include "view/edit/EditSteps.h"
#include "view/PaletteModes.h"
#include "view/palettes/PaletteManager.h"

namespace {

// Puts a tuplet over the selected notes and rests of one bar as a single undo step, then may offer
// the same tuplet to similar beamed groups. The tool gives the ratio and text, the selection gives
// the durations, and two anchors in the bar mark the span. The covered notes are collected before
// they are beamed. The rhythm's codes and the ratio are kept in the m_lastTuplet members between
// calls, so a repeated entry can be recognised and the question asked.
constexpr UINT kSuggestAutoTuplets = 8253;
constexpr UINT kCustomGroup = 16503;

}  // namespace

// The listed tools overwrite the caller's ratio, while the custom group keeps it and only builds
// the text. Tool 16499 thus gives 3, 2 and "3", but a custom 7 and 4 gives "7:4". For another tool
// it returns false and leaves the arguments as they were.
bool CScoreEditEngine::TupletOfTool(UINT tool, int32_t& numerator, int32_t& denominator, std::string& text) {
  static constexpr struct {
    UINT tool;
    int32_t numerator, denominator;
  } kTuplets[] = {{16498, 2, 3}, {16499, 3, 2}, {16500, 4, 3}, {16501, 5, 4}, {16502, 6, 4}, {16561, 7, 4}};
  for (const auto& t : kTuplets)
    if (t.tool == tool) {
      numerator = t.numerator;
      denominator = t.denominator;
      text = std::to_string(t.numerator);
      return true;
    }
  if (tool != kCustomGroup) return false;
  text = QString::asprintf("%i:%i", numerator, denominator).toStdString();
  return true;
}

// The codes are joined without separators. DescribeTupletGroup and the count in AskAutoTuplets
// both rely on two characters per duration.
std::string CScoreEditEngine::TupletGroupCodes(const std::vector<CDurationChunk*>& durations) {
  std::string codes;
  for (const CDurationChunk* d : durations) codes += CStaff::TupletPatternCode(*d);
  return codes;
}

// Equal codes are merged, and their count only picks the singular or plural word. With "C0C0D0",
// C0 counts 2 and takes strings 25103 and 25111, while D0 counts 1 and takes 25104 and 25110. The
// map sorts by code, so notes (capitals) come before rests (small letters), whatever their order
// in the group.
std::string CScoreEditEngine::DescribeTupletGroup(const std::string& codes) {
  std::map<std::string, int32_t> counts;
  for (size_t i = 0; i + 1 < codes.size(); i += 2) ++counts[codes.substr(i, 2)];
  std::vector<std::string> entries;
  for (const auto& [code, count] : counts) {
    const char letter = code[0];
    const bool rest = letter >= 'a' && letter <= 'i';
    const int32_t index = rest ? letter - 'a' : letter - 'A';
    if (index < 0 || index > 8) continue;
    std::string entry = cant::LoadString(static_cast<uint32_t>(25101 + index)) + " ";
    if (code[1] >= '1') entry += "dotted ";
    entry += cant::LoadString(rest ? (count == 1 ? 25112u : 25113u) : (count == 1 ? 25110u : 25111u));
    entries.push_back(entry);
  }
  std::string out;
  for (size_t i = 0; i < entries.size(); ++i) {
    // The last entry is joined by string 25129, the earlier ones by commas.
    if (i > 0) out += i + 1 == entries.size() ? " " + cant::LoadString(25129) + " " : ", ";
    out += entries[i];
  }
  return out;
}

// Goes bar by bar through the current row's staff, in the order the bars hold their chunks, and
// through the voice slots of each event. The caller takes the front and back of the result as the
// ends of the tuplet.
std::vector<CDurationChunk*> CScoreEditEngine::CollectFromSelection() {
  std::vector<CDurationChunk*> out;
  CStaff* staff = m_staffRow ? m_staffRow->GetStaff() : nullptr;
  if (!staff) return out;
  for (CMeasure* measure : staff->GetMeasures())
    for (CMeasureChunk* chunk : measure->GetChunks())
      if (auto* event = dynamic_cast<CVerticalEventChunk*>(chunk))
        for (int32_t slot = 0; slot < CVerticalEventChunk::kVoiceSlots; ++slot)
          if (CDurationChunk* voice = event->GetVoiceChunk(slot); voice && voice->IsSelected()) out.push_back(voice);
  return out;
}

void CScoreEditEngine::BeamTupletUndoable(CTupletChunkData& tuplet) {
  // Its beamable notes (eighths and shorter) go under one beam of their own: the beams the
  // bar had by beats no longer fit the notes' new times.
  std::vector<CDurationChunk*> stems;
  for (CDurationChunk* member : tuplet.GetMembers())
    if (member->GetTag() == CStemChunk::kTag && member->GetDurationCode() > 4) stems.push_back(member);
  if (stems.size() < 2) return;
  // Stems that already share one beam are left alone, so no needless beam edits enter the undo
  // step.
  const IDurationBeam* shared = stems.front()->GetBeam();
  if (shared && std::all_of(stems.begin(), stems.end(), [&](const CDurationChunk* s) { return s->GetBeam() == shared; }))
    return;
  CStaff* staff = tuplet.GetStaff();
  IStaffBeamEdits* edits = GetStaffBeamEdits();
  if (!staff || !edits) return;
  // Each stem leaves its old beam before the new one is made, so that it is not held by two beams.
  for (CDurationChunk* stem : stems)
    if (auto* beam = dynamic_cast<CBeamChunkData*>(stem->GetBeam())) beam->DeassociateChunk(m_transaction, stem);
  edits->BeamStemsUndoable(*staff, m_transaction, stems);
}

bool CScoreEditEngine::InsertTupletOverSelection(UINT tool, int32_t numerator, int32_t denominator, bool hidden) {
  std::string text;
  if (!TupletOfTool(tool, numerator, denominator, text) || !m_transaction || !EnsurePosition()) return false;
  const std::vector<CDurationChunk*> durations = CollectFromSelection();
  if (durations.empty()) return false;
  // The durations come bar by bar, so comparing the bars of the first and the last is enough to
  // rule out a selection across bars.
  auto* measure = dynamic_cast<CMeasure*>(durations.front()->GetMeasure());
  // A tuplet stays inside one bar.
  if (!measure || durations.back()->GetMeasure() != measure || !measure->GetStaff()) return false;
  m_transaction->Begin(edit_steps::kInsertTuplet);
  auto* tuplet = dynamic_cast<CTupletChunkData*>(spanning::CreateMark(
      m_transaction, *measure->GetStaff(), CTupletChunkData::kTag, m_transaction->NewObjectId(), 0));
  if (tuplet) {
    // The anchors stand one position outside the end events, so that these lie within the span,
    // and are clamped to the bar's 0 to 32768. Events at 0 and 8192 give anchors at 0 and 8193.
    const int32_t first = durations.front()->GetVerticalEvent()->GetPosition() - 1;
    const int32_t last = durations.back()->GetVerticalEvent()->GetPosition() + 1;
    spanning::CreateAnchor(m_transaction, *tuplet, *measure, ruz::MakeTag("tup["), m_transaction->NewObjectId(),
                           std::max(0, first));
    spanning::CreateAnchor(m_transaction, *tuplet, *measure, ruz::MakeTag("tup]"), m_transaction->NewObjectId(),
                           std::min(32768, last));
    const int32_t voice = m_selection ? m_selection->GetCommonVoice() : -1;
    if (voice >= 0) spanning::ChangeVoice(m_transaction, *tuplet, voice);
    if (hidden) tuplet->SetHidden(true);
    tuplet->PlaceBracket(m_transaction);
    tuplet->ChangeData(m_transaction, numerator, denominator, text);
    // The notes take the tuplet's time before the bar is beamed: beams group by beats.
    tuplet->CollectCoveredStems();
    if (g_paletteManager.GetModeFlags() & palette_mode::kAutoBeaming) BeamTupletUndoable(*tuplet);
  }
  AfterNoteEdit(measure, true);
  m_transaction->End();
  RepaginatePart();
  if (!tuplet) return false;

  // The same tuplet over the same rhythm twice running, with a like group still to come after
  // it: offer it to every similar group.
  const std::string codes = TupletGroupCodes(durations);
  CDurationChunk* following = nullptr;
  // The members are collected afresh, since AfterNoteEdit and RepaginatePart have run since the
  // first time.
  tuplet->CollectCoveredStems();
  // The limits keep the name string 25113 + numerator in AskAutoTuplets between 25115 and 25128;
  // 16 would already reach 25129, the joining word of DescribeTupletGroup.
  if (numerator >= 2 && numerator <= 15 && tuplet->CanContinue(false, following)) {
    if (codes == m_lastTupletCodes && tool == m_lastTupletTool && numerator == m_lastTupletNumerator &&
        denominator == m_lastTupletDenominator)
      AskAutoTuplets(codes, numerator, denominator, text);
    else
      m_lastTupletCodes = codes;
  }
  m_lastTupletTool = tool;
  m_lastTupletNumerator = numerator;
  m_lastTupletDenominator = denominator;
  return true;
}

// The caller has ended its own undo step by now, so a yes opens a second one and the first tuplet
// is not part of it.
void CScoreEditEngine::AskAutoTuplets(const std::string& codes, int32_t numerator, int32_t denominator,
                                      const std::string& text) {
  IPropertiesOwner* settings = m_score ? m_score->GetProperties() : nullptr;
  if (!settings || !settings->GetPrefBool(kSuggestAutoTuplets)) return;
  const std::string name = cant::LoadString(static_cast<uint32_t>(25113 + numerator));
  const std::string question =
      QString::asprintf(cant::LoadString(25100).c_str(), name.c_str(), static_cast<int>(codes.size() / 2),
                        DescribeTupletGroup(codes).c_str())
          .toStdString();
  const cant::fw::MessageBoxAnswer answer =
      cant::fw::ShowCheckedMessageBox(question, cant::LoadString(25130), cant::LoadString(25131),
                                      cant::fw::MB_YESNO | cant::fw::MB_ICONQUESTION);
  if (answer.button == cant::fw::IDYES && m_transaction) {
    // Every staff of the score: its beamed groups spelling the same rhythm take the tuplet.
    m_transaction->Begin(edit_steps::kInsertTuplet);
    m_score->CreateTupletsOnBeams(m_transaction, codes, numerator, denominator, text);
    m_transaction->End();
    m_score->ComputeVerticalTimes();
  }
  // The checked box switches the question off for later whichever button was pressed; a yes given
  // with it has still been carried out.
  if (answer.checked) settings->SetPrefBool(kSuggestAutoTuplets, false);
  RepaginatePart();
}
