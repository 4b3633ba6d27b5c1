#pragma once
// The System Manager's score side: the current part's staves and the current system of the
// edit engine, changed through the open undo step.
#include <functional>
#include <memory>

#include "render/JustifyLineWidths.h"

#include "tools/setup/SystemManagerLogic.h"

class CPart;
class CStaff;
class CSystemLayout;

class CSystemManagerScore : public ISystemManagerScore {
 public:
  // line: the edit engine's current system (null on a score without one, or for a new score);
  // repaginate: lays the part (null) or the whole score out again and refreshes the view.
  CSystemManagerScore(CPart* part, std::function<CSystemLayout*()> line, std::function<void(CPart*)> repaginate)
      : m_part(part), m_line(std::move(line)), m_repaginate(std::move(repaginate)) {}

  std::vector<int32_t> RealStaffCounts() const override;
  int32_t CurrentPart() const override;
  std::vector<CStaffEntry> PartStaves() const override;
  std::vector<int32_t> ShownRealStaves() const override;
  bool HasVisibleMeasure(int32_t realIndex) const override;
  std::vector<std::array<int32_t, 4>> VoiceUse(bool system) const override;
  const CInstrumentTemplateTable* Templates() const override;
  void ApplyNames(CUndoTransaction* transaction, const CStaffEntry& entry) override;
  void SetVoiceProgram(CUndoTransaction* transaction, int32_t realIndex, int32_t voice, int32_t program) override;
  // Hides the chunks of every voice whose table entry is 0 in the bars of the reach.
  void HideVoices(CUndoTransaction* transaction, const std::vector<std::array<int32_t, 4>>& table,
                  Reach reach) override;
  void SetStaffShown(CUndoTransaction* transaction, int32_t realIndex, bool shown, Reach reach) override;
  void KeepOrDeleteStaff(CUndoTransaction* transaction, int32_t realIndex, bool keep) override;
  void InsertStaff(CUndoTransaction* transaction, int32_t index) override;
  void DeleteStaff(CUndoTransaction* transaction, int32_t realIndex) override;
  void Repaginate(bool wholeScore) override;
  void CaptureLineWidths() override;
  void ResetSpacing(CUndoTransaction* transaction) override;
  void RestoreLineWidths(CUndoTransaction* transaction) override;

  void SetPart(CPart* part) { m_part = part; }

 private:
  std::vector<CStaff*> RealStaves() const;
  CStaff* RealStaff(int32_t index) const;
  // The current system's bar columns (to the end of the part with toEnd); false without one.
  bool LineColumns(bool toEnd, int32_t& first, int32_t& last) const;

  CPart* m_part;
  std::function<CSystemLayout*()> m_line;
  std::function<void(CPart*)> m_repaginate;
  std::unique_ptr<CPartLines> m_lines;
  std::unique_ptr<CLineWidthSnapshot> m_widths;
};
