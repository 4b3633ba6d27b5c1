#pragma once
// One part of a score: its grid of bar columns and staves (CSystemManager), its pages, its
// page templates and the page images it was recognised from, its name and the two title
// and composer reservations of the first page. Its MIDI counterpart is a CMidiPart, reached
// through the sync partner.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/model/ModelSeams.h"
#include "score/model/ScoreObject.h"
#include "score/tree/PartPageImages.h"
#include "score/tree/PartTemplatesRecord.h"

class CScore;
class CSystemManager;
class CSystem;
class CStaff;
class CBarlineChunk;
class CMidiPart;
class CPageLayout;
class CSystemLayout;
class CUndoTransaction;
class IRecognizedTextCorrector;
class CProgressJob;
class CPasteAssociationsMap;
class IChunkSelectionSink;
struct PasteOptions;
class CPlayOrder;
struct ScoreSetup;
class CInstrumentTemplateTable;
class IPropertiesOwner;
class RuzStreamWriter;

class CPart : public CScoreObject, public IScorePartPartner {
 public:
  static constexpr uint32_t kTag = ruz::MakeTag("part");
  // Parameters by index.
  static constexpr int32_t kParamTitleFlag = 0;
  static constexpr int32_t kParamComposerFlag = 1;
  static constexpr int32_t kParamTitleOffset = 2;
  static constexpr int32_t kParamComposerOffset = 3;
  static constexpr int32_t kTitleAreaHeight = 4572;
  static constexpr int32_t kComposerAreaHeight = 3048;
  static constexpr uint16_t kFirstVersionWithOffsets = 523;
  static constexpr uint32_t kStepCreateStaff = 44112;

  explicit CPart(uint32_t id);
  ~CPart() override;

  // ---- Initialisers ------------------------------------------------------------------------
  // A grid with no staff and no column, on the score's counter.
  void InitForBuild(CScore* score);
  // Sets the score; a part read from a file (no grid yet) gets its grid sized from its two
  // id lists.
  void SetScore(CScore* score);
  CScore* GetScore() const { return m_score; }
  // Clears the score and builds the empty grid on the counter, sized from the id lists.
  void CreateGridForCopy(std::atomic<uint32_t>* idCounter);
  void AddStaffId(uint32_t id);
  void AddSystemId(uint32_t id);
  // Installs a grid built elsewhere (taking ownership) and makes this part its owner.
  void SetSystemManager(std::unique_ptr<CSystemManager> grid);
  CSystemManager* GetSystemManager() const { return m_grid.get(); }
  // True when a staff or column named by the record found no object while loading: the
  // loader refuses such a file.
  bool HasEmptyGridSlots() const;
  // Fills the order with this part's columns as performed (repeats, endings and jumps).
  void BuildPlayOrder(CPlayOrder& out);

  // ---- CScoreObject ------------------------------------------------------------------------
  void SetSavedSelection(bool flag) override;
  bool SaveSelection() override;
  void ReadBody(RuzStreamReader& reader) override;
  // A staff ("staf") or column ("syst") named in the id lists takes its grid slot.
  void ResolveLink(CScoreObject* object) override;
  bool DeleteIfEmpty(CScoreObjectList*) override { return false; }
  // Renumbers the bars.
  void FinishLoad() override;
  void CollectInto(CScoreObjectList& list) override;
  void ResetLinkIds() override;

  // The part record, then its staves, then its barlines and columns.
  void WriteRecord(RuzStreamWriter& writer, bool selectionOnly) const;
  void WriteBody(RuzStreamWriter& writer, bool selectionOnly) const;

  // A detached copy made through the byte stream, its objects numbered from the target
  // document's counter (null: the copy keeps counting on a private counter of its own).
  // Null when the copy could not be read back.
  std::unique_ptr<CPart> Clone(CScore* target) const;
  // PartJoin.cpp: the other part's page images, recognised page templates and bar columns
  // appended to this part (without undo; staves paired from the top, or from the bottom);
  // the other part is left empty for the caller to delete.
  bool AppendPartContent(CPart& other, bool fromEnd);
  // Paste: this part's grid copies itself into the target part (CSystemManager::CopyInto).
  CSystem* CopyInto(CPart* target, int32_t columnIndex, CUndoTransaction* transaction,
                    CPasteAssociationsMap* associations, PasteOptions& options);
  // RecognizedFinish.cpp: the clean-up after recognition in one transaction without history:
  // the grid's share, staff templates or names by the number of real staves, neighbouring
  // ossia staves merged, tablature staves named by their line count.
  void FinishRecognizedPart(const IRecognizedTextCorrector* corrector, CProgressJob* progress);

  // ---- IScorePartPartner -------------------------------------------------------------------
  std::string GetName() const override { return m_name; }
  void Repaginate() override;
  // ScoreEdit.cpp: the grid's ClearUnusedVoices, then the part repaginates.
  void ClearUnusedVoicesAndRepaginate(CUndoTransaction* transaction, const int32_t table[100][4]);
  bool HasSystemManager() const override { return m_grid != nullptr; }
  int32_t CountRealStaves() const override;
  CMidiSystem* InsertSystemUndoable(CUndoTransaction* transaction, int32_t index) override;
  void BuildPerformedOrder(CPlayOrder& out) override;

  // ---- Identity and links ------------------------------------------------------------------
  CMidiPart* GetMidiPart() const;
  IPropertiesOwner* GetProperties() const;
  const CInstrumentTemplateTable* GetInstrumentTable() const;
  CSystem* FindSystemById(uint32_t id) const;
  CStaff* FindStaffById(uint32_t id) const;
  CBarlineChunk* FindBarlineById(uint32_t id) const;
  int32_t GetIndex() const { return m_index; }
  void SetIndex(int32_t index) { m_index = index; }
  void SetName(const std::string& name) { m_name = name; }

  // ---- Parameters --------------------------------------------------------------------------
  // 0 title flag, 1 composer flag (as 0 or 1), 2 title offset, 3 composer offset; 0 for
  // other indices.
  int32_t GetParam(int32_t index) const;
  // Flags store value != 0; other indices are ignored.
  void SetParam(int32_t index, int32_t value);
  bool GetTitleFlag() const { return m_titleFlag; }
  bool GetComposerFlag() const { return m_composerFlag; }

  // ---- Undoable part edits -----------------------------------------------------------------
  bool SetNameUndoable(CUndoTransaction* transaction, const std::string& name);
  // Without an open step the parameter is set at once.
  bool SetParamUndoable(CUndoTransaction* transaction, int32_t index, int32_t value);
  bool NormalizeBracketingUndoable(CUndoTransaction* transaction);
  // Inside the caller's open step: the grid is cleared down to one staff and one column, the
  // part's templates, name and settings are recorded, the part leaves the score, and the step
  // ends (its result returned).
  bool DeleteUndoable(CUndoTransaction* transaction);
  // CSystemManager::InsertStaff with the id (used by COpStaffIns); null without a grid.
  CStaff* InsertStaff(int32_t index, uint32_t id, int32_t ossiaKind);
  // Every column scales its parameters, width and measure spacings by percent / 100; then
  // the page templates are scaled alike.
  void ScaleLayoutUndoable(CUndoTransaction* transaction, int32_t percent);
  bool SetPageTemplatesUndoable(CUndoTransaction* transaction, const PartTemplatesRecord& templates);
  // Every column's parameter 0 = columnValue; every measure's spacing parameters 0 and 1 =
  // the two values, parameter 2 kept.
  void SetAllSystemsParams(CUndoTransaction* transaction, int32_t columnValue, int32_t above, int32_t below);
  // Every measure keeps its spacing parameters 0 and 1 and gets parameter 2 = value.
  void SetAllMeasuresParam2Undoable(CUndoTransaction* transaction, int32_t value);
  // The first column's parameter 1 = value, every other's 0; every column's parameter 2 = 0.
  void SetColumnIndentsUndoable(CUndoTransaction* transaction, int32_t value);
  // GrandStaves.cpp: each neighbouring pair of real staves with instrument templates 0 and 1
  // (the right and left hand of a keyboard) gets the grand-staff pans; a part of exactly two
  // real staves also gets their barline group.
  void SetUpGrandStavesUndoable(CUndoTransaction* transaction);

  // ---- Page templates ----------------------------------------------------------------------
  const PartTemplatesRecord& GetPageTemplates() const { return m_templates; }
  void SetPageTemplates(const PartTemplatesRecord& templates) { m_templates = templates; }

  // ---- Pages -------------------------------------------------------------------------------
  // The page list is filled by pagination; the part owns the pages.
  int32_t GetPageCount() const { return static_cast<int32_t>(m_pages.size()); }
  CPageLayout* GetPage(int32_t index) const;
  int32_t IndexOfPage(const CPageLayout* page) const;
  bool IsFirstPage(const CPageLayout* page) const;
  CPageLayout* GetFirstPage() const;
  CPageLayout* GetLastPage() const;
  CPageLayout* GetPrevPage(const CPageLayout* page) const;
  CPageLayout* GetNextPage(const CPageLayout* page) const;
  void AppendPagesTo(std::vector<CPageLayout*>& pages) const;
  // Laid-out lines (PartLines.cpp), page after page: the first line whose first and last
  // column enclose the bar number (the numbers on the columns' left barlines) or the
  // column index; the line that holds the column. Null when no line does (also before the
  // part is paginated).
  CSystemLayout* FindLineByBarNumber(int32_t number) const;
  CSystemLayout* FindLineByColumnIndex(int32_t index) const;
  CSystemLayout* FindLineOfSystem(const CSystem* column) const;
  // Every laid-out line of every page takes, into its columns after the first, the line
  // and measure settings of the column that follows the line (its own first column for the
  // part's last line), so that a column that repagination makes the first of a line brings
  // the settings of the line it joins.
  void RefreshPageLines(CUndoTransaction* transaction);

  // Gives the columns of each line from column `first` to column `last` equal shares of
  // their line's width, bars per line at a time (below 1 counts as 1); stops at the first
  // column that stands on no line. When every page has one content width the shares are
  // known at once and the part repaginates once; otherwise (and from a group that did not
  // come out as its own line) it repaginates after each line.
  void SpreadSystemsEvenly(CUndoTransaction* transaction, int32_t first, int32_t last, int32_t barsPerLine);
  // PartGridEdits.cpp: whole lines of equal bars after the last column: per line a column as
  // wide as a line is added and laid out, then it and bars per line - 1 more columns share
  // the line's width; all take the settings of the column that was last before the call.
  void AppendLinesUndoable(CUndoTransaction* transaction, int32_t lineCount, int32_t barsPerLine);
  // PartGridEdits.cpp: fills a new part (one staff, one column) from the New dialog: title
  // and composer flags, name, lines x bars per line columns, the staves with their templates
  // and bracketing, a 4/4 signature, staff spacing, clefs and key signatures when asked, the
  // page templates; then the columns are spread over their lines and a keyboard's two staves
  // get their pans.
  void ApplyScoreSetup(const ScoreSetup& setup);
  // Hands the part its pages (pagination); the old pages are deleted by their owner's hook.
  void SetPages(std::vector<CPageLayout*> pages);
  // Who deletes a page (installed by the layout; without it pages are not deleted here).
  using PageDeleter = void (*)(CPageLayout* page);
  static void SetPageDeleter(PageDeleter deleter);
  void BumpLayoutStamp();

  // ---- Page images -------------------------------------------------------------------------
  CPartPageImageList& GetPageImages() { return m_pageImages; }
  const CPartPageImageList& GetPageImages() const { return m_pageImages; }
  bool GetPageImage(int32_t slot, std::string& fileName, int32_t& page) const;
  // Page counted from 1; stored 0-based.
  bool SetPageImage(int32_t slot, const std::string& fileName, int32_t pageNumber, int32_t pageCount);
  bool HasPageImages() const { return m_pageImages.GetCount() > 0; }
  bool CheckPageImages() const { return m_pageImages.AllLoaded(); }
  int32_t CollectPageImages(std::vector<int32_t>& flags) const { return m_pageImages.ClearFlagsOfImagePages(flags); }
  // One row per slot, then an empty row for every page beyond the list.
  void FillPageImageRows(std::vector<CPartPageImageList::AssociationRow>& rows) const;

  // ---- Score-wide edits forwarded to the grid -----------------------------------------------
  int32_t DeselectAll();
  // GridSelectionLoops.cpp: the grid's loops of the same names.
  int32_t CollectSelection(IChunkSelectionSink& selection) const;
  int32_t CollectRange(IChunkSelectionSink& selection, int32_t first, int32_t last, int32_t row) const;
  void BeamSelectedStemsUndoable(CUndoTransaction* transaction);
  // SelectionDelete.cpp: the grid deletes the selection, then everything is deselected.
  void DeleteSelectionUndoable(CUndoTransaction* transaction);
  bool CompressVelocities(CUndoTransaction* transaction, double factor);
  bool ResetVelocities(CUndoTransaction* transaction);

 private:
  CScore* m_score = nullptr;
  std::unique_ptr<CSystemManager> m_grid;
  std::vector<CPageLayout*> m_pages;
  // SpreadSystemsEvenly's pass over all groups with one pagination; answers the column the
  // line-by-line walk goes on from (past `last` when nothing is left).
  int64_t SpreadWithOnePagination(CUndoTransaction* transaction, int32_t first, int32_t last, int32_t barsPerLine);
  int32_t m_index = 0;
  std::string m_name;
  bool m_titleFlag = false;
  bool m_composerFlag = false;
  int32_t m_titleOffset = 0;
  int32_t m_composerOffset = 0;
  PartTemplatesRecord m_templates;
  CPartPageImageList m_pageImages;
  std::unique_ptr<std::atomic<uint32_t>> m_ownCounter;  // a clone without target document
};

// Makes the part record ("part") known to the score-file object table. Safe to call more
// than once.
void RegisterPartRecord();
