#pragma once
// The score document: one open score with its MIDI form, instrument list, undo history and
// transaction, object-id counter, settings and auto-save record. A MIDI document holds a
// song and no score.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/framework/Document.h"
#include "base/PropertiesOwner.h"
#include "files/AutosaveManager.h"
#include "midi/model/ModelSeams.h"
#include "score/tree/Score.h"
#include "score/tree/ScoreRecords.h"
#include "undo/Operation.h"
#include "undo/UndoTransaction.h"

class CMidi;
class CMidiInstrumentList;
class CView;

// The eight numbers of a recognition's summary.
struct RecognitionSummary {
  int32_t values[8] = {0, 0, 0, 0, 0, 0x7FFFFFFF, 0, 0};
};

class CCantorelle4Doc : public CDocument,
                        public IPropertiesOwner,
                        public IScoreDocument,
                        public IMidiDocument,
                        public IUndoDocument,
                        public IAutosaveDocument {
 public:
  // Content makers that other subsystems provide. Each returns whether it filled the
  // document; an empty one fails.
  //   newScore: the New dialog and the building of a score from its choice.
  //     Seam: CNewEmfDlg with CScore::BuildFromTemplate (windows-and-palettes issue).
  //   recognize: the recognition into the new document.
  //     Seam: CCantorelle4Doc::RecognizeToNewScore (recognition entry issue).
  using ContentMaker = std::function<bool(CCantorelle4Doc& doc)>;
  static void SetNewScoreMaker(ContentMaker maker);
  static void SetRecognitionMaker(ContentMaker maker);
  // Called for each view of a document before the document or its window goes (the view
  // writes back text typed in place). Installed by the notation view.
  using ViewCloser = void (*)(CView* view);
  static void SetViewCloser(ViewCloser closer);

  CCantorelle4Doc();
  ~CCantorelle4Doc() override;

  // ---- Framework entries ---------------------------------------------------------------
  bool OnNewDocument() override;
  bool OnOpenDocument(const std::string& path) override;
  bool OnSaveDocument(const std::string& path) override;
  void OnCloseDocument() override;
  void DeleteContents() override;
  // A copy of one part (every part when null) of the source document, with its settings.
  bool InitFromPart(CCantorelle4Doc* source, const CPart* part);

  // ---- Services ------------------------------------------------------------------------
  CScore* GetScore() const { return m_score.get(); }
  CMidi* GetMidi() const { return m_midi.get(); }
  CUndoTransaction* GetTransaction() const { return m_transaction.get(); }
  CUndoHistory& GetUndoHistory() { return m_undoHistory; }
  bool HasOwnScore() const;
  bool HasOwnMidi() const;
  bool IsBusy() const;
  bool IsReady() const { return m_ready; }
  void SetBusy(bool busy) { m_busy = busy; }
  bool IsRecordingArmed() const { return m_recordView != nullptr; }
  void StartPlayback();
  // Stops playback or recording and resets the play position (the Rewind command).
  void Rewind();
  bool IsCreatedByRecognition() const { return m_createdByRecognition; }
  bool IsFromRecoveryFile() const { return m_fromRecoveryFile; }
  RecognitionSummary& GetRecognitionSummary() { return m_recognitionSummary; }
  // The score that recognition, the New dialog or a test builds into; made when missing.
  CScore* EnsureScore();
  // Lays out every part and rebuilds the page list (a new layout stamp).
  void LayoutAll();

  // ---- IScoreDocument and IMidiDocument ------------------------------------------------
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &m_objectIdCounter; }
  IPropertiesOwner* GetProperties() override { return this; }
  CPaletteState* GetPaletteState() override { return &m_paletteState; }
  CMidiInstrumentList* GetInstrumentList() override { return m_instruments.get(); }
  IMidiDocument* GetMidiDocument() override { return this; }
  CUndoTransaction* GetUndoTransaction() override { return m_transaction.get(); }
  bool HasMidiView() override;
  void UpdateMidiViews(void* sender, int32_t hintCode, CHint* hint) override;

  // ---- IUndoDocument and IAutosaveDocument ---------------------------------------------
  IScorePathResolver* GetUndoScore() override { return m_score.get(); }
  IMidiPathResolver* GetUndoMidi() override;
  void CountAutosaveEdit() override { m_autosave.CountEdit(); }
  bool SaveToPath(const std::string& path) override;

 private:
  void CreateTransaction();
  void CreateMidiForScore();
  void ClearRecordingMembers();

  bool m_busy = false;
  bool m_createdByRecognition = false;
  bool m_summaryShown = false;
  bool m_fromRecoveryFile = false;
  bool m_ready = true;
  CPaletteState m_paletteState;
  RecognitionSummary m_recognitionSummary;
  std::unique_ptr<CScore> m_score;
  std::unique_ptr<CMidi> m_midi;
  std::unique_ptr<CMidiInstrumentList> m_instruments;
  CUndoHistory m_undoHistory;
  std::atomic<uint32_t> m_objectIdCounter{0};
  std::unique_ptr<CUndoTransaction> m_transaction;
  CView* m_recordView = nullptr;
  CView* m_secondRecordView = nullptr;
  int32_t m_recordOption = 0;
  bool m_drumKitInput = false;
  bool m_stepRecordMode = false;
  bool m_recordNewTrackOnPlay = false;
  AutosaveManager m_autosave;
};
