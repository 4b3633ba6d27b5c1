#pragma once
// The application with the real score document, frame and view (pages laid out by the test
// pagination), new scores built of one part of the given size, and a fresh recovery state.
#include <gtest/gtest.h>

#include "files/Recovery.h"
#include "shell/ShellFixture.h"
#include "view/Cantorelle4Doc.h"
#include "view/RecognizeCommand.h"
#include "view/RuzFrame.h"
#include "view/ViewTestSupport.h"

namespace view_test {

class ScoreShellTest : public cant::test::ShellTest {
 protected:
  ScoreShellTest(int staves, int columns) : m_staves(staves), m_columns(columns) {}

  void SetUp() override {
    ShellTest::SetUp();
    RegisterScoreDocTemplates();
    InstallTestLayout();
    CCantorelle4Doc::SetNewScoreMaker([staves = m_staves, columns = m_columns](CCantorelle4Doc& d) {
      AddPart(d, staves, columns);
      return true;
    });
    ResetRecoveryAnswer();
  }
  void TearDown() override {
    CCantorelle4Doc::SetNewScoreMaker({});
    CCantorelle4Doc::SetRecognitionMaker(cant::view::RecognizeToNewScore);
    ShellTest::TearDown();
    ResetRecoveryAnswer();
  }

  CDocTemplate* Scores() const { return m_app->GetTemplate(kScoreTemplate); }

 private:
  int m_staves;
  int m_columns;
};

}  // namespace view_test
