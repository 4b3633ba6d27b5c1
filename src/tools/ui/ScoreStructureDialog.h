#pragma once
// The "Score Structure" dialog: the structure tree in four columns of boxes joined by lines,
// its buttons, context menu and mouse, bound to CScrStrucDlgModel; and the "Item Properties"
// dialog of one box. Every control's object name is its id.
#include <QDialog>
#include <QFont>
#include <QWidget>

#include <functional>
#include <map>
#include <string>

#include "tools/structure/ScrStrucDlgModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QScrollBar;
class CScrStrucDlg;

// The structure view: paints the working tree through an off-screen image and hands the
// mouse to the dialog.
class CScrStrucCtrl : public QWidget {
 public:
  CScrStrucCtrl(CScrStrucDlg& dialog, QWidget* parent);
  const QFont& TreeFont() const { return m_font; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  CScrStrucDlg& m_dialog;
  QFont m_font;
};

// "Item Properties": the name (editable unless the item is a Voice) and what the item is.
class CScrStrucInfoDlg : public QDialog {
 public:
  CScrStrucInfoDlg(const std::string& name, const std::string& information, bool nameEnabled, QWidget* parent);
  std::string GetName() const;
  QLineEdit* NameEdit() const { return m_name; }
  QPlainTextEdit* InformationEdit() const { return m_information; }

 private:
  QLineEdit* m_name = nullptr;
  QPlainTextEdit* m_information = nullptr;
};

class CScrStrucDlg : public QDialog {
 public:
  explicit CScrStrucDlg(QWidget* parent = nullptr);

  CScrStrucDlgModel& Model() { return m_model; }
  QWidget* Control(int id) const;
  CScrStrucCtrl* View() const { return m_view; }

  // What the dialog asks outside itself, replaceable by tests: the message of a failed
  // check, the voice-mixing notice (true when "do not display" was ticked), the Item
  // Properties dialog (true for OK, with the name typed) and the menus (the chosen id, 0 for none).
  std::function<void(const std::string& text)> showMessage;
  std::function<bool()> showMixingNotice;
  std::function<bool(const CScrStrucDlgModel::ItemInfo& info, std::string& name)> runProperties;
  std::function<int(QMenu& menu, const QPoint& global)> runMenu;

  // Runs a command as its button or menu item does.
  void OnCommand(int id);
  // The view's mouse, in view coordinates.
  void OnButtonDown(const QPoint& point, Qt::KeyboardModifiers modifiers);
  void OnMouseMove(const QPoint& point);
  void OnButtonUp(const QPoint& point, Qt::KeyboardModifiers modifiers);
  void OnRightButtonDown(const QPoint& point);
  void OnWheel(int lines);
  void Refresh();

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void InitDialog();
  void UpdateButtons();
  void UpdateScrollBar();
  void ShowItemProperties();
  static uint32_t Modifiers(Qt::KeyboardModifiers modifiers);

  CScrStrucDlgModel m_model;
  CScrStrucCtrl* m_view = nullptr;
  QScrollBar* m_scroll = nullptr;
  QCheckBox* m_voices = nullptr;
  std::map<int, QWidget*> m_controls;
  QLabel* m_captions[4] = {};
  bool m_initialised = false;
  bool m_updatingScroll = false;
};
