#pragma once
// The Qt dialogs of page setup: "Page Margins" with its page picture, and "Document Page
// Setup". Controls carry their template ids as object names and show the logic classes'
// state; every user action goes to the logic and the controls are refreshed from it.
#include <QDialog>
#include <QWidget>

#include "ui/pagesetup/DocumentPageSetupLogic.h"
#include "ui/pagesetup/PageTemplateSettingsLogic.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;

// The scaled page with its margin lines.
class CPagePreviewWnd : public QWidget {
  Q_OBJECT
 public:
  explicit CPagePreviewWnd(QWidget* parent = nullptr);
  void SetPage(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right, int32_t bottom, bool surroundings);
  PagePreviewGeometry Geometry() const { return {m_width, m_height}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int32_t m_width = 1, m_height = 1, m_left = 0, m_top = 0, m_right = 0, m_bottom = 0;
  bool m_surroundings = true;
};

class CPageTemplateSettings : public QDialog {
  Q_OBJECT
 public:
  CPageTemplateSettings(CPageTemplateSettingsLogic& logic, QWidget* parent = nullptr);
  void Refresh();
  CPagePreviewWnd* Preview() const { return m_preview; }
  // Mouse handling on the picture (points in the preview's client coordinates); tests call
  // these directly.
  void PreviewMouseMove(QPoint point, bool leftButton);
  void PreviewMousePress(QPoint point);
  void PreviewMouseRelease(QPoint point);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdatePreview();
  CPageTemplateSettingsLogic& m_logic;
  CPagePreviewWnd* m_preview = nullptr;
  QLineEdit* m_edits[6] = {};
  QSpinBox* m_spins[6] = {};
  QComboBox* m_paper = nullptr;
  QComboBox* m_orientation = nullptr;
  QLineEdit* m_name = nullptr;
  QLabel* m_units[6] = {};
  bool m_refreshing = false;
  bool m_captured = false;
};

class CDialogDocumentPageSetup : public QDialog {
  Q_OBJECT
 public:
  CDialogDocumentPageSetup(CDocumentPageSetupLogic& logic, QWidget* parent = nullptr);
  // Fills every control from the logic.
  void Refresh();

 private:
  void Bind(QComboBox* combo, const CDocumentPageSetupLogic::ListModel& model);
  QComboBox* MakeCombo(int32_t id);
  CDocumentPageSetupLogic& m_logic;
  QComboBox* m_mode = nullptr;
  QComboBox* m_paper = nullptr;
  QComboBox* m_orientation = nullptr;
  QComboBox* m_slots[4] = {};
  QLabel* m_slotLabels[4] = {};
  QListWidget* m_list = nullptr;
  QPushButton* m_add = nullptr;
  QPushButton* m_edit = nullptr;
  QPushButton* m_remove = nullptr;
  QGroupBox* m_available = nullptr;
  QGroupBox* m_document = nullptr;
  QGroupBox* m_types = nullptr;
  QCheckBox* m_allParts = nullptr;
  bool m_refreshing = false;
};
