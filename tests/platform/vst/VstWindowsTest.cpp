// The instrument player's windows, offscreen: the editor window and its size, the parameter
// window's rows and their values, a parameter set in the plug-in's own editor, and the setup
// dialog's chain editing and buttons.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <QApplication>
#include <QCloseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <string>
#include <vector>

#include "base/PropertiesOwner.h"
#include "base/StringTable.h"
#include "playback/vst/NativeSoundsPlayer.h"
#include "playback/vst/ui/EffectParamsDialog.h"
#include "playback/vst/ui/PlaybackSetupDialog.h"
#include "playback/vst/ui/VstEditorWnd.h"
#include "playback/vst/ui/VstWindows.h"

namespace cant::vst {
namespace {

// The test plug-in's own functions, from the library the player loaded.
template <class F>
F PluginFunction(const char* name) {
  void* handle = dlopen(TEST_PLUGIN_FULL, RTLD_NOW | RTLD_NOLOAD);
  F f = handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
  if (handle) dlclose(handle);
  return f;
}

class Listener : public CVstWndListener {
 public:
  void OnWindowClosed() override { ++closed; }
  int closed = 0;
};

class VstWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_settings.CreateInternalSet(false);
    m_settings.AddString(kPluginChainSetting, false, "", false);
    m_settings.AddBool(1825, false, false);
    cant::SetAppProperties(&m_settings);
    InstallVstWindows([] { return static_cast<QWidget*>(nullptr); });
  }
  void TearDown() override {
    player.reset();
    SetVstWindowFactory({});
    cant::SetAppProperties(nullptr);
  }
  void Chain(const std::string& text) { m_settings.SetString(kPluginChainSetting, text); }
  // A running player on the test plug-in; editors embeddable or not.
  void StartPlayer(bool editors) {
    if (editors) {
      VstWindowFactory f;
      f.editorsAvailable = [] { return true; };
      f.editor = [](CVstPlugin& plugin, CVstWndListener* listener) -> std::unique_ptr<IVstWindow> {
        auto window = std::make_unique<CVstEditorWnd>(nullptr, plugin, listener);
        if (!window->Create()) return nullptr;
        return window;
      };
      f.parameters = [](CVstPlugin* plugin, CVstWndListener* listener) -> std::unique_ptr<IVstWindow> {
        return std::make_unique<CNativeEffectParamsDialog>(nullptr, plugin, listener);
      };
      SetVstWindowFactory(std::move(f));
    }
    Chain(std::string(TEST_PLUGIN_FULL) + "\n");
    player = std::make_unique<CNativeSoundsPlayer>();
    ASSERT_TRUE(player->Start());
  }

  IPropertiesOwner m_settings;
  std::unique_ptr<CNativeSoundsPlayer> player;
};

TEST_F(VstWindowsTest, AnEmptyEditorRectangleGivesEightHundredByFourHundred) {
  EXPECT_EQ(CVstEditorWnd::ClientSizeFor({}), QSize(800, 400));
  EXPECT_EQ(CVstEditorWnd::ClientSizeFor({10, 20, 310, 220}), QSize(300, 200));
  EXPECT_EQ(CVstEditorWnd::ClientSizeFor({0, 0, 0, 150}), QSize(800, 150));
}

// Offscreen there are no X11 windows: the editor cannot be shown, the command is off.
TEST_F(VstWindowsTest, WithoutEmbeddableWindowsNoEditorIsOffered) {
  EXPECT_FALSE(IsVstEditorCommandEnabled());  // no player
  StartPlayer(false);
  EXPECT_FALSE(AreEditorsEmbeddable());
  EXPECT_FALSE(player->CanShowEditor(0));
  EXPECT_FALSE(player->ShowEditor(0));
  EXPECT_FALSE(IsVstEditorCommandEnabled());
  CNativePlaybackSetupLogic logic;
  logic.Load();
  logic.Select(0);
  const SetupButtons b = logic.Buttons(player.get());
  EXPECT_FALSE(b.showEditor);
  EXPECT_TRUE(b.showParameters);
}

// The editor opens in the window's native id, sized 800 x 400 for its empty rectangle;
// closing the window hides it and tells the listener; the player's stop closes the editor.
TEST_F(VstWindowsTest, TheEditorOpensInItsWindowAndClosingOnlyHides) {
  StartPlayer(true);
  // The test holds the plug-in's library too: Stop unloads it from the player, and the last
  // check below still asks the plug-in whether its editor window is gone.
  void* held = dlopen(TEST_PLUGIN_FULL, RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(held, nullptr);
  using Window = void* (*)();
  const auto window = PluginFunction<Window>("TestPluginEditorWindow");
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(player->ShowEditor(0));
  EXPECT_TRUE(player->IsEditorVisible(0));
  EXPECT_TRUE(IsVstEditorShown());
  EXPECT_NE(window(), nullptr);
  const auto size = PluginFunction<intptr_t (*)(int32_t, int32_t)>("TestPluginSizeWindow");
  EXPECT_EQ(size(640, 320), 1);
  ToggleVstEditor();
  EXPECT_FALSE(player->IsEditorVisible(0));
  EXPECT_NE(window(), nullptr);  // hidden, still open
  ToggleVstEditor();
  EXPECT_TRUE(player->IsEditorVisible(0));
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* editor = dynamic_cast<CVstEditorWnd*>(w); editor && editor->isVisible()) {
      EXPECT_EQ(editor->size(), QSize(640, 320));
      editor->close();
    }
  EXPECT_FALSE(player->IsEditorVisible(0));
  EXPECT_TRUE(player->Stop());
  EXPECT_EQ(window(), nullptr);
  dlclose(held);
}

// Four rows in a panel of 100 pixels, the bar's page 4; texts at both ends from the
// plug-in's display (the value put back) or from its whole-number limits; the slider sets
// the parameter; a value set in the plug-in's editor shows in its row.
TEST_F(VstWindowsTest, TheParameterWindowShowsARowPerParameterThatFits) {
  StartPlayer(true);
  ASSERT_TRUE(player->ShowParameters(0));
  EXPECT_TRUE(player->AreParametersVisible(0));
  CNativeEffectParamsDialog* dialog = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = dynamic_cast<CNativeEffectParamsDialog*>(w)) dialog = d;
  ASSERT_NE(dialog, nullptr);
  CNativeEffectParamsPanel* panel = dialog->Panel();
  panel->resize(400, 100);
  panel->Rebuild();
  ASSERT_EQ(panel->Rows().size(), 3u);  // three parameters, room for four
  panel->resize(400, 50);
  panel->Rebuild();
  ASSERT_EQ(panel->Rows().size(), 2u);
  EXPECT_EQ(dialog->Bar()->pageStep(), 2);
  EXPECT_EQ(dialog->Bar()->maximum(), 1);  // parameters 0 to 2, two at a time
  panel->resize(400, 100);
  panel->Rebuild();
  const auto& rows = panel->Rows();
  ASSERT_EQ(rows.size(), 3u);
  CVstEffect& effect = player->GetPlugins()[0]->Effect();
  // "Gain" at 0.25: the display texts for 0 and 1, and 0.25 again afterwards.
  EXPECT_EQ(rows[0]->MinimumText(), "-50");
  EXPECT_EQ(rows[0]->MaximumText(), "50");
  EXPECT_FLOAT_EQ(effect.GetParameter(0), 0.25f);
  EXPECT_EQ(rows[0]->Slider()->value(), 25);
  EXPECT_EQ(rows[0]->ValueText(), "-25");
  // "Mode": whole numbers 1 to 4.
  EXPECT_EQ(rows[1]->MinimumText(), "1");
  EXPECT_EQ(rows[1]->MaximumText(), "4");
  rows[2]->Slider()->setValue(80);
  EXPECT_FLOAT_EQ(effect.GetParameter(2), 0.8f);
  EXPECT_EQ(rows[2]->ValueText(), "30");
  // The editor sets a parameter: the row follows (only while the editor is open).
  const auto automate = PluginFunction<intptr_t (*)(int32_t, float)>("TestPluginAutomate");
  automate(0, 0.75f);
  EXPECT_EQ(rows[0]->Slider()->value(), 25);
  ASSERT_TRUE(player->ShowEditor(0));
  automate(0, 0.75f);
  EXPECT_EQ(rows[0]->Slider()->value(), 75);
  EXPECT_EQ(rows[0]->ValueText(), "25");
  // Scrolled down by one, a change above the rows shows nowhere.
  panel->resize(400, 50);
  panel->ScrollTo(1);
  EXPECT_EQ(panel->Rows().front()->GetIndex(), 1);
  automate(0, 0.1f);
  EXPECT_EQ(panel->Rows().front()->Slider()->value(), 0);
  dialog->close();
  EXPECT_FALSE(player->AreParametersVisible(0));
}

TEST_F(VstWindowsTest, APluginWithoutParametersShowsNoRows) {
  CNativeEffectParamsDialog dialog(nullptr, nullptr, nullptr);
  dialog.Panel()->resize(300, 200);
  dialog.Panel()->Rebuild();
  EXPECT_TRUE(dialog.Panel()->Rows().empty());
  EXPECT_FALSE(dialog.Bar()->isEnabled());
}

// Moving never moves the instrument; edits turn the windows' buttons off until Apply, which
// stores the chain and restarts the player; a path without its line feed is not read.
TEST_F(VstWindowsTest, TheSetupDialogEditsTheChainAndAppliesIt) {
  StartPlayer(false);
  const std::string plugin = TEST_PLUGIN_FULL;
  Chain(plugin + "\n/b.so\n/c.so\n/d.so");
  CNativePlaybackSetupLogic logic;
  logic.Load();
  EXPECT_EQ(logic.GetPaths(), (std::vector<std::string>{plugin, "/b.so", "/c.so"}));
  logic.Select(1);
  SetupButtons b = logic.Buttons(player.get());
  EXPECT_FALSE(b.moveUp);
  EXPECT_TRUE(b.moveDown);
  EXPECT_TRUE(b.showParameters);
  EXPECT_FALSE(b.apply);
  EXPECT_EQ(b.editorText, "Show Editor");
  logic.Select(2);
  b = logic.Buttons(player.get());
  EXPECT_TRUE(b.moveUp);
  EXPECT_FALSE(b.moveDown);
  logic.Select(0);
  EXPECT_FALSE(logic.Buttons(player.get()).moveUp);
  EXPECT_FALSE(logic.Buttons(player.get()).moveDown);
  logic.Select(2);
  logic.MoveUp();
  EXPECT_EQ(logic.GetPaths(), (std::vector<std::string>{plugin, "/c.so", "/b.so"}));
  EXPECT_EQ(logic.GetSelection(), 1);
  b = logic.Buttons(player.get());
  EXPECT_FALSE(b.showParameters);
  EXPECT_TRUE(b.apply);
  logic.Remove();
  logic.Select(1);
  logic.Remove();
  EXPECT_EQ(logic.GetPaths(), std::vector<std::string>{plugin});
  logic.Add("");
  logic.Apply(player.get());
  EXPECT_EQ(m_settings.GetString(kPluginChainSetting), plugin + "\n");
  EXPECT_FALSE(logic.IsModified());
  EXPECT_EQ(player->GetPlugins().size(), 1u);  // restarted on the new chain
  logic.Select(0);
  EXPECT_TRUE(logic.Buttons(player.get()).showParameters);
  logic.ToggleParameters(player.get());
  EXPECT_EQ(logic.Buttons(player.get()).parametersText, "Hide Parameters");
  logic.ToggleParameters(player.get());
  EXPECT_EQ(logic.Buttons(player.get()).parametersText, "Show Parameters");
  // No plug-in found on this machine: an empty, edited list.
  unsetenv("VST_PATH");
  logic.DefaultPlugins();
  EXPECT_TRUE(logic.GetPaths().empty());
  EXPECT_TRUE(logic.IsModified());
}

// The dialog window: its list and buttons follow the logic; OK stores an edited chain, and
// the command keeps the modulation-wheel choice whatever the dialog's end.
TEST_F(VstWindowsTest, TheSetupDialogWindowStoresAnEditedChainOnOk) {
  Chain("/a.so\n");
  CNativePlaybackSetupDialog::SetFileAsker([](QWidget*) { return std::string("/added.so"); });
  {
    CNativePlaybackSetupDialog dialog;
    EXPECT_EQ(CNativePlaybackSetupDialog::GetOpen(), &dialog);
    auto* apply = dialog.findChild<QPushButton*>("20900");
    auto* add = dialog.findChild<QPushButton*>("2012");
    ASSERT_TRUE(apply && add);
    EXPECT_FALSE(apply->isEnabled());
    add->click();
    EXPECT_EQ(dialog.Logic().GetPaths(), (std::vector<std::string>{"/a.so", "/added.so"}));
    EXPECT_FALSE(apply->isEnabled());  // no player to apply to
    dialog.accept();
  }
  EXPECT_EQ(CNativePlaybackSetupDialog::GetOpen(), nullptr);
  EXPECT_EQ(m_settings.GetString(kPluginChainSetting), "/a.so\n/added.so\n");
  CNativePlaybackSetupDialog::SetFileAsker(nullptr);
}

}  // namespace
}  // namespace cant::vst
