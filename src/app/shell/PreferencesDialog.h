#pragma once
// The preferences dialog over one set of the settings store: page titles on the left, a
// title panel over the page and the framed groups of controls declared with the settings.
// CPropertiesDialogLogic holds the controls' states and every rule of the dialog without a
// window; CDialogPropertiesManager is the Qt dialog that binds a widget to each control
// (objectName = the control id) and copies states between them around every action.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/PropertiesOwner.h"

class CCmdTarget;
class QLabel;
class QListWidget;
class QStackedWidget;
class QWidget;

// The state of one control of the dialog, keyed by its control id.
struct CDlgControl {
  enum { kSpin = 100, kLabel = 101 };  // the companions made beside edits and sliders
  int kind = 0;                       // CPropertyControl kinds, or kSpin / kLabel
  int page = -1;
  bool checked = false;               // check box, radio button
  bool startsGroup = false;           // radio button of value 0
  std::string text;                   // edit, static, label, push-button caption
  std::vector<std::string> items;     // drop-down entries
  int selection = -1;                 // drop-down
  int pos = 0, minimum = 0, maximum = 0;  // slider, spin
  // Painting of bound statics: a fill colour, with a black border for colour swatches.
  bool filled = false;
  COLORREF fill = 0;
  bool border = false;
  const CPropertyControl* description = nullptr;  // null for companions
};

class CPropertiesDialogLogic {
 public:
  // Choosers the dialog runs for some buttons; null ones leave the edit copy alone.
  std::function<std::optional<COLORREF>(COLORREF current)> chooseColour;
  std::function<std::optional<std::string>()> choosePdfPrinter;
  // Sends a command of a command item to the command target (or the main window).
  std::function<void(UINT command)> sendCommand;
  // Reports a number field that does not parse.
  std::function<void(const std::string& message, int controlId)> reportInvalid;

  CPropertiesDialogLogic(CPropertySet& set, bool restoreReadsProfile);

  CPropertySet& GetSet() const { return m_set; }
  std::map<int, CDlgControl>& Controls() { return m_controls; }
  CDlgControl* Find(int id);
  // The control ids of page index (in creation order).
  const std::vector<int>& PageControls(int page) const;

  // The page titles in page order.
  std::vector<std::string> PageTitles() const;
  int GetCurrentPage() const { return m_page; }
  void SelectPage(int page);

  // Opening: selects the page (the first whose title equals the string when initialPageTitleId
  // is above 0, else 0), paints, fills the controls from the edit copies and lets the
  // units behaviour remember its state.
  void Open(int initialPageTitleId);
  // Controls to edit copies (false: a number field did not parse; the exchange stopped there)
  // and back.
  bool ControlsToEdit();
  void EditToControls();
  void PaintSwatches();

  // Buttons. OK returns true when the dialog may close.
  void Apply();
  bool Ok();
  void RestoreDefaults();
  // A click on any other control (push button, check box, radio button, edit).
  void OnClick(int id);
  // The spin control id moved by delta.
  void OnSpin(int spinId, int delta);
  // The slider id moved to pos.
  void OnSlider(int sliderId, int pos);
  // The selection of a drop-down changed (control 48 converts the number in edit 49).
  void OnSelectionChanged(int id);

  // Called after Apply has committed (the open document brings itself up to date).
  static void SetAppliedHook(std::function<void()> hook);

 private:
  void Build();
  CPropertyItem* ItemOf(int id) const;
  void UnitsUpdate(bool convert);
  bool ExchangeItem(CPropertyItem& item, bool toEdit);

  CPropertySet& m_set;
  bool m_restoreReadsProfile;
  std::map<int, CDlgControl> m_controls;
  std::vector<std::vector<int>> m_pageControls;
  std::vector<std::string> m_pageTitles;
  int m_page = 0;
  int m_unitsSeen = -1;
};

class CDialogPropertiesManager : public QDialog {
  Q_OBJECT
 public:
  CDialogPropertiesManager(CPropertySet& set, CCmdTarget* commandTarget, bool restoreReadsProfile,
                           int initialPageTitleId, QWidget* parent = nullptr);
  ~CDialogPropertiesManager() override;

  CPropertiesDialogLogic& Logic() { return m_logic; }
  // The widget of a control id (null when none).
  QWidget* Control(int id) const;

  // Copies between the widgets and the logic's states.
  void PullFromWidgets();
  void PushToWidgets();

  // Runs an action of the logic with the widgets' states, then shows the result.
  void Act(const std::function<void()>& action);

  void accept() override;

 private:
  void BuildWidgets();
  void ShowPage(int page);

  CPropertiesDialogLogic m_logic;
  int m_initialPageTitleId;
  QListWidget* m_pages = nullptr;
  QLabel* m_title = nullptr;
  QStackedWidget* m_stack = nullptr;
  std::map<int, QPointer<QWidget>> m_widgets;
  bool m_pushing = false;
};

// Installs the dialog as the settings store's preferences dialog.
void InstallPreferencesDialog();
