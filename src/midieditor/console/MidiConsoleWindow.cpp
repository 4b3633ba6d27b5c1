#include "midieditor/console/MidiConsoleWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "midi/model/Midi.h"
#include "midi/model/MidiInstrument.h"
#include "midi/model/MidiTrack.h"
#include "midieditor/eventlist/MidiParamEditors.h"
#include "playback/MidiDeviceManager.h"

namespace {

QColor Shift(const QColor& c, int amount) {
  return QColor(std::clamp(c.red() + amount, 0, 255), std::clamp(c.green() + amount, 0, 255),
                std::clamp(c.blue() + amount, 0, 255));
}

void Fill(QComboBox* box, const std::vector<cant::console::ComboItem>& items, int select) {
  box->clear();
  for (const auto& item : items) box->addItem(QString::fromStdString(item.text), item.data);
  const int at = box->findData(select);
  box->setCurrentIndex(at >= 0 ? at : 0);
}

enum Column { kTrack, kChannel, kName, kPort, kMute, kSolo, kVolume, kVolumeValue, kPan, kPanValue, kTranspose };

}  // namespace

CMidiConsoleWindow::CMidiConsoleWindow(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
  setObjectName("20609");
  setWindowTitle("PLAYBACK CONSOLE");
  setAutoFillBackground(true);
  auto* top = new QVBoxLayout(this);
  auto* general = new QHBoxLayout;
  general->addWidget(new QLabel("General transposition by:", this));
  m_transposition = new QComboBox(this);
  m_transposition->setObjectName("21129");
  general->addWidget(m_transposition);
  general->addWidget(new QLabel("halftones", this));
  general->addSpacing(16);
  general->addWidget(new QLabel("of MIDI port:", this));
  m_port = new QComboBox(this);
  m_port->setObjectName("21131");
  general->addWidget(m_port);
  general->addStretch(1);
  auto* defaults = new QPushButton("Default", this);
  defaults->setObjectName("20994");
  general->addWidget(defaults);
  auto* close = new QPushButton("Close", this);
  close->setObjectName("20991");
  general->addWidget(close);
  top->addLayout(general);
  connect(close, &QPushButton::clicked, this, &QWidget::close);
  connect(m_transposition, &QComboBox::activated, this, [this](int index) {
    const int stored = cant::console::ApplyGeneralTransposition(m_song, m_transposition->itemData(index).toInt());
    m_transposition->setCurrentIndex(m_transposition->findData(stored));
  });

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  m_panel = new QWidget(scroll);
  m_panel->setObjectName("1139");
  m_grid = new QGridLayout(m_panel);
  m_grid->setVerticalSpacing(0);
  scroll->setWidget(m_panel);
  top->addWidget(scroll, 1);
  resize(760, 420);
}

void CMidiConsoleWindow::SetMidi(CMidi* song) {
  m_song = song;
  if (m_song) m_song->ValidateInstrumentChannels();
  Reload();
}

void CMidiConsoleWindow::Reload() {
  Fill(m_transposition, cant::console::TranspositionItems(), m_song ? m_song->GetGlobalTranspose() : 0);
  if (CMidiDeviceManager* devices = CMidiDeviceManager::Get())
    Fill(m_port, cant::console::PortItems(devices->GetOutputs(), devices->GetOutputMask(), 1, true), -1);
  BuildStrips();
}

void CMidiConsoleWindow::BuildStrips() {
  for (QWidget* w : m_stripWidgets) delete w;
  m_stripWidgets.clear();
  m_strips = cant::console::BuildStrips(m_song);
  const char* titles[] = {"Track", "Chan", "Part Name", "Port", "Mute", "Solo", "Volume", "", "Pan", "", "Transp."};
  for (int c = 0; c < 11; ++c) {
    auto* title = new QLabel(titles[c], m_panel);
    m_grid->addWidget(title, 0, c);
    m_stripWidgets.push_back(title);
  }
  const QColor face = palette().color(QPalette::Window);
  for (size_t i = 0; i < m_strips.size(); ++i) {
    const auto& strip = m_strips[i];
    const int row = static_cast<int>(i) + 1;
    CMidiInstrument* instrument = strip.instrument;
    const QColor band = Shift(face, strip.band == 0 ? 10 : -5);
    auto* background = new QWidget(m_panel);
    background->setAutoFillBackground(true);
    QPalette bp = background->palette();
    bp.setColor(QPalette::Window, band);
    background->setPalette(bp);
    m_grid->addWidget(background, row, 0, 1, 11);
    m_stripWidgets.push_back(background);
    auto add = [&](QWidget* w, int column) {
      m_grid->addWidget(w, row, column);
      m_stripWidgets.push_back(w);
    };
    add(new QLabel(QString::number(strip.track->GetTrackIndex()), m_panel), kTrack);
    auto* channel = new QLabel(QString::number(instrument->GetChannel() + 1), m_panel);
    channel->setAlignment(Qt::AlignCenter);
    channel->setAutoFillBackground(true);
    const QColor cc = ChannelColor(instrument->GetChannel());
    QPalette cp = channel->palette();
    cp.setColor(QPalette::Window, cc);
    cp.setColor(QPalette::WindowText, 2 * cc.green() + cc.red() + cc.blue() < 385 ? Qt::white : Qt::black);
    channel->setPalette(cp);
    channel->setMinimumWidth(24);
    add(channel, kChannel);
    add(new QLabel(QString::fromStdString(strip.track->GetDisplayName(true)), m_panel), kName);
    add(new QLabel(QString(QChar('A' + instrument->GetPort())), m_panel), kPort);
    auto* mute = new QCheckBox(m_panel);
    mute->setObjectName("21209");
    mute->setChecked(instrument->IsMuted());
    add(mute, kMute);
    auto* solo = new QCheckBox(m_panel);
    solo->setObjectName("21210");
    solo->setChecked(instrument->IsSolo());
    add(solo, kSolo);
    connect(mute, &QCheckBox::clicked, this, [this, instrument](bool on) {
      cant::console::SetStripMute(instrument, on, m_live);
      RefreshMuteSolo();
    });
    connect(solo, &QCheckBox::clicked, this, [this, instrument](bool on) {
      cant::console::SetStripSolo(instrument, on, m_live);
      RefreshMuteSolo();
    });
    auto slider = [&](int value, int column) {
      auto* s = new QSlider(Qt::Horizontal, m_panel);
      s->setRange(0, 127);
      s->setValue(value);
      s->setMinimumWidth(90);
      add(s, column);
      auto* label = new QLabel(QString::number(value), m_panel);
      add(label, column + 1);
      connect(s, &QSlider::valueChanged, label, [label](int v) { label->setNum(v); });
      return s;
    };
    QSlider* volume = slider(instrument->GetVolume(), kVolume);
    QSlider* pan = slider(instrument->GetPan(), kPan);
    connect(volume, &QSlider::valueChanged, this, [instrument](int v) { instrument->SetVolume(v); });
    connect(pan, &QSlider::valueChanged, this, [instrument](int v) { instrument->SetPan(v); });
    auto* transpose = new QComboBox(m_panel);
    transpose->setObjectName("21215");
    Fill(transpose, cant::console::TranspositionItems(), instrument->GetTranspose());
    connect(transpose, &QComboBox::activated, this, [instrument, transpose](int index) {
      instrument->SetTranspose(transpose->itemData(index).toInt());
    });
    add(transpose, kTranspose);
  }
  m_grid->setRowStretch(static_cast<int>(m_strips.size()) + 1, 1);
}

void CMidiConsoleWindow::RefreshMuteSolo() {
  // Mute and solo of every strip: one box can change the state of all channels.
  int strip = -1;
  for (QWidget* w : m_stripWidgets) {
    auto* box = qobject_cast<QCheckBox*>(w);
    if (!box) continue;
    if (box->objectName() == "21209") ++strip;
    if (strip < 0 || strip >= static_cast<int>(m_strips.size())) continue;
    CMidiInstrument* instrument = m_strips[static_cast<size_t>(strip)].instrument;
    box->setChecked(box->objectName() == "21209" ? instrument->IsMuted() : instrument->IsSolo());
  }
}

void CMidiConsoleWindow::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    m_dragging = true;
    m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QWidget::mousePressEvent(event);
}

void CMidiConsoleWindow::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragging && (event->buttons() & Qt::LeftButton)) move(event->globalPosition().toPoint() - m_dragOffset);
  QWidget::mouseMoveEvent(event);
}

void CMidiConsoleWindow::mouseReleaseEvent(QMouseEvent* event) {
  m_dragging = false;
  QWidget::mouseReleaseEvent(event);
}
