#pragma once
// Beams: a group of stems of one voice whose ends lie on one straight line. The beam has no
// anchors; its extent is its member stems, which may run over several bars (one visible
// piece per bar). The data object keeps the line's two heights, decides the stems'
// directions, puts every stem end on the line and works out the strokes and hooks of each
// piece.
#include <cstdint>
#include <memory>
#include <vector>

#include "score/model/ScoreModelSeams.h"
#include "score/spanning/BeamLinks.h"
#include "score/spanning/LongChunk.h"

class CBeamChunk;
class CBeamChunkData;
class CDurationChunk;

// ---- Recorded beam edits ----------------------------------------------------------------------
// Filled by the score operation catalogue (undo). Each returns the operation, ready for
// CUndoTransaction::Add, or null when it cannot be built. While no factory is installed a
// beam edit that should be recorded is refused (nothing changes); edits without undo history
// are applied directly.
class IBeamOperationFactory {
 public:
  virtual ~IBeamOperationFactory() = default;
  // A new empty beam ("bea-") with the id on the staff.
  virtual std::unique_ptr<COperation> BeamCreate(CStaff& staff, uint32_t id) = 0;
  virtual std::unique_ptr<COperation> BeamAssociate(CBeamChunkData& beam, CDurationChunk& stem) = 0;
  virtual std::unique_ptr<COperation> BeamDeassociate(CBeamChunkData& beam, CDurationChunk& stem) = 0;
  // end false: the start word; true: the end word.
  virtual std::unique_ptr<COperation> BeamPitchEx(CBeamChunkData& beam, bool end, uint32_t word) = 0;
  virtual std::unique_ptr<COperation> BeamChangeStaff(CBeamChunkData& beam, CStaff& staff) = 0;
  virtual std::unique_ptr<COperation> BeamDel(CBeamChunkData& beam) = 0;
};
IBeamOperationFactory* GetBeamOperationFactory();
void SetBeamOperationFactory(IBeamOperationFactory* factory);

// One stroke run of a beam piece as the painter gets it (layout x of the piece's frame).
struct BeamStroke {
  int32_t count = 0;  // strokes stacked from the line toward the notes
  int32_t left = 0;
  int32_t right = 0;
  bool operator==(const BeamStroke&) const = default;
};

// The stroke runs of one piece from its link table: full beams between neighbouring entries
// and hooks of length `hook`; `leftEdge` and `rightEdge` are where the entries before the
// first and after the last stem stand, `xShift` is added to every stem entry.
std::vector<BeamStroke> BeamStrokesOf(const std::vector<BeamLinkEntry>& links, int32_t leftEdge, int32_t rightEdge,
                                      int32_t xShift, int32_t hook);

class CBeamChunkData : public CLongChunkData, public IDurationBeam {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("bea-");
  static constexpr uint32_t kPieceTag = ruz::MakeTag("bea~");
  static constexpr uint32_t kDefaultWord = 0x8801000;
  static constexpr uint32_t kStaffBits = 0x2F000000;
  static constexpr uint32_t kHeightBits = 0xD0FFFFFF;
  static constexpr uint32_t kOwnStaff = 0x8000000;
  static constexpr uint32_t kStaffBelow = 0x1000000;
  static constexpr uint32_t kStaffAbove = 0x20000000;

  explicit CBeamChunkData(uint32_t id);
  // Every stem leaves the beam; the pieces go.
  ~CBeamChunkData() override;

  // A new empty beam on the staff: recorded when the transaction keeps history, else made
  // directly. The id comes from the transaction, else from the staff's counter, else from
  // `counter`. Null when nothing could be made (a recorded creation without operations).
  // Without a staff the caller owns the beam.
  static CBeamChunkData* Create(CUndoTransaction* transaction, CStaff* staff, std::atomic<uint32_t>* counter = nullptr);

  // CScoreObject
  bool GetSavedSelection() const override;
  void ReadBody(RuzStreamReader& reader) override;
  void ResolveLink(CScoreObject* object) override;
  void FinishLoad() override;
  // A loaded beam none of whose stems was found goes (with its pieces).
  bool DeleteIfEmpty(CScoreObjectList* removed) override;

  // CLongChunkData
  bool IsHidden() const override;
  void RebuildChunks() override;
  void UpdateChunkExtents() override;
  bool IsComplete() const override { return !m_stems.empty() || !m_pieces.empty(); }
  void AttachEnd(CLongChunkEnd*) override {}
  void DetachEnd(CLongChunkEnd*) override {}
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t flag) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  int32_t GetVoice() const override;
  bool IsUsable() const override { return HasSeveralStems(); }
  CLongChunk* CreatePiece(uint32_t id) override;

  // IDurationBeam
  void AddMember(CDurationChunk* chunk) override;
  void RemoveMember(CDurationChunk* chunk) override;
  CDurationChunk* GetFirstMember() const override { return m_stems.empty() ? nullptr : m_stems.front(); }
  bool SpansStaves() const override;
  void ChangeVoice(CUndoTransaction* transaction, int32_t voice) override;
  void SetPermanentVoiceUndoable(CUndoTransaction* transaction, int32_t voice) override;
  void Flip(CUndoTransaction* transaction) override;
  bool LeaveUndoable(CUndoTransaction* transaction, CDurationChunk* chunk) override {
    return DeassociateChunk(transaction, chunk);
  }

  // Membership: recorded with history, else direct.
  bool AssociateChunk(CUndoTransaction* transaction, CDurationChunk* stem);
  bool DeassociateChunk(CUndoTransaction* transaction, CDurationChunk* stem);
  // The direct forms the operations end in.
  void AddAssociated(CDurationChunk* stem);
  void RemoveStem(CDurationChunk* stem);

  // Sorts the stems (bar column, then position; stems without event first).
  void Recalculate();
  void SortStems();
  // Every piece takes the stems of its bar.
  void DistributeStems();
  void SetStemEnds();
  void BuildLinkTables();

  uint32_t GetStartPitchEx() const { return m_startPitch; }
  uint32_t GetEndPitchEx() const { return m_endPitch; }
  void SetStartPitchEx(uint32_t word);
  void SetEndPitchEx(uint32_t word);
  bool SetStartPitchExUndoable(CUndoTransaction* transaction, uint32_t word);
  bool SetEndPitchExUndoable(CUndoTransaction* transaction, uint32_t word);
  void FollowOuterNoteUndoable(CUndoTransaction* transaction, CDurationChunk* chunk, int32_t steps) override;

  const std::vector<CDurationChunk*>& GetStems() const { return m_stems; }
  CDurationChunk* GetNextStem(const CDurationChunk* stem) const;
  CDurationChunk* GetPrevStem(const CDurationChunk* stem) const;
  int32_t GetTotalLength() const { return m_totalLength; }
  bool QueryFirstStem() const;
  bool IsFirstStemGrace() const;
  bool IsOnTablatureStaff() const;
  bool SpansSeveralMeasures() const;
  bool HasSeveralStems() const { return m_stems.size() > 1; }
  bool IsFirstPiece(const CLongChunk* piece) const { return GetFirstChunk() == piece; }
  bool IsLastPiece(const CLongChunk* piece) const { return GetLastChunk() == piece; }

  // Decides the stems' directions and the line: both ends at least five steps beyond every
  // stem's outermost note on the beam side.
  void UpdateStemDirections(CUndoTransaction* transaction);
  // Regrouping. The split forms answer the new beam (null when nothing was split).
  CBeamChunkData* SplitAfterStem(CUndoTransaction* transaction, CDurationChunk* stem);
  CBeamChunkData* SplitBeforeStem(CUndoTransaction* transaction, CDurationChunk* stem);
  bool Absorb(CUndoTransaction* transaction, CBeamChunkData* other);
  // Follows the stems to their staff; deleted when they lie on several staves. False when
  // the beam was deleted.
  bool MoveToEndsStaff(CUndoTransaction* transaction) override;
  // A copy on the target staff joining the pasted stems (`pasted` maps a source stem's id
  // to its copy). Null when nothing could be made.
  CBeamChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction,
                            CDurationChunk* (*pasted)(void* context, uint32_t sourceId), void* context,
                            std::atomic<uint32_t>* counter = nullptr);
  // The same through the paste's associations (the offset is not used).
  CLongChunkData* PasteCopy(CStaff* target, CUndoTransaction* transaction, const CPasteAssociationsMap& map,
                            int32_t offset) override;

 private:
  void TurnUpStemsDown(CUndoTransaction* transaction);
  void ClearStems();

  std::vector<CDurationChunk*> m_stems;
  int32_t m_totalLength = -1;
  uint32_t m_startPitch = kDefaultWord;
  uint32_t m_endPitch = kDefaultWord;
  // Stems of the record, in saved order, while the load resolves links.
  std::vector<uint32_t> m_savedStemIds;
};

class CBeamChunk : public CLongChunk {
 public:
  // The handles of the line's two ends (the first piece's left, the last piece's right);
  // two kinds, so that a redraw finds each again by its key.
  static constexpr int32_t kStartWordHandle = 1;
  static constexpr int32_t kEndWordHandle = 2;

  CBeamChunk(uint32_t id, CBeamChunkData* data) : CLongChunk(id, CBeamChunkData::kPieceTag, data) {}
  // The stems forget the piece.
  ~CBeamChunk() override;

  uint32_t GetBasePitchEx() const override { return 0; }
  int32_t GetVoice() const override { return GetData() ? GetData()->GetVoice() : -1; }
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  void AddHitRects(CHitPool& pool, int32_t xOffset, int32_t headWidth, std::vector<int32_t>& list,
                   int32_t extra) override;
  void AddHandles(CHandlePool& pool, std::vector<int32_t>& handleList, CHitRect& rect) override;
  void DragEdit(CEditHandle& dragState, int32_t x, int32_t y, CUndoTransaction* transaction) override;

  CBeamChunkData* GetBeam() const;
  const std::vector<CDurationChunk*>& GetStems() const { return m_stems; }
  const std::vector<BeamLinkEntry>& GetLinks() const { return m_links; }
  void ClearStems();
  void AddStem(CDurationChunk* stem);
  void ForgetStem(CDurationChunk* stem);
  // The link table, given the last stem of the nearest earlier piece with stems and the
  // first of the nearest later one (either may be null).
  void BuildLinkTable(const CDurationChunk* previous, const CDurationChunk* next);
  // The stroke runs this piece draws (frame from 0 to the piece's width unless given).
  std::vector<BeamStroke> GetStrokes(int32_t leftEdge, int32_t rightEdge, int32_t xShift, int32_t hook) const;

 private:
  std::vector<CDurationChunk*> m_stems;
  std::vector<BeamLinkEntry> m_links;
};

// The number of beams of a stem of the duration code (eighth 1, sixteenth 2, ...; 0 above).
int32_t BeamCountOf(const CDurationChunk* stem);
