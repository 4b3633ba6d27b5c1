/*
 * Draws a percussion staff picture whose drums and staff positions are joined with the mouse, and
 * wraps it in a modal dialog. The picture keeps the state of the drag and preview; fields, hit
 * tests and links live in the model. A press copies the field under the mouse as source, moves
 * look for a target of the other kind, and the release hands both to the model. When a link
 * changes, a callback informs the logic and the dialog shows the template name again. The logic is
 * opened before the controls are filled and must outlive the dialog.
 */
#include "tools/properties/DrumSetDialog.h"

#include "midi/model/MidiInstrument.h"
#include "playback/MidiPlayback.h"

#include "tools/properties/DialogControls.h"
#include "ui/newdoc/SmallDialogs.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QVBoxLayout>

#include <cstdlib>

#include "tools/instruments/InstrumentNames.h"

namespace {

// The name set the picture names its drums in: "General Midi Drums".
constexpr int32_t kGeneralMidiDrums = 7;

using properties::ui::Named;
using properties::ui::OkCancel;
using properties::ui::Q;
using properties::ui::TemplateNames;

const QColor kHighlight(0, 0, 0xFF);  // the highlight colour word 0xFF0000 (blue)

// A field's right and bottom are exclusive, while QRect takes its second corner as inclusive: left
// 10 and right 20 give a width of 10.
QRect Rect(const CDrumField& f) { return QRect(QPoint(f.left, f.top), QPoint(f.right - 1, f.bottom - 1)); }

bool SameField(const CDrumField& a, const CDrumField& b) { return a.kind == b.kind && a.index == b.index; }

// The closest pair of link points of a drum field and a position field (by horizontal
// distance; the first found wins a tie).
std::pair<QPoint, QPoint> LinkPoints(const CDrumField& drum, const CDrumField& position) {
  std::pair<QPoint, QPoint> best;
  int32_t bestDistance = -1;
  const QPoint drumPoints[2] = {{drum.x1, drum.y1}, {drum.x2, drum.y2}};
  const QPoint positionPoints[2] = {{position.x1, position.y1}, {position.x2, position.y2}};
  for (const QPoint& d : drumPoints) {
    // A drum link point with both coordinates negative counts as absent. If both are absent, the
    // result stays a pair of (0, 0) points.
    if (d.x() < 0 && d.y() < 0) continue;
    for (const QPoint& p : positionPoints) {
      const int32_t distance = std::abs(d.x() - p.x());
      if (bestDistance < 0 || distance < bestDistance) {
        bestDistance = distance;
        best = {d, p};
      }
    }
  }
  return best;
}

}  // namespace

CDrumStatic::CDrumStatic(CDrumStaticModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
  // The fixed size keeps widget coordinates equal to model coordinates, so mouse points go to
  // HitTest unscaled.
  setFixedSize(CDrumStaticModel::kWidth, CDrumStaticModel::kHeight);
  setFocusPolicy(Qt::ClickFocus);
  // Qt then leaves the background alone, so paintEvent has to fill the whole widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CDrumStatic::IsDragField(const CDrumField& field) const {
  return m_dragging && (SameField(field, m_source) || (m_hasTarget && SameField(field, m_target)));
}

void CDrumStatic::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  const int32_t n = m_model.DrawnLines();
  const int32_t m = (n + 1) / 2;
  // Lines are 30 apart around the centre c; an even count has no middle line and shifts by half a
  // gap. For n = 5: m = 3, h = 0, edge = 60, lines at 0, 30 and 60 either side. For n = 4: m = 2,
  // h = 15, edge = 45, lines at 15 and 45.
  const int32_t h = n % 2 == 0 ? 15 : 0;
  const int32_t c = CDrumStaticModel::kCentreY;
  const int32_t edge = (n / 2) * 30 - h;
  // Clef, grey guide bars, staff and ledger lines.
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(193, 153, 12, 94);
  p.setPen(QColor(0xAA, 0xAA, 0xAA));
  p.setBrush(QColor(0xDD, 0xDD, 0xDD));
  p.drawRect(168, c - edge, 13, 2 * edge);
  p.drawRect(279, 20 - h, 13, 360 + 2 * h);
  p.drawRect(208, 20 - h, 13, c - edge - (20 - h));
  p.drawRect(208, c + edge, 13, 380 + h - (c + edge));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  // With two lines the k = 0 step is left out, so the nearest pair lies 30 + h from the centre.
  const int32_t firstLine = m_model.GetLines() == 2 ? 1 : 0;
  for (int32_t k = firstLine; k < m; ++k)
    for (int32_t sign : {-1, 1}) p.drawRect(168, c + sign * (30 * k + h) - 3, 124, 6);
  // The ledger lines carry on where the staff lines end and are shorter: for n = 5, k runs from 3
  // to 6, at offsets 90 to 180.
  for (int32_t k = m; k <= 6; ++k)
    for (int32_t sign : {-1, 1}) p.drawRect(208, c + sign * (30 * k + h) - 3, 84, 6);
  // Drum names.
  QFont font("Liberation Sans");
  font.setPixelSize(12);
  p.setFont(font);
  for (const CDrumField& f : m_model.Drums()) {
    // The name is aligned towards its link point: a first point in the left half of the field puts
    // the text at the left.
    const bool right = f.x1 < (f.left + f.right) / 2;
    p.setPen(IsDragField(f) ? kHighlight : QColor(Qt::black));
    p.drawText(Rect(f), Qt::AlignVCenter | (right ? Qt::AlignLeft : Qt::AlignRight),
               Q(instruments::GetInstrumentNameEx(f.value, kGeneralMidiDrums)));
  }
  for (const CDrumField& f : m_model.Positions())
    if (IsDragField(f)) {
      p.setPen(kHighlight);
      p.setBrush(Qt::NoBrush);
      p.drawRect(Rect(f));
    }
  // Links.
  p.setPen(QPen(Qt::black, 1));
  for (const CDrumField& position : m_model.Positions()) {
    const CDrumField* drum = m_model.DrumOfKey(position.value);
    // The link between the two fields of the drag is left out here because it is drawn below in
    // the highlight colour.
    if (!drum || (IsDragField(position) && IsDragField(*drum))) continue;
    const auto [a, b] = LinkPoints(*drum, position);
    p.drawLine(a, b);
  }
  if (m_dragging && m_hasTarget) {
    p.setPen(QPen(kHighlight, 1));
    // A drag may start at either end, so the fields are sorted by kind (0 drum, 1 position) before
    // LinkPoints, which expects the drum first.
    const CDrumField& drum = m_source.kind == 0 ? m_source : m_target;
    const CDrumField& position = m_source.kind == 1 ? m_source : m_target;
    const auto [a, b] = LinkPoints(drum, position);
    p.drawLine(a, b);
  }
}

namespace {

// One percussion instrument for the previews of every open picture: made by the first,
// gone with the last.
std::shared_ptr<CMidiInstrument> SharedPreviewInstrument() {
  // Held weakly, so this static does not keep the instrument alive; the pictures' own shared
  // pointers do.
  static std::weak_ptr<CMidiInstrument> shared;
  std::shared_ptr<CMidiInstrument> instrument = shared.lock();
  if (!instrument) {
    instrument = std::make_shared<CMidiInstrument>();
    instrument->SetPercussion(true);
    instrument->SetProgram(0);
    shared = instrument;
  }
  return instrument;
}

}  // namespace

// The note is stopped while m_instrument still exists, since members are destroyed only after this
// body has run.
CDrumStatic::~CDrumStatic() { StopPreview(); }

void CDrumStatic::Preview(QPoint at) {
  const CDrumField* hit = m_model.HitTest(at.x(), at.y());
  const int32_t key = hit ? hit->value : 0;
  // Moving within the field that already sounds must not strike its note again.
  if (key == m_previewKey) return;
  if (key == 0) {
    StopPreview();
    return;
  }
  m_previewKey = key;
  if (m_player) {
    m_player(key);
    return;
  }
  // The playback is handed a raw pointer, so the member holds the instrument for as long as the
  // picture lives.
  if (!m_instrument) m_instrument = SharedPreviewInstrument();
  if (CMidiPlayback* playback = CMidiPlayback::Get(false)) playback->PreviewNote(key, 2, m_instrument.get(), true);
}

void CDrumStatic::StopPreview() {
  // Repeated calls do nothing, so a preview player receives a single 0 for each stop.
  if (m_previewKey == 0) return;
  m_previewKey = 0;
  if (m_player) m_player(0);
  else if (CMidiPlayback* playback = CMidiPlayback::Get(false))
    playback->StopPreviewNote();
}

void CDrumStatic::mousePressEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  // The preview does not end the handling: the same Shift+click also starts a drag below.
  if (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier)) Preview(at);
  const CDrumField* hit = m_model.HitTest(at.x(), at.y());
  if (event->button() == Qt::RightButton) {
    // During a drag the right button cancels it and deletes no link, even over a position.
    if (m_dragging) {
      m_dragging = false;
    } else if (hit && hit->kind == 1) {
      m_model.Unlink(hit->index);
      if (m_changed) m_changed();
    }
    update();
    return;
  }
  if (event->button() != Qt::LeftButton) return;
  if (hit) {
    // The field is copied, so the drag does not depend on the pointer returned by HitTest.
    m_source = *hit;
    m_hasTarget = false;
    m_dragging = true;
    update();
  }
}

void CDrumStatic::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if ((event->buttons() & Qt::LeftButton) && (event->modifiers() & Qt::ShiftModifier)) Preview(at);
  if (!m_dragging) return;
  const CDrumField* hit = m_model.HitTest(at.x(), at.y());
  // Only a field of the other kind can be a target; over anything else the target is dropped. The
  // early returns avoid repainting while nothing changes.
  if (hit && hit->kind != m_source.kind) {
    if (m_hasTarget && SameField(*hit, m_target)) return;
    m_target = *hit;
    m_hasTarget = true;
  } else {
    if (!m_hasTarget) return;
    m_hasTarget = false;
  }
  update();
}

void CDrumStatic::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !m_dragging) return;
  // Drop runs even when no callback is set; the callback follows only if Drop returns true.
  if (m_hasTarget && m_model.Drop(m_source, m_target) && m_changed) m_changed();
  m_dragging = false;
  m_hasTarget = false;
  StopPreview();
  update();
}

// Losing the focus abandons the drag without making a link and silences the preview.
void CDrumStatic::focusOutEvent(QFocusEvent*) {
  m_dragging = false;
  m_hasTarget = false;
  StopPreview();
  update();
}

// ---- The dialog ---------------------------------------------------------------------------------

CDrumSetDialog::CDrumSetDialog(CDrumSetDlg& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
  using D = CDrumSetDlg;
  setWindowTitle("Percussion map");
  // Open comes first because the tab selection and the picture below read the logic's state.
  m_logic.Open();
  m_tabs = Named(new QTabBar(this), D::kTabs);
  for (int32_t t = 0; t < 5; ++t) m_tabs->addTab(Q(D::TabText(t)));
  // Tab index t stands for t + 1 lines, so 5 lines select tab 4. The signal is connected further
  // down, so this call does not reach ChangeTab.
  m_tabs->setCurrentIndex(m_logic.lines - 1);
  m_picture = Named(new CDrumStatic(m_logic.picture, this), D::kPicture);
  m_picture->SetOnChange([this] {
    m_logic.OnLinkChanged();
    ShowName();
  });
  auto* hint = Named(new QLabel("Drag & drop to reconnect. Right click on the linestaff to delete link. Shift+click to sound.", this), D::kHint);
  hint->setWordWrap(true);
  auto* group = new QGroupBox("Template", this);
  m_name = Named(new QLabel(group), D::kTemplateName);
  auto* defaults = Named(new QPushButton("&Default", group), D::kDefault);
  auto* load = Named(new QPushButton("Load template", group), D::kLoadTemplate);
  auto* save = Named(new QPushButton("Save as template", group), D::kSaveTemplate);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(m_name);
  groupLayout->addWidget(defaults);
  groupLayout->addWidget(load);
  groupLayout->addWidget(save);
  groupLayout->addStretch();
  auto* buttons = OkCancel(this, Qt::Vertical);
  auto* side = new QVBoxLayout;
  side->addWidget(buttons);
  side->addWidget(group);
  auto* left = new QVBoxLayout;
  left->addWidget(m_tabs);
  left->addWidget(m_picture);
  left->addWidget(hint);
  auto* outer = new QHBoxLayout(this);
  outer->addLayout(left);
  outer->addLayout(side);
  ShowName();

  connect(m_tabs, &QTabBar::currentChanged, this, [this](int tab) {
    m_logic.ChangeTab(tab);
    m_picture->update();
  });
  connect(defaults, &QPushButton::clicked, this, [this] {
    m_logic.Default();
    m_picture->update();
    ShowName();
  });
  connect(load, &QPushButton::clicked, this, [this] {
    const auto name = AskTemplateToLoad(TemplateNames(m_logic.GetTemplates()), this);
    // A cancelled question, an empty name or a failed load leaves the picture and the shown name
    // as they were.
    if (name && !name->empty() && m_logic.LoadTemplate(*name)) {
      m_picture->update();
      ShowName();
    }
  });
  connect(save, &QPushButton::clicked, this, [this] {
    if (const auto name = AskTemplateNameToSave(TemplateNames(m_logic.GetTemplates()), this)) {
      m_logic.SaveTemplate(*name);
      ShowName();
    }
  });
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    m_logic.Ok();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CDrumSetDialog::ShowName() { m_name->setText(Q(m_logic.GetTemplateName())); }

// Finds a control by its object name, the id in decimal; null when no child has that name.
QWidget* CDrumSetDialog::Control(int32_t id) const { return findChild<QWidget*>(QString::number(id)); }

bool RunDrumSetDialog(CDrumSetDlg& logic, QWidget* parent) {
  CDrumSetDialog dialog(logic, parent);
  return dialog.exec() == QDialog::Accepted;
}
