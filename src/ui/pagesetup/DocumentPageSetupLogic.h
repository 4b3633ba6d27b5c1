#pragma once
// The logic of the "Document Page Setup" dialog (template 336), without a window: one part's
// page layout mode, paper, orientation and the presets in its four page slots, and the
// user's preset list. The Qt dialog binds its controls by id to this class and shows the
// combo and list models it keeps.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "render/PageTemplate.h"
#include "ui/pagesetup/PagePresetList.h"

class CDocumentPageSetupLogic {
 public:
  enum Control : int32_t {
    kApply = 3,
    kAllParts = 1158,
    kPaper = 2036,
    kMode = 2038,
    kSingle = 2049,
    kList = 2056,
    kAdd = 2060,
    kEdit = 2061,
    kRemove = 2062,
    kGroupMargins = 2063,
    kGroupTypes = 2064,
    kGroupAvailable = 2065,
    kGroupDocument = 2066,
    kLabelFront = 2067,
    kLabelSingle = 2068,
    kFront = 2069,
    kLeft = 2070,
    kLabelLeft = 2071,
    kLabelRight = 2072,
    kRight = 2073,
    kGroupSlots = 2074,
    kOrientation = 2055,
    kFormatScore = 2187,
  };
  static constexpr int32_t kResultApply = 20900;
  static constexpr uint32_t kCmdFormatScore = 32947;

  // A drop-down list or list box as the dialog shows it.
  struct ListModel {
    std::vector<std::string> items;
    int32_t selection = -1;
    bool visible = true;
    bool enabled = true;
    std::string Text() const;
    // Selects the first item with the text; no selection when there is none.
    bool Select(const std::string& text);
    void Clear() {
      items.clear();
      selection = -1;
    }
  };

  CDocumentPageSetupLogic();

  // Dialog data, set by the caller before Open and read after OK or Apply.
  CPartPageTemplates layout;
  int32_t partCount = 1;
  bool allParts = false;
  // Preferences: 48 page units (0 inches), 50 default page type, 51 default orientation.
  int32_t lengthUnit = 0;
  int32_t defaultPaper = 0;
  int32_t defaultOrientation = 0;
  // The presets file; DefaultPath when empty.
  std::string presetsPath;

  // Runs the page template editor on the template; true on OK (the template then holds
  // the edited values and name).
  std::function<bool(CPageTemplate&)> editTemplate;
  // Asks before a preset is removed (the question's text); true to remove.
  std::function<bool(const std::string&)> confirmRemove;
  // Shows a message (damaged presets file, a full list, a failed write).
  std::function<void(const std::string&)> showMessage;
  // "Format Score": posts command 32947 to the main window (the dialog then cancels).
  std::function<void()> postFormatScore;

  // The layout from a part's page templates. Fixed templates never named (those of a score
  // made new) stand for the built-in layouts of the part's paper and orientation, so that
  // the slots show them.
  void LoadLayout(const PartTemplatesRecord& record);

  void Open();
  void OnModeChange();
  void OnPaperOrOrientationChange();
  void UpdateEditRemoveButtons();
  void OnAdd();
  void OnEdit();
  void OnRemove();
  // Data for OK and Apply; false when a slot's preset was not found (the rest is skipped).
  bool CollectSettings();
  // CollectSettings and the presets file written.
  void OnOK();
  void OnApply() { OnOK(); }

  CPagePresetList& Presets() { return m_presets; }
  const std::string& PresetsPath() const { return m_path; }

  // Controls as shown.
  ListModel mode, paper, orientation, list;
  ListModel slots[4];  // single 2049, front 2069, left 2070, right 2073 (slot order)
  bool slotLabelShown[4] = {true, true, true, true};
  bool paperEnabled = true, orientationEnabled = true, layoutGroupsEnabled = true;
  bool addEnabled = true, editEnabled = false, removeEnabled = false;
  bool allPartsShown = false;
  std::string availableCaption;

  static int32_t ModeFromText(const std::string& text);
  static std::string ModeText(int32_t mode);
  static int32_t PaperFromText(const std::string& text);
  static std::string PaperText(int32_t paper);

 private:
  bool Recognized() const { return !layout.GetRecognized().empty(); }
  void FillModeCombo();
  void FillPaperCombo();
  void FillOrientationCombo();
  void SelectStoredPaperAndOrientation();
  void UpdateControlsForMode();
  void FillLayoutLists();
  void SelectCurrentSettings();
  // After the page template editor: the lists again, turned to the edited template (null when
  // the editor was cancelled).
  void ShowAfterEditor(const CPageTemplate* edited);
  int32_t StoredPaper() const;
  int32_t StoredOrientation() const;

  CPagePresetList m_presets;
  std::string m_path;
  int32_t m_paper = 4;        // the value being edited (0..3, 4 = from preference 50)
  int32_t m_orientation = 2;  // 0..1, 2 = from preference 51
};
