#pragma once
// The score document: one open score with its MIDI form, instrument list, undo history and
// transaction, object-id counter, settings and auto-save record. A MIDI document holds a
// song and no score.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
class CMidiTrack;
class CView;
class QTimer;
class QWidget;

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
  // True while a new score can be made (File New is offered only then).
  static bool HasNewScoreMaker();
  static void SetRecognitionMaker(ContentMaker maker);
  //   scoreStructure: the build of a new score from the score structure being applied
  //     (request bit 0x2000); installed by the score-structure tool.
  static void SetScoreStructureMaker(ContentMaker maker);
  //   drumPattern: the song of the application's drum pattern (request bit 0x200000);
  //     installed by the drum track tools.
  static void SetDrumPatternMaker(ContentMaker maker);
  //   drumTemplate: a new score of the drum template, without the New dialog (request bit
  //     0x100000); installed by the drum track tools.
  static void SetDrumTemplateMaker(ContentMaker maker);
  // Called for each view of a document before the document or its window goes (the view
  // writes back text typed in place). Installed by the notation view.
  using ViewCloser = void (*)(CView* view);
  static void SetViewCloser(ViewCloser closer);
  // Whether the current MIDI output is the plug-in player (the VST instrument player,
  // installed by the program's start); without it the output is never the plug-in.
  static void SetPluginOutputQuery(bool (*query)());
  // The modeless MIDI console and play-range dialog (one each in the program). Seam:
  // CMidiConsole and CMidiPlayRangeDialog of the MIDI editor issue fill it.
  class IMidiCompanions {
   public:
    virtual ~IMidiCompanions() = default;
    // The song the console shows (null without a console) and its hidden proxy view, which
    // the console adds to that song's document.
    virtual CMidi* GetConsoleMidi() const = 0;
    virtual CView* GetConsoleProxyView() const = 0;
    virtual void DestroyConsole() = 0;
    // A console that follows the active document is closed and reopened for it.
    virtual bool ConsoleFollowsActiveDocument() const = 0;
    virtual void ReopenConsoleFor(CCantorelle4Doc& doc) = 0;
    virtual bool HasPlayRangeDialog() const = 0;
    virtual void ClosePlayRangeDialog() = 0;
    virtual void RetargetPlayRangeDialog(CMidi* midi) = 0;
    // Makes the play-range dialog for the song and shows it (Set Play Range without one).
    virtual void ShowPlayRangeDialog(CMidi* midi) {}
    // The console's top-level window (null without a console): a score window's start-up
    // moves it beside the main window.
    virtual QWidget* GetConsoleWindow() const { return nullptr; }
  };
  static void SetMidiCompanions(IMidiCompanions* companions);
  static IMidiCompanions* GetMidiCompanions();
  // Recording into the song's tracks (CRecordingServices of the MIDI editor; a test fake):
  // the per-track MIDI views name the track, value and grid of a view; the recorder behind
  // the song's player arms and records; the MIDI quantiser and ApplyMidiTrackToScore
  // quantise a recorded track and rebuild its staff. Without it nothing is armed.
  class IRecordingServices {
   public:
    virtual ~IRecordingServices() = default;
    virtual CMidiTrack* GetViewTrack(CView* view) const = 0;
    virtual int32_t GetViewRecordValue(CView* view) const = 0;
    // The grid value of the view's song (1 when the view has none).
    virtual int32_t GetViewGrid(CView* view) const = 0;
    // Gets the song's player in record mode, arms its recorder with the tracks and list
    // values, stores each track's recording value and starts recording in `mode`.
    virtual void StartRecording(CMidi& song, const std::vector<CMidiTrack*>& tracks,
                                const std::vector<int32_t>& listValues, const std::vector<int32_t>& trackValues,
                                int32_t mode) = 0;
    // The tracks recorded into since the last start, in order (a track may repeat).
    virtual std::vector<CMidiTrack*> GetRecordedTracks(CMidi& song) const = 0;
    virtual void InitQuantizer(int32_t minimumLength, int32_t gridKind) = 0;
    virtual void QuantizeTrack(CMidiTrack* track, int32_t grid) = 0;
    // Rebuilds the measures of the track's staff from the track inside the open step.
    virtual void ApplyTrackToScore(CMidiTrack* track, CUndoTransaction* transaction) = 0;
  };
  static void SetRecordingServices(IRecordingServices* services);
  // Whether the jukebox plays now (the transport then stays off). Seam: the jukebox of the MIDI
  // menu fills it; without it the jukebox never plays.
  static void SetJukeboxQuery(bool (*query)());
  // Told of every change of playing, pausing or recording a document's transport makes (hint
  // 13): the mini console and the MIDI console follow the states through it.
  using TransportHintSink = void (*)(CCantorelle4Doc& doc, int32_t hint);
  static void SetTransportHintSink(TransportHintSink sink);
  // The score file a document is reading right now (empty outside a read): the reader's
  // messages name it.
  static const std::string& GetFileBeingRead();

  CCantorelle4Doc();
  ~CCantorelle4Doc() override;

  // ---- Framework entries ---------------------------------------------------------------
  bool OnNewDocument() override;
  bool OnOpenDocument(const std::string& path) override;
  // A MusicXML or NIFF file imported into a fresh score; a failure tells the user why and
  // leaves no score.
  bool ImportForeignScore(const std::string& path, bool niff);
  bool OnSaveDocument(const std::string& path) override;
  void OnCloseDocument() override;
  // Text still being typed in place is part of what the user is asked to save.
  bool SaveModified() override;
  void DeleteContents() override;
  void OnChangedViewList() override;
  // A score's own view is its notation view (its MIDI views and the console's view are not).
  CView* GetOwnView() const override;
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
  // Arms recording into the track of `view` (two-hands recording: `secondView` on the right-hand
  // track, split at `splitPitch`); a null view disarms. What the MIDI views' Record, Record New
  // Track and Virtual Drum Kit commands leave behind.
  void ArmRecording(CView* view, CView* secondView, int32_t splitPitch, bool drumKit, bool newTrackOnPlay);
  // A view that goes away is no longer armed.
  void ForgetRecordingView(const CView* view) {
    if (m_recordView == view) m_recordView = nullptr;
    if (m_secondRecordView == view) m_secondRecordView = nullptr;
  }
  // The views armed for recording (null when none) and whether the drum kit feeds the first.
  CView* GetRecordView() const { return m_recordView; }
  CView* GetSecondRecordView() const { return m_secondRecordView; }
  bool IsDrumKitInput() const { return m_drumKitInput; }
  void SetStepRecordMode(bool on) { m_stepRecordMode = on; }
  bool IsStepRecordMode() const { return m_stepRecordMode; }
  // New MIDI (and, armed, MIDI input): part 0 with a track at index 1 and one system; armed,
  // a piano roll on that track records. Returns 1.
  int NewEmptyMidi(bool arm);
  // Step Time Record and RUZ View.
  static constexpr UINT kCmdStepTimeRecord = 22459;
  static constexpr UINT kCmdRuzView = 33224;
  // Play while armed: records into the armed track or tracks.
  void StartArmedRecording();
  // The virtual drum kit feeds one track: recording mode 1.
  void RecordIntoTrack(CMidiTrack* track, int32_t value);
  // Recording mode 2 in step time, else 0; the second track takes the right hand.
  void RecordIntoTracks(CMidiTrack* track, int32_t value, CMidiTrack* second, int32_t secondValue,
                        int32_t recordingValue);
  void StartPlayback();
  // Stops playing or recording and resets the player; what was recorded into staff-linked
  // tracks (every track in a MIDI document) is quantised in one nameless step; disarms.
  void StopPlayback();
  // Stops playback or recording and resets the play position (closing the document).
  void Rewind();
  // The transport commands. Play-Pause plays, pauses where it is and continues from there, or
  // starts the armed recording; Stop ends playing or recording; Rewind also moves the start to
  // the song's beginning. All of them need the song and a silent jukebox.
  bool CanUseTransport() const;
  // Each command on while it has something to act on: Play-Pause with the engine bound or a
  // run going, Stop while playing, recording or paused, Rewind also with a start set.
  bool CanPlayPause() const;
  bool CanStop() const;
  bool CanRewind() const;
  void OnPlayPause();
  void OnStop();
  void OnRewind();
  // Record with a track armed disarms it (arming comes from the MIDI views).
  void OnRecord();
  void SendTransportHint();
  // "Convert MIDI to &RUZ..." (32890): the conversion dialog for the song; OK opens a new
  // score document made from it. Returns that document, or null (Cancel, no song, failure).
  CDocument* OnConvertMidiToScore();
  // Swing (8322) and Randomizer (8323, 8324, 8326) settings onto the song's styles.
  void ApplyPlaybackStyles();
  // The rehearsal-mark palette follows setting 8224 (1 = letters).
  void ApplyRehearsalMarkStyle();
  // Lock marks of the listed instruments; the song learns whether the plug-in plays.
  void RefreshInstrumentLocks();
  bool IsCreatedByRecognition() const { return m_createdByRecognition; }
  bool IsFromRecoveryFile() const { return m_fromRecoveryFile; }
  // The crash copy this document was recovered from: kept on disk (and claimed) until the
  // document is saved or closed, then deleted. Writes the document's own copy at once.
  void HoldRecoveredCopy(const std::string& path);
  const std::string& GetRecoveredCopy() const { return m_recoveredCopy; }
  // The file the score came from (the MIDI file of a conversion, the score file itself):
  // Save As starts in its folder.
  const std::string& GetSourcePath() const { return m_sourcePath; }
  void SetSourcePath(std::string path) { m_sourcePath = std::move(path); }
  // Where the score was last printed, for the next Print of the score: the printer, and the
  // file when it was printed to one (empty before the first Print).
  struct PrintTarget {
    std::string printer;
    std::string file;
  };
  const PrintTarget& GetPrintTarget() const { return m_printTarget; }
  void SetPrintTarget(PrintTarget target) { m_printTarget = std::move(target); }
  const AutosaveManager& GetAutosave() const { return m_autosave; }
  // Save As: the score-file filter, in the folder of the source file (else the last folder).
  std::string AskSavePath() override;
  // Only the score file this document was opened from or last saved to is written over: a
  // MusicXML, NIFF or MIDI file the score came from stays as it is, and a score without a
  // file of its own (recognised, converted, imported, new, recovered) asks for a name.
  bool SavesInPlace(const std::string& path) const override;
  // Asked before Save As writes over an existing file: true to go on (also when there is no
  // such file).
  static bool ConfirmReplace(const std::string& path);
  // Another open document shown from the file; null when none.
  CDocument* FindOtherWindowOf(const std::string& path) const;
  // The file name Save As offers: the title, a foreign extension replaced by ".ruz"; a new
  // score that was never saved is offered the title at its head ("Morning Song.ruz").
  std::string SuggestedSaveName() const;
  // The name the save question gives the document: a new score's title at its head, else
  // the document's path or window title.
  std::string GetSaveQuestionName() const override;
  // The folder Save As starts in.
  std::string SaveDialogFolder() const;
  // The notation view's start-up actions clear it when they make the next recovery offer.
  void ClearFromRecoveryFile() { m_fromRecoveryFile = false; }
  // The recognition summary runs at most once per document.
  bool IsSummaryShown() const { return m_summaryShown; }
  void SetSummaryShown() { m_summaryShown = true; }
  // Where the document came from (recognition; a crash copy), as the start-up actions read it.
  void SetCreatedByRecognition(bool on) { m_createdByRecognition = on; }
  void SetFromRecoveryFile(bool on) { m_fromRecoveryFile = on; }
  RecognitionSummary& GetRecognitionSummary() { return m_recognitionSummary; }
  // The score that recognition, the New dialog or a test builds into; made when missing.
  CScore* EnsureScore();
  // Lays out every part and rebuilds the page list (a new layout stamp).
  void LayoutAll();

  // ---- IScoreDocument and IMidiDocument ------------------------------------------------
  std::atomic<uint32_t>* GetObjectIdCounter() override { return &m_objectIdCounter; }
  CScore* GetDocumentScore() override { return m_score.get(); }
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
  // An edit step filed, undone or redone: the score differs from its file, and the step
  // counts toward the crash copy. Steps made while the document is being built count for
  // neither.
  void CountAutosaveEdit() override;
  // The song plays what the step left: the bars it queued are built again, and after an undo
  // or a redo every bar its operations touched (their notes take their keys and times again).
  void StepFiled() override;
  void StepReplayed(const CMultiOperation& step) override;
  bool SaveToPath(const std::string& path) override;
  bool SaveCrashCopy(const std::string& path, std::string& why) override;
  // The own copy supersedes the copy the document was recovered from: one copy per score.
  void CrashCopyWritten() override;
  // The user is told, once, that no copy holds the latest edits and which copy stays.
  void CrashCopyFailed(const std::string& why, bool kept) override;
  // The timer that writes the crash copy once the user pauses after edits (null before the
  // first counted edit).
  QTimer* GetCrashCopyTimer() const { return m_crashCopyTimer.get(); }
  std::string GetAutosaveTitle() const override { return GetTitle(); }
  std::string GetAutosaveScoreTitle() const override;
  std::string GetAutosaveSourcePath() const override;
  // The crash copy's label follows a new title (a converted score named after its song).
  void RefreshAutosaveLabel() { m_autosave.RefreshLabel(); }

 protected:
  void OnDocumentSaved(const std::string& path) override;

 private:
  void ReleaseRecoveredCopy();
  // Starts (or stops) the timer that writes the crash copy after a pause in the edits.
  void ArmCrashCopyTimer();
  void OnCrashCopyPause();
  // Every view's in-place text goes into the score.
  void CloseViewTexts();
  void CreateTransaction();
  void CreateMidiForScore();
  void ClearRecordingMembers();
  void MapDocumentCommands();
  // Record, Record New Track, Step Time Record, Overview, RUZ View (MidiDocuments.cpp).
  void MapMidiDocumentCommands();
  void LetCompanionsGo();
  bool NewFromMidiConversion();
  bool NewFromScoreStructure();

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
  std::unique_ptr<QTimer> m_crashCopyTimer;
  std::string m_recoveredCopy;
  std::string m_sourcePath;
  PrintTarget m_printTarget;
  std::string m_ownFile;  // the score file opened or last saved; empty for any other origin
};
