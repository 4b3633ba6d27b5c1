/*
 * Puts the custom tablature form and the staff properties form on screen over logic objects that
 * hold the state and the rules. Each constructor opens its logic, creates the controls, fills them
 * with Show() and only then connects the signals. From then on a user change goes into the logic
 * and Show() copies the outcome back, with m_showing keeping that copy from being taken for user
 * input. The logic is held by reference and altered while the form is open, so it must outlive the
 * dialog, and callers must check the result before using it.
 */
#include "tools/properties/StaffPropDialog.h"

#include "tools/properties/DialogControls.h"
#include "ui/newdoc/SmallDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include "tools/properties/DrumSetDialog.h"

namespace {

using properties::ui::Named;
using properties::ui::OkCancel;
using properties::ui::Q;
using properties::ui::TemplateNames;


}  // namespace

// ---- Custom tablature ---------------------------------------------------------------------------

CCustTabDialog::CCustTabDialog(CCustTabDlg& logic, QWidget* parent) : QDialog(parent), m_logic(logic) {
  using D = CCustTabDlg;
  setWindowTitle("Custom tabulature");
  m_logic.Open();
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Number of Strings", this), 0, 0);
  m_count = Named(new QSpinBox(this), D::kStringCount);
  m_count->setRange(1, CCustomTabRecord::kMaxStrings);
  grid->addWidget(m_count, 0, 1);
  m_matching = Named(new QLabel(this), D::kMatchingTemplate);
  grid->addWidget(m_matching, 1, 0, 1, 2);
  QStringList names;
  for (const std::string& n : D::NoteEntries()) names << Q(n);
  // Ten rows to a column pair, starting below the count and the template label: index 0 sits in
  // row 2, columns 0 and 1, while an index of 12 would give row 4, columns 2 and 3.
  for (int32_t i = 0; i < CCustomTabRecord::kMaxStrings; ++i) {
    m_labels[i] = Named(new QLabel(QString::number(i + 1), this), D::kFirstLabel + i);
    m_notes[i] = Named(new QComboBox(this), D::kFirstNote + i);
    m_notes[i]->addItems(names);
    grid->addWidget(m_labels[i], 2 + i % 10, (i / 10) * 2);
    grid->addWidget(m_notes[i], 2 + i % 10, (i / 10) * 2 + 1);
  }
  auto* load = Named(new QPushButton("Load template", this), D::kLoadTemplate);
  auto* save = Named(new QPushButton("Save as template", this), D::kSaveTemplate);
  auto* buttons = OkCancel(this);
  buttons->addButton(load, QDialogButtonBox::ActionRole);
  buttons->addButton(save, QDialogButtonBox::ActionRole);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(grid);
  outer->addWidget(buttons);
  Show();

  // Scrolling through a list updates the matching template once, shortly after the last change.
  auto* timer = new QTimer(this);
  // Starting a running timer again begins its 200 ms anew, so changes at 0, 100 and 150 ms give
  // one update at 350 ms.
  timer->setSingleShot(true);
  timer->setInterval(200);
  connect(timer, &QTimer::timeout, this, [this] {
    m_logic.UpdateMatchingTemplate();
    Show();
  });
  connect(m_count, &QSpinBox::valueChanged, this, [this](int count) {
    if (m_showing) return;
    m_logic.SetStringCount(count);
    Show();
  });
  for (int32_t i = 0; i < CCustomTabRecord::kMaxStrings; ++i)
    connect(m_notes[i], &QComboBox::currentIndexChanged, this, [this, i, timer](int entry) {
      // Qt reports -1 when a combo box has no current entry; that is no list position and must not
      // reach NoteOfEntry().
      if (m_showing || entry < 0) return;
      m_logic.record.notes[size_t(i)] = CCustTabDlg::NoteOfEntry(entry);
      timer->start();
    });
  connect(load, &QPushButton::clicked, this, [this] {
    const auto name = AskTemplateToLoad(TemplateNames(m_logic.GetTemplates()), this);
    if (name && !name->empty() && m_logic.LoadTemplate(*name)) Show();
  });
  connect(save, &QPushButton::clicked, this, [this] {
    if (const auto name = AskTemplateNameToSave(TemplateNames(m_logic.GetTemplates()), this))
      m_logic.SaveTemplate(*name);
  });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Setting the count and the notes makes Qt emit their change signals at once; without m_showing,
// SetStringCount() would run again in the middle of the refresh. Hidden rows are filled too, so
// their notes are right when a higher count reveals them.
void CCustTabDialog::Show() {
  m_showing = true;
  m_count->setValue(m_logic.record.stringCount);
  for (int32_t i = 0; i < CCustomTabRecord::kMaxStrings; ++i) {
    m_notes[i]->setCurrentIndex(CCustTabDlg::EntryOfNote(m_logic.record.notes[size_t(i)]));
    m_notes[i]->setVisible(m_logic.IsRowShown(i));
    m_labels[i]->setVisible(m_logic.IsRowShown(i));
  }
  m_matching->setText(Q(m_logic.GetMatchingTemplate()));
  m_showing = false;
}

QWidget* CCustTabDialog::Control(int32_t id) const { return findChild<QWidget*>(QString::number(id)); }

// ---- Staff properties ---------------------------------------------------------------------------

CStaffPropDialog::CStaffPropDialog(CStaffPropDlg& logic, IPropertiesOwner* preferences, QWidget* parent)
    : QDialog(parent), m_logic(logic), m_preferences(preferences) {
  using D = CStaffPropDlg;
  setWindowTitle("Staff properties");
  // Open() must see the staff's original type, since it notes whether that was tablature before
  // the user can pick another.
  m_logic.Open();
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Part name:", this), 0, 0);
  grid->addWidget(Named(new QLabel(Q(m_logic.partName), this), D::kPartName), 0, 1, 1, 2);
  m_visibility = Named(new QCheckBox("Visibility", this), D::kVisibility);
  m_hide = Named(new QRadioButton("Hide Staff", this), D::kHide);
  m_show = Named(new QRadioButton("Show Staff", this), D::kShow);
  grid->addWidget(m_visibility, 1, 0);
  grid->addWidget(m_hide, 1, 1);
  grid->addWidget(m_show, 1, 2);
  m_applyType = Named(new QCheckBox("Apply staff type", this), D::kApplyType);
  m_type = Named(new QComboBox(this), D::kType);
  for (const D::StaffType& type : D::Types()) m_type->addItem(type.text);
  m_fingerings = Named(new QCheckBox("Convert fingerings", this), D::kConvertFingerings);
  grid->addWidget(m_applyType, 2, 0);
  grid->addWidget(m_type, 2, 1, 1, 2);
  grid->addWidget(m_fingerings, 3, 1, 1, 2);
  m_percussion = Named(new QPushButton("Percussion Map...", this), D::kPercussionMap);
  m_customTab = Named(new QPushButton("Custom TAB Setup...", this), D::kCustomTab);
  grid->addWidget(m_percussion, 4, 1);
  grid->addWidget(m_customTab, 4, 2);
  m_spacing = Named(new QCheckBox("Apply current line spacing", this), D::kApplySpacing);
  grid->addWidget(m_spacing, 5, 0, 1, 3);
  m_setMeasures = Named(new QCheckBox("Set number of measures", this), D::kSetMeasures);
  m_measures = Named(new QSpinBox(this), D::kMeasures);
  // The same 1 to 20 that Ok() accepts. The box clamps, so a stored 0 appears as 1 and the next
  // Read() writes 1 back.
  m_measures->setRange(1, 20);
  grid->addWidget(m_setMeasures, 6, 0, 1, 2);
  grid->addWidget(m_measures, 6, 2);
  grid->addWidget(new QLabel("Apply to:", this), 7, 0);
  m_scope = Named(new QComboBox(this), D::kScope);
  for (const std::string& entry : D::ScopeEntries()) m_scope->addItem(Q(entry));
  grid->addWidget(m_scope, 7, 1, 1, 2);
  auto* spacingDialog = Named(new QPushButton("Open Line/Staff Spacing", this), D::kOpenSpacing);
  auto* buttons = OkCancel(this);
  buttons->addButton(spacingDialog, QDialogButtonBox::ActionRole);
  auto* outer = new QVBoxLayout(this);
  outer->addLayout(grid);
  outer->addWidget(buttons);
  Show();

  const auto changed = [this] {
    if (m_showing) return;
    Read();
    Show();
  };
  // Read() goes first because SetVisibility() may switch the choice to Show; reading the radio
  // buttons afterwards would put the old choice back.
  connect(m_visibility, &QCheckBox::toggled, this, [this](bool on) {
    if (m_showing) return;
    Read();
    m_logic.SetVisibility(on);
    Show();
  });
  // The two radio buttons share a parent and exclude each other, so a change of either one toggles
  // m_hide and one connection is enough.
  connect(m_hide, &QRadioButton::toggled, this, changed);
  connect(m_spacing, &QCheckBox::toggled, this, changed);
  connect(m_setMeasures, &QCheckBox::toggled, this, changed);
  connect(m_fingerings, &QCheckBox::toggled, this, changed);
  connect(m_applyType, &QCheckBox::toggled, this, [this](bool on) {
    if (m_showing) return;
    Read();
    m_logic.SetApplyStaffType(on);
    Show();
  });
  connect(m_type, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_showing) return;
    Read();
    m_logic.SetTypeIndex(index);
    Show();
  });
  // Only a real pick may get through here: ChooseScope() marks the scope as the user's own, after
  // which type changes no longer move it.
  connect(m_scope, &QComboBox::currentIndexChanged, this, [this](int index) {
    if (m_showing) return;
    Read();
    m_logic.ChooseScope(index);
    Show();
  });
  connect(qobject_cast<QPushButton*>(m_percussion), &QPushButton::clicked, this, [this] {
    if (m_logic.GetStaffType().kind != CStaffPropDlg::kPercussion) return;
    // The edited map is taken over, and flagged as changed, only when the dialog reports OK; the
    // flag is then set even if nothing in the map differs.
    CDrumSetDlg map;
    map.staffMap = m_logic.percussionMap;
    map.lines = m_logic.PercussionMapLines();
    if (RunDrumSetDialog(map, this)) {
      m_logic.percussionMap = map.staffMap;
      m_logic.percussionMapChanged = true;
    }
  });
  connect(qobject_cast<QPushButton*>(m_customTab), &QPushButton::clicked, this, [this] {
    if (m_logic.GetStaffType().kind != CStaffPropDlg::kTablature) return;
    // The logic is declared before the dialog that refers to it, so it is destroyed after it. Its
    // record is taken over only on Accepted.
    CCustTabDlg custom(m_logic.customTab);
    CCustTabDialog dialog(custom, this);
    if (dialog.exec() == QDialog::Accepted) m_logic.customTab = custom.record;
  });
  // Closes with a result of its own, neither Accepted nor Rejected, and does not go through Ok();
  // the caller has to test for it.
  connect(spacingDialog, &QPushButton::clicked, this, [this] { done(kOpenSpacing); });
  connect(buttons, &QDialogButtonBox::accepted, this, [this] {
    // The measures box has no handler of its own, so this Read() brings in its latest number
    // before Ok() checks it.
    Read();
    const bool close = m_logic.Ok(m_preferences, [this](const std::string& text, const std::string& checkText,
                                                        bool& dontAskAgain) {
      QMessageBox box(QMessageBox::Information, windowTitle(), Q(text), QMessageBox::Yes | QMessageBox::No, this);
      auto* check = new QCheckBox(Q(checkText), &box);
      check->setChecked(dontAskAgain);
      box.setCheckBox(check);
      const bool yes = box.exec() == QMessageBox::Yes;
      dontAskAgain = check->isChecked();
      return yes;
    });
    if (close) accept();
  });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Takes over just the plain fields. The type check, the staff type and the scope are not read
// here: they go through setters that also adjust the scope or the visibility choice.
void CStaffPropDialog::Read() {
  m_logic.visibility = m_visibility->isChecked();
  m_logic.visibilityChoice = m_hide->isChecked() ? 0 : 1;
  m_logic.convertFingerings = m_fingerings->isChecked();
  m_logic.applyLineSpacing = m_spacing->isChecked();
  m_logic.setMeasures = m_setMeasures->isChecked();
  m_logic.measuresPerLine = m_measures->value();
}

void CStaffPropDialog::Show() {
  using D = CStaffPropDlg;
  m_showing = true;
  m_visibility->setChecked(m_logic.visibility);
  // Qt ignores unchecking the checked button of an exclusive pair, so going from Hide to Show
  // takes effect with the second call, which clears m_hide.
  m_hide->setChecked(m_logic.visibilityChoice == 0);
  m_show->setChecked(m_logic.visibilityChoice != 0);
  m_applyType->setChecked(m_logic.applyStaffType);
  m_type->setCurrentIndex(m_logic.typeIndex);
  m_fingerings->setChecked(m_logic.convertFingerings);
  m_spacing->setChecked(m_logic.applyLineSpacing);
  m_setMeasures->setChecked(m_logic.setMeasures);
  m_measures->setValue(m_logic.measuresPerLine);
  m_scope->setCurrentIndex(m_logic.scope);
  // IsEnabled() answers true for ids it has no rule for, so only controls with a rule are listed.
  // A new rule there needs its widget added here.
  const std::pair<QWidget*, int32_t> controls[] = {
      {m_spacing, D::kApplySpacing}, {m_hide, D::kHide}, {m_show, D::kShow}, {m_measures, D::kMeasures},
      {m_type, D::kType}, {m_fingerings, D::kConvertFingerings}, {m_percussion, D::kPercussionMap},
      {m_customTab, D::kCustomTab}};
  for (const auto& [widget, id] : controls) widget->setEnabled(m_logic.IsEnabled(id));
  m_showing = false;
}

QWidget* CStaffPropDialog::Control(int32_t id) const { return findChild<QWidget*>(QString::number(id)); }
