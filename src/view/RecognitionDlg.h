#pragma once
// The logic of the "Begin Recognition" dialog without a window: the list of pages and score
// parts to recognise, its buttons' rules, the recognition options kept in the settings store,
// the PDF conversion of added files, Save As into one multi-page TIFF file, and the hand-over
// of the list. The Qt dialog (RunRecognitionDialogWindow) binds its controls by id to it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "view/RecogItem.h"

namespace cant::view {

struct RecognitionQueue;

class CRecognitionDlg {
 public:
  // Control ids of the dialog template.
  enum Control : int {
    kOk = 1,
    kCancel = 2,
    kAddFiles = 1024,
    kRemove = 1025,
    kMoveUp = 1026,
    kMoveDown = 1027,
    kSaveAs = 1028,
    kGroup = 1029,
    kPreview = 1088,
    kList = 1120,
    kTabs = 1167,
    kFretboardLabel = 1173,
    kText = 1041,
    kLyricsOutside = 1051,
    kNoChordSymbols = 2145,
    kNoLyrics = 2144,
    kDictionary = 2123,
    kTuplets = 1043,
    kTripletsOnly = 2127,
    kPedals = 1048,
    kBowings = 1049,
    kHymnalFonts = 1046,
    kOssias = 1055,
    kSplitSystems = 1158,
    kFourLinePercussion = 2192,
    kJoinVoices = 1138,
    kPartLinking = 1139,
    kFretboardStrings = 1140,
  };
  // An option control and the setting it keeps.
  struct Option {
    int control;
    uint32_t setting;
    bool isList;  // an index list (else a check box)
  };
  static const std::vector<Option>& Options();
  static const std::vector<std::string>& ListEntries(int control);

  // What the dialog asks outside itself; each has the program's behaviour by default, tests
  // replace them.
  struct Services {
    // "Part Name": the name preset, edited; false when cancelled.
    std::function<bool(std::string& name)> askPartName;
    // The PDF converter: true when the TIFF file is there afterwards (it reports its failures).
    std::function<bool(const std::string& pdf, const std::string& tif)> convertPdf;
    // Opens a file as a document of the program (the image editor for a TIFF file).
    std::function<void(const std::string& path)> openDocument;
    std::function<void(const std::string& path)> addRecentFile;
  };

  struct Entry {
    std::string text;
    std::unique_ptr<CRecogItem> item;
  };
  struct Buttons {
    bool remove = false, moveUp = false, moveDown = false, saveAs = false, group = false, begin = false;
    bool textOptions = false;     // the four options under "&Text"
    bool tripletsOnly = false;
    bool fourLinePercussion = false;
  };
  // Kinds word of a set of entries: 1 score parts only, 2 pages only, 3 both, 0 none.
  static int Kinds(const std::vector<const CRecogItem*>& items);

  explicit CRecognitionDlg(RecognitionQueue& output);
  ~CRecognitionDlg();
  CRecognitionDlg(const CRecognitionDlg&) = delete;
  CRecognitionDlg& operator=(const CRecognitionDlg&) = delete;

  // Opening: options from the settings; the pending image file (when there is one) added.
  void Open();
  // Adds every page of the file (a PDF file converted to a TIFF file beside it first), placed
  // in alphabetical order; the number of pages added. Unreadable files are reported.
  int AddImageFile(const std::string& path);
  int GetCount() const { return static_cast<int>(entries_.size()); }
  const Entry& GetEntry(int index) const { return entries_[size_t(index)]; }
  std::vector<std::string> Texts() const;

  void SetSelection(const std::set<int>& selection);
  const std::set<int>& GetSelection() const { return selection_; }
  int GetFocus() const { return focus_; }
  Buttons UpdateButtons() const;

  void Remove();
  void MoveUp();
  void MoveDown();
  bool SwapEntries(int first, int second);
  // Groups the selected pages into a score part named by the user; false when not done.
  bool Group();
  // Writes every page into one multi-page TIFF file (`filterIndex` 1 uncompressed, 2 CCITT G4)
  // and lists the new file's pages instead. The file is written beside the target under a
  // temporary name and takes the target's name once every page is in, so a failure leaves the
  // target (which may be a file of the list) as it was; failures are reported. False on failure.
  bool SaveAs(const std::string& chosenPath, int filterIndex);
  // OK: hands the list over; false (the dialog stays open) when the list cannot be started.
  bool BeginRecognition();
  // Cancel: the entries are deleted, the options kept.
  void Cancel();

  // Settings to the options (false) or the options to the settings (true).
  void ExchangeOptions(bool save);
  int GetOption(int control) const;
  void SetOption(int control, int value);
  bool IsFretboardEnabled() const { return fretboardEnabled_; }

  // IDOK / IDCANCEL once the dialog has ended itself (a converted PDF opened in the image
  // editor ends it with IDCANCEL); 0 while it runs.
  int GetEndResult() const { return endResult_; }
  // The page to preview (path and page), empty when none: the focused entry, one selected.
  std::pair<std::string, unsigned> PreviewPage(bool onlyWithOneSelected) const;

  Services services;

 private:
  int InsertSorted(Entry entry);
  std::vector<const CRecogItem*> SelectedItems() const;
  std::vector<const CRecogItem*> AllItems() const;

  RecognitionQueue& output_;
  std::vector<Entry> entries_;
  std::set<int> selection_;
  int focus_ = -1;
  std::map<int, int> options_;
  bool fretboardEnabled_ = true;
  int endResult_ = 0;
};

// Runs the dialog over `queue`: the installed runner when there is one (tests script the
// dialog through it), else the Qt dialog. True when it ended with OK.
using RecognitionDlgRunner = std::function<bool(CRecognitionDlg& dlg)>;
void SetRecognitionDlgRunner(RecognitionDlgRunner runner);
bool RunRecognitionDlg(CRecognitionDlg& dlg);

// The image file that Recognize in an image window (or a scan) hands to the next dialog.
void SetPendingImageFile(const std::string& path);
const std::string& GetPendingImageFile();

}  // namespace cant::view
