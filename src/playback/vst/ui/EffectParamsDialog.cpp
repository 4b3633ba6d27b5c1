/*
 * Shows a plug-in's parameters as a scrolling list of rows, each with a slider, the texts for its
 * limits and the current value. The panel holds widgets only for the rows that fit, and on
 * scrolling or resizing loads them again with the parameters now in view. A slider move goes
 * straight to the plug-in, and the text shown is then read back from it. Updates made by the code
 * block the signals of the slider and the scroll bar, so that they are not taken for the user's.
 */
#include "playback/vst/ui/EffectParamsDialog.h"

#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "playback/vst/ui/VstEditorWnd.h"

namespace cant::vst {

namespace {
constexpr int32_t kIntegerLimits = 1 << 1;  // the properties' integer minimum and maximum hold

// NaN needs its own test, since clamp would let it through.
float Clamped(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }
// Cuts off rather than rounds: 0.5 gives 50 and 0.999 gives 99.
int SliderPosition(float value) { return static_cast<int>(Clamped(value) * 100.0f); }
}  // namespace

// ---- Row -------------------------------------------------------------------------------------

CNativeEffectParamControls::CNativeEffectParamControls(QWidget* parent, int id) : QWidget(parent) {
  // A row takes seven consecutive ids, its own and then one for each of its six controls; the
  // panel numbers its rows in steps of seven to match.
  setObjectName(QString::number(id));
  m_name = new QLabel(this);
  m_minimum = new QLabel(this);
  m_minimum->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setRange(0, 100);
  m_slider->setTickPosition(QSlider::NoTicks);
  m_maximum = new QLabel(this);
  m_value = new QLineEdit(this);
  m_value->setReadOnly(true);
  m_label = new QLabel(this);
  // The same order as the rectangles of LayoutFor, which resizeEvent pairs with the controls by
  // position.
  QWidget* controls[] = {m_name, m_minimum, m_slider, m_maximum, m_value, m_label};
  for (int k = 0; k < 6; ++k) controls[k]->setObjectName(QString::number(id + 1 + k));
  connect(m_slider, &QSlider::valueChanged, this, &CNativeEffectParamControls::OnSliderMoved);
}

std::vector<QRect> CNativeEffectParamControls::LayoutFor(QSize size) {
  const int w = size.width();
  const int h = size.height();
  const double u = (w - 12) / 100.0;
  const int p[] = {35, 45, 70, 80, 90, 100};
  int b[6];
  // The right edges as percentages of the width less 12. A width of 512 gives u = 5 and edges 175,
  // 225, 350 and so on, so the name spans 2 to 177 and the minimum 182 to 231, with 5 pixels
  // between neighbours.
  for (int k = 0; k < 6; ++k) b[k] = static_cast<int>(u * p[k]);
  // Right and bottom are exclusive here, but QRect counts both corner points as inside, hence the
  // - 1.
  const auto rect = [](int l, int t, int r, int bottom) { return QRect(QPoint(l, t), QPoint(r - 1, bottom - 1)); };
  return {rect(2, 4, b[0] + 2, h - 4),       rect(b[0] + 7, 4, b[1] + 6, h - 4),  rect(b[1] + 11, 4, b[2] + 10, h - 4),
          rect(b[2] + 15, 4, b[3] + 14, h - 4), rect(b[3] + 19, 2, b[4] + 18, h - 4), rect(b[4] + 23, 4, b[5] + 22, h - 4)};
}

void CNativeEffectParamControls::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const std::vector<QRect> rects = LayoutFor(event->size());
  QWidget* controls[] = {m_name, m_minimum, m_slider, m_maximum, m_value, m_label};
  for (int k = 0; k < 6; ++k) controls[k]->setGeometry(rects[static_cast<size_t>(k)]);
}

void CNativeEffectParamControls::Load(CVstEffect* effect, int32_t index) {
  m_effect = effect;
  m_index = index;
  // Without an effect the texts stay as they were, and OnSliderMoved ignores the slider.
  if (!effect) return;
  const float current = effect->GetParameter(index);
  m_name->setText(QString::fromStdString(effect->GetParameterName(index)));
  {
    // Otherwise setting the slider would run OnSliderMoved and write the coarser slider value to
    // the plug-in, turning 0.999 into 0.99.
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(SliderPosition(current));
  }
  SetValueText(QString::fromStdString(effect->GetParameterDisplay(index)));
  m_label->setText(QString::fromStdString(effect->GetParameterLabel(index)));
  abi::ParameterProperties properties;
  // With integer limits the row is complete without changing the parameter, which the way below
  // has to do.
  if (effect->GetParameterProperties(index, properties) && (properties.flags & kIntegerLimits)) {
    m_minimum->setText(QString::number(properties.minInteger));
    m_maximum->setText(QString::number(properties.maxInteger));
    return;
  }
  // The texts the plug-in shows at both ends, the value put back afterwards.
  effect->SetParameter(index, 0.0f);
  // The display text is for the parameter's present value, so the plug-in really has to be set to
  // each end. This happens on each Load, so also when scrolling or resizing.
  m_minimum->setText(QString::fromStdString(effect->GetParameterDisplay(index)));
  effect->SetParameter(index, 1.0f);
  m_maximum->setText(QString::fromStdString(effect->GetParameterDisplay(index)));
  // The value was read before the first change; by now the plug-in holds 1.
  effect->SetParameter(index, Clamped(current));
}

// Shows a change that the plug-in already has: nothing is written to it, and the text comes from
// its own state, not from the value passed.
void CNativeEffectParamControls::SetValue(float value) {
  {
    const QSignalBlocker quiet(m_slider);
    m_slider->setValue(SliderPosition(value));
  }
  if (m_effect) SetValueText(QString::fromStdString(m_effect->GetParameterDisplay(m_index)));
}

void CNativeEffectParamControls::SetValueText(const QString& text) {
  m_value->setText(text);
  m_value->setCursorPosition(0);  // the start of the value shows when it does not fit
}

void CNativeEffectParamControls::OnSliderMoved(int position) {
  if (!m_effect) return;
  // Position 37 sets 0.37. The plug-in must have the value before its display text is read.
  m_effect->SetParameter(m_index, static_cast<float>(std::clamp(position, 0, 100)) / 100.0f);
  SetValueText(QString::fromStdString(m_effect->GetParameterDisplay(m_index)));
  // The plug-in's own editor redraws.
  if (CVstEditor* editor = m_effect->GetEditor(); editor && editor->IsOpen()) editor->Idle();
}

QString CNativeEffectParamControls::MinimumText() const { return m_minimum->text(); }
QString CNativeEffectParamControls::MaximumText() const { return m_maximum->text(); }
QString CNativeEffectParamControls::ValueText() const { return m_value->text(); }

// ---- Panel -----------------------------------------------------------------------------------

CNativeEffectParamsPanel::CNativeEffectParamsPanel(QWidget* parent, CVstPlugin* plugin, QScrollBar* bar)
    : QWidget(parent), m_plugin(plugin), m_bar(bar) {
  setObjectName(QStringLiteral("2108"));
}

// Fits the number of rows to the height, loads each row and brings the scroll bar into line. Row k
// shows parameter m_first + k, and SetParameterValue relies on this.
void CNativeEffectParamsPanel::Rebuild() {
  CVstEffect* effect = m_plugin ? &m_plugin->Effect() : nullptr;
  const int n = effect ? effect->GetParameterCount() : 0;
  const int rowHeight = CNativeEffectParamControls::kHeight;
  size_t used = 0;
  // Stops at the last parameter or when less than a whole row is left: a panel 3.5 rows high shows
  // three.
  for (int top = 0, index = m_first; index < n && height() - top >= rowHeight; top += rowHeight, ++index, ++used) {
    if (used == m_rows.size()) {
      // The id follows the place in the panel, not the parameter: the third row has 20014 and its
      // controls 20015 to 20020.
      auto* row = new CNativeEffectParamControls(this, 20000 + 7 * static_cast<int>(used));
      m_rows.push_back(row);
      row->show();
    }
    CNativeEffectParamControls* row = m_rows[used];
    if (row->geometry() != QRect(0, top, width(), rowHeight)) row->setGeometry(0, top, width(), rowHeight);
  }
  // Taken from the end, so the rows that stay keep their places and ids.
  while (m_rows.size() > used) {
    delete m_rows.back();
    m_rows.pop_back();
  }
  // Rows that are reused are loaded too, since after scrolling they stand for other parameters.
  for (size_t k = 0; k < m_rows.size(); ++k) m_rows[k]->Load(effect, m_first + static_cast<int32_t>(k));
  if (!m_bar) return;
  // A change of range or value would otherwise call ScrollTo, and through it this method again,
  // halfway through the update.
  const QSignalBlocker quiet(m_bar);
  if (n == 0) {
    m_bar->setEnabled(false);
    return;
  }
  m_bar->setEnabled(true);
  // The bar's range counts the parameters from 0 to n - 1 with a page of the rows shown;
  // Qt's maximum is that of the first row, so the last position shows the last page.
  const int page = std::max<int>(static_cast<int>(m_rows.size()), 1);
  // With 30 parameters and 8 rows the range is 0 to 22, and position 22 shows parameters 22 to 29.
  m_bar->setRange(0, std::max(n - page, 0));
  m_bar->setPageStep(page);
  m_bar->setValue(m_first);
}

void CNativeEffectParamsPanel::ScrollTo(int first) {
  if (first == m_first) return;
  // Only the lower end is checked here; the upper one is kept by the bar's range.
  m_first = std::max(first, 0);
  Rebuild();
}

void CNativeEffectParamsPanel::SetParameterValue(int32_t index, float value) {
  // Tested before the cast, which would turn a negative difference into a huge index. A parameter
  // out of view needs no update, because Load reads its value when it scrolls in.
  if (index < m_first) return;
  const auto k = static_cast<size_t>(index - m_first);
  if (k < m_rows.size()) m_rows[k]->SetValue(value);
}

void CNativeEffectParamsPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The first rows are made here too, as the constructors build none.
  Rebuild();
}

// ---- Dialog ----------------------------------------------------------------------------------

CNativeEffectParamsDialog::CNativeEffectParamsDialog(QWidget* parent, CVstPlugin* plugin, CVstWndListener* listener)
    : QDialog(parent), m_listener(listener) {
  setObjectName(QStringLiteral("357"));
  setWindowTitle(QStringLiteral("Effect parameters"));
  setModal(false);
  setSizeGripEnabled(true);
  auto* pluginText = new QLabel(QStringLiteral("Plugin:"), this);
  pluginText->setObjectName(QStringLiteral("2110"));
  auto* maker = new QLabel(QStringLiteral("Manufacturer:"), this);
  maker->setObjectName(QStringLiteral("2111"));
  if (plugin) {
    pluginText->setText(pluginText->text() + ' ' + QString::fromStdString(plugin->Effect().GetProductString()));
    maker->setText(maker->text() + ' ' + QString::fromStdString(plugin->Effect().GetVendorString()));
  }
  m_bar = new QScrollBar(Qt::Vertical, this);
  m_bar->setObjectName(QStringLiteral("2107"));
  // No scrolling until the panel's first Rebuild sets the real range.
  m_bar->setRange(0, 0);
  m_panel = new CNativeEffectParamsPanel(this, plugin, m_bar);
  m_panel->setMinimumHeight(26);
  // The bar's value is the index of the first parameter shown.
  connect(m_bar, &QScrollBar::valueChanged, m_panel, &CNativeEffectParamsPanel::ScrollTo);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
  buttons->setCenterButtons(true);
  // Slider moves have already reached the plug-in, so OK has nothing left to apply and Cancel
  // takes nothing back.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] { hide(); });
  connect(buttons, &QDialogButtonBox::rejected, this, [this] { hide(); });

  auto* header = new QHBoxLayout();
  header->addWidget(pluginText, 1);
  header->addWidget(maker, 1);
  auto* middle = new QHBoxLayout();
  middle->addWidget(m_panel, 1);
  middle->addWidget(m_bar);
  auto* all = new QVBoxLayout(this);
  all->addLayout(header);
  all->addLayout(middle, 1);
  all->addWidget(buttons);
  resize(720, 300);
}

void CNativeEffectParamsDialog::Show(std::optional<int>) {
  // Placed only once, so that later calls leave the window where the user has moved it.
  if (!m_placed) PlaceFirstTime(this);
  m_placed = true;
  show();
  raise();
}

void CNativeEffectParamsDialog::closeEvent(QCloseEvent* event) {
  // Refusing the event keeps the dialog and its rows for the next Show; it is only hidden.
  event->ignore();
  hide();
  if (m_listener) m_listener->OnWindowClosed();
}

// Qt calls this for the Escape key. It does the same as closing the window, and the base method is
// not called.
void CNativeEffectParamsDialog::reject() {
  hide();
  if (m_listener) m_listener->OnWindowClosed();
}

}  // namespace cant::vst
