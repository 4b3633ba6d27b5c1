#pragma once
// Marks at a point of a bar that do not sound by themselves: dynamics ("dyns", the dynamic in
// force for the notes that follow), expression texts ("expr"), breath marks ("brth") and
// rehearsal marks ("fing").
#include <cstdint>
#include <string>
#include <vector>

#include "score/model/SimpleMeasureChunk.h"

class IPropertiesOwner;
class CVerticalEventChunk;

// Tool filter terms of the marks: M mode bit 0; A flag 0x10 with a tool of the set; B flag
// 0x40 with tool 0 or a tool of the set; C flag 0x100; D flag 0x100000; E flags 0x10 and
// 0x10000 with tool 0.
namespace mark_filter {
constexpr uint32_t kM = 1, kA = 2, kB = 4, kC = 8, kD = 16, kE = 32;
bool Matches(uint32_t terms, uint32_t toolFlags, int32_t toolId, int32_t mode, bool inSet);
}  // namespace mark_filter

class CDynaSymbolChunk : public CSimpleMeasureChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("dyns");
  static constexpr uint32_t kDefaultPlacement = 0x8800C00;
  static constexpr int32_t kMaxKind = 15;
  // The settings 1031 + kind hold the kinds' default volumes.
  static constexpr uint32_t kFirstVolumeSetting = 1031;

  // The kind is clamped to 0..15; the volume is the kind's default.
  CDynaSymbolChunk(uint32_t id, int32_t kind);
  ~CDynaSymbolChunk() override;

  // The settings the default volumes come from (the application's internal set); without
  // them every mark starts at 100.
  static void SetSettingsOwner(IPropertiesOwner* owner);
  static int32_t DefaultVolume(int32_t kind);
  static const char* Sign(int32_t kind);

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  // Step "Delete symbol"; placement, visibility, volume and text are recorded first.
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override;
  void SetUncommonName(const std::string& text) override;
  std::string GetUncommonName() const override { return m_text; }
  CMeasureChunk* CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* pasteMap,
                        int32_t flags, int32_t positionShift) override;
  // The custom text's characters, else the kind's width (kinds without one keep theirs).
  void RecomputeWidth() override;

  // Percentage by which the mark scales the velocity of the notes it governs.
  int32_t GetVolume() const { return m_volume; }
  void SetVolume(int32_t volume) { m_volume = volume; }
  // Stores the volume and builds the notes it governs again, so that they play at it.
  void ApplyVolume(int32_t volume);
  // Step "Dynamic symbol properties".
  void SetVolumeUndoable(CUndoTransaction* transaction, int32_t volume);

  // The measures whose opening (closing) dynamic is this mark, by bar column index.
  void AddMeasure(IChunkMeasure* measure, bool closing);
  void RemoveMeasure(IChunkMeasure* measure, bool closing);
  const std::vector<IChunkMeasure*>& GetMeasures(bool closing) const { return closing ? m_closing : m_opening; }
  // The vertical events whose dynamic in force is this mark (kept by the events).
  void AddGovernedEvent(CVerticalEventChunk* event);
  void RemoveGovernedEvent(CVerticalEventChunk* event);
  const std::vector<CVerticalEventChunk*>& GetGovernedEvents() const { return m_governed; }

 private:
  int32_t m_volume = 100;
  std::string m_text;
  std::vector<IChunkMeasure*> m_opening;
  std::vector<IChunkMeasure*> m_closing;
  std::vector<CVerticalEventChunk*> m_governed;
};

class CExpressionChunk : public CSimpleMeasureChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("expr");
  static constexpr uint32_t kDefaultPlacement = 0x8800C00;
  static constexpr int32_t kToolId = 16563;

  explicit CExpressionChunk(uint32_t id) : CSimpleMeasureChunk(id, kTag, kDefaultPlacement) { RecomputeWidth(); }

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  // Step "Delete expression"; the text is recorded first.
  bool DeleteUndoable(CUndoTransaction* transaction, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override { return kToolId; }
  void SetUncommonName(const std::string& text) override;
  std::string GetUncommonName() const override { return m_text; }
  CMeasureChunk* CopyTo(IChunkMeasure* target, CUndoTransaction* transaction, CPasteAssociationsMap* pasteMap,
                        int32_t flags, int32_t positionShift) override;
  // The text's characters.
  void RecomputeWidth() override;

 private:
  std::string m_text;
};

class CBreathChunk : public CSimpleMeasureChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("brth");
  static constexpr uint32_t kDefaultPlacement = 0x8800C00;
  static constexpr int32_t kToolId = 16551;

  explicit CBreathChunk(uint32_t id) : CSimpleMeasureChunk(id, kTag, kDefaultPlacement) { SetWidth(1); }

  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override { return kToolId; }
  void RecomputeWidth() override {}
};

class CRehearsalChunk : public CSimpleMeasureChunk {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("fing");
  static constexpr uint32_t kDefaultPlacement = 0x8800C00;
  static constexpr int32_t kFirstToolId = 16536;

  CRehearsalChunk(uint32_t id, int32_t kind);

  void ReadBody(RuzStreamReader& reader) override;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) override;
  void Draw(CScorePainter& painter, CHitRect* rect, int32_t flags, int32_t extra) override;
  bool MatchesToolFilter(const CHitRect* rect, uint32_t toolFlags, int32_t toolId, int32_t mode) const override;
  int32_t GetToolId() const override { return kFirstToolId + GetKind(); }
  int32_t GetExtentAbove() const override { return 3; }
  void RecomputeWidth() override {}
};

CDynaSymbolChunk* InsertDynamicsUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t kind,
                                         int32_t position);
CExpressionChunk* InsertExpressionUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, int32_t position);
// A chunk of the tag at the position (COpMeasureChunkIns with the kind as subtype when a
// step is open, else directly); null when none could be made.
CMeasureChunk* InsertMeasureChunkByTagUndoable(CUndoTransaction* transaction, IChunkMeasure* measure, uint32_t tag,
                                               int32_t kind, int32_t position);
inline CSimpleMeasureChunk* InsertSimpleMeasureChunkUndoable(CUndoTransaction* transaction, IChunkMeasure* measure,
                                                             uint32_t tag, int32_t kind, int32_t position) {
  return dynamic_cast<CSimpleMeasureChunk*>(InsertMeasureChunkByTagUndoable(transaction, measure, tag, kind, position));
}
