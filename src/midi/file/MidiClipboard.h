#pragma once
// Copies, cuts and pastes the selected (operation-marked) events of the MIDI editor. A
// copy is a small song of its own: a CMidi without a document, with its own instrument
// list, one part, the systems from the first to the last system holding a selected event
// and one track per copied track. Pasting maps the clipboard's tracks and instruments onto
// a target part, optionally clears or moves the target range, and inserts copies of the
// clipboard events through the undo framework, once per repetition, as one undo step.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class CMidi;
class CMidiInstrument;
class CMidiInstrumentList;
class CMidiMeasure;
class CMidiPart;
class CMidiSystem;
class CMidiTrack;
class CMidiTrackEvent;
class CUndoTransaction;

class CMidiClipboard {
 public:
  enum PasteMode : int32_t { kAddToExisting = 0, kReplaceExisting = 1, kMoveToMakeRoom = 2 };

  CMidiClipboard();
  ~CMidiClipboard();
  CMidiClipboard(const CMidiClipboard&) = delete;
  CMidiClipboard& operator=(const CMidiClipboard&) = delete;

  // Copy the selected events; on failure the previous content stays.
  bool CopyPart(CMidiPart* part);
  bool CopyTrack(CMidiTrack* track);
  // Cut and Paste edit the events of a staff's track outside the history: the caller
  // rebuilds the staff's bars from the edited measures within the step.
  // The copy, then the deletion of the selected events in one undo step "Cut".
  bool CutPart(CMidiPart* part);
  bool CutTrack(CMidiTrack* track);
  // Pastes `repetitions` copies, one content length apart, from `position` on, into the
  // target part's tracks from `firstTrack` on (or all into that one track), as one undo
  // step "Paste". Fails without change when there is nothing to paste, the pasted range
  // would run past the last tick, or the target's systems cannot be fitted to the range
  // (CMidiPart::PrepareRange).
  bool Paste(CMidiPart* target, int32_t repetitions, int32_t position, int32_t firstTrack, int32_t mode,
             bool intoOneTrack, bool asNewTracks);

  bool IsEmpty() const;
  CMidi* GetContent() const { return m_content; }
  int32_t GetFirstTrackIndex() const { return m_firstTrackIndex; }
  int32_t GetStart() const { return m_start; }
  int32_t GetLength() const { return m_length; }
  const std::vector<CMidiMeasure*>& GetTouchedMeasures() const { return m_touchedMeasures; }

 private:
  struct NewContent;
  bool BeginContent(CMidi* source, CMidiPart* sourcePart, NewContent& out);
  void CopySystems(NewContent& c, CMidiSystem* first, CMidiSystem* last);
  bool CopyEvents(NewContent& c, CMidiTrack* contentTrack, CMidiTrack* sourceTrack, CMidiSystem* first,
                  CMidiSystem* last);
  bool CopyEvent(NewContent& c, CMidiTrackEvent* event, CMidiTrack* contentTrack, CMidiMeasure* contentMeasure);
  void Commit(NewContent& c);
  void Discard(NewContent& c);
  void ComputeStartAndLength();

  bool DeleteSelection(CMidiPart* part, CMidiTrack* onlyTrack);
  bool DeleteEvent(CMidiTrackEvent* event, CMidiMeasure* measure);

  bool PasteTrackAt(CMidiTrack* contentTrack, CMidiTrack* targetTrack, int64_t position);
  bool ClearRange(CMidiTrack* track, int32_t position, int32_t end);
  bool MoveEvents(CMidiTrack* track, int32_t position, int32_t total);

  CMidi* m_content = nullptr;
  CMidiInstrumentList* m_instruments = nullptr;
  std::map<CMidiInstrument*, CMidiInstrument*> m_instrumentMap;
  std::map<CMidiTrack*, CMidiTrack*> m_trackMap;
  int32_t m_firstTrackIndex = 0;
  int32_t m_start = 0;
  int32_t m_length = 0;
  // The transaction of the events of the track (a staff's track: the private one).
  CUndoTransaction* EventTransaction(const CMidiTrack* track) const;

  CUndoTransaction* m_transaction = nullptr;
  CUndoTransaction* m_operationTransaction = nullptr;
  std::vector<CMidiMeasure*> m_touchedMeasures;
};
