// Loading plug-in libraries: entry points, the magic word, refused paths, and calls through
// the loaded effect.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>
#include <string>

#include "platform/vst/PluginLibrary.h"

namespace cant::vst {
namespace {

// Looks at nothing but the opcode, so a plug-in can call it before its effect exists.
intptr_t Host(abi::Effect*, int32_t opcode, int32_t, intptr_t, void*, float) { return opcode == 1 ? 2400 : 0; }

TEST(PluginLibrary, EntryPointsAndTheMagicWordDecide) {
  struct Case {
    const char* path;
    bool loads;
    const char* error;
  };
  const Case cases[] = {
      {TEST_PLUGIN_FULL, true, ""},
      {TEST_PLUGIN_MAIN_ONLY_PATH, true, ""},
      {TEST_PLUGIN_NO_ENTRY_PATH, false, "no plug-in entry point"},
      {TEST_PLUGIN_BAD_MAGIC_PATH, false, "not a VST 2 plug-in"},
  };
  for (const Case& c : cases) {
    // A new library for each case, so nothing left from the one before can affect the result.
    CVstPluginLibrary library;
    EXPECT_EQ(library.Load(c.path, &Host), c.loads) << c.path;
    EXPECT_EQ(library.IsLoaded(), c.loads) << c.path;  // a failed load is released
    EXPECT_EQ(library.GetError(), c.error) << c.path;
    if (!c.loads) continue;
    abi::Effect* effect = library.GetEffect();
    ASSERT_NE(effect, nullptr);
    // The plug-in copies its text here without knowing the size; "Cantorelle tests" needs 17 bytes
    // with its end.
    char vendor[68] = {};
    EXPECT_EQ(effect->dispatcher(effect, abi::kOpGetVendorString, 0, 0, vendor, 0.0f), 1);
    EXPECT_STREQ(vendor, "Cantorelle tests");
  }
}

TEST(PluginLibrary, OnlyAbsoluteRegularSharedObjectsOfSafeFoldersLoad) {
  QTemporaryDir dir;
  const std::string folder = dir.path().toStdString();
  const std::string text = folder + "/notes.txt";
  std::ofstream(text) << "x";
  const std::string open = folder + "/open.so";
  std::ofstream(open) << "x";
  // The mode given at creation is reduced by the umask, so chmod is needed to make the file really
  // writable by others. The same holds for the shared folder below.
  chmod(open.c_str(), 0666);
  const std::string shared = folder + "/shared";
  mkdir(shared.c_str(), 0777);
  chmod(shared.c_str(), 0777);
  const std::string inShared = shared + "/p.so";
  std::ofstream(inShared) << "x";
  // The file's own mode is acceptable, which leaves the folder as the only reason to refuse it.
  chmod(inShared.c_str(), 0644);
  const std::pair<std::string, std::string> cases[] = {
      {"relative/p.so", "not an absolute path"},
      {text, "not a \".so\" file"},
      {folder + "/missing.so", "not found"},
      {open, "writable by others"},
      {inShared, "in a folder writable by others"},
  };
  for (const auto& [path, reason] : cases) {
    std::string why;
    EXPECT_FALSE(IsLoadablePluginPath(path, &why)) << path;
    EXPECT_EQ(why, reason) << path;
    CVstPluginLibrary library;
    EXPECT_FALSE(library.Load(path, &Host));
    // Load reports the path check's reason, not a loader error, although these files hold no
    // library at all.
    EXPECT_EQ(library.GetError(), reason);
  }
  // A directory named like a library.
  const std::string folderSo = folder + "/dir.so";
  mkdir(folderSo.c_str(), 0755);
  std::string why;
  EXPECT_FALSE(IsLoadablePluginPath(folderSo, &why));
  EXPECT_EQ(why, "not a regular file");
  // A sticky shared folder is fine.
  chmod(shared.c_str(), 01777);
  // With the sticky bit, others can add files to the folder but not replace or delete this one.
  // The file holds just "x", so the check judges the path and modes, not the content. The reason
  // pointer may be null.
  EXPECT_TRUE(IsLoadablePluginPath(inShared, nullptr));
}

}  // namespace
}  // namespace cant::vst
