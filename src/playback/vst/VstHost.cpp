/*
 * Loads a chain of plug-ins, takes each through its life cycle and answers the calls they make
 * back into the host. Start loads the libraries, creates and attaches the effects, configures them
 * and only then starts the engine; Stop goes the other way, engine first. A plug-in's call enters
 * through the static Callback, which finds the one current host, and Dispatch notes the calling
 * effect before the virtual Answer picks the reply. Effects are found by their record in a
 * directory shared by all threads.
 */
#include "playback/vst/VstHost.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace cant::vst {

namespace {
CVstHost* g_host = nullptr;
// Filled by Attach and emptied by Detach; the pointers are not owned, and g_directoryLock guards
// each access.
std::map<const abi::Effect*, CVstEffect*> g_directory;
std::mutex g_directoryLock;
// Kept per thread, so a plug-in calling from the render thread does not disturb a call being
// answered on another.
thread_local CVstEffect* t_current = nullptr;

constexpr size_t kStringBuffer = 256;  // larger than any string a plug-in is allowed to write

// The lock covers the lookup only, so the effect must stay attached while the caller uses the
// result. A record not yet attached gives null.
CVstEffect* FindEffect(const abi::Effect* record) {
  std::lock_guard<std::mutex> g(g_directoryLock);
  const auto it = g_directory.find(record);
  return it == g_directory.end() ? nullptr : it->second;
}
}  // namespace

// ---- Buffers -------------------------------------------------------------------------------

bool CVstAudioBuffers::Allocate(const abi::Effect& effect) {
  Free();
  m_inputs.assign(static_cast<size_t>(std::max(effect.numInputs, 0)), nullptr);
  const auto outputs = static_cast<size_t>(std::max(effect.numOutputs, 0));
  if (outputs == 0) return true;
  for (size_t i = 0; i < outputs; ++i) m_owned.emplace_back(new float[kPluginBufferFrames]());
  // A mono plug-in still gets two pointers, both to its one buffer, so readers of a left and a
  // right channel hear the same sound on each. With no outputs the list stays empty and GetOutput
  // returns null.
  m_outputs.assign(std::max<size_t>(outputs, 2), m_owned.front().get());
  for (size_t i = 0; i < outputs; ++i) m_outputs[i] = m_owned[i].get();
  return true;
}

void CVstAudioBuffers::Free() {
  m_inputs.clear();
  m_outputs.clear();
  m_owned.clear();
}

void CVstAudioBuffers::SetInput(size_t index, float* buffer) {
  // Inputs are borrowed pointers, never freed here; an index the plug-in has no input for is
  // ignored.
  if (index < m_inputs.size()) m_inputs[index] = buffer;
}

float* CVstAudioBuffers::GetOutput(size_t index) const { return index < m_outputs.size() ? m_outputs[index] : nullptr; }

// ---- Effect --------------------------------------------------------------------------------

CVstEffect::~CVstEffect() { Detach(); }

// Takes on a record only when it carries the format's magic number. It is registered before the
// rest is set up, so callbacks from then on can be matched to this effect.
bool CVstEffect::Attach(abi::Effect* record) {
  if (!record || record->magic != abi::kMagic) return false;
  {
    std::lock_guard<std::mutex> g(g_directoryLock);
    g_directory[record] = this;
  }
  m_record = record;
  m_closed = false;
  if (!m_buffers.Allocate(*record)) {
    Detach();
    return false;
  }
  if (record->flags & abi::kFlagHasEditor) m_editor = std::make_unique<CVstEditor>(*this);
  return true;
}

void CVstEffect::DeleteEditor() {
  if (m_editor) m_editor->Close();
  m_editor.reset();
}

// Returns false when nothing is attached, which makes the destructor's call harmless after an
// Unload. The record serves only as a directory key here, as the plug-in may have freed it on
// closing.
bool CVstEffect::Detach() {
  if (!m_record) return false;
  DeleteEditor();
  m_buffers.Free();
  bool found = false;
  {
    std::lock_guard<std::mutex> g(g_directoryLock);
    found = g_directory.erase(m_record) > 0;
  }
  m_record = nullptr;
  return found;
}

// Does not check the record, so every caller has to test m_record and m_closed first.
intptr_t CVstEffect::Call(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  return m_record->dispatcher(m_record, opcode, index, value, ptr, opt);
}

// The editor goes first, while the plug-in can still take the edit-close call. A second Close
// sends nothing and returns true.
bool CVstEffect::Close() {
  if (!m_record) return false;
  if (m_closed) return true;
  DeleteEditor();
  Call(abi::kOpClose);
  m_closed = true;
  return true;
}

// In this and the next few methods the comma drops the plug-in's own answer: true means only that
// the call was made.
bool CVstEffect::Open() { return m_record && !m_closed && (Call(abi::kOpOpen), true); }
bool CVstEffect::SetSampleRate(float rate) {
  return m_record && !m_closed && (Call(abi::kOpSetSampleRate, 0, 0, nullptr, rate), true);
}
bool CVstEffect::SetBlockSize(intptr_t frames) {
  return m_record && !m_closed && (Call(abi::kOpSetBlockSize, 0, frames), true);
}
bool CVstEffect::Resume() { return m_record && !m_closed && (Call(abi::kOpMainsChanged, 0, 1), true); }
bool CVstEffect::Suspend() { return m_record && !m_closed && (Call(abi::kOpMainsChanged, 0, 0), true); }
bool CVstEffect::ProcessEvents(abi::Events* events) {
  return m_record && !m_closed && (Call(abi::kOpProcessEvents, 0, 0, events), true);
}

bool CVstEffect::ProcessReplacing(float** inputs, float** outputs, int32_t frames) {
  if (!m_record || m_closed || !m_record->processReplacing) return false;
  m_record->processReplacing(m_record, inputs, outputs, frames);
  return true;
}

bool CVstEffect::Process(float** inputs, float** outputs, int32_t frames) {
  if (!m_record || m_closed || !m_record->process) return false;
  m_record->process(m_record, inputs, outputs, frames);
  return true;
}

std::string CVstEffect::ReadString(int32_t opcode, int32_t index) {
  if (!m_record || m_closed) return {};
  // Zeroed and larger than asked, with the last byte forced to end the text: a plug-in that
  // writes more than it may neither runs over nor leaves an open string.
  char text[kStringBuffer] = {};
  Call(opcode, index, 0, text);
  text[kStringBuffer - 1] = 0;
  return text;
}

std::string CVstEffect::GetParameterLabel(int32_t index) { return ReadString(abi::kOpGetParamLabel, index); }
std::string CVstEffect::GetParameterDisplay(int32_t index) { return ReadString(abi::kOpGetParamDisplay, index); }
std::string CVstEffect::GetParameterName(int32_t index) { return ReadString(abi::kOpGetParamName, index); }
std::string CVstEffect::GetVendorString() { return ReadString(abi::kOpGetVendorString, 0); }
std::string CVstEffect::GetProductString() { return ReadString(abi::kOpGetProductString, 0); }

bool CVstEffect::SetParameter(int32_t index, float value) {
  if (!m_record || m_closed || !m_record->setParameter) return false;
  m_record->setParameter(m_record, index, value);
  return true;
}

float CVstEffect::GetParameter(int32_t index) {
  return m_record && !m_closed && m_record->getParameter ? m_record->getParameter(m_record, index) : 0.0f;
}

bool CVstEffect::GetParameterProperties(int32_t index, abi::ParameterProperties& properties) {
  if (!m_record || m_closed) return false;
  properties = abi::ParameterProperties{};
  // Only an answer of 1 counts as filled in; after any other the caller must not rely on the
  // contents.
  return Call(abi::kOpGetParameterProperties, index, 0, &properties) == 1;
}

// ---- Editor --------------------------------------------------------------------------------

bool CVstEditor::Open(void* window) {
  if (!window) return false;
  m_effect.CallEditor(abi::kOpEditOpen, 0, window);
  // Remembering the window is what makes Close send its call, and send it just once per Open.
  m_window = window;
  return true;
}

void CVstEditor::Close() {
  if (!m_window) return;
  m_effect.CallEditor(abi::kOpEditClose, 0, nullptr);
  m_window = nullptr;
}

void CVstEditor::Idle() { m_effect.CallEditor(abi::kOpEditIdle, 0, nullptr); }

EditorRect CVstEditor::GetRect() {
  // The plug-in points us at its rectangle of four 16-bit values: top, left, bottom, right.
  const int16_t* rect = nullptr;
  m_effect.CallEditor(abi::kOpEditGetRect, 0, &rect);
  if (!rect) return {};
  // Swaps each pair: top 10, left 20, bottom 310, right 420 becomes {20, 10, 420, 310}.
  return {rect[1], rect[0], rect[3], rect[2]};
}

// ---- Plug-in -------------------------------------------------------------------------------

bool CVstPlugin::Load(const std::string& path) { return m_library.LoadEntry(path); }

// The plug-in may already call back while it is being created. Its record is not in the directory
// yet, so such a call is answered with no current plug-in.
bool CVstPlugin::CreateEffect() {
  return m_library.CreateEffect(&CVstHost::Callback) && m_effect.Attach(m_library.GetEffect());
}

bool CVstPlugin::Unload() {
  // Detaching comes first because the record and the editor's code belong to the library about to
  // be unloaded.
  m_effect.Detach();
  m_library.Unload();
  return true;
}

// ---- Host ----------------------------------------------------------------------------------

CVstHost::CVstHost() { g_host = this; }

CVstHost::~CVstHost() {
  // Virtual calls made from here no longer reach a derived class, so a derived host has to stop
  // its own engine in its own destructor.
  Stop();
  if (m_engineStuck)
    for (auto& p : m_plugins) static_cast<void>(p.release());  // left loaded on purpose
  // A host created later may have taken the place already; it must not be cleared then.
  if (g_host == this) g_host = nullptr;
}

CVstHost* CVstHost::Current() { return g_host; }

CVstEffect* CVstHost::GetCurrentPlugin() { return t_current; }

intptr_t CVstHost::Callback(abi::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  return g_host ? g_host->Dispatch(effect, opcode, index, value, ptr, opt) : 0;
}

intptr_t CVstHost::Dispatch(abi::Effect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  // Calls can nest when an answer makes a plug-in call back again, so the outer caller is put back
  // afterwards.
  CVstEffect* previous = t_current;
  t_current = effect ? FindEffect(effect) : nullptr;
  const intptr_t answer = Answer(opcode, index, value, ptr, opt);
  t_current = previous;
  return answer;
}

void CVstHost::CopyHostString(void* ptr, const char* text) {
  if (!ptr) return;
  char* out = static_cast<char*>(ptr);
  // The target must have room for 64 bytes: up to 63 characters, padded with zeros, and the final
  // zero.
  std::strncpy(out, text, 63);
  out[63] = 0;
}

intptr_t CVstHost::CanDo(const std::string& text) { return text == "sendVstTimeInfo" || text == "sizeWindow" ? 1 : 0; }

intptr_t CVstHost::Answer(int32_t opcode, int32_t, intptr_t, void* ptr, float) {
  switch (opcode) {
    case abi::kHostCanDo:
      return ptr ? CanDo(static_cast<const char*>(ptr)) : 0;
    case abi::kHostGetLanguage:
      return 1;
    case 0: case 3: case 5: case 6: case 8: case 9: case 14: case 25: case 26: case 27: case 30: case 32: case 33:
    case 36: case 40: case 42: case 43: case 44: case 47: case 48:
      return 1;
    default:
      // An opcode not listed above answers 0 up to 49 and 1 from 50 on.
      return opcode > 49 ? 1 : 0;
  }
}

void CVstHost::AddPlugin(std::unique_ptr<CVstPlugin> plugin) {
  if (plugin) m_plugins.push_back(std::move(plugin));
}

bool CVstHost::CloseEffects() {
  bool ok = true;
  for (auto& p : m_plugins) {
    CVstEffect& e = p->Effect();
    // A plug-in whose effect was never attached makes the result false, but the others are still
    // closed.
    if (!e.GetRecord()) {
      ok = false;
      continue;
    }
    if (e.IsClosed()) continue;
    e.Suspend();
    e.Close();
  }
  return ok;
}

bool CVstHost::Start() {
  if (!LoadPlugins()) {
    Stop();
    return false;
  }
  for (auto& p : m_plugins)
    if (!p->CreateEffect()) {
      Stop();
      return false;
    }
  // Asked through Dispatch with no effect, so the plug-ins are set to the same values they get
  // when they ask the host themselves.
  const float rate = static_cast<float>(Dispatch(nullptr, abi::kHostGetSampleRate, 0, 0, nullptr, 0.0f));
  const intptr_t block = Dispatch(nullptr, abi::kHostGetBlockSize, 0, 0, nullptr, 0.0f);
  for (auto& p : m_plugins) {
    CVstEffect& e = p->Effect();
    // Each block size is set while the plug-in is suspended: first 11025 with a trial resume and
    // suspend, then the host's real size before the lasting resume.
    const bool ok = e.Open() && e.SetSampleRate(rate) && e.SetBlockSize(11025) && e.Resume() && e.Suspend();
    e.SetBlockSize(block);
    if (!ok || !e.Resume()) {
      CloseEffects();
      Stop();
      return false;
    }
  }
  if (!StartEngine()) {
    Stop();
    return false;
  }
  return true;
}

// Also runs when Start fails before the engine was started, so StopEngine must return true with
// nothing running, or the plug-ins would stay loaded.
bool CVstHost::Stop() {
  // An engine that does not stop may still be inside a plug-in: the plug-ins stay as they
  // are, loaded.
  if (!StopEngine()) {
    m_engineStuck = true;
    return false;
  }
  const bool ok = CloseEffects();
  while (!m_plugins.empty()) {
    m_plugins.front()->Unload();
    m_plugins.erase(m_plugins.begin());
  }
  return ok;
}

// ---- The instrument player's answers ---------------------------------------------------------

bool CVstInstrumentHost::LoadPlugins() {
  if (m_chain.empty()) return false;
  for (const std::string& path : m_chain) {
    auto plugin = std::make_unique<CVstPlugin>();
    // The first library that fails ends the loading; those already added are unloaded by the Stop
    // that Start then calls.
    if (!plugin->Load(path)) return false;
    AddPlugin(std::move(plugin));
  }
  return true;
}

intptr_t CVstInstrumentHost::Answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case abi::kHostVersion:
      return 2400;
    case 4:  // pin connected
      return 1;
    case abi::kHostGetSampleRate:
      return 44100;
    case abi::kHostGetBlockSize:
      // Equal to kMaxBlockFrames, the cap in RenderBlock, so no block is longer than the size
      // announced to the plug-ins.
      return 4410;
    case abi::kHostGetVendorString:
      CopyHostString(ptr, "Dorvane Corporation");
      return 1;
    case abi::kHostGetProductString:
      CopyHostString(ptr, "Cantorelle Q5 Edition");
      return 1;
    case abi::kHostGetVendorVersion:
      return 1058;
    case abi::kHostSizeWindow:
      return 0;  // no editor window is open
    default:
      return CVstHost::Answer(opcode, index, value, ptr, opt);
  }
}

// Replaces the base list rather than adding to it; the match is exact, including case.
intptr_t CVstInstrumentHost::CanDo(const std::string& text) {
  static const char* const kYes[] = {"sendVstEvents", "sendVstMidiEvent", "sendVstTimeInfo", "sizeWindow",
                                     "openFileSelector", "closeFileSelector"};
  for (const char* yes : kYes)
    if (text == yes) return 1;
  return 0;
}

}  // namespace cant::vst
