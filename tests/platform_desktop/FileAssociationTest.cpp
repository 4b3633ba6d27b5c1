#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/desktop/FileAssociation.h"
#include "support/TestEnv.h"

namespace fs = std::filesystem;
using namespace cant::desktop;
using cant::test::ReadFileBytes;
using cant::test::WriteFileBytes;

namespace {

const char kScoreDocString[] = "\nRUZ\nRUZ\nRUZ Files (*.ruz)\n.ruz\nruzfile\nVodorizi Ridedidi Zevevo";

// Each test gets its own data and config homes.
class FileAssociationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_data = cant::test::MakeTempDir("xdgdata");
    m_config = cant::test::MakeTempDir("xdgconfig");
    m_oldData = std::getenv("XDG_DATA_HOME");
    m_oldConfig = std::getenv("XDG_CONFIG_HOME");
    setenv("XDG_DATA_HOME", m_data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
  }
  void TearDown() override {
    setenv("XDG_DATA_HOME", m_oldData.c_str(), 1);
    setenv("XDG_CONFIG_HOME", m_oldConfig.c_str(), 1);
  }
  fs::path m_data, m_config;
  std::string m_oldData, m_oldConfig;
};

}  // namespace

TEST_F(FileAssociationTest, FirstRegistrationWritesTypeEntryAndDefault) {
  FileTypeResult r = RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/opt/cant/bin/cantorelle");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.mimeWritten);
  EXPECT_TRUE(r.desktopWritten);
  EXPECT_TRUE(r.defaultSet);

  std::string xml = ReadFileBytes(m_data / "mime/packages/cantorelle.xml");
  EXPECT_NE(xml.find("<mime-type type=\"application/x-cantorelle-score\">"), std::string::npos);
  EXPECT_NE(xml.find("<glob pattern=\"*.ruz\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<comment>Vodorizi Ridedidi Zevevo</comment>"), std::string::npos);

  std::string desktop = ReadFileBytes(m_data / "applications/cantorelle.desktop");
  EXPECT_NE(desktop.find("Exec=/opt/cant/bin/cantorelle %f\n"), std::string::npos);
  EXPECT_NE(desktop.find("MimeType=application/x-cantorelle-score;\n"), std::string::npos);

  EXPECT_EQ(FindDefaultApplication("application/x-cantorelle-score"), "cantorelle.desktop");
}

TEST_F(FileAssociationTest, RepeatedRegistrationChangesNothing) {
  ASSERT_TRUE(RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle").ok);
  auto stamp = fs::last_write_time(m_data / "mime/packages/cantorelle.xml");
  std::string list = ReadFileBytes(m_config / "mimeapps.list");
  FileTypeResult again = RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle");
  EXPECT_TRUE(again.ok);
  EXPECT_FALSE(again.mimeWritten);
  EXPECT_FALSE(again.desktopWritten);
  EXPECT_FALSE(again.defaultSet);
  EXPECT_EQ(fs::last_write_time(m_data / "mime/packages/cantorelle.xml"), stamp);
  EXPECT_EQ(ReadFileBytes(m_config / "mimeapps.list"), list);
}

TEST_F(FileAssociationTest, UsersOwnDefaultIsNeverReplaced) {
  const std::string userList =
      "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
      "[Default Applications]\napplication/x-cantorelle-score=other-editor.desktop;\ntext/html=firefox.desktop\n";
  WriteFileBytes(m_config / "mimeapps.list", userList);
  FileTypeResult r = RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.defaultKept);
  EXPECT_FALSE(r.defaultSet);
  EXPECT_EQ(ReadFileBytes(m_config / "mimeapps.list"), userList);
}

TEST_F(FileAssociationTest, DefaultIsAddedBesideOtherEntries) {
  WriteFileBytes(m_config / "mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop\n");
  ASSERT_TRUE(RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle").defaultSet);
  std::string list = ReadFileBytes(m_config / "mimeapps.list");
  EXPECT_NE(list.find("text/html=firefox.desktop\n"), std::string::npos);
  EXPECT_EQ(FindDefaultApplication("application/x-cantorelle-score"), "cantorelle.desktop");
  EXPECT_EQ(FindDefaultApplication("text/html"), "firefox.desktop");
}

TEST_F(FileAssociationTest, DocumentStringWithoutTypeIdWritesNothing) {
  FileTypeResult r = RegisterShellFileType("\nRUZ\nRUZ\nRUZ Files (*.ruz)\n.ruz\n\nName", "application/x-cantorelle-score",
                                           "/usr/bin/cantorelle");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(fs::exists(m_data / "mime"));
  EXPECT_FALSE(fs::exists(m_data / "applications"));
  EXPECT_FALSE(fs::exists(m_config / "mimeapps.list"));
  // Without an extension there is no MIME package to write.
  EXPECT_TRUE(RegisterShellFileType("\nRUZ\nRUZ\nRUZ Files\n\nruzfile", "application/x-cantorelle-score", "/usr/bin/c").ok);
  EXPECT_FALSE(fs::exists(m_data / "mime/packages/cantorelle.xml"));
}

TEST_F(FileAssociationTest, ProgramPathWithBlanksIsQuotedInExec) {
  FileTypeRegistration reg;
  reg.mimeType = "application/x-cantorelle-score";
  reg.exec = "/opt/My Apps/100%/cantorelle";
  EXPECT_NE(BuildDesktopEntry(reg).find("Exec=\"/opt/My Apps/100%%/cantorelle\" %f\n"), std::string::npos);
}

TEST_F(FileAssociationTest, RegistrationRunsNoOutsideProgram) {
  // Tools that rebuild desktop caches, as found on the path, leave a mark when run.
  fs::path bin = cant::test::MakeTempDir("bin");
  fs::path mark = bin / "ran";
  for (const char* tool : {"update-mime-database", "update-desktop-database", "xdg-mime"}) {
    WriteFileBytes(bin / tool, "#!/bin/sh\ntouch '" + mark.string() + "'\n");
    fs::permissions(bin / tool, fs::perms::owner_all);
  }
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin.string() + ":" + oldPath).c_str(), 1);
  RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle");
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(fs::exists(mark));
}
