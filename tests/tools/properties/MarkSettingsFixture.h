#pragma once
// A score with parts, staves and signatures for the property dialogs' tests, the spanning
// marks' staff services, and the program settings the dialogs keep their defaults in
// (internal settings 1023 to 1067, unset).
#include "base/PropertiesOwner.h"
#include "score/spanning/SpanningStaffServices.h"
#include "score/tree/Staff.h"
#include "undo/ops/ScoreFixture.h"

namespace properties_test {

class MarkSettingsFixture : public undo_test::RichScoreFixture {
 protected:
  void SetUp() override {
    BuildScore();
    // The staves' marks change through the spanning marks' services.
    InstallSpanningStaffServices();
    settings.CreateInternalSet(false);
    for (uint32_t id = 1023; id <= 1067; ++id) settings.AddInt(id, false, -1);
  }
  CStaff* Staff(int p, int s) { return parts[p]->GetSystemManager()->GetStaff(s); }
  IPropertiesOwner settings;
};

}  // namespace properties_test
