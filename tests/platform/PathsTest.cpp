/*
 * Checks how the path functions turn environment variables into folders. Each test first pins the
 * variables it depends on through scoped guards, then compares the returned paths. The environment
 * belongs to the whole process, so the guards put the earlier values back when a test ends, even
 * after a failed expectation.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/Paths.h"
#include "support/TestEnv.h"

namespace {

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : m_name(name) {
    // The old value is copied before the change, because setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) m_old = old;
    if (value) setenv(name, value, 1); else unsetenv(name);
  }
  ~ScopedEnv() {
    if (m_old) setenv(m_name, m_old->c_str(), 1); else unsetenv(m_name);
  }

 private:
  const char* m_name;
  // Empty means the variable was unset, which differs from set to "": the destructor then unsets
  // it again.
  std::optional<std::string> m_old;
};

TEST(Paths, FollowTheXdgVariables) {
  ScopedEnv data("XDG_DATA_HOME", "/x/data");
  ScopedEnv state("XDG_STATE_HOME", "/x/state");
  ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
  // ProfilePath would return this override instead of the path under XDG_CONFIG_HOME, so it must
  // be unset here.
  ScopedEnv profile("CANTORELLE_PROFILE", nullptr);
  ScopedEnv tmp("TMPDIR", "/x/tmp");
  EXPECT_EQ(cant::UserDataDir(), "/x/data/Cantorelle");
  EXPECT_EQ(cant::AutosaveDir(), "/x/state/Cantorelle/Autosave");
  EXPECT_EQ(cant::ProfilePath(), "/x/config/Cantorelle/Cantorelle.ini");
  EXPECT_EQ(cant::TempDir(), "/x/tmp");
}

TEST(Paths, DefaultsUnderHomeWhenVariablesAreUnsetEmptyOrRelative) {
  ScopedEnv home("HOME", "/home/ann");
  ScopedEnv data("XDG_DATA_HOME", "");
  ScopedEnv state("XDG_STATE_HOME", "relative/state");
  ScopedEnv config("XDG_CONFIG_HOME", nullptr);
  ScopedEnv profile("CANTORELLE_PROFILE", nullptr);
  ScopedEnv tmp("TMPDIR", nullptr);
  EXPECT_EQ(cant::UserDataDir(), "/home/ann/.local/share/Cantorelle");
  EXPECT_EQ(cant::AutosaveDir(), "/home/ann/.local/state/Cantorelle/Autosave");
  EXPECT_EQ(cant::ProfilePath(), "/home/ann/.config/Cantorelle/Cantorelle.ini");
  EXPECT_EQ(cant::TempDir(), "/tmp");
}

TEST(Paths, ProfileAndDataFolderOverrides) {
  // An override names the final path; nothing is appended to it.
  ScopedEnv profile("CANTORELLE_PROFILE", "/p/test.ini");
  ScopedEnv dataDir("CANTORELLE_DATA_DIR", "/opt/share/cantorelle");
  EXPECT_EQ(cant::ProfilePath(), "/p/test.ini");
  EXPECT_EQ(cant::ProgramDataDir(), "/opt/share/cantorelle");
}

TEST(Paths, ProgramDataDirFallsBackToTheBuildTree) {
  ScopedEnv dataDir("CANTORELLE_DATA_DIR", nullptr);
  // The test program is not installed: no share/cantorelle beside it, so the build tree's.
  EXPECT_EQ(cant::ProgramDataDir(), cant::test::BuildShareDir());
}

}  // namespace
