/*
 * Lays out the New Document window by hand and moves values between its controls and a
 * CNewEmfDlgModel, which holds the rules. Open prepares the model once, Show copies the model to
 * the controls, and ReadControls copies the controls back before a type change or OK. The controls
 * are kept in a map by id, and that id also decides the widget class they are cast to. The free
 * functions at the end run the dialog and hand the accepted model values to the score builders.
 */
#include "ui/newdoc/NewEmfDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "app/framework/MessageBox.h"
#include "base/PropertiesOwner.h"
#include "score/tree/Score.h"
#include "tools/structure/NewScore.h"
#include "ui/newdoc/TempoDialog.h"
#include "ui/pagesetup/DocumentPageSetupLogic.h"
#include "ui/pagesetup/PageSetupDialogs.h"
#include "view/Cantorelle4Doc.h"
#include "view/ScoreEditEngine.h"

// The model keeps a reference to m_table, which is declared before m_model and so is constructed
// first. The settings pointer may be null, but otherwise it must outlive the dialog, because the
// model and the Page Setup callback both keep it.
CNewEmfDlg::CNewEmfDlg(IPropertiesOwner* settings, QWidget* parent)
    : QDialog(parent), m_model(settings, m_table) {
  using M = CNewEmfDlgModel;
  setWindowTitle("New Cantorelle Document");
  setFixedSize(470, 330);
  auto label = [this](const char* text, int x, int y, int w) {
    auto* l = new QLabel(text, this);
    l->setGeometry(x, y, w, 22);
    return l;
  };
  auto edit = [this](int id, int x, int y, int w) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QString::number(id));
    e->setGeometry(x, y, w, 24);
    m_controls[id] = e;
    return e;
  };
  label("&Title:", 10, 12, 80)->setBuddy(edit(M::kIdTitle, 95, 10, 240));
  label("&Composer:", 10, 42, 80)->setBuddy(edit(M::kIdComposer, 95, 40, 240));
  label("&Part name:", 10, 72, 80)->setBuddy(edit(M::kIdPartName, 95, 70, 240));
  for (auto [id, text, y] : {std::tuple{M::kIdShowTitle, "&Title", 10}, std::tuple{M::kIdShowComposer, "&Composer", 40}}) {
    auto* box = new QCheckBox(text, this);
    box->setObjectName(QString::number(id));
    box->setGeometry(345, y, 110, 24);
    m_controls[id] = box;
  }
  m_typeLabel = label("System &Type", 10, 104, 140);
  m_types = new QComboBox(this);
  m_types->setObjectName(QString::number(M::kIdSystemType));
  m_types->setGeometry(155, 102, 180, 24);
  m_typeLabel->setBuddy(m_types);
  m_controls[M::kIdSystemType] = m_types;
  connect(m_types, &QComboBox::activated, this, [this](int index) {
    if (m_showing) return;
    // Show rewrites every input from the model, so a title or part name typed so far has to be
    // stored first or it would be lost.
    ReadControls();
    m_model.SelectType(index);
    Show();
  });
  auto* clefs = new QCheckBox("Insert Clef Signs &Automatically", this);
  clefs->setObjectName(QString::number(M::kIdClefs));
  clefs->setGeometry(10, 134, 300, 24);
  m_controls[M::kIdClefs] = clefs;
  struct Field {
    int id;
    const char* text;
  };
  const Field fields[] = {{M::kIdStaves, "Staves per system"},   {M::kIdSystems, "Systems per page"},
                          {M::kIdMeasures, "Measures per system"}, {M::kIdStaffSpacing, "Staff spacing"},
                          {M::kIdSystemSpacing, "System spacing"}, {M::kIdLineSpacing, "Line spacing"}};
  int i = 0;
  for (const Field& f : fields) {
    // Even fields go to the left column and odd ones to the right, two per row: i = 3 gives x =
    // 240 and y = 168 + 1 * 32 = 200.
    const int x = i % 2 == 0 ? 10 : 240;
    const int y = 168 + (i / 2) * 32;
    label(f.text, x, y + 2, 130);
    auto* spin = new QSpinBox(this);
    spin->setObjectName(QString::number(f.id));
    // The range is wider than the model's limits on purpose of the check in Accept: 40 staves can
    // be typed and then get the message naming 1 to 32, where a tighter box would clamp the value
    // silently.
    spin->setRange(0, 100000);
    spin->setGeometry(x + 135, y, 75, 24);
    m_controls[f.id] = spin;
    ++i;
  }
  auto button = [this](int id, const char* text, int x, int y) {
    auto* b = new QPushButton(text, this);
    b->setObjectName(QString::number(id));
    b->setGeometry(x, y, 100, 28);
    m_controls[id] = b;
    return b;
  };
  QPushButton* pageSetup = button(M::kIdPageSetup, "Page Setup...", 10, 290);
  QPushButton* tempo = button(M::kIdTempo, "Tempo...", 120, 290);
  QPushButton* ok = button(1, "OK", 250, 290);
  ok->setDefault(true);
  QPushButton* cancel = button(2, "Cancel", 360, 290);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(tempo, &QPushButton::clicked, this, [this] {
    int unit = 4, dots = 0, rate = 120;
    // The callback is looked up at the click, so one replaced after construction is used. On
    // cancel the three locals are dropped and the model keeps its earlier tempo.
    if (runTempo(unit, dots, rate)) m_model.SetTempo(unit, dots, rate);
  });
  connect(pageSetup, &QPushButton::clicked, this, [this] {
    if (!runPageSetup) return;
    // The callback works on a copy, so whatever it changed before returning false never reaches
    // the model.
    PartTemplatesRecord copy = m_model.pageTemplates;
    if (runPageSetup(copy)) m_model.pageTemplates = copy;
  });
  showMessage = [this](const std::string& text) {
    cant::fw::ShowMessageBox(text, cant::fw::MB_OK | cant::fw::MB_ICONEXCLAMATION);
  };
  // Document Page Setup on the new score's one part.
  runPageSetup = [this, settings](PartTemplatesRecord& templates) {
    // The fallback is used when there are no settings, no preference set, or no such item in the
    // set, so GetPrefInt is called only for an item that exists.
    auto pref = [settings](uint32_t id, int fallback) {
      const CPropertySet* set = settings ? settings->GetPreferenceSet() : nullptr;
      return set && set->FindItem(id) ? settings->GetPrefInt(id) : fallback;
    };
    CDocumentPageSetupLogic logic;
    logic.partCount = 1;
    logic.lengthUnit = pref(48, 0);
    logic.defaultPaper = pref(50, 0);
    logic.defaultOrientation = pref(51, 0);
    logic.LoadLayout(templates);
    CDialogDocumentPageSetup dialog(logic, this);
    const int result = dialog.exec();
    // The Apply result counts as a confirmation just like OK. Any other result leaves the caller's
    // templates untouched.
    if (result != QDialog::Accepted && result != CDocumentPageSetupLogic::kResultApply) return false;
    templates = logic.layout.ToRecord();
    return true;
  };
  // The Tempo dialog with its defaults, whatever the tempo chosen before.
  runTempo = [this](int& unit, int& dots, int& rate) {
    CTempoDlg dialog(this);
    // The values are copied out even on cancel, so a caller must look at the returned flag before
    // using them.
    const bool ok = dialog.exec() != QDialog::Rejected;
    unit = dialog.Model().unit;
    dots = dialog.Model().dots;
    rate = dialog.Model().rate;
    return ok;
  };
}

// Returns null for an id that was never entered in the map, such as kIdTypeLabel. Using find keeps
// the lookup from adding an empty slot.
QWidget* CNewEmfDlg::Control(int id) const {
  const auto it = m_controls.find(id);
  return it == m_controls.end() ? nullptr : it->second;
}

// Only the first call has an effect. RunForNewPart opens in New Part mode before the event loop
// starts, so the later Open(true) in accept cannot switch the mode or reset what the user entered.
void CNewEmfDlg::Open(bool newDocument, const std::string& title, const std::string& composer) {
  if (m_opened) return;
  m_opened = true;
  m_model.Open(newDocument, title, composer);
  setWindowTitle(QString::fromStdString(m_model.GetCaption()));
  m_typeLabel->setText(QString::fromStdString(m_model.GetTypeLabel()));
  // Keeps the type handler quiet while the list is refilled, since it would read controls that
  // Show has not filled yet.
  m_showing = true;
  m_types->clear();
  for (const std::string& entry : m_model.GetEntries()) m_types->addItem(QString::fromStdString(entry));
  m_showing = false;
  Show();
}

// Each cast relies on the constructor having stored that widget class under the id, so changing a
// control's class means changing it here and in ReadControls too.
void CNewEmfDlg::Show() {
  using M = CNewEmfDlgModel;
  m_showing = true;
  const CNewScoreDescription& spec = m_model.spec;
  static_cast<QLineEdit*>(m_controls[M::kIdTitle])->setText(QString::fromStdString(spec.title));
  static_cast<QLineEdit*>(m_controls[M::kIdComposer])->setText(QString::fromStdString(spec.composer));
  static_cast<QLineEdit*>(m_controls[M::kIdPartName])->setText(QString::fromStdString(spec.partName));
  static_cast<QCheckBox*>(m_controls[M::kIdShowTitle])->setChecked(spec.titleShown != 0);
  static_cast<QCheckBox*>(m_controls[M::kIdShowComposer])->setChecked(spec.composerShown != 0);
  static_cast<QCheckBox*>(m_controls[M::kIdClefs])->setChecked(spec.insertClefs != 0);
  m_types->setCurrentIndex(m_model.GetSelection());
  const bool custom = m_model.AreCustomFieldsEnabled();
  // The boxes show the template's values for every type, but they can be edited only for the
  // custom one.
  for (const M::Range& r : M::Ranges()) {
    auto* spin = static_cast<QSpinBox*>(m_controls[r.id]);
    spin->setValue(m_model.GetField(r.id));
    spin->setEnabled(custom);
  }
  m_controls[M::kIdClefs]->setEnabled(custom);
  m_controls[M::kIdTitle]->setEnabled(m_model.IsTitleEditable());
  m_controls[M::kIdComposer]->setEnabled(m_model.IsTitleEditable());
  m_controls[M::kIdTempo]->setEnabled(m_model.IsTempoEnabled());
  // The state is taken at the time of this call, so after setting or clearing runPageSetup a new
  // Show is needed to update the button.
  m_controls[M::kIdPageSetup]->setEnabled(static_cast<bool>(runPageSetup));
  m_showing = false;
}

void CNewEmfDlg::ReadControls() {
  using M = CNewEmfDlgModel;
  CNewScoreDescription& spec = m_model.spec;
  // In New Part mode the title and composer belong to the score, and spec keeps the strings given
  // to Open.
  if (m_model.IsTitleEditable()) {
    spec.title = static_cast<QLineEdit*>(m_controls[M::kIdTitle])->text().toStdString();
    spec.composer = static_cast<QLineEdit*>(m_controls[M::kIdComposer])->text().toStdString();
  }
  spec.partName = static_cast<QLineEdit*>(m_controls[M::kIdPartName])->text().toStdString();
  spec.titleShown = static_cast<QCheckBox*>(m_controls[M::kIdShowTitle])->isChecked() ? 1 : 0;
  spec.composerShown = static_cast<QCheckBox*>(m_controls[M::kIdShowComposer])->isChecked() ? 1 : 0;
  spec.insertClefs = static_cast<QCheckBox*>(m_controls[M::kIdClefs])->isChecked() ? 1 : 0;
  // For other types the disabled boxes only mirror the template, and spec already holds those
  // values.
  if (m_model.AreCustomFieldsEnabled())
    for (const M::Range& r : M::Ranges()) m_model.SetField(r.id, static_cast<QSpinBox*>(m_controls[r.id])->value());
}

int CNewEmfDlg::RunForNewPart(const std::string& title, const std::string& composer) {
  Open(false, title, composer);
  return QDialog::exec();
}

int CNewEmfDlg::exec() {
  Open(true);
  return QDialog::exec();
}

// Open covers a call to accept without exec, as the model must be prepared before it is read or
// checked. When the model refuses, the base class is not called, so the dialog stays open with the
// typed values.
void CNewEmfDlg::accept() {
  Open(true);
  ReadControls();
  std::string message;
  if (!m_model.Accept(message)) {
    showMessage(message);
    return;
  }
  QDialog::accept();
}

bool NewFromTemplate(CCantorelle4Doc& doc) {
  CNewEmfDlg dialog(cant::GetAppProperties());
  if (dialog.exec() != QDialog::Accepted) return false;
  CNewEmfDlgModel& m = dialog.Model();
  // The score is requested only after OK, so a cancelled dialog leaves the document alone. The
  // dialog must still exist during the build, because the spec, the layout and the table are its
  // members.
  CScore* score = doc.EnsureScore();
  return score && BuildNewScore(*score, &doc, m.paperType, m.spec, m.layout, m.pageTemplates, dialog.Table()) != 0;
}

CPart* NewPartFromDialog(CScore& score, int32_t index, CUndoTransaction* transaction) {
  CNewEmfDlg dialog(cant::GetAppProperties());
  // A null result can stand for a cancelled dialog, and otherwise the result is whatever
  // AddPartFromSpec returns.
  if (dialog.RunForNewPart(score.GetTitle(), score.GetComposer()) != QDialog::Accepted) return nullptr;
  CNewEmfDlgModel& m = dialog.Model();
  return AddPartFromSpec(score, index, transaction, m.pageTemplates, m.layout, m.spec);
}

// Both makers are plain functions that create a dialog per call, so this registration keeps no
// dialog alive.
void InstallNewDocumentDialog() {
  CCantorelle4Doc::SetNewScoreMaker(NewFromTemplate);
  CScoreEditEngine::SetPartMaker(NewPartFromDialog);
}
