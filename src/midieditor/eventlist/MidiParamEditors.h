#pragma once
// The editors laid over one column of an event: an edit field, a combo of a bounded number
// and a combo of coloured channel entries. Each filters what the user types by its
// parameter's allowed characters and reports a committed value to its owner.
#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <functional>

class CMidiParam;
class CMidiNumericBoundParam;

using MidiParamCommit = std::function<void(CMidiParam*)>;

class CMidiParamEdit : public QLineEdit {
 public:
  CMidiParamEdit(CMidiParam* param, QWidget* parent);
  CMidiParam* GetParam() const { return m_param; }
  // Reads the text into the parameter; false when it is no value.
  bool ReadEditor();
  void SetCommit(MidiParamCommit commit) { m_commit = std::move(commit); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  CMidiParam* m_param;
  MidiParamCommit m_commit;
};

// Entries drawn as a colour swatch and a name.
class CColorCombo : public QComboBox {
 public:
  explicit CColorCombo(QWidget* parent = nullptr) : QComboBox(parent) {}
  int AddColor(const QColor& colour, const QString& name);
};

class CMidiParamCombo : public CColorCombo {
 public:
  // Items 0 to the parameter's maximum; with `coloured` each carries its channel's colour.
  CMidiParamCombo(CMidiNumericBoundParam* param, bool coloured, QWidget* parent);
  CMidiParam* GetParam() const;
  bool ReadEditor();
  void SetCommit(MidiParamCommit commit) { m_commit = std::move(commit); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  CMidiNumericBoundParam* m_param;
  MidiParamCommit m_commit;
};

// The editor a parameter gets, or null for one without.
QWidget* CreateParamEditor(CMidiParam* param, QWidget* parent, MidiParamCommit commit);
// Reads an editor made by CreateParamEditor into its parameter; false when refused.
bool ReadParamEditor(QWidget* editor);
// The colour of a channel's entries (the piano roll uses the same ones).
QColor ChannelColor(int channel);
