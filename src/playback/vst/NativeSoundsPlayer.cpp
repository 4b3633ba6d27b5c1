/*
 * Presents a chain of VST plug-ins to the MIDI engine as a custom output device. Opening the
 * device creates a CNativeSoundsPlayer whose address is the handle; incoming messages are stamped
 * and queued in m_render, which turns them into audio blocks. A thread paced by m_timer makes the
 * blocks, or, offline, RenderNativeSoundsUntil does so on the engine's clock. Options, overrides
 * and window factories are shared file-level settings, and the constructor copies the output
 * options, so these must be set before opening. Closing stops the timer first, then the windows
 * and the host.
 */
#include "playback/vst/NativeSoundsPlayer.h"

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QThread>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/PropertiesOwner.h"
#include "platform/midi/EngineTypes.h"
#include "platform/midi/MidiEngine.h"
#include "playback/TimerBinding.h"

namespace cant::vst {

namespace {
std::function<void(const std::string&)> g_messages;
PlayerOutputOptions g_output;
PlayerDeviceOverrides g_device;
VstWindowFactory g_windows;
std::function<void()> g_windowClosed;

// Without an installed handler the text goes to the standard error stream, so a failure during
// start is still visible.
void Report(const std::string& text) {
  if (g_messages)
    g_messages(text);
  else
    std::fprintf(stderr, "%s\n", text.c_str());
}

// Whether a player without a sound device may play into a silent, paced output: in a run
// without a screen (the offscreen and minimal platforms of the tests, a headless start).
bool SilentOutputAllowed() {
  // An explicit override decides first, then the environment variable, where an empty value or "0"
  // does not count as set, and last the kind of application and its platform name.
  if (g_device.silentAllowed) return *g_device.silentAllowed;
  if (const char* h = std::getenv("CANTORELLE_HEADLESS"); h && *h && std::string(h) != "0") return true;
  const QCoreApplication* app = QCoreApplication::instance();
  if (!app || !app->inherits("QGuiApplication")) return true;
  const QString platform = app->property("platformName").toString();
  return platform == "offscreen" || platform == "minimal";
}

uint32_t NowMs() {
  using namespace std::chrono;
  // The steady clock does not jump when the system time is changed. Cut to 32 bits, the value
  // wraps after about 49.7 days, so stamps must be compared by their difference.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string ChainText() {
  const IPropertiesOwner* settings = cant::GetAppProperties();
  return settings && settings->GetInternalSet() ? settings->GetString(kPluginChainSetting) : std::string();
}

CNativeSoundsPlayer* Player(uintptr_t handle) { return reinterpret_cast<CNativeSoundsPlayer*>(handle); }

// The player starts and stops plug-ins and owns their windows: opening, closing and
// resetting it run on the program's windows' thread, whichever thread the engine calls from
// (that thread waits for the answer).
uint32_t OnUiThread(const std::function<uint32_t()>& work) {
  QCoreApplication* app = QCoreApplication::instance();
  // Work already on the right thread runs directly: a blocking queued call to the own thread would
  // wait for itself forever.
  if (!app || QThread::currentThread() == app->thread()) return work();
  // This result remains if the call cannot be delivered. The lambda may refer to the local
  // variables because the blocking call returns after the work is done.
  uint32_t result = 68;
  QMetaObject::invokeMethod(app, [&] { result = work(); }, Qt::BlockingQueuedConnection);
  return result;
}

// ---- The custom output callbacks --------------------------------------------------------------

uint32_t GetNumDevs() {
  const std::string text = ChainText();
  const size_t lf = text.find('\n');
  // The device exists when the chain's first line is non-empty and ends in a newline. A path
  // without a newline gives 0 devices, in line with LoadPlugins, which refuses such a text.
  return lf != std::string::npos && lf > 0 ? 1 : 0;
}

uint32_t GetDevCaps(uintptr_t, cant::midi::MidiOutCaps* caps, uint32_t size) {
  // The size must match exactly, so a caller built with another structure layout is refused before
  // anything is written.
  if (!caps || size != sizeof(cant::midi::MidiOutCaps)) return 11;
  *caps = cant::midi::MidiOutCaps{};
  cant::midi::CopyCapsName(caps->name, "VST plugins");
  caps->technology = 7;
  caps->voices = 16;
  caps->notes = 1;
  // One bit per channel: all sixteen are accepted.
  caps->channelMask = 0xFFFF;
  return 0;
}

uint32_t OpenPlayer(uintptr_t* handle) {
  // One player at a time: while one is the current host, a second open is refused.
  if (dynamic_cast<CNativeSoundsPlayer*>(CVstHost::Current())) return 4;
  auto* player = new CNativeSoundsPlayer();
  // Plug-ins and output must be running before the timer begins to ask for blocks. If either start
  // fails, deleting the player undoes what was begun through its destructor, and the handle is not
  // written.
  if (player->Start() && player->StartTimer()) {
    *handle = reinterpret_cast<uintptr_t>(player);
    return 0;
  }
  delete player;
  return 68;
}

uint32_t Open(uintptr_t* handle, uint32_t device) {
  // The arguments are checked on the calling thread, so a bad call does not have to wait for the
  // windows' thread.
  if (device != 0) return 2;
  if (!handle) return 11;
  return OnUiThread([handle] { return OpenPlayer(handle); });
}

uint32_t Close(uintptr_t handle) {
  if (!handle) return 5;
  return OnUiThread([handle]() -> uint32_t {
    CNativeSoundsPlayer* player = Player(handle);
    // If the timer does not stop, Stop is not tried and the player is not deleted, because a
    // thread left behind may still be using it.
    if (!player->StopTimer() || !player->Stop()) return 65;
    delete player;
    return 0;
  });
}

uint32_t Reset(uintptr_t handle) {
  if (!handle) return 5;
  return OnUiThread([handle]() -> uint32_t {
    // Just the timer is restarted, which gives it a new start time; Stop is not called, so the
    // plug-ins stay loaded and their windows open.
    Player(handle)->StopTimer();
    Player(handle)->StartTimer();
    return 0;
  });
}

// Runs on the engine's calling thread, unlike open, close and reset: a message is merely queued,
// so waiting for the windows' thread would add delay for nothing.
uint32_t ShortMsg(uintptr_t handle, uint32_t message) { return handle ? Player(handle)->ShortMessage(message) : 5; }

uint32_t Volume(uintptr_t, uint32_t) { return 8; }
}  // namespace

// Each path must end in a newline: "a\nb\n" gives a and b, while "a\nb" gives a alone. An empty
// line gives an empty path.
std::vector<std::string> SplitPluginChain(const std::string& text) {
  std::vector<std::string> paths;
  size_t from = 0;
  for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', from)) {
    paths.push_back(text.substr(from, lf - from));
    from = lf + 1;
  }
  return paths;
}

std::string GetDefaultPluginPaths() {
  const char* env = std::getenv("VST_PATH");
  if (!env) return {};
  // The first loadable library wins: folders are tried in the order of the variable, and the files
  // in a folder by name. The result is a single path or an empty string.
  for (const QString& folder : QString::fromLocal8Bit(env).split(':', Qt::SkipEmptyParts)) {
    // Only absolute folders: a relative one would depend on where the program was started.
    if (QDir::isRelativePath(folder)) continue;
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
    for (const QFileInfo& f : files) {
      const std::string path = f.absoluteFilePath().toStdString();
      if (IsLoadablePluginPath(path, nullptr)) return path;
    }
  }
  return {};
}

// Velocities up to 90 are scaled by 70/90 and rounded down, higher ones pass unchanged: 45 gives
// 35, 90 gives 70 and 91 stays 91.
int32_t PlayerVelocity(int32_t velocity) { return velocity > 90 ? velocity : velocity * 70 / 90; }

// The player's constructor copies these options, so a change takes effect with the next player
// that is opened, not with a running one.
void SetPlayerOutputOptions(PlayerOutputOptions options) { g_output = std::move(options); }
void SetPlayerDeviceOverrides(PlayerDeviceOverrides overrides) { g_device = std::move(overrides); }

void SetVstWindowFactory(VstWindowFactory factory) { g_windows = std::move(factory); }
void SetVstWindowClosedHook(std::function<void()> hook) { g_windowClosed = std::move(hook); }

void RenderNativeSoundsUntil(int64_t us) {
  // The engine's clock counts microseconds and the player milliseconds. Without an open player the
  // call does nothing.
  if (CNativeSoundsPlayer* player = GetNativeSoundsPlayer()) player->RenderUntil(static_cast<uint32_t>(us / 1000));
}

void CNativeSoundsPlayer::SetMessageHandler(std::function<void(const std::string&)> handler) {
  g_messages = std::move(handler);
}

CNativeSoundsPlayer::CNativeSoundsPlayer()
    : CVstInstrumentHost({}), m_offline(g_output.offline), m_wavPath(g_output.wavPath) {}

uint32_t CNativeSoundsPlayer::Now() const {
  // Offline, messages must be stamped on the same clock that drives RenderUntil, or they would
  // fall into the wrong blocks. Without an engine the steady clock is used.
  if (m_offline)
    if (cant::midi::MidiEngine* engine = GetTimerEngine())
      return static_cast<uint32_t>(engine->Clock().NowUs() / 1000);
  return NowMs();
}

CNativeSoundsPlayer::~CNativeSoundsPlayer() {
  // The render thread has to end before the host and the plug-ins it works on are taken down.
  StopTimer();
  Stop();
}

bool CNativeSoundsPlayer::LoadPlugins() {
  const std::string text = ChainText();
  // Fails when no path is terminated, so a player does not start with an empty chain.
  if (text.find('\n') == std::string::npos) return false;
  for (const std::string& path : SplitPluginChain(text)) {
    std::string why;
    // The path is checked before the library is opened, since loading a library already runs its
    // code.
    if (!IsLoadablePluginPath(path, &why)) {
      Report("The VST plug-in \"" + path + "\" is not loaded: " + why + ".");
      return false;
    }
    auto plugin = std::make_unique<CVstPlugin>();
    const bool loaded = plugin->Load(path);
    if (!loaded) Report("The VST plug-in \"" + path + "\" is not loaded: " + plugin->GetError() + ".");
    // The plug-in goes to the host even when loading failed. The first failure ends the loop, and
    // Start's caller then deletes the player with what was added so far.
    AddPlugin(std::move(plugin));
    if (!loaded) return false;
  }
  return true;
}

bool CNativeSoundsPlayer::StartEngine() {
  // The renderer owns the output device, so it is started before a sink is opened on that output.
  if (!m_render.Start(*this)) return false;
  CVstOutWaveDevice& out = m_render.Output();
  if (!m_offline) {
    // An override can supply the sink in place of the real sound device; a null result from it is
    // handled like a missing device.
    std::unique_ptr<IWaveSink> sink = g_device.deviceSink ? g_device.deviceSink(&out) : OpenDeviceWaveSink(&out);
    if (!sink) {
      // Nobody would hear the plug-ins: the user is told instead of a playback that seems to
      // run. Without a screen (the tests, a headless run) the output keeps a sound card's pace.
      if (!SilentOutputAllowed()) {
        Report("No audio output device could be opened, so the VST plug-ins cannot play.\n"
               "Connect or enable a sound device, or choose another MIDI output in MIDI > Midi Devices...");
        return false;
      }
      sink = std::make_unique<PacedNullSink>(&out);
    }
    return out.Open({}, std::move(sink));
  }
  // Offline without a file path the blocks are still rendered but thrown away; with a path they
  // are written to a WAV file.
  if (m_wavPath.empty()) return out.Open({}, std::make_unique<NullWaveSink>(&out));
  return out.Open({}, std::make_unique<WavFileSink>(&out, m_wavPath));
}

bool CNativeSoundsPlayer::StopEngine() {
  // After a hang the thread is detached, so a later StopTimer finds none and reports success. The
  // separate m_hung check is what keeps the renderer from being stopped while that thread may
  // still be in it.
  if (m_hung || !StopTimer()) return false;
  const bool ok = true;
  // The renderer stops before its output closes, so it is no longer at work when the sink goes
  // away.
  m_render.Stop();
  m_render.Output().Close();
  return ok;
}

intptr_t CNativeSoundsPlayer::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case abi::kHostGetTime:
      return reinterpret_cast<intptr_t>(m_render.GetTimeInfo());
    case abi::kHostAutomate: {
      // A parameter changed in the plug-in's own editor: its parameter window shows it.
      const int32_t at = EditorIndexOf(GetCurrentPlugin());
      if (at < 0) return 1;
      // The lambda can run later on the windows' thread, so it copies the values and looks up the
      // window when it runs; the window may have gone by then. Queueing without waiting keeps the
      // calling thread from being held up by the display.
      auto show = [this, at, index, opt] {
        const auto it = m_parameters.find(static_cast<size_t>(at));
        if (it != m_parameters.end() && it->second) it->second->SetParameterValue(index, opt);
      };
      QCoreApplication* app = QCoreApplication::instance();
      if (!app || QThread::currentThread() == app->thread()) show();
      else QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
      return 1;
    }
    case abi::kHostSizeWindow: {
      const int32_t at = EditorIndexOf(GetCurrentPlugin());
      const auto it = at < 0 ? m_editors.end() : m_editors.find(static_cast<size_t>(at));
      // The plug-in asks for a width in index and a height in value. It is answered with 1 just
      // when its editor is open and the window accepted the size.
      return it != m_editors.end() && it->second && it->second->Resize(index, static_cast<int32_t>(value)) ? 1 : 0;
    }
    default:
      return CVstInstrumentHost::Answer(opcode, index, value, ptr, opt);
  }
}

int32_t CNativeSoundsPlayer::EditorIndexOf(const CVstEffect* effect) const {
  if (!effect) return -1;
  const auto& plugins = GetPlugins();
  for (size_t i = 0; i < plugins.size(); ++i)
    if (&plugins[i]->Effect() == effect) {
      const CVstEditor* editor = effect->GetEditor();
      return editor && editor->IsOpen() ? static_cast<int32_t>(i) : -1;
    }
  return -1;
}

bool CNativeSoundsPlayer::Stop() {
  // The windows go first: an editor window closes the plug-in's editor.
  m_editors.clear();
  m_parameters.clear();
  return CVstInstrumentHost::Stop();
}

bool CNativeSoundsPlayer::CanShowEditor(size_t index) const {
  // A window that already exists can be shown again without asking the factory. A missing
  // availability check counts as available.
  if (m_editors.count(index)) return true;
  const auto& plugins = GetPlugins();
  return index < plugins.size() && plugins[index]->Effect().GetEditor() && g_windows.editor &&
         (!g_windows.editorsAvailable || g_windows.editorsAvailable());
}

bool CNativeSoundsPlayer::ShowEditor(size_t index, std::optional<int> top) {
  auto it = m_editors.find(index);
  // The window is created on first use and then kept: HideEditor just hides it, and Stop destroys
  // it.
  if (it == m_editors.end()) {
    if (!CanShowEditor(index)) return false;
    std::unique_ptr<IVstWindow> window = g_windows.editor(*GetPlugins()[index], this);
    if (!window) return false;
    window->Hide();
    it = m_editors.emplace(index, std::move(window)).first;
  }
  it->second->Show(top);
  return true;
}

bool CNativeSoundsPlayer::HideEditor(size_t index) {
  const auto it = m_editors.find(index);
  if (it == m_editors.end()) return false;
  it->second->Hide();
  return true;
}

bool CNativeSoundsPlayer::IsEditorVisible(size_t index) const {
  const auto it = m_editors.find(index);
  return it != m_editors.end() && it->second->IsVisible();
}

bool CNativeSoundsPlayer::ShowParameters(size_t index) {
  auto it = m_parameters.find(index);
  if (it == m_parameters.end()) {
    if (!g_windows.parameters) return false;
    const auto& plugins = GetPlugins();
    // An index beyond the chain passes a null plug-in to the factory, which then decides whether
    // there is a window to show.
    std::unique_ptr<IVstWindow> window =
        g_windows.parameters(index < plugins.size() ? plugins[index].get() : nullptr, this);
    if (!window) return false;
    it = m_parameters.emplace(index, std::move(window)).first;
  }
  it->second->Show(std::nullopt);
  return true;
}

bool CNativeSoundsPlayer::HideParameters(size_t index) {
  const auto it = m_parameters.find(index);
  if (it == m_parameters.end()) return false;
  it->second->Hide();
  return true;
}

bool CNativeSoundsPlayer::AreParametersVisible(size_t index) const {
  const auto it = m_parameters.find(index);
  return it != m_parameters.end() && it->second->IsVisible();
}

void CNativeSoundsPlayer::OnWindowClosed() {
  if (g_windowClosed) g_windowClosed();
}

uint32_t CNativeSoundsPlayer::ShortMessage(uint32_t message) {
  const uint32_t now = Now();
  if ((message & 0xF0) == 0x90) {
    const uint32_t velocity = (message >> 16) & 0xFF;
    // A note-on is preceded by controller 11, expression, carrying its original velocity on the
    // same channel. For 0x005A3C90 the controller message is 0x005A0BB0 and the note becomes
    // 0x00463C90, its velocity lowered from 90 to 70.
    const uint32_t control = (message & 0xFF00000Fu) | 0xB0u | 11u << 8 | velocity << 16;
    // Both messages get the same stamp and the controller is queued first, so it is ahead of its
    // note. If it does not fit, the note is not queued either.
    if (!m_render.Queue().Queue(control, now)) return 67;
    const auto played = static_cast<uint32_t>(PlayerVelocity(static_cast<int32_t>(velocity)));
    message = (message & 0xFF00FFFFu) | (played & 0xFF) << 16;
  }
  return m_render.Queue().Queue(message, now) ? 0 : 67;
}

bool CNativeSoundsPlayer::StartTimer() {
  // A second start while the thread exists changes nothing, so the start time of the running
  // playback is kept.
  if (m_thread.joinable()) return true;
  // Offline no thread is made: RenderUntil makes the blocks when the engine's clock moves on.
  if (m_offline) {
    if (m_timer.IsRunning()) return true;
    m_startMs = Now();
    if (!m_timer.Start(20, m_startMs, 1)) return false;
    m_nextTickMs = m_startMs;  // the stamp of the next block
    return true;
  }
  m_startMs = NowMs();
  if (!m_timer.Start(20, m_startMs, 1)) return false;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Both flags are still set from an earlier stop. Without resetting them before the thread is
    // made, Run would leave its loop at once.
    m_stop = m_exited = false;
  }
  m_thread = std::thread([this] { Run(); });
  return true;
}

void CNativeSoundsPlayer::Run() {
  std::unique_lock<std::mutex> g(m_lock);
  while (!m_stop) {
    // The wait sets the pace and lets StopTimer wake the thread early. Waking too soon does no
    // harm, because OnTick decides whether a block is due.
    m_wake.wait_for(g, std::chrono::milliseconds(m_timer.GetTickDelay()));
    if (m_stop) break;
    const uint32_t now = NowMs();
    if (const auto frames = m_timer.OnTick(now)) {
      // Rendering runs without the lock, so StopTimer can set m_stop and count its five seconds
      // even while a plug-in hangs in here.
      g.unlock();
      m_render.RenderBlock(*frames, now);
      g.lock();
    }
  }
  // Set under the lock and then announced, so that StopTimer, waiting on the same condition,
  // cannot miss it.
  m_exited = true;
  m_wake.notify_all();
}

void CNativeSoundsPlayer::RenderUntil(uint32_t nowMs) {
  if (!m_offline || !m_timer.IsRunning()) return;
  // Offline nothing is heard while it renders: the blocks follow each other from the start
  // on the engine's clock, and each is made once its period is over and every message of
  // it is in, so that each note starts at its own frame.
  const uint32_t period = m_timer.GetPeriod();
  // With a period of 20 and the next stamp at 1000, a time of 1045 makes the blocks for 1000 and
  // 1020 and leaves 1040 for later. The signed difference stays correct when the 32-bit time
  // wraps.
  while (static_cast<int32_t>(nowMs - m_nextTickMs) >= static_cast<int32_t>(period)) {
    // The product is formed in 64 bits so that a long period cannot overflow before the division
    // by 1000.
    m_render.RenderBlock(static_cast<uint32_t>(uint64_t{period} * kSampleRate / 1000), m_nextTickMs);
    m_nextTickMs += period;
    ++m_blocks;
  }
}

bool CNativeSoundsPlayer::StopTimer() {
  if (m_offline) {
    m_timer.Stop();
    return true;
  }
  // No thread means it was never started or has already been stopped, so repeated calls from
  // Close, Stop and the destructor are harmless.
  if (!m_thread.joinable()) return true;
  std::unique_lock<std::mutex> g(m_lock);
  m_stop = true;
  m_wake.notify_all();
  // A plug-in that hangs in its processing keeps the thread: after five seconds it is left
  // behind, reported, and its library stays loaded.
  if (!m_wake.wait_for(g, std::chrono::seconds(5), [this] { return m_exited; })) {
    g.unlock();
    // A thread object that is still joinable would end the program when destroyed, so the hanging
    // thread is detached. The false result tells Close to keep the player.
    m_thread.detach();
    m_hung = true;
    Report("A VST plug-in does not answer; it stays loaded until the program ends.");
    return false;
  }
  g.unlock();
  m_thread.join();
  // The timer is stopped after the join, when Run can no longer call OnTick.
  m_timer.Stop();
  return true;
}

CustomMidiOutCallbacks GetNativeSoundsPlayerCallbacks() {
  CustomMidiOutCallbacks c;
  c.getNumDevs = &GetNumDevs;
  c.getDevCaps = &GetDevCaps;
  c.open = &Open;
  c.close = &Close;
  c.reset = &Reset;
  c.shortMsg = &ShortMsg;
  c.volume = &Volume;
  return c;
}

void InstallNativeSoundsPlayer() { SetCustomMidiOutCallbacks(GetNativeSoundsPlayerCallbacks()); }

bool IsNativeSoundsPlayerActive() { return GetNativeSoundsPlayer() != nullptr; }

// Null when there is no current host or when it is a host of another type.
CNativeSoundsPlayer* GetNativeSoundsPlayer() { return dynamic_cast<CNativeSoundsPlayer*>(CVstHost::Current()); }

}  // namespace cant::vst
