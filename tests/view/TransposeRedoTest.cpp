// Transposition to another key on a new score with a staff inserted above, undone and redone:
// the redone score is the score the step made, byte for byte as saved and in the key
// signatures it shows (the step leaves a signature in every bar; only the first shows), for
// every kind of new score.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QKeySequence>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/framework/CommandIds.h"
#include "base/SystemTemplates.h"
#include "score/model/KeySignatureChunk.h"
#include "score/tree/Measure.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"
#include "score/tree/Staff.h"
#include "score/tree/SystemManager.h"
#include "support/TestEnv.h"
#include "tools/structure/NewScore.h"
#include "tools/ui/ToolCommands.h"
#include "ui/newdoc/NewEmfDlgModel.h"
#include "undo/UndoTransaction.h"
#include "view/Cantorelle4Doc.h"
#include "view/EditShellTest.h"
#include "view/ModalAnswerer.h"

namespace {

namespace fs = std::filesystem;
using namespace cant::test;

class TransposeRedo : public view_test::EditShellTest {
 protected:
  // The new score of the type chosen in the New Document dialog's list.
  bool MakeScore(CCantorelle4Doc& d) override {
    CNewEmfDlgModel model(nullptr, m_table);
    model.Open(true);
    model.SelectType(m_type);
    std::string message;
    if (!model.Accept(message)) return false;
    CScore* score = d.EnsureScore();
    return score && BuildNewScore(*score, &d, model.paperType, model.spec, model.layout, model.pageTemplates,
                                  m_table) != 0;
  }
  void SetUp() override {
    EditShellTest::SetUp();
    InstallMusicToolCommands(m_app.get());
  }
  // The score as the file holds it.
  std::string Saved(const std::string& name) {
    const fs::path path = MakeTempDir("transpose-redo") / (name + ".ruz");
    if (!doc_->OnSaveDocument(path.string())) return "not saved";
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The bars of the staff that show a key signature at their start as the first bar of a line
  // (always) or inside a line (only a change shows), and those that show the next bar's
  // key signature after their barline at a line's end (only a change shows).
  static std::vector<int32_t> KeyStarts(CStaff* staff) {
    std::vector<int32_t> out;
    for (int32_t c = 0; c < staff->GetMeasureCount(); ++c) {
      CMeasure* m = staff->GetMeasure(c);
      if (m && m->GetKeySignatureWidth(100, c == 0) > 0) out.push_back(c);
      CMeasure* next = m ? staff->GetNextMeasure(m) : nullptr;
      if (CKeySignatureChunk* key = next ? next->GetKeySignature() : nullptr;
          key && key != m->GetKeySignature() && key->GetWidth(100, true) > 0)
        out.push_back(-c - 1);
    }
    return out;
  }
  void Route(UINT command) {
    ASSERT_TRUE(Frame()->RouteCommand(command));
    Pump(5);
  }

  CSystemTemplateTable m_table;
  int m_type = 0;
};

TEST_F(TransposeRedo, RedoGivesTheScoreTheTranspositionMadeOnEveryKindOfNewScore) {
  CNewEmfDlgModel types(nullptr, m_table);
  types.Open(true);
  const std::vector<std::string> names = types.GetEntries();
  ASSERT_GE(names.size(), 4u);
  // Solo / Part, Piano, Vocal and piano, Solo and piano, and a tablature system.
  for (int type : {0, 1, 2, 3, 5}) {
    ASSERT_LT(size_t(type), names.size());
    SCOPED_TRACE(names[size_t(type)]);
    m_type = type;
    OpenScore();
    ASSERT_NE(doc_, nullptr);
    CSystemManager* grid = doc_->GetScore()->GetParts().front()->GetSystemManager();
    const int32_t staves = grid->GetStaffCount();

    // Score Properties > Staff / Part > Insert...: Insert Above on the first staff, OK.
    view_test::ModalAnswerer insert;
    insert.Answer<QDialog>(true, [](QDialog* d) {
      if (d->objectName() != "Dialog141") return;
      auto* list = d->findChild<QTreeWidget*>("1120");
      list->setCurrentItem(list->topLevelItem(0));
      d->findChild<QPushButton*>("1024")->click();
      d->findChild<QPushButton*>("1")->click();
    });
    Route(32917);
    ASSERT_TRUE(PumpUntil([&] { return insert.Answered() == 1; }));
    ASSERT_EQ(grid->GetStaffCount(), staves + 1);

    // Transpose (Ctrl+T): Key, one flat (F major), OK.
    view_test::ModalAnswerer transpose;
    transpose.Answer<QDialog>(true, [](QDialog* d) {
      if (!d->findChild<QWidget*>("1088")) return;
      d->findChild<QRadioButton*>("1057")->setChecked(true);
      d->findChild<QScrollBar*>("1168")->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    });
    EXPECT_EQ(Frame()->GetAction(ID_TRANSPOSE)->shortcut(), QKeySequence("Ctrl+T"));
    Route(ID_TRANSPOSE);
    ASSERT_TRUE(PumpUntil([&] { return transpose.Answered() == 1; }));
    ASSERT_EQ(doc_->GetTransaction()->GetNesting(), 0);
    CStaff* added = grid->GetStaff(0);
    ASSERT_NE(added->GetMeasure(0)->GetKeySignature(), nullptr);
    EXPECT_EQ(added->GetMeasure(0)->GetKeySignature()->GetCount(), 1);
    const auto shown = [&] {
      std::vector<std::vector<int32_t>> keys;
      for (int32_t s = 0; s < grid->GetStaffCount(); ++s) keys.push_back(KeyStarts(grid->GetStaff(s)));
      return keys;
    };
    // The flat at the start of the score only (and of every line, which draws its own); a
    // tablature takes no key signature.
    const std::vector<std::vector<int32_t>> transposed = shown();
    for (int32_t s = 0; s < grid->GetStaffCount(); ++s)
      EXPECT_EQ(transposed[size_t(s)], grid->GetStaff(s)->IsTablatureStaff() ? std::vector<int32_t>{}
                                                                              : std::vector<int32_t>{0})
          << s;
    const std::string step = Saved("step");

    Route(ID_EDIT_UNDO);
    Route(ID_EDIT_REDO);
    EXPECT_EQ(shown(), transposed);
    EXPECT_TRUE(Saved("redo") == step) << "the redone score differs from the transposed one";
    doc_->OnCloseDocument();
    doc_ = nullptr;
    Pump(5);
  }
}

}  // namespace
