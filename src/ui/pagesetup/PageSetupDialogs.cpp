/*
 * Puts two dialogs and a page picture in front of logic objects that hold the working state.
 * Signal handlers pass the user's action to the logic, and Refresh copies the logic's state back
 * into the controls. Filling controls from code raises some of the same signals, so both dialogs
 * set m_refreshing during that copy and the handlers that must not react then return early. In the
 * margins dialog, mouse events on the picture are caught by an event filter, converted to page
 * units and handed to the logic as margin drags. Each dialog keeps only a reference to its logic,
 * which must outlive it.
 */
#include "ui/pagesetup/PageSetupDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "base/StringTable.h"

namespace {

// fromStdString decodes UTF-8, so text passed through here has to be UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Str(uint32_t id) { return QString::fromStdString(cant::LoadString(id)); }

Qt::CursorShape ShapeOf(CPageTemplateSettingsLogic::Cursor c) {
  using C = CPageTemplateSettingsLogic::Cursor;
  switch (c) {
    case C::NorthSouth: return Qt::SizeVerCursor;
    case C::WestEast: return Qt::SizeHorCursor;
    // Qt names the diagonals after the slash they resemble: SizeFDiagCursor runs from top left to
    // bottom right, SizeBDiagCursor from top right to bottom left.
    case C::NwSe: return Qt::SizeFDiagCursor;
    case C::NeSw: return Qt::SizeBDiagCursor;
    default: return Qt::ArrowCursor;
  }
}

}  // namespace

// ---- Page picture ---------------------------------------------------------------------------

CPagePreviewWnd::CPagePreviewWnd(QWidget* parent) : QWidget(parent) {
  setObjectName("1091");
  setMinimumSize(180, 200);
  // Without tracking, Qt sends move events only while a button is down, and the cursor could not
  // change when the mouse merely passes over a margin line.
  setMouseTracking(true);
}

void CPagePreviewWnd::SetPage(int32_t width, int32_t height, int32_t left, int32_t top, int32_t right, int32_t bottom,
                              bool surroundings) {
  // A width or height of zero or less, as while a size is being typed, becomes 1 so that the scale
  // stays finite. Margins are stored unchecked and are limited only when painted.
  m_width = std::max(1, width);
  m_height = std::max(1, height);
  m_left = left;
  m_top = top;
  m_right = right;
  m_bottom = bottom;
  m_surroundings = surroundings;
  update();
}

void CPagePreviewWnd::paintEvent(QPaintEvent*) {
  QPainter p(this);
  double scale = 1;
  // The rectangle and the scale come from the same geometry that PreviewMouseMove uses to convert
  // points, so a line is drawn where the mouse will find it.
  const auto r = Geometry().GetPageRect(width(), height(), &scale);
  const QRect page(r.left, r.top, r.width, r.height);
  const QColor shadow = palette().color(QPalette::Dark);
  if (m_surroundings) {
    p.fillRect(rect(), palette().color(QPalette::Button));
    // The shadow is the page rectangle moved by 4 pixels, painted first so that the white page
    // covers all but its right and lower edges.
    p.fillRect(page.translated(4, 4), shadow);
  }
  p.fillRect(page, Qt::white);
  p.setPen(Qt::black);
  // A one pixel pen draws a QRect's right and bottom edges one pixel outside it, hence the
  // reduction by one.
  p.drawRect(page.adjusted(0, 0, -1, -1));
  p.setPen(shadow);
  // Margins can be negative or wider than the page; clamping keeps their lines on the page's edge
  // instead of outside the picture.
  auto clampX = [&](double x) { return std::clamp(static_cast<int>(x), page.left(), page.right()); };
  auto clampY = [&](double y) { return std::clamp(static_cast<int>(y), page.top(), page.bottom()); };
  // Right and bottom margins are measured inwards from the far edge. With a page 146 pixels wide
  // at left 17 and a right margin that scales to 17.3 pixels, the line is at 17 + 146 - 17.3 =
  // 145.7, cut to 145.
  const int xl = clampX(page.left() + scale * m_left), xr = clampX(page.left() + page.width() - scale * m_right);
  const int yt = clampY(page.top() + scale * m_top), yb = clampY(page.top() + page.height() - scale * m_bottom);
  p.drawLine(xl, page.top(), xl, page.bottom());
  p.drawLine(xr, page.top(), xr, page.bottom());
  p.drawLine(page.left(), yt, page.right(), yt);
  p.drawLine(page.left(), yb, page.right(), yb);
}

// ---- "Page Margins" -------------------------------------------------------------------------

CPageTemplateSettings::CPageTemplateSettings(CPageTemplateSettingsLogic& logic, QWidget* parent)
    : QDialog(parent), m_logic(logic) {
  setObjectName("Dialog131");
  setWindowTitle("Page Margins");
  auto* grid = new QGridLayout;
  m_paper = new QComboBox(this);
  m_paper->setObjectName("1137");
  for (const std::string& s : CPageTemplateSettingsLogic::PaperItems()) m_paper->addItem(Q(s));
  m_orientation = new QComboBox(this);
  m_orientation->setObjectName("1138");
  for (const std::string& s : CPageTemplateSettingsLogic::OrientationItems()) m_orientation->addItem(Q(s));
  grid->addWidget(new QLabel("Type of &Page:", this), 0, 0);
  grid->addWidget(m_paper, 0, 1, 1, 2);
  grid->addWidget(new QLabel("&Orientation:", this), 1, 0);
  grid->addWidget(m_orientation, 1, 1, 1, 2);
  // The labels follow the order of the Field enum, because the loop index serves as the label
  // index, the edit id index and the Field value.
  static const char* kLabels[6] = {"Width:", "Height:", "Left:", "Right:", "Top:", "Bottom:"};
  for (int f = 0; f < 6; ++f) {
    const int id = CPageTemplateSettingsLogic::kEditIds[f];
    m_edits[f] = new QLineEdit(this);
    m_edits[f]->setObjectName(QString::number(id));
    m_spins[f] = new QSpinBox(this);
    m_spins[f]->setObjectName(QString::number(id + 16));
    m_spins[f]->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    m_spins[f]->setMaximumWidth(18);
    m_units[f] = new QLabel(Q(m_logic.UnitText()), this);
    m_units[f]->setObjectName(QString::number(1088 + f));
    grid->addWidget(new QLabel(kLabels[f], this), 2 + f, 0);
    grid->addWidget(m_edits[f], 2 + f, 1);
    grid->addWidget(m_spins[f], 2 + f, 2);
    grid->addWidget(m_units[f], 2 + f, 3);
    const auto field = CPageTemplateSettingsLogic::Field(f);
    // textEdited fires for typing but not for setText, so Refresh cannot loop back into this
    // handler. Only the picture and the spins are updated here: rewriting the edit would turn a
    // half-typed "2." into a formatted number under the user's cursor.
    connect(m_edits[f], &QLineEdit::textEdited, this, [this, field](const QString& text) {
      m_logic.OnEditText(field, text.toStdString());
      UpdatePreview();
    });
    // valueChanged also fires for setValue and setRange, so the flag is needed to tell a user's
    // step from a refresh.
    connect(m_spins[f], &QSpinBox::valueChanged, this, [this, field](int value) {
      if (m_refreshing) return;
      // The logic still holds the old value, so the difference is the step. With 25 in the logic
      // and 26 in the box the step is 1. If typed text took the logic beyond the box's range, the
      // difference still leads to the value the box shows.
      m_logic.OnSpin(field, value - m_logic.spin[size_t(field)]);
      Refresh();
    });
  }
  m_name = new QLineEdit(this);
  m_name->setObjectName("1185");
  grid->addWidget(new QLabel("Name:", this), 8, 0);
  grid->addWidget(m_name, 8, 1, 1, 3);
  connect(m_name, &QLineEdit::textEdited, this, [this](const QString& t) { m_logic.name = t.toStdString(); });
  // activated fires only for a choice by the user, never for setCurrentIndex, so the two combos
  // need no m_refreshing check.
  connect(m_paper, &QComboBox::activated, this, [this](int i) {
    m_logic.OnPaperChosen(i);
    Refresh();
  });
  connect(m_orientation, &QComboBox::activated, this, [this](int i) {
    m_logic.OnOrientationChosen(i);
    Refresh();
  });
  m_preview = new CPagePreviewWnd(this);
  // The picture has no mouse handlers of its own; this dialog receives its events first, in
  // eventFilter.
  m_preview->installEventFilter(this);
  auto* row = new QHBoxLayout;
  row->addLayout(grid);
  row->addWidget(m_preview, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // OnOK copies the name into the page, so it has to run before accept ends the dialog. Sizes and
  // margins are already in the page by then, since the other handlers change it at once.
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    m_logic.OnOK();
    accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  layout->addWidget(buttons);
  // Open derives the texts, ranges and selections from the page, and Refresh can show them only
  // after that. Both come last because Refresh touches every control.
  m_logic.Open();
  Refresh();
}

// Brings the picture and the spins up to date without touching the edits, which makes it usable
// while the user types. It leaves m_refreshing false, so Refresh calls it only after its own
// guarded part is finished.
void CPageTemplateSettings::UpdatePreview() {
  const CPageTemplate& t = m_logic.page;
  m_preview->SetPage(t.width, t.height, t.leftMargin, t.topMargin, t.rightMargin, t.bottomMargin, true);
  for (int f = 0; f < 6; ++f) {
    m_refreshing = true;
    m_spins[f]->setValue(m_logic.spin[size_t(f)]);
    m_refreshing = false;
  }
}

void CPageTemplateSettings::Refresh() {
  m_refreshing = true;
  for (int f = 0; f < 6; ++f) {
    // The range goes first: setValue clamps to the range in force, and a new QSpinBox allows only
    // 0 to 99, while the logic's values run to 400.
    m_spins[f]->setRange(m_logic.spinMin[size_t(f)], m_logic.spinMax[size_t(f)]);
    m_spins[f]->setValue(m_logic.spin[size_t(f)]);
    m_edits[f]->setText(Q(m_logic.texts[size_t(f)]));
    m_units[f]->setText(Q(m_logic.UnitText()));
  }
  // Fields 0 and 1 are width and height, which can be edited only for the custom paper.
  for (int f = 0; f < 2; ++f) {
    m_edits[f]->setEnabled(m_logic.sizeEnabled);
    m_spins[f]->setEnabled(m_logic.sizeEnabled);
  }
  m_paper->setCurrentIndex(m_logic.paperSelection);
  m_orientation->setCurrentIndex(m_logic.orientationSelection);
  m_name->setText(Q(m_logic.name));
  m_refreshing = false;
  UpdatePreview();
}

// Converts the point with the picture's current size and lets the logic either find the margin
// under the mouse or drag the one already found. The button counts only after a press on a margin
// line, so a press elsewhere followed by a move just continues the hit test.
void CPageTemplateSettings::PreviewMouseMove(QPoint point, bool leftButton) {
  const bool inside = m_preview->rect().contains(point);
  int32_t x = 0, y = 0;
  m_preview->Geometry().ClientToPage(m_preview->width(), m_preview->height(), point.x(), point.y(), &x, &y);
  if (m_logic.OnMouseMove(x, y, inside, leftButton && m_captured)) Refresh();
  m_preview->setCursor(ShapeOf(CPageTemplateSettingsLogic::CursorFor(m_logic.dragMode)));
}

// The drag mode was set by the last move without a captured button, so the press merely checks
// that a line was under the mouse.
void CPageTemplateSettings::PreviewMousePress(QPoint point) {
  if (m_logic.dragMode != 0 && m_preview->rect().contains(point)) m_captured = true;
}

void CPageTemplateSettings::PreviewMouseRelease(QPoint point) {
  if (!m_captured) return;
  m_captured = false;
  // After a release inside, the mode stays until the next move tests the position again. Outside,
  // no such move may follow, so mode and cursor are reset here.
  if (!m_preview->rect().contains(point)) {
    m_logic.dragMode = 0;
    m_preview->setCursor(Qt::ArrowCursor);
  }
}

bool CPageTemplateSettings::eventFilter(QObject* watched, QEvent* event) {
  // Moves, presses and releases on the picture are used up here by returning true; double clicks
  // and other events go on to QDialog.
  if (watched == m_preview && dynamic_cast<QMouseEvent*>(event)) {
    auto* me = static_cast<QMouseEvent*>(event);
    switch (event->type()) {
      case QEvent::MouseMove: PreviewMouseMove(me->position().toPoint(), me->buttons() & Qt::LeftButton); return true;
      case QEvent::MouseButtonPress:
        if (me->button() == Qt::LeftButton) PreviewMousePress(me->position().toPoint());
        return true;
      case QEvent::MouseButtonRelease:
        if (me->button() == Qt::LeftButton) PreviewMouseRelease(me->position().toPoint());
        return true;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// ---- "Document Page Setup" ------------------------------------------------------------------

QComboBox* CDialogDocumentPageSetup::MakeCombo(int32_t id) {
  auto* c = new QComboBox(this);
  c->setObjectName(QString::number(id));
  // The combos are refilled on each Refresh, and this policy lets their width follow the new
  // items.
  c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  return c;
}

CDialogDocumentPageSetup::CDialogDocumentPageSetup(CDocumentPageSetupLogic& logic, QWidget* parent)
    : QDialog(parent), m_logic(logic) {
  using L = CDocumentPageSetupLogic;
  setObjectName("Dialog336");
  setWindowTitle(Str(46027));
  m_mode = MakeCombo(L::kMode);
  m_paper = MakeCombo(L::kPaper);
  m_orientation = MakeCombo(L::kOrientation);
  // The slot arrays run in parallel: index i is also the index into the logic's slots and
  // slotLabelShown.
  static constexpr int32_t kSlotIds[4] = {L::kSingle, L::kFront, L::kLeft, L::kRight};
  static constexpr int32_t kLabelIds[4] = {L::kLabelSingle, L::kLabelFront, L::kLabelLeft, L::kLabelRight};
  static constexpr uint32_t kLabelTexts[4] = {46014, 46013, 46015, 46016};
  for (int i = 0; i < 4; ++i) {
    m_slots[i] = MakeCombo(kSlotIds[i]);
    m_slotLabels[i] = new QLabel(Str(kLabelTexts[i]), this);
    m_slotLabels[i]->setObjectName(QString::number(kLabelIds[i]));
  }
  m_list = new QListWidget(this);
  m_list->setObjectName(QString::number(L::kList));
  m_add = new QPushButton("&Add...", this);
  m_add->setObjectName(QString::number(L::kAdd));
  m_edit = new QPushButton("&Edit...", this);
  m_edit->setObjectName(QString::number(L::kEdit));
  m_remove = new QPushButton("&Remove", this);
  m_remove->setObjectName(QString::number(L::kRemove));
  m_allParts = new QCheckBox("Set these settings in all score-parts.", this);
  m_allParts->setObjectName(QString::number(L::kAllParts));

  auto* margins = new QGroupBox(Str(46017), this);
  margins->setObjectName(QString::number(L::kGroupMargins));
  auto* marginsLayout = new QFormLayout(margins);
  marginsLayout->addRow("Layout:", m_mode);
  m_types = new QGroupBox(Str(46018), this);
  m_types->setObjectName(QString::number(L::kGroupTypes));
  auto* typesLayout = new QFormLayout(m_types);
  typesLayout->addRow("Paper:", m_paper);
  typesLayout->addRow("Orientation:", m_orientation);
  m_available = new QGroupBox(Str(46019), this);
  m_available->setObjectName(QString::number(L::kGroupAvailable));
  auto* availableLayout = new QVBoxLayout(m_available);
  availableLayout->addWidget(m_list);
  auto* listButtons = new QHBoxLayout;
  listButtons->addWidget(m_add);
  listButtons->addWidget(m_edit);
  listButtons->addWidget(m_remove);
  availableLayout->addLayout(listButtons);
  m_document = new QGroupBox(Str(46020), this);
  m_document->setObjectName(QString::number(L::kGroupDocument));
  auto* documentLayout = new QGridLayout(m_document);
  // Indexed by slot and giving the grid row: slot 0 goes to row 1 and slot 1 to row 0.
  static constexpr int kRows[4] = {1, 0, 2, 3};  // front, single, left, right from the top
  for (int i = 0; i < 4; ++i) {
    documentLayout->addWidget(m_slotLabels[i], kRows[i], 0);
    documentLayout->addWidget(m_slots[i], kRows[i], 1);
  }
  auto* left = new QVBoxLayout;
  left->addWidget(margins);
  left->addWidget(m_types);
  left->addWidget(m_document);
  auto* top = new QHBoxLayout;
  top->addLayout(left);
  top->addWidget(m_available, 1);

  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("1");
  ok->setDefault(true);
  auto* cancel = new QPushButton("Cancel", this);
  cancel->setObjectName("2");
  auto* apply = new QPushButton("Apply", this);
  apply->setObjectName("3");
  auto* format = new QPushButton("Format Score", this);
  format->setObjectName(QString::number(L::kFormatScore));
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(m_allParts);
  bottom->addStretch(1);
  bottom->addWidget(format);
  bottom->addWidget(ok);
  bottom->addWidget(apply);
  bottom->addWidget(cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(bottom);

  // Wraps a handler so that it is skipped during a refresh and followed by one otherwise. The
  // action must store the new selection in the logic, because Refresh rebuilds the control from
  // there. It is captured by value since the connection outlives this constructor.
  auto refreshAfter = [this](auto action) {
    return [this, action](int index) {
      if (m_refreshing) return;
      action(index);
      Refresh();
    };
  };
  connect(m_mode, &QComboBox::currentIndexChanged, this, refreshAfter([this](int i) {
            m_logic.mode.selection = i;
            m_logic.OnModeChange();
          }));
  connect(m_paper, &QComboBox::currentIndexChanged, this, refreshAfter([this](int i) {
            m_logic.paper.selection = i;
            m_logic.OnPaperOrOrientationChange();
          }));
  connect(m_orientation, &QComboBox::currentIndexChanged, this, refreshAfter([this](int i) {
            m_logic.orientation.selection = i;
            m_logic.OnPaperOrOrientationChange();
          }));
  // A slot's choice changes no other control, so there is no Refresh. The guard is still needed:
  // clearing a combo reports index -1, which would overwrite the selection before Bind reads it.
  for (int i = 0; i < 4; ++i)
    connect(m_slots[i], &QComboBox::currentIndexChanged, this, [this, i](int index) {
      if (!m_refreshing) m_logic.slots[i].selection = index;
    });
  connect(m_list, &QListWidget::currentRowChanged, this, refreshAfter([this](int row) {
            m_logic.list.selection = row;
            m_logic.UpdateEditRemoveButtons();
          }));
  connect(m_add, &QPushButton::clicked, this, [this] {
    m_logic.OnAdd();
    Refresh();
  });
  connect(m_edit, &QPushButton::clicked, this, [this] {
    m_logic.OnEdit();
    Refresh();
  });
  connect(m_remove, &QPushButton::clicked, this, [this] {
    m_logic.OnRemove();
    Refresh();
  });
  // No guard is needed, as a refresh only writes back the value it has just read.
  connect(m_allParts, &QCheckBox::toggled, this, [this](bool on) { m_logic.allParts = on; });
  connect(ok, &QPushButton::clicked, this, [this] {
    m_logic.OnOK();
    accept();
  });
  // Closes the dialog like OK but with its own result code, by which the caller can tell the two
  // apart.
  connect(apply, &QPushButton::clicked, this, [this] {
    m_logic.OnApply();
    done(CDocumentPageSetupLogic::kResultApply);
  });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Ends with reject, so neither OnOK nor OnApply runs on this path.
  connect(format, &QPushButton::clicked, this, [this] {
    if (m_logic.postFormatScore) m_logic.postFormatScore();
    reject();
  });
  // Without a score to format (a new document's pages) there is no "Format Score".
  format->setVisible(static_cast<bool>(m_logic.postFormatScore));

  // The editor and the questions run as child dialogs of this one unless the caller set its own.
  if (!m_logic.editTemplate) {
    m_logic.editTemplate = [this](CPageTemplate& t) {
      // The editor works on a copy, and the template is written back only on OK; after Cancel it
      // keeps its old values.
      CPageTemplateSettingsLogic editor;
      editor.page = t;
      editor.lengthUnit = m_logic.lengthUnit;
      CPageTemplateSettings dialog(editor, this);
      if (dialog.exec() != QDialog::Accepted) return false;
      t = editor.page;
      return true;
    };
  }
  if (!m_logic.confirmRemove) {
    m_logic.confirmRemove = [this](const std::string& text) {
      // Closing the box with Escape counts as Cancel, so only an explicit OK confirms.
      return QMessageBox::question(this, Str(46027), Q(text), QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
    };
  }
  if (!m_logic.showMessage)
    m_logic.showMessage = [this](const std::string& text) { QMessageBox::warning(this, Str(46027), Q(text)); };
  m_logic.Open();
  Refresh();
}

void CDialogDocumentPageSetup::Bind(QComboBox* combo, const CDocumentPageSetupLogic::ListModel& model) {
  combo->clear();
  for (const std::string& s : model.items) combo->addItem(Q(s));
  // Qt selects the first item added to an empty combo by itself, so the selection is set after
  // filling, also when it is -1 for none.
  combo->setCurrentIndex(model.selection);
  combo->setVisible(model.visible);
  combo->setEnabled(model.enabled);
}

void CDialogDocumentPageSetup::Refresh() {
  m_refreshing = true;
  Bind(m_mode, m_logic.mode);
  Bind(m_paper, m_logic.paper);
  Bind(m_orientation, m_logic.orientation);
  // Qt disables everything inside a disabled group box, so the group stays enabled while at least
  // one of the two flags is set.
  m_types->setEnabled(m_logic.paperEnabled || m_logic.orientationEnabled);
  for (int i = 0; i < 4; ++i) {
    Bind(m_slots[i], m_logic.slots[i]);
    m_slotLabels[i]->setVisible(m_logic.slotLabelShown[i]);
  }
  m_list->clear();
  for (const std::string& s : m_logic.list.items) m_list->addItem(Q(s));
  m_list->setCurrentRow(m_logic.list.selection);
  m_list->setEnabled(m_logic.list.enabled);
  m_available->setEnabled(m_logic.layoutGroupsEnabled);
  m_document->setEnabled(m_logic.layoutGroupsEnabled);
  // With an empty caption the title keeps its present text, at first the one from the constructor.
  if (!m_logic.availableCaption.empty()) m_available->setTitle(Q(m_logic.availableCaption));
  m_add->setEnabled(m_logic.addEnabled);
  m_edit->setEnabled(m_logic.editEnabled);
  m_remove->setEnabled(m_logic.removeEnabled);
  m_allParts->setVisible(m_logic.allPartsShown);
  m_allParts->setChecked(m_logic.allParts);
  m_refreshing = false;
}
