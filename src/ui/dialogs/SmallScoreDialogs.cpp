#include "ui/dialogs/SmallScoreDialogs.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "app/framework/MessageBox.h"
#include "base/StringTable.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QPushButton* Button(QWidget* parent, const char* text, int id) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::number(id));
  return b;
}

// The window manager writes the title in bold beside the window's own buttons: a dialog
// narrower than that cuts its title ("Add e... pages").
void KeepTitleWhole(QDialog* dialog) {
  QFont bold = dialog->font();
  bold.setBold(true);
  dialog->setMinimumWidth(std::max(dialog->minimumWidth(), TitleRoom(dialog->windowTitle(), bold)));
}

std::string Format(uint32_t id, int a, int b) {
  // The texts use %i and Windows line ends; the report edit shows them as lines.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, cant::LoadString(id).c_str(), a, b);
  return buffer;
}

}  // namespace

int TitleRoom(const QString& title, const QFont& bold) {
  constexpr int kButtonsAndMargins = 128;  // icon, minimise, maximise, close and the edges
  return QFontMetrics(bold).horizontalAdvance(title) + kButtonsAndMargins;
}

// ---- Add empty pages ----------------------------------------------------------------------------

CAddEmptyPagesDlg::CAddEmptyPagesDlg(int systems, int barsPerSystem, QWidget* parent) : QDialog(parent) {
  setObjectName("Dialog345");
  setWindowTitle("Add empty pages");
  KeepTitleWhole(this);
  m_systems = new QSpinBox(this);
  m_systems->setObjectName("1185");
  m_systems->setRange(1, 100);
  m_systems->setValue(systems);
  m_bars = new QSpinBox(this);
  m_bars->setObjectName("1162");
  m_bars->setRange(1, 10);
  m_bars->setValue(barsPerSystem);
  auto* form = new QFormLayout;
  form->addRow("Systems:", m_systems);
  form->addRow("Bars per system:", m_bars);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

int CAddEmptyPagesDlg::Systems() const { return m_systems->value(); }
int CAddEmptyPagesDlg::BarsPerSystem() const { return m_bars->value(); }

// ---- Repeats ----------------------------------------------------------------------------------------

CAltEndRepDlg::CAltEndRepDlg(uint32_t mask, QWidget* parent) : QDialog(parent), m_mask(mask) {
  setObjectName("Dialog215");
  setWindowTitle("Repeats");
  KeepTitleWhole(this);
  auto* group = new QGroupBox("Select Ending Sequence.", this);
  auto* row = new QHBoxLayout(group);
  for (int k = 0; k < 8; ++k) {
    m_boxes[size_t(k)] = new QCheckBox(QString::number(k + 1), group);
    m_boxes[size_t(k)]->setObjectName(QString::number(1040 + k));
    m_boxes[size_t(k)]->setChecked(mask & (1u << k));
    row->addWidget(m_boxes[size_t(k)]);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(group);
  layout->addWidget(buttons);
}

uint32_t CAltEndRepDlg::ApplyBoxes(uint32_t mask, const std::array<bool, 8>& boxes) {
  for (int k = 0; k < 8; ++k) mask = boxes[size_t(k)] ? mask | (1u << k) : mask & ~(1u << k);
  return mask;
}

uint32_t CAltEndRepDlg::Mask() const {
  std::array<bool, 8> boxes{};
  for (int k = 0; k < 8; ++k) boxes[size_t(k)] = m_boxes[size_t(k)]->isChecked();
  return ApplyBoxes(m_mask, boxes);
}

// ---- System Report ------------------------------------------------------------------------------

std::string CSummaryAfterRecogDlg::ReportText(const Counts& c) {
  std::string text = Format(63032, c[0], c[1]);
  text += c[3] == 1 ? Format(63033, c[2], c[4]) : Format(63034, c[2], c[3]);
  text += c[6] == 1 ? Format(63035, c[5], c[7]) : Format(63036, c[5], c[6]);
  return text;
}

CSummaryAfterRecogDlg::CSummaryAfterRecogDlg(const Counts& counts, QWidget* parent) : QDialog(parent) {
  setObjectName("Dialog281");
  setWindowTitle("System Report ");
  KeepTitleWhole(this);
  auto* report = new QPlainTextEdit(this);
  report->setObjectName("1190");
  report->setReadOnly(true);
  QString text = Q(ReportText(counts));
  text.replace("\r\n", "\n");
  report->setPlainText(text);
  auto* advice = new QPlainTextEdit(this);
  advice->setObjectName("1191");
  advice->setReadOnly(true);
  advice->setPlainText(Q(cant::LoadString(61489)));
  m_noMore = new QCheckBox("Do not show System Reports anymore", this);
  m_noMore->setObjectName("1187");
  auto* ok = Button(this, "Open Cantorelle file", 1);
  auto* image = Button(this, "Open &Image Editor", kOpenImageEditor);
  auto* super = Button(this, "Open Super &System", kOpenSuperSystem);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(image, &QPushButton::clicked, this, [this] { done(kOpenImageEditor); });
  connect(super, &QPushButton::clicked, this, [this] { done(kOpenSuperSystem); });
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ok);
  buttons->addWidget(image);
  buttons->addWidget(super);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(report);
  layout->addWidget(advice);
  layout->addWidget(m_noMore);
  layout->addLayout(buttons);
}

bool CSummaryAfterRecogDlg::DoNotShowAgain() const { return m_noMore->isChecked(); }

// ---- Bracketing Options -------------------------------------------------------------------------

namespace {

// One staff row: the bracket, brace and barline pieces, then the staff's number and name.
class BracketRowDelegate : public QStyledItemDelegate {
 public:
  BracketRowDelegate(CBracketLogic& logic, QObject* parent) : QStyledItemDelegate(parent), m_logic(logic) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
    return QSize(option.rect.width(), 24);
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int row = index.row();
    if (row < 0 || size_t(row) >= m_logic.words.size()) return;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& pal = option.palette;
    const QRect r = option.rect;
    p->save();
    p->fillRect(r, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    const uint32_t w = m_logic.words[size_t(row)];
    const QColor highlight = pal.color(QPalette::Highlight);
    auto piece = [&](uint32_t bits, QRect inset, QColor fill) {
      if (selected) fill = highlight;
      p->setPen(selected ? pal.color(QPalette::HighlightedText) : QColor(Qt::black));
      switch (bits) {
        case 1:  // middle: the whole row height, both sides
          p->fillRect(QRect(inset.left(), r.top(), inset.width(), r.height()), fill);
          p->drawLine(inset.left(), r.top(), inset.left(), r.bottom());
          p->drawLine(inset.right(), r.top(), inset.right(), r.bottom());
          break;
        case 3:  // first: open at the bottom
          p->fillRect(QRect(inset.left(), inset.top(), inset.width(), r.bottom() - inset.top() + 1), fill);
          p->drawLine(inset.topLeft(), inset.topRight());
          p->drawLine(inset.left(), inset.top(), inset.left(), r.bottom());
          p->drawLine(inset.right(), inset.top(), inset.right(), r.bottom());
          break;
        case 5:  // last: open at the top
          p->fillRect(QRect(inset.left(), r.top(), inset.width(), inset.bottom() - r.top() + 1), fill);
          p->drawLine(inset.bottomLeft(), inset.bottomRight());
          p->drawLine(inset.left(), r.top(), inset.left(), inset.bottom());
          p->drawLine(inset.right(), r.top(), inset.right(), inset.bottom());
          break;
        case 7:
          p->fillRect(inset, fill);
          p->drawRect(inset.adjusted(0, 0, -1, -1));
          break;
        default: break;
      }
    };
    QRect bracket = r.adjusted(8, 2, -8 - 6, -2);
    bracket.setWidth(std::min(bracket.width(), 10));
    QRect brace = r.adjusted(12, 5, -12 - 6, -5);
    brace.setWidth(std::min(brace.width(), 6));
    QRect barline = r.adjusted(6, 2, -6, -2);
    barline.setLeft(barline.right() - 2);
    piece((w >> 4) & 7, bracket, QColor(255, 255, 0));
    piece((w >> 8) & 7, brace, QColor(0, 255, 0));
    piece(w & 7, barline, QColor(Qt::white));
    p->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    const int textTop = r.top() + 6;
    p->drawText(QRect(r.left(), textTop, 32, r.height() - 6), Qt::AlignRight | Qt::AlignTop, QString::number(row + 1));
    p->drawText(QRect(r.left() + 40, textTop, r.width() - 60, r.height() - 6), Qt::AlignLeft | Qt::AlignTop,
                Q(m_logic.names[size_t(row)]));
    p->restore();
  }

 private:
  CBracketLogic& m_logic;
};

}  // namespace

CBracketDlg::CBracketDlg(CBracketLogic& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
  setObjectName("Dialog190");
  setWindowTitle("Bracketing Options");
  KeepTitleWhole(this);
  m_list = new QListWidget(this);
  m_list->setObjectName("1120");
  m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_list->setItemDelegate(new BracketRowDelegate(m_logic, m_list));
  m_list->setUniformItemSizes(true);
  for (size_t i = 0; i < m_logic.words.size(); ++i) m_list->addItem(QString::number(i + 1));

  auto* barGroup = new QGroupBox("Barline Group ", this);
  auto* barLayout = new QGridLayout(barGroup);
  barLayout->addWidget(Button(barGroup, "| Set Sel |", 1027), 0, 0);
  barLayout->addWidget(Button(barGroup, "| Clear All |", 1028), 0, 1);
  auto* byBrackets = new QCheckBox("Break Barline by Brackets", barGroup);
  byBrackets->setObjectName("1041");
  auto* byStaff = new QCheckBox("Break Barlines by Staff", barGroup);
  byStaff->setObjectName("1042");
  barLayout->addWidget(byBrackets, 1, 0, 1, 2);
  barLayout->addWidget(byStaff, 2, 0, 1, 2);
  auto* bracketGroup = new QGroupBox("Brace Group ", this);
  auto* bracketLayout = new QHBoxLayout(bracketGroup);
  bracketLayout->addWidget(Button(bracketGroup, "[ Set Sel ]", 1024));
  bracketLayout->addWidget(Button(bracketGroup, "[ Clear Sel ]", 1029));
  auto* braceGroup = new QGroupBox("Grand Staff Group ", this);
  auto* braceLayout = new QHBoxLayout(braceGroup);
  braceLayout->addWidget(Button(braceGroup, "{ Set Sel }", 1025));
  braceLayout->addWidget(Button(braceGroup, "{ Clear Sel }", 1030));
  auto* clearSelected = Button(this, "&Clear Selected Parts", 1026);
  auto* correction = new QCheckBox("Groups &Correction", this);
  correction->setObjectName("1040");
  correction->setChecked(m_logic.correction);
  auto* ok = Button(this, "OK", 1);
  ok->setDefault(true);
  auto* cancel = Button(this, "Cancel", 2);

  auto* right = new QVBoxLayout;
  right->addWidget(bracketGroup);
  right->addWidget(braceGroup);
  right->addWidget(barGroup);
  right->addWidget(clearSelected);
  right->addWidget(correction);
  right->addStretch(1);
  right->addWidget(ok);
  right->addWidget(cancel);
  auto* left = new QVBoxLayout;
  auto* listLabel = new QLabel("Part &List:", this);
  listLabel->setBuddy(m_list);
  left->addWidget(listLabel);
  left->addWidget(m_list, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left, 1);
  layout->addLayout(right);

  auto act = [this](auto f) {
    return [this, f] {
      f();
      Refresh();
    };
  };
  using G = CBracketLogic;
  connect(findChild<QPushButton*>("1024"), &QPushButton::clicked, this, act([this] { m_logic.SetGroup(G::kBracket); }));
  connect(findChild<QPushButton*>("1029"), &QPushButton::clicked, this, act([this] { m_logic.ClearGroup(G::kBracket); }));
  connect(findChild<QPushButton*>("1025"), &QPushButton::clicked, this, act([this] { m_logic.SetGroup(G::kBrace); }));
  connect(findChild<QPushButton*>("1030"), &QPushButton::clicked, this, act([this] { m_logic.ClearGroup(G::kBrace); }));
  connect(findChild<QPushButton*>("1027"), &QPushButton::clicked, this, act([this] { m_logic.SetGroup(G::kBarline); }));
  connect(findChild<QPushButton*>("1028"), &QPushButton::clicked, this, act([this] { m_logic.ClearAllBarlines(); }));
  connect(clearSelected, &QPushButton::clicked, this, act([this] { m_logic.ClearSelected(); }));
  connect(correction, &QCheckBox::toggled, this, [this](bool on) {
    m_logic.SetCorrection(on);
    Refresh();
  });
  connect(byBrackets, &QCheckBox::toggled, this, [this](bool on) {
    if (m_refreshing) return;
    m_logic.SetBreakMode(G::kByBrackets, on);
    Refresh();
  });
  connect(byStaff, &QCheckBox::toggled, this, [this](bool on) {
    if (m_refreshing) return;
    m_logic.SetBreakMode(G::kByStaff, on);
    Refresh();
  });
  connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
    if (m_refreshing) return;
    for (int i = 0; i < m_list->count(); ++i) m_logic.selected[size_t(i)] = m_list->item(i)->isSelected();
    Refresh();
  });
  connect(ok, &QPushButton::clicked, this, &CBracketDlg::OnOK);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  Refresh();
  resize(520, 420);
}

void CBracketDlg::Refresh() {
  m_refreshing = true;
  for (int i = 0; i < m_list->count(); ++i) m_list->item(i)->setSelected(m_logic.selected[size_t(i)]);
  const bool any = m_logic.GroupButtonsEnabled();
  for (int id : {1024, 1029, 1025, 1030, 1026}) findChild<QPushButton*>(QString::number(id))->setEnabled(any);
  findChild<QPushButton*>("1027")->setEnabled(m_logic.SetBarlineEnabled());
  findChild<QPushButton*>("1028")->setEnabled(m_logic.ClearAllEnabled());
  findChild<QCheckBox*>("1041")->setChecked(m_logic.breakMode == CBracketLogic::kByBrackets);
  findChild<QCheckBox*>("1042")->setChecked(m_logic.breakMode == CBracketLogic::kByStaff);
  m_list->viewport()->update();
  m_refreshing = false;
}

void CBracketDlg::OnOK() {
  const int32_t bad = m_logic.OnOK();
  if (bad < 0) {
    accept();
    return;
  }
  Refresh();
  m_list->scrollToItem(m_list->item(bad));
  const int answer = cant::fw::ShowMessageBox(m_logic.ErrorText(bad), cant::fw::MB_RETRYCANCEL | cant::fw::MB_ICONSTOP,
                                              windowTitle().toStdString(), this);
  if (answer != cant::fw::IDRETRY) reject();
}
