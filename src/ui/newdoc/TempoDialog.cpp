/*
 * Lets the user set a tempo through a note list, a text field and a slider, with a drawn metronome
 * mark as preview. A change in one control goes to the model, and Show then copies the model's
 * state back into the controls, which keeps them in step. Open has to prepare the model before it
 * is shown or accepted, so both exec and accept call it first.
 */
#include "ui/newdoc/TempoDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSlider>

#include "render/MusicFontSet.h"
#include "render/QtDrawSurface.h"

// With this attribute Qt doesn't clear the background first, so paintEvent has to cover the whole
// widget itself.
CTempoCtrl::CTempoCtrl(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void CTempoCtrl::SetMark(int unit, int dots, int rate) {
  m_unit = unit;
  m_dots = dots;
  m_rate = rate;
  update();
}

void CTempoCtrl::paintEvent(QPaintEvent*) {
  // Kept at least 1 by 1, since a null image can't be painted on. Otherwise it is one pixel short
  // each way, and the fillRect on the screen covers that last column and row.
  QImage image(std::max(1, width() - 1), std::max(1, height() - 1), QImage::Format_RGB32);
  image.fill(palette().color(QPalette::Window));
  {
    // The inner scope ends this painter before the image is drawn to the screen.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    cant::render::CQtDrawSurface surface(&p);
    cant::render::CMusicFontSet fonts;
    fonts.SetDC(&surface, 12, 12, 100);
    fonts.DrawMetronome(10, image.height() - 20, m_unit, m_dots, m_rate);
  }
  QPainter screen(this);
  screen.fillRect(rect(), palette().color(QPalette::Window));
  screen.drawImage(0, 0, image);
}

CTempoDlg::CTempoDlg(QWidget* parent) : QDialog(parent) {
  setWindowTitle("Tempo");
  setFixedSize(330, 190);
  auto* noteLabel = new QLabel("&Base note", this);
  noteLabel->setGeometry(10, 12, 80, 22);
  m_notes = new QComboBox(this);
  m_notes->setObjectName(QString::number(CTempoDlgModel::kIdBaseNote));
  m_notes->setGeometry(95, 10, 130, 24);
  for (int i = 0; i < CTempoDlgModel::kEntries; ++i)
    m_notes->addItem(CTempoDlgModel::EntryText(i), CTempoDlgModel::EntryData(i));
  noteLabel->setBuddy(m_notes);
  auto* editLabel = new QLabel("&Tempo value", this);
  editLabel->setGeometry(10, 44, 80, 22);
  m_edit = new QLineEdit(this);
  m_edit->setObjectName(QString::number(CTempoDlgModel::kIdEdit));
  m_edit->setGeometry(95, 42, 60, 24);
  m_edit->setMaxLength(6);
  editLabel->setBuddy(m_edit);
  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setObjectName(QString::number(CTempoDlgModel::kIdSlider));
  m_slider->setRange(CTempoDlgModel::kSliderMin, CTempoDlgModel::kSliderMax);
  m_slider->setGeometry(10, 78, 215, 24);
  const char* scale[] = {"30", "50", "100", "150", "200"};
  const int ticks[] = {3, 5, 10, 15, 20};
  for (int i = 0; i < 5; ++i) {
    auto* label = new QLabel(scale[i], this);
    // Spreads ticks 3 to 20 over 205 pixels: tick 3 gives x = 10, tick 10 gives 94 and tick 20
    // gives 215.
    const int x = 10 + (ticks[i] - 3) * 205 / 17;
    label->setGeometry(x - 6, 102, 30, 16);
  }
  m_mark = new CTempoCtrl(this);
  m_mark->setObjectName(QString::number(CTempoDlgModel::kIdMark));
  m_mark->setGeometry(10, 122, 215, 60);
  auto* visibility = new QCheckBox("&Metronome Mark Visibility", this);
  visibility->setObjectName(QString::number(CTempoDlgModel::kIdVisibility));
  visibility->hide();
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  ok->setGeometry(240, 10, 80, 26);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  cancel->setGeometry(240, 42, 80, 26);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
    // The setValue in Show also emits valueChanged; without this test that would reach the model
    // as if the user had dragged the slider. textEdited and activated come only from user actions,
    // so they need no such test.
    if (m_showing) return;
    m_model.SliderMoved(v);
    Show();
  });
  connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
    m_model.EditChanged(text.toStdString());
    Show();
  });
  connect(m_notes, &QComboBox::activated, this, [this](int index) {
    m_model.BaseNoteChanged(index);
    Show();
  });
}

QWidget* CTempoDlg::Control(int id) const { return findChild<QWidget*>(QString::number(id)); }

void CTempoDlg::Open() {
  // The model is opened once per dialog, so the call from accept can't start it afresh after the
  // user's changes.
  if (m_opened) return;
  m_opened = true;
  m_model.Open();
  Show();
}

void CTempoDlg::Show() {
  m_showing = true;
  m_notes->setCurrentIndex(m_model.GetSelection());
  // Setting equal text again would throw the cursor to the end while the user types in the middle.
  if (m_edit->text().toStdString() != m_model.GetEditText()) m_edit->setText(QString::fromStdString(m_model.GetEditText()));
  m_slider->setValue(m_model.GetSliderPosition());
  m_mark->SetMark(m_model.unit, m_model.dots, m_model.rate);
  m_showing = false;
}

int CTempoDlg::exec() {
  Open();
  return QDialog::exec();
}

void CTempoDlg::accept() {
  // Needed when accept is called without exec; after exec it does nothing.
  Open();
  m_model.Accept();
  QDialog::accept();
}
