#pragma once
// Tuplets: the duration chunks between the two anchors (of one voice or all) sound in the
// time of a different number of notes; a bracket with a number or text shows it.
#include <string>

#include "score/model/ScoreModelSeams.h"
#include "score/spanning/LongChunk.h"

class CBeamChunkData;
class CDurationChunk;

class CTupletChunkData : public CLongChunkData, public IDurationTuplet {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("tup-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("tup~");
  static constexpr uint32_t kDefaultHeight = 0x8801000;
  // A voice read from a file outside -1..3: the tuplet covers nothing.
  static constexpr int32_t kNoVoice = 0x7FFFFFFF;

  explicit CTupletChunkData(uint32_t id);
  // Members leave, pieces go, anchors are unlinked.
  ~CTupletChunkData() override;

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void RebuildChunks() override;
  bool IsComplete() const override { return true; }
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  int32_t GetVoice() const override { return m_voice; }
  void SetVoice(int32_t voice) override { m_voice = voice; }
  int32_t GetEndMargin(int32_t unit) const override;
  CLongChunk* CreatePiece(uint32_t id) override;

  // IDurationTuplet
  int32_t GetNormalCount() const override { return m_normalCount; }
  int32_t GetActualCount() const override { return m_actualCount; }
  void RemoveMember(CDurationChunk* chunk) override;
  int32_t GetMemberCount() const override { return static_cast<int32_t>(m_members.size()); }
  CDurationChunk* GetFirstMember() const override { return m_members.empty() ? nullptr : m_members.front(); }
  CDurationChunk* GetLastMember() const override { return m_members.empty() ? nullptr : m_members.back(); }
  CMeasureChunk* GetStartAnchor() const override;
  CMeasureChunk* GetEndAnchor() const override;
  void ChangeVoiceUndoable(CUndoTransaction* transaction, int32_t voice) override;

  void CollectCoveredStems() override { CollectMembers(); }
  // Paste: the anchored paste, then numbers, text and voice (the heights keep their
  // defaults).
  CLongChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                            int32_t offset) override;
  void CopyProperties(CUndoTransaction* transaction, const CLongChunkData& source) override;
  // The numbers and text: recorded with history, set at once in a step without history,
  // nothing without an open step.
  bool ChangeData(CUndoTransaction* transaction, int32_t actual, int32_t normal, const std::string& text);

  // After recognition: the ends move onto the beam the members share (or off a beam the
  // first or last member only starts or ends), then the bracket is placed again. Anchors
  // move directly, without undo.
  void AlignToBeams();
  // After recognition: a tuplet of equal values one member short of its count (its beam
  // begins after a rest) takes in the rest of that value just before its first member, in its
  // voice and bar. True when it did.
  bool TakeInRestBefore();
  // The beam every member stem shares (stems without a beam before the first beamed one
  // are allowed). Strict: the first and last member stems are the beam's first and last
  // stems; otherwise the first and last members themselves must be. Null when not.
  CBeamChunkData* MatchesBeam(bool strict) const;

  const std::vector<CDurationChunk*>& GetMembers() const { return m_members; }
  // Whether the same tuplet could go on: the durations that follow its last member in its
  // voice, as many as it covers, carry no tuplet and spell the same rhythm as its members.
  // With `sameBar` they must stand in the bar of its last member. `next` gets the first
  // duration after the tuplet (null when none follows).
  bool CanContinue(bool sameBar, CDurationChunk*& next) const;
  // Every member leaves, then the duration chunks of the covered voice between the anchors
  // join, in staff order.
  void CollectMembers();
  // The same without taking the bars' times again (CollectMembers does when they changed).
  void CollectMembersOnly();
  void ClearMembers();
  void AddMember(CDurationChunk* chunk);

  void SetData(int32_t actual, int32_t normal, const std::string& text);
  const std::string& GetText() const { return m_text; }
  // The numbers and text of a single recognised number k (2..10); other numbers change
  // nothing.
  void SetFromNumber(int32_t number);
  uint32_t GetParam(int32_t index) const { return index == 0 ? m_heights[0] : (index == 1 ? m_heights[1] : 0); }
  void SetParam(int32_t index, uint32_t word) {
    if (index == 0 || index == 1) m_heights[index] = word;
  }
  // Places the bracket below or above the members' extents; `lowest` / `highest` are the
  // members' lowest lower and highest upper extents (placement words).
  static uint32_t BracketHeightBelow(uint32_t lowest);
  static uint32_t BracketHeightAbove(uint32_t highest);
  bool IsBracketBelow() const;
  // Heights through the mark's property slots 1 and 2 (so a recorded change can carry them).
  int32_t GetProperty(int32_t index) const override {
    return index == 1 || index == 2 ? static_cast<int32_t>(m_heights[index - 1]) : CLongChunkData::GetProperty(index);
  }
  int32_t SetProperty(int32_t index, int32_t value) override {
    if (index == 1 || index == 2) m_heights[index - 1] = static_cast<uint32_t>(value);
    return 0;
  }
  // Recorded when a step is open, else set directly.
  bool SetParamUndoable(CUndoTransaction* transaction, int32_t index, uint32_t word);
  // The bracket goes below or above the members' current extents (both heights).
  void PlaceBracket(CUndoTransaction* transaction);
  // The document's bracket style (0 Flat, 1 Beamed, 2 Round, 3 None) and number placement.
  int32_t GetBracketStyle() const;
  bool IsNumberInside() const;

 private:
  std::vector<CDurationChunk*> m_members;
  int32_t m_actualCount = 3;
  int32_t m_normalCount = 2;
  std::string m_text = "3";
  int32_t m_voice = -1;
  uint32_t m_heights[2] = {kDefaultHeight, kDefaultHeight};
};

class CTupletChunk : public CLongChunk {
 public:
  CTupletChunk(uint32_t id, CTupletChunkData* data) : CLongChunk(id, CTupletChunkData::kPieceTag, data) {}
  int32_t GetVoice() const override { return GetData() ? GetData()->GetVoice() : -1; }
  int32_t GetToolId() const override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t unit, std::vector<int32_t>& list,
                   int32_t extra) override;
  // The start handle moves height 0 and the start anchor, the end handle the end height and
  // the end anchor; with the styles Flat and None either handle moves both heights.
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;
  CTupletChunkData* GetTuplet() const { return static_cast<CTupletChunkData*>(GetData()); }
};

// The palette command of the numbers n:m, and the default text.
int32_t TupletToolId(int32_t actual, int32_t normal);
std::string TupletDefaultText(int32_t actual, int32_t normal);
