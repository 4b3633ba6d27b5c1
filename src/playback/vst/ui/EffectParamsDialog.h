#pragma once
// The parameters of any plug-in in a list: a row per parameter (name, the values at both
// ends, a slider, the shown value and its unit) in a panel that scrolls, under the plug-in's
// name and maker. Resizable and modeless; closing it only hides it.
#include <QDialog>
#include <QWidget>
#include <vector>

#include "playback/vst/NativeSoundsPlayer.h"

class QLabel;
class QLineEdit;
class QScrollBar;
class QSlider;

namespace cant::vst {

// One parameter: name, minimum, slider (0 to 100), maximum, value, label.
class CNativeEffectParamControls : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 24;
  CNativeEffectParamControls(QWidget* parent, int id);
  // Shows the parameter of the effect (its texts, the slider, the values at both ends).
  void Load(CVstEffect* effect, int32_t index);
  int32_t GetIndex() const { return m_index; }
  // A value the plug-in's editor set.
  void SetValue(float value);
  QSlider* Slider() const { return m_slider; }
  QString MinimumText() const;
  QString MaximumText() const;
  QString ValueText() const;
  // The six controls' rectangles in a row of the size.
  static std::vector<QRect> LayoutFor(QSize size);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void OnSliderMoved(int position);
  void SetValueText(const QString& text);

  QLabel* m_name;
  QLabel* m_minimum;
  QSlider* m_slider;
  QLabel* m_maximum;
  QLineEdit* m_value;
  QLabel* m_label;
  CVstEffect* m_effect = nullptr;
  int32_t m_index = 0;
};

class CNativeEffectParamsPanel : public QWidget {
  Q_OBJECT
 public:
  CNativeEffectParamsPanel(QWidget* parent, CVstPlugin* plugin, QScrollBar* bar);
  void Rebuild();
  void ScrollTo(int first);
  void SetParameterValue(int32_t index, float value);
  const std::vector<CNativeEffectParamControls*>& Rows() const { return m_rows; }
  int GetFirst() const { return m_first; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::vector<CNativeEffectParamControls*> m_rows;
  CVstPlugin* m_plugin;
  QScrollBar* m_bar;
  int m_first = 0;
};

class CNativeEffectParamsDialog : public QDialog, public IVstWindow {
  Q_OBJECT
 public:
  CNativeEffectParamsDialog(QWidget* parent, CVstPlugin* plugin, CVstWndListener* listener);
  CNativeEffectParamsPanel* Panel() const { return m_panel; }
  QScrollBar* Bar() const { return m_bar; }

  void Show(std::optional<int> top) override;
  void Hide() override { hide(); }
  bool IsVisible() const override { return isVisible(); }
  void SetParameterValue(int32_t index, float value) override { m_panel->SetParameterValue(index, value); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  CVstWndListener* m_listener;
  CNativeEffectParamsPanel* m_panel;
  QScrollBar* m_bar;
  bool m_placed = false;
};

}  // namespace cant::vst
