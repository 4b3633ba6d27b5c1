#pragma once
// The root of one score: its parts in order, the score-wide settings of the "scor" record
// (title, composer, default tempo, instrument table, text styles, drum track, port volumes),
// the page list that pagination builds and the layout stamp the views compare. A score
// document owns one; the clipboard and the score builders own private ones. The score is
// the sync partner of the document's CMidi.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/model/ModelSeams.h"
#include "score/model/ScoreObject.h"
#include "score/tree/Part.h"
#include "score/tree/ScoreRecords.h"
#include "undo/ScoreAtomOperation.h"

class CPart;
class CScore;
class CPageLayout;
class CMidi;
class CMidiInstrumentList;
class CUndoTransaction;
class CProgressJob;
class IRecognizedTextCorrector;
class CPartPageImageList;
class IPropertiesOwner;
class RuzStreamReader;
class RuzStreamWriter;

// What the score needs of the document that owns it (filled by CCantorelle4Doc, the score
// document of the view layer): the object-id counter, the settings store, the palette state
// and the MIDI side.
class IScoreDocument {
 public:
  virtual ~IScoreDocument() = default;
  virtual std::atomic<uint32_t>* GetObjectIdCounter() = 0;
  virtual IPropertiesOwner* GetProperties() = 0;
  virtual CPaletteState* GetPaletteState() = 0;
  // The document's MIDI instrument list (percussion pan and volume); may be null.
  virtual CMidiInstrumentList* GetInstrumentList() = 0;
  virtual IMidiDocument* GetMidiDocument() = 0;
  // The score the document holds, when it holds one.
  virtual CScore* GetDocumentScore() { return nullptr; }
};

// Builds the pattern sequence a drum track plays (installed by the drum track tools); null
// when no placed style has hits. Without it a score plays no drum track.
using DrumPatternSequenceFactory = std::unique_ptr<IDrumPatternSequence> (*)(const CDrumStyleRangeList& track);
void SetDrumPatternSequenceFactory(DrumPatternSequenceFactory factory);

class CScore : public CScoreObject, public IScoreSongPartner, public IScorePathResolver {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("scor");
  static constexpr int32_t kPorts = 32;
  static constexpr int32_t kFullVolume = 0xffff;
  // Versions that bring fields of the score record.
  static constexpr uint16_t kVersionDrumPartId = 513;
  static constexpr uint16_t kVersionLayoutFlag = 516;
  static constexpr uint16_t kVersionPercussionLevels = 525;
  static constexpr uint16_t kVersionPortVolumes = 528;
  static constexpr uint16_t kVersionFiveVoiceTables = 576;
  static constexpr uint16_t kVersionPaletteState = 581;
  // Undo step names.
  static constexpr uint32_t kStepSetDefaultTempo = 44098;
  static constexpr uint32_t kStepChangeVelocity = 44130;
  static constexpr uint32_t kStepEditTempo = 63503;
  static constexpr uint32_t kStepRemoveUselessClefs = 44094;
  static constexpr uint32_t kStepInsertPart = 44121;
  static constexpr uint32_t kStepDeletePart = 44124;

  CScore();
  ~CScore() override;

  // ---- Document and identity ---------------------------------------------------------------
  IScoreDocument* GetDocument() const { return m_document; }
  void SetDocument(IScoreDocument* document) { m_document = document; }
  // The document's object-id counter; null without a document.
  std::atomic<uint32_t>* GetIdCounter() const;
  IPropertiesOwner* GetProperties() const;
  CMidi* GetMidi() const;
  std::string GetTitle() const { return m_title; }
  std::string GetComposer() const { return m_composer; }
  void SetTitle(const std::string& title) { m_title = title; }
  void SetComposer(const std::string& composer) { m_composer = composer; }

  // ---- Parts -------------------------------------------------------------------------------
  int32_t GetPartCount() const { return static_cast<int32_t>(m_parts.size()); }
  CPart* GetPart(int32_t index) const;
  const std::vector<CPart*>& GetParts() const { return m_parts; }
  int32_t IndexOfPart(const CPart* part) const;
  // Appends the part (taking ownership), renumbers the parts, sets the part's score and
  // inserts its MIDI part into the score's CMidi at its index.
  void AddPart(CPart* part);
  // Takes the part out, clears the drum part when it is that part, removes its MIDI part,
  // deletes it and renumbers.
  void RemovePartAt(int32_t index);
  // Inserts a part that has its grid at the index (taking ownership), renumbers, re-paginates
  // and creates its MIDI part when the score has a CMidi.
  void InsertPartAt(int32_t index, CPart* part);
  void RenumberParts();
  // PartJoin.cpp: takes the other score's first part (its text styles made this score's
  // recognition styles of their size): as a new part when asked or when this score has none,
  // else appended to the last part (staves paired from the bottom with fromEnd). The other
  // score is left without parts.
  void MergeRecognizedScore(CScore& other, bool asNewPart, bool fromEnd);
  // RecognizedFinish.cpp: every part finishes its recognised content (one progress step
  // each), then times and pages; then, in one step without history, redundant clefs go,
  // leading bars take the first shown bar's spacing and a cut-time score its default tempo.
  void FinishRecognizedScore(CProgressJob* progress, const IRecognizedTextCorrector* corrector = nullptr);
  // SelectionDelete.cpp: every part deletes its selection.
  void DeleteSelectionUndoable(CUndoTransaction* transaction);
  // Every part's ossia staves show the bars their ossia marks cover and hide the rest; an
  // ossia staff without an ossia mark is deleted.
  void TidyOssiaStaves(CUndoTransaction* transaction);
  // A new score for the document holding a copy of the part, or of every part in order
  // (each copy through CPart::Clone); the drum part's copy becomes the copy's drum part.
  // Text styles, instrument table, drum track, default tempo, title, composer and the
  // recognised-layout flag are copied. Null when a part could not be copied.
  std::unique_ptr<CScore> Clone(IScoreDocument* document, const CPart* part) const;
  // Loads a ".ruz" file held by the reader into this empty score (defined with the file
  // readers, in the cant_score_files library). Shows its own messages; true when loaded.
  bool LoadRuz(IScoreDocument* document, RuzStreamReader& reader);
  CPart* GetFirstSelectedPart() const;
  int32_t SaveSelections();

  // ---- CScoreObject ------------------------------------------------------------------------
  void CollectInto(CScoreObjectList& list) override;

  // ---- The score record --------------------------------------------------------------------
  // Fields 2 to 16 of the record body (the part ids, field 1, are the load pipeline's).
  // False when the stream failed.
  bool ReadRuzHeader(RuzStreamReader& reader);
  // The whole record: header, part ids, fields 2 to 16 at the current version.
  void WriteRuzHeader(RuzStreamWriter& writer) const;
  // Fields 2 to 16.
  void WriteRuzHeaderFields(RuzStreamWriter& writer) const;

  // ---- Settings ----------------------------------------------------------------------------
  void GetDefaultTempo(int32_t& noteValue, int32_t& dots, int32_t& rate) const override;
  void SetDefaultTempo(int32_t noteValue, int32_t dots, int32_t rate);
  bool SetDefaultTempoUndoable(CUndoTransaction* transaction, int32_t noteValue, int32_t dots, int32_t rate) override;
  // Quarter notes per minute of the default tempo (at least 1).
  int32_t ComputeDefaultTempo() const;
  static int32_t ComputeTempoInQuarters(int32_t noteValue, int32_t dots, int32_t rate);
  // 2/2 or 2 over a whole bar in the first column of the first part: 60 half notes.
  void ApplyCutTimeDefaultTempo(CUndoTransaction* transaction);
  // How the MIDI editor names instruments: 0 General MIDI, 1 MT-32, 2 numbers, 3 none.
  int16_t GetInstrumentSystem() const { return m_instrumentSystem; }
  void SetInstrumentSystem(int16_t system) { m_instrumentSystem = system; }
  bool GetParam(int32_t index) const { return index == 0 && m_recognizedLayout; }
  void SetParam(int32_t index, bool value) {
    if (index == 0) m_recognizedLayout = value;
  }
  // Adds the change to the open step (set at once without one).
  bool SetParamUndoable(CUndoTransaction* transaction, int32_t index, bool value);
  // Step 44121 "Insert part": a new part with its first staff and column at the index;
  // returns it (null when it could not be made).
  CPart* InsertNewPartUndoable(CUndoTransaction* transaction, int32_t index);
  // One step "Delete part": the part empties its grid, records its settings and leaves.
  bool DeletePartUndoable(CPart* part, CUndoTransaction* transaction);
  int32_t GetViewMode() const { return m_viewMode; }
  const CInstrumentTemplateTable& GetInstrumentTable() const { return m_instruments; }
  CInstrumentTemplateTable& GetInstrumentTable() { return m_instruments; }
  void SetInstrumentTable(const CInstrumentTemplateTable& table) { m_instruments = table; }
  const CETextStyleMgr& GetTextStyles() const { return m_textStyles; }
  CETextStyleMgr& GetTextStyles() { return m_textStyles; }
  void CopySettingsFrom(const CScore& other);
  // Every style from index 5 on gets percent x size / 100; then every part scales its
  // columns and page templates by the percentage. Callers pass at least 10.
  void ScaleTextSizesUndoable(CUndoTransaction* transaction, int32_t percent);
  void SetViewMode(int32_t mode);
  const CDrumStyleRangeList& GetDrumTrack() const { return m_drumTrack; }
  CPart* GetDrumPart() const { return m_drumPart; }
  uint32_t GetDrumPartId() const { return m_drumPartId; }
  // Copies the drum track (or clears it) and makes the part the drum part; the MIDI form
  // gives that part the automatic drum track (no part one when no placed style has hits).
  void SetDrumTrack(const CDrumStyleRangeList* track, CPart* part);
  // Load pipeline: after link resolution the stored drum part id finds its part.
  void ResolveDrumPart();
  int32_t GetPortLeftVolume(int32_t port) const;
  int32_t GetPortRightVolume(int32_t port) const;
  void SetPortVolumes(int32_t port, int32_t left, int32_t right);
  // Percussion pan and volume of a score without document (kept so a save keeps them).
  uint32_t GetPercussionPan() const { return m_percussionPan; }
  uint32_t GetPercussionVolume() const { return m_percussionVolume; }

  // ---- Import of other score files (defined by the importers' library) ----------------------
  // Each fills this fresh score from the file for the document and lays it out; false when
  // the file could not be read, with the cause in `cause` (for the caller's message).
  bool ImportMusicXml(IScoreDocument* document, const std::string& path, std::string* cause = nullptr);
  bool ImportNiff(IScoreDocument* document, const std::string& path, std::string* cause = nullptr);
  // The MusicXML import's body on its progress job (the job carries the path).
  int32_t RunMusicXmlImport(CProgressJob* job, const std::string& path, std::string* cause);

  // ---- Layout stamp ------------------------------------------------------------------------
  int32_t GetLayoutStamp() const { return m_layoutStamp; }
  void SetLayoutStamp(int32_t stamp) { m_layoutStamp = stamp; }
  // stamp + 1; 1 after -1 (never 0).
  void AdvanceLayoutStamp();
  // Paginates the part (all parts when null) through the installed paginator and advances
  // the stamp. Returns 1.
  int32_t Repaginate(CPart* part);
  using Paginator = void (*)(CPart& part, bool longView);
  // Pagination is the layout's (installed by it; without it the parts keep their pages).
  static void SetPaginator(Paginator paginator);
  void RebuildPageList();
  const std::vector<CPageLayout*>& GetPages() const { return m_pages; }
  int32_t IndexOfPage(const CPageLayout* page) const;

  // ---- Page images -------------------------------------------------------------------------
  bool HasPageImages() const;
  // True when every part's images loaded; the document shows message 77 otherwise.
  bool CheckPageImages() const;
  static constexpr uint32_t kMessageInvalidImages = 77;
  // The rows of the "Associate Image Files" dialog: every part's slots, then an empty row
  // for each of its pages beyond them.
  void FillPageImageRows(std::vector<CPartPageImageList::AssociationRow>& rows) const;
  // Stores a page image (page number from 1) for the part at the index; false for an
  // invalid index or a failed load.
  bool SetPartPageImage(int32_t partIndex, int32_t slot, const std::string& fileName, int32_t pageNumber,
                        int32_t pageCount);
  // One flag vector per part (CPart::CollectPageImages).
  void CollectPageImageLists(std::vector<std::vector<int32_t>>& lists) const;

  // ---- Score-wide edits --------------------------------------------------------------------
  bool CompressVelocities(CUndoTransaction* transaction, double factor);
  bool ResetVelocities(CUndoTransaction* transaction);
  // ScoreMarkWalks.cpp. Every mark of the kind in every part takes the values, in one step of
  // the mark's properties; true when some mark was found.
  static constexpr uint32_t kStepDynamicsProperties = 44104;
  static constexpr uint32_t kStepSlurProperties = 44105;
  static constexpr uint32_t kStepTrillProperties = 44107;
  static constexpr uint32_t kStepTempoChangeProperties = 44108;
  static constexpr uint32_t kStepDynamicSymbolProperties = 44109;
  static constexpr uint32_t kStepTempoProperties = 44111;
  // Hairpins (kind 1 opening, 2 closing) and crescendo words of the kind: start and end velocity.
  bool SetAllHairpinVelocitiesUndoable(CUndoTransaction* transaction, int32_t start, int32_t end, int32_t kind);
  bool SetAllCrescendoVelocitiesUndoable(CUndoTransaction* transaction, int32_t start, int32_t end, int32_t kind);
  // Slurs: the legato extension in percent; extend false: the slurs do not lengthen notes.
  bool SetAllSlurExtensionsUndoable(CUndoTransaction* transaction, int32_t percent, bool extend);
  bool SetAllTrillValuesUndoable(CUndoTransaction* transaction, int32_t level);
  // Accelerandos, descelerandos and ritenutos of the kind: start and end tempo percentages.
  bool SetAllAccelerandoValuesUndoable(CUndoTransaction* transaction, int32_t start, int32_t end, int32_t kind);
  // Dynamic marks of the kind: their volume; tempo words of the kind: their tempo (0: the
  // score's default tempo).
  bool SetAllDynamicVelocitiesUndoable(CUndoTransaction* transaction, int32_t velocity, int32_t kind);
  bool SetAllTempoMarkTemposUndoable(CUndoTransaction* transaction, int32_t tempo, int32_t kind);
  // Every arpeggio: its play value (no step of its own); every tuplet of the two numbers:
  // its numbers and text again (no step of its own).
  bool SetAllArpeggiosUndoable(CUndoTransaction* transaction, int32_t value);
  // Every stem (with stems) and every rest (with rests): the duration chunk's parameter.
  bool SetAllDurationPropertiesUndoable(CUndoTransaction* transaction, int32_t parameter, int32_t value, bool stems,
                                        bool rests);
  bool SetAllTupletTextsUndoable(CUndoTransaction* transaction, int32_t division, int32_t value,
                                 const std::string& text);
  // Every beamed group of every staff whose rhythm codes equal the pattern (two characters a
  // duration: the code's letter, lower case for rests, and the dot count) gets a tuplet of
  // the two numbers and the text, inside the caller's step; the number of tuplets made.
  int32_t CreateTupletsOnBeams(CUndoTransaction* transaction, const std::string& pattern, int32_t kind,
                               int32_t value, const std::string& text);
  // In each part every chunk of the tag (only the selected ones when asked) takes the
  // smallest placement found among them in that part; true when some part had such a chunk.
  bool AlignPlacements(CUndoTransaction* transaction, uint32_t tag, bool selectedOnly);
  // ScoreEdit.cpp: every part's grid.
  void ComputeVerticalTimes();
  void RebuildContextChains();
  void RenumberAllBars();
  void RefreshPerformanceFlags();
  // Metronome marks not shown are deleted; true when any was.
  bool RemoveHiddenTempoMarks(CUndoTransaction* transaction);
  // The tempo marks of each bar drawn together around their middle, as velocities are.
  bool CompressTempoMarks(CUndoTransaction* transaction, double factor);
  // Bars before the first shown bar of each staff take its three spacing parameters.
  void FillLeadingMeasureParams(CUndoTransaction* transaction);
  void RemoveRedundantClefs(CUndoTransaction* transaction);
  // Every part's laid-out lines take the settings of the column after them (CPart).
  void RefreshPageLines(CUndoTransaction* transaction);

  // The chunk lists of the marked bars (ossia staves apart) are repaired; true when any was.
  bool RepairMarkedMeasures(CUndoTransaction* transaction);

  // ---- IScoreSongPartner -------------------------------------------------------------------
  // The drum track's patterns (built on first use), null when no placed style has hits.
  IDrumPatternSequence* GetDrumPatterns() override;
  IMidiDocument* GetMidiDocument() override;
  void SetMidi(CMidi* song) override;
  void CopyPortVolumesTo(CMidi* song) override;
  void RepaginateAll() override { Repaginate(nullptr); }

  // ---- IScorePathResolver ------------------------------------------------------------------
  CPart* FindPartById(uint32_t id) override;
  CScoreObject* FindStaffById(CScoreObject* part, uint32_t id) override;
  CScoreObject* FindSystemById(CScoreObject* part, uint32_t id) override;
  CScoreObject* FindMeasureInSystem(CScoreObject* system, uint32_t id) override;
  CScoreObject* FindMeasureInStaff(CScoreObject* staff, uint32_t id) override;
  CScoreObject* FindChunkById(CScoreObject* measure, uint32_t id) override;
  CScoreObject* FindChildById(CScoreObject* chunk, uint32_t id) override;

 private:
  IScoreDocument* m_document = nullptr;
  CInstrumentTemplateTable m_instruments;
  CETextStyleMgr m_textStyles;
  std::array<int32_t, kPorts> m_portLeft;
  std::array<int32_t, kPorts> m_portRight;
  CDrumStyleRangeList m_drumTrack;
  std::unique_ptr<IDrumPatternSequence> m_drumPatterns;
  bool m_drumPatternsBuilt = false;
  CPart* m_drumPart = nullptr;
  uint32_t m_drumPartId = 0;
  std::vector<CPart*> m_parts;
  std::vector<CPageLayout*> m_pages;
  int32_t m_layoutStamp = 1;
  int32_t m_viewMode = 1;
  int32_t m_tempoNoteValue = 4;
  int32_t m_tempoDots = 0;
  int32_t m_tempoRate = 100;
  int16_t m_instrumentSystem = 0;
  std::string m_title;
  std::string m_composer;
  bool m_recognizedLayout = false;
  uint32_t m_percussionPan = 64;
  uint32_t m_percussionVolume = 100;
};
