/*
 * Registers a score file type with the desktop under temporary XDG directories and checks the
 * files and result flags that come out. RegisterShellFileType takes a document string, a MIME type
 * and a program path, and writes a MIME package and a desktop entry below the data home and a
 * default in mimeapps.list below the config home. Most tests call it again after changing one of
 * these files, to see what is rewritten and what is kept. The cache tools go through a replaceable
 * background runner, which a test that sets it must reset.
 */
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

// Fields separated by line feeds, counted from 0 with the first one empty. Field 4 is the
// extension, which becomes the glob *.ruz; field 5 is the type id, without which nothing is
// registered; field 6 is the type's name, used as the MIME comment.
const char kScoreDocString[] = "\nRUZ\nRUZ\nRUZ Files (*.ruz)\n.ruz\nruzfile\nCantorelle score";

// Each test gets its own data and config homes.
class FileAssociationTest : public ::testing::Test {
 protected:
  // The old values are copied into strings before setenv runs, because the text getenv returns may
  // not survive a change of the environment.
  void SetUp() override {
    m_data = cant::test::MakeTempDir("xdgdata");
    m_config = cant::test::MakeTempDir("xdgconfig");
    m_oldData = std::getenv("XDG_DATA_HOME");
    m_oldConfig = std::getenv("XDG_CONFIG_HOME");
    setenv("XDG_DATA_HOME", m_data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
  }
  // The environment belongs to the whole test process, so the former directories are put back for
  // the tests that follow.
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

  // The three searches follow the arguments into the package: the MIME type as given, the
  // extension turned into a pattern, and the type's name.
  std::string xml = ReadFileBytes(m_data / "mime/packages/cantorelle.xml");
  EXPECT_NE(xml.find("<mime-type type=\"application/x-cantorelle-score\">"), std::string::npos);
  EXPECT_NE(xml.find("<glob pattern=\"*.ruz\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<comment>Cantorelle score</comment>"), std::string::npos);

  std::string desktop = ReadFileBytes(m_data / "applications/cantorelle.desktop");
  // This path has no blanks and so stands without quotes. The desktop replaces %f with the file to
  // open.
  EXPECT_NE(desktop.find("Exec=/opt/cant/bin/cantorelle %f\n"), std::string::npos);
  EXPECT_NE(desktop.find("MimeType=application/x-cantorelle-score;\n"), std::string::npos);

  // Reads the default back through the lookup function, not from the result flag, so the entry
  // must really be in place.
  EXPECT_EQ(FindDefaultApplication("application/x-cantorelle-score"), "cantorelle.desktop");
}

TEST_F(FileAssociationTest, RepeatedRegistrationChangesNothing) {
  ASSERT_TRUE(RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle").ok);
  // Taken between the two calls: a rewrite with the same content would leave the bytes equal but
  // could still move the time.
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
  // The list names another program for the score type and also holds a second section and a line
  // without a closing semicolon, so that any rewriting or tidying would show.
  const std::string userList =
      "[Added Associations]\ntext/plain=gedit.desktop;\n\n"
      "[Default Applications]\napplication/x-cantorelle-score=other-editor.desktop;\ntext/html=firefox.desktop\n";
  WriteFileBytes(m_config / "mimeapps.list", userList);
  FileTypeResult r = RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle");
  // Keeping the user's choice counts as success: ok is true, with defaultKept set in place of
  // defaultSet.
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.defaultKept);
  EXPECT_FALSE(r.defaultSet);
  EXPECT_EQ(ReadFileBytes(m_config / "mimeapps.list"), userList);
}

TEST_F(FileAssociationTest, DefaultIsAddedBesideOtherEntries) {
  // The section exists but has no entry for the score type, so the new line has to go into it
  // without disturbing its neighbour.
  WriteFileBytes(m_config / "mimeapps.list", "[Default Applications]\ntext/html=firefox.desktop\n");
  ASSERT_TRUE(RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle").defaultSet);
  std::string list = ReadFileBytes(m_config / "mimeapps.list");
  EXPECT_NE(list.find("text/html=firefox.desktop\n"), std::string::npos);
  EXPECT_EQ(FindDefaultApplication("application/x-cantorelle-score"), "cantorelle.desktop");
  // An entry is read the same way with or without a semicolon at its end.
  EXPECT_EQ(FindDefaultApplication("text/html"), "firefox.desktop");
}

TEST_F(FileAssociationTest, DocumentStringWithoutTypeIdWritesNothing) {
  // Field 5 is empty here, although the extension and the name are present. The call fails before
  // it creates even a directory.
  FileTypeResult r = RegisterShellFileType("\nRUZ\nRUZ\nRUZ Files (*.ruz)\n.ruz\n\nName", "application/x-cantorelle-score",
                                           "/usr/bin/cantorelle");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(fs::exists(m_data / "mime"));
  EXPECT_FALSE(fs::exists(m_data / "applications"));
  EXPECT_FALSE(fs::exists(m_config / "mimeapps.list"));
  // Without an extension there is no MIME package to write.
  EXPECT_TRUE(RegisterShellFileType("\nRUZ\nRUZ\nRUZ Files\n\nruzfile", "application/x-cantorelle-score", "/usr/bin/c").ok);
  // Here the type id is present and the extension is empty, so the call succeeds without a MIME
  // package.
  EXPECT_FALSE(fs::exists(m_data / "mime/packages/cantorelle.xml"));
}

TEST_F(FileAssociationTest, ProgramPathWithBlanksIsQuotedInExec) {
  FileTypeRegistration reg;
  reg.mimeType = "application/x-cantorelle-score";
  reg.exec = "/opt/My Apps/100%/cantorelle";
  // Blanks put the path in double quotes, with %f outside them. A percent sign starts a field code
  // in Exec, so the one in the folder name is doubled: 100% becomes 100%%.
  EXPECT_NE(BuildDesktopEntry(reg).find("Exec=\"/opt/My Apps/100%%/cantorelle\" %f\n"), std::string::npos);
}

TEST_F(FileAssociationTest, CacheToolsRunInTheBackgroundOnlyAfterAChange) {
  std::vector<std::vector<std::string>> calls;
  // Records the calls and starts nothing. The tool's directory is dropped from the record, as it
  // is a temporary one. The lambda refers to the local list, so the runner is reset before the
  // test ends.
  SetBackgroundRunner([&](const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> call{fs::path(program).filename().string()};
    call.insert(call.end(), args.begin(), args.end());
    calls.push_back(call);
    return true;
  });
  fs::path bin = cant::test::MakeTempDir("bin");
  for (const char* tool : {"update-mime-database", "update-desktop-database"}) {
    WriteFileBytes(bin / tool, "#!/bin/sh\n");
    fs::permissions(bin / tool, fs::perms::owner_all);
  }
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // PATH holds just this directory, so the machine's own tools can't be found in place of these.
  setenv("PATH", bin.c_str(), 1);
  FileTypeResult first = RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle");
  FileTypeResult again = RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle");
  // Not installed: nothing is started, and the registration still succeeds.
  setenv("PATH", cant::test::MakeTempDir("nobin").c_str(), 1);
  // Makes the third registration write the package again. Without this change it would start no
  // tool anyway, and the zero below would prove nothing.
  fs::remove(m_data / "mime/packages/cantorelle.xml");
  FileTypeResult without = RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle");
  setenv("PATH", oldPath.c_str(), 1);
  SetBackgroundRunner(nullptr);
  EXPECT_EQ(first.toolsStarted, 2);
  EXPECT_EQ(again.toolsStarted, 0);
  EXPECT_TRUE(without.ok);
  EXPECT_EQ(without.toolsStarted, 0);
  // Two calls in total: the runner was reached by the first registration, and not by the unchanged
  // one or the one without tools.
  ASSERT_EQ(calls.size(), 2u);
  // The MIME tool gets the mime directory itself, not the packages directory in which the file was
  // written.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"update-mime-database", (m_data / "mime").string()}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"update-desktop-database", (m_data / "applications").string()}));
}

TEST_F(FileAssociationTest, DesktopEntryIsTheUsersOnceWrittenUnlessAnOlderVersionWroteIt) {
  // Reports success without starting a tool, so the test doesn't depend on what is installed.
  SetBackgroundRunner([](const std::string&, const std::vector<std::string>&) { return true; });
  const fs::path entry = m_data / "applications/cantorelle.desktop";
  ASSERT_TRUE(RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle").ok);
  // The version line is what later tells a current entry, which belongs to the user, from an older
  // one.
  EXPECT_NE(ReadFileBytes(entry).find("X-Cantorelle-Version=2\n"), std::string::npos);
  // The user's own edit survives the next start.
  const std::string edited = ReadFileBytes(entry) + "Keywords=score;sheet music;\n";
  WriteFileBytes(entry, edited);
  // The program path differs from the first call, so there is a reason to rewrite the entry, and
  // the user's edit must still win.
  FileTypeResult r = RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/opt/new/cantorelle");
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.desktopKept);
  EXPECT_FALSE(r.desktopWritten);
  EXPECT_EQ(ReadFileBytes(entry), edited);
  // An entry of an older version (no version line) is replaced.
  WriteFileBytes(entry, "[Desktop Entry]\nType=Application\nName=Cantorelle\nExec=/old/cantorelle %f\n");
  // The same call as before, now with the opposite result: the missing version line alone decides
  // it.
  r = RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/opt/new/cantorelle");
  EXPECT_TRUE(r.desktopWritten);
  EXPECT_NE(ReadFileBytes(entry).find("Exec=/opt/new/cantorelle %f\n"), std::string::npos);
  SetBackgroundRunner(nullptr);
}

TEST_F(FileAssociationTest, IconNamedInTheEntryIsInstalledIntoHicolor) {
  SetBackgroundRunner([](const std::string&, const std::vector<std::string>&) { return true; });
  const fs::path svg = cant::test::MakeTempDir("icons") / "cantorelle.svg";
  WriteFileBytes(svg, "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  FileTypeResult r =
      RegisterShellFileType(kScoreDocString, "application/x-cantorelle-score", "/usr/bin/cantorelle", svg.string());
  SetBackgroundRunner(nullptr);
  EXPECT_TRUE(r.iconWritten);
  // The entry names the icon without directory or extension, as an icon theme expects. The name
  // must therefore match the base name of the file copied into the theme below.
  EXPECT_NE(ReadFileBytes(m_data / "applications/cantorelle.desktop").find("Icon=cantorelle\n"), std::string::npos);
  EXPECT_EQ(ReadFileBytes(m_data / "icons/hicolor/scalable/apps/cantorelle.svg"), ReadFileBytes(svg));
}
