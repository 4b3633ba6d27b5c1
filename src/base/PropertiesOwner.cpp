/*
 * Keeps typed settings, each found by a numeric id, in two sets: preferences and internal values.
 * An owner creates a set and then describes it through a cursor: pages, groups, items and the
 * controls that show an item, each call building on the one before. Getters and setters go through
 * the set, which checks the item's type tag before casting. Items hold a live value and an edit
 * copy; bulk changes fill the edit copies and then commit them together. Stored values live in the
 * profile under the item's id.
 */
#include "base/PropertiesOwner.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/StringTable.h"
#include "platform/Profile.h"

namespace {

// Both sets share this section, so an id stored by one must not be used for another setting in the
// other.
constexpr std::string_view kSection = "Settings";

// Stays null in programs without a user interface, which RunDialog reports as -1.
std::atomic<PropertyDialogRunner> g_dialogRunner{nullptr};
std::atomic<IPropertiesOwner*> g_appProperties{nullptr};

}  // namespace

namespace cant {
// Acquire here pairs with release in SetAppProperties: a thread that gets the pointer also sees
// the owner as it was built before being published. Ownership stays with the caller.
IPropertiesOwner* GetAppProperties() { return g_appProperties.load(std::memory_order_acquire); }
void SetAppProperties(IPropertiesOwner* owner) { g_appProperties.store(owner, std::memory_order_release); }
}  // namespace cant

void SetPropertyDialogRunner(PropertyDialogRunner runner) { g_dialogRunner.store(runner); }

// Hundredths are stored truncated toward zero. A value such as 4.3 is 429.99999... times
// 100 in binary floating point; the tiny nudge keeps it from being stored as 429 (4.29),
// while genuine fractions of a hundredth (0.126 -> 12) are still cut off.
int32_t DoubleToHundredths(double v) {
  double h = v * 100.0;
  // NaN passes neither range test below, and converting it to an integer is undefined.
  if (std::isnan(h)) return 0;
  // The nudge points away from zero and grows with the value, with a floor of 1e-9 for small ones.
  // For 4.35 the product is 434.99999999999994, and adding 0.000000435 takes it past 435; -4.35
  // gives -435 likewise.
  h += std::copysign(std::max(1.0, std::fabs(h)) * 1e-9, h);
  // Values out of range, infinities included, are clamped first, because casting them would be
  // undefined.
  if (h >= 2147483647.0) return INT32_MAX;
  if (h <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(std::trunc(h));
}

// Compares raw bytes, so whatever follows the terminator in the face name counts too; two fonts
// with the same name can differ there.
bool CLogFont::operator==(const CLogFont& o) const { return std::memcmp(this, &o, sizeof(CLogFont)) == 0; }

// ---------------------------------------------------------------------------------------
// Items

std::string CPropertyItem::ProfileKey(uint32_t id) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", id);
  return buf;
}

void CPropertyItem::AddControl(CPropertyControl c) {
  if (c.binding == 1) {
    // Each radio button gets its own id, counted up from the item's: item 1000 with radio value 2
    // gives 1002. Those following ids must stay free for the buttons.
    c.controlId = static_cast<uint16_t>(c.kind == CPropertyControl::kRadio ? m_id + static_cast<uint32_t>(c.radioValue) : m_id);
    m_firstControlKind = c.kind;
  } else if (c.binding == 2 && c.kind != CPropertyControl::kRadio) {
    // The offset keeps a second control apart from the first: item 0x0123 gives 0x4123.
    c.controlId = static_cast<uint16_t>(m_id + 0x4000);
  } else {
    // Controls not addressed through the item get a shared id, 0 for static text and 0xFFFF for
    // the rest, including radio buttons with binding 2.
    c.controlId = c.kind == CPropertyControl::kStatic ? 0 : 0xFFFF;
  }
  m_controls.push_back(std::move(c));
}

// The tag set here, as in the constructors below, is what Typed checks before it casts, so it has
// to be unique to the class and match the getters and setters.
CPropertyItem_bool::CPropertyItem_bool(CPropertyGroup* g, uint32_t id, bool def) : CPropertyValueItem(g, id, def) { m_type = 'b'; }

void CPropertyItem_bool::SaveToProfile() const { cant::WriteProfileInt(kSection, ProfileKey(m_id), GetValue() ? 1 : 0); }

void CPropertyItem_bool::LoadFromProfile(bool intoEditCopy) {
  // Any stored number other than 0 reads as true.
  Put(intoEditCopy, cant::GetProfileInt(kSection, ProfileKey(m_id), m_default ? 1 : 0) != 0);
}

CPropertyItem_int::CPropertyItem_int(CPropertyGroup* g, uint32_t id, int32_t def) : CPropertyValueItem(g, id, def) { m_type = 'i'; }

void CPropertyItem_int::SaveToProfile() const { cant::WriteProfileInt(kSection, ProfileKey(m_id), GetValue()); }

void CPropertyItem_int::LoadFromProfile(bool intoEditCopy) {
  Put(intoEditCopy, cant::GetProfileInt(kSection, ProfileKey(m_id), m_default));
}

CPropertyItem_dword::CPropertyItem_dword(CPropertyGroup* g, uint32_t id, uint32_t def) : CPropertyValueItem(g, id, def) { m_type = '2'; }

void CPropertyItem_dword::SaveToProfile() const {
  // The cast keeps the bit pattern: 0xFFFFFFFF is stored as -1 and becomes 0xFFFFFFFF again on
  // loading.
  cant::WriteProfileInt(kSection, ProfileKey(m_id), static_cast<int>(GetValue()));
}

void CPropertyItem_dword::LoadFromProfile(bool intoEditCopy) {
  Put(intoEditCopy, static_cast<uint32_t>(cant::GetProfileInt(kSection, ProfileKey(m_id), static_cast<int>(m_default))));
}

CPropertyItem_double::CPropertyItem_double(CPropertyGroup* g, uint32_t id, double def) : CPropertyValueItem(g, id, def) { m_type = 'd'; }

void CPropertyItem_double::SaveToProfile() const {
  // The entry is an integer number of hundredths, so finer digits do not survive a save: 0.126
  // comes back as 0.12. Beyond about 21 million either way the stored value is clamped.
  cant::WriteProfileInt(kSection, ProfileKey(m_id), DoubleToHundredths(GetValue()));
}

void CPropertyItem_double::LoadFromProfile(bool intoEditCopy) {
  // The default takes the same path as a stored value, so without an entry a default of 0.125
  // loads as 0.12.
  int h = cant::GetProfileInt(kSection, ProfileKey(m_id), DoubleToHundredths(m_default));
  Put(intoEditCopy, h / 100.0);
}

CPropertyItem_string::CPropertyItem_string(CPropertyGroup* g, uint32_t id, std::string def, bool emptyMeansDefault)
    : CPropertyValueItem(g, id, std::move(def)), m_emptyMeansDefault(emptyMeansDefault) {
  m_type = 's';
}

void CPropertyItem_string::SaveToProfile() const { cant::WriteProfileString(kSection, ProfileKey(m_id), m_value); }

void CPropertyItem_string::LoadFromProfile(bool intoEditCopy) {
  std::string v = cant::GetProfileString(kSection, ProfileKey(m_id), m_default);
  // Without the flag an empty stored string is a valid value and stays empty.
  if (v.empty() && m_emptyMeansDefault) v = m_default;
  Put(intoEditCopy, std::move(v));
}

CPropertyItem_filepath::CPropertyItem_filepath(CPropertyGroup* g, uint32_t id, std::string def)
    : CPropertyItem_string(g, id, std::move(def)) {
  // Replaces the 's' set by the base constructor. GetString and SetString ask for 's' and so do
  // not match a file path item.
  m_type = 'p';
}

CPropertyItem_font::CPropertyItem_font(CPropertyGroup* g, uint32_t id, const CLogFont& def) : CPropertyValueItem(g, id, def) { m_type = 'f'; }

void CPropertyItem_font::SaveToProfile() const {
  // The structure is stored byte for byte, so changing the layout of CLogFont would make existing
  // entries read wrongly.
  cant::WriteProfileBinary(kSection, ProfileKey(m_id), &m_value, sizeof(CLogFont));
}

void CPropertyItem_font::LoadFromProfile(bool intoEditCopy) {
  auto stored = cant::GetProfileBinary(kSection, ProfileKey(m_id));
  if (!stored) return;  // no entry leaves the font as it is
  CLogFont& dst = intoEditCopy ? m_edit : m_value;
  // A short entry replaces only the leading bytes and a long one is cut, so dst is never overrun.
  std::memcpy(&dst, stored->data(), std::min(stored->size(), sizeof(CLogFont)));
  // Stored bytes need not hold a terminator, so one is forced into the last place.
  dst.lfFaceName[sizeof dst.lfFaceName - 1] = '\0';
}

CPropertyItem_command::CPropertyItem_command(CPropertyGroup* g, uint32_t id, uint32_t commandId)
    : CPropertyItem(g, id), m_commandId(commandId) {
  m_type = 'c';
}

// ---------------------------------------------------------------------------------------
// Pages and sets

CPropertyGroup* CPropertyPage::AddGroup(int32_t index, std::unique_ptr<CPropertyGroup> g) {
  // emplace does not replace: if the index is taken, the new group is destroyed and the caller
  // gets the existing one.
  auto [it, inserted] = m_groups.emplace(index, std::move(g));
  return it->second.get();
}

// Takes no lock, because setters call it through Typed while already holding m_lock, which cannot
// be taken twice by one thread.
CPropertyItem* CPropertySet::FindItem(uint32_t id) const {
  auto it = m_items.find(id);
  return it == m_items.end() ? nullptr : it->second.get();
}

CPropertyItem* CPropertySet::AddItem(std::unique_ptr<CPropertyItem> item) {
  std::unique_lock lock(m_lock);
  // The id has to be read before the item is moved away in the next line.
  const uint32_t id = item->GetId();
  // For an id already present the new item is destroyed and the earlier one returned; Define
  // recognises a duplicate by the differing pointer.
  auto [it, inserted] = m_items.emplace(id, std::move(item));
  return it->second.get();
}

CPropertyPage* CPropertySet::AddPage(int32_t index, std::unique_ptr<CPropertyPage> page) {
  auto [it, inserted] = m_pages.emplace(index, std::move(page));
  return it->second.get();
}

namespace {
// Returns null both for an unknown id and for an item of another type. The static_cast has no
// check of its own and relies on the tag comparison before it.
template <class Item>
const Item* Typed(const CPropertySet& set, uint32_t id, char type) {
  const CPropertyItem* item = set.FindItem(id);
  if (!item || item->GetType() != type) return nullptr;
  return static_cast<const Item*>(item);
}
}  // namespace

// Numbers are atomics and the item maps do not change after the definitions: numeric
// getters need no lock.
bool CPropertySet::GetBool(uint32_t id) const {
  auto* i = Typed<CPropertyItem_bool>(*this, id, 'b');
  return i ? i->GetValue() : false;
}

int CPropertySet::GetInt(uint32_t id) const {
  auto* i = Typed<CPropertyItem_int>(*this, id, 'i');
  // -1 stands for an unknown id or a wrong type and cannot be told from a stored -1.
  return i ? i->GetValue() : -1;
}

DWORD CPropertySet::GetDword(uint32_t id) const {
  auto* i = Typed<CPropertyItem_dword>(*this, id, '2');
  return i ? i->GetValue() : 0;
}

double CPropertySet::GetDouble(uint32_t id) const {
  auto* i = Typed<CPropertyItem_double>(*this, id, 'd');
  return i ? i->GetValue() : -1.0;
}

std::string CPropertySet::GetString(uint32_t id) const {
  // Strings are not atomic, so the copy is made while the lock keeps writers out.
  std::shared_lock lock(m_lock);
  auto* i = Typed<CPropertyItem_string>(*this, id, 's');
  // An unknown id yields the text "error", not an empty string.
  return i ? i->GetValue() : std::string("error");
}

// Changes the value under the exclusive lock, then saves under a shared one, so that other readers
// are not held up by the profile. The exclusive lock must be gone before the shared one is taken,
// or the thread would block itself. The result tells only whether the item was found with the
// right type, not whether saving worked.
template <class Item, class T>
bool CPropertySet::SetTyped(uint32_t id, char type, T v) {
  const CPropertyItem* found = nullptr;
  {
    std::unique_lock lock(m_lock);
    auto* item = const_cast<Item*>(Typed<Item>(*this, id, type));
    if (!item) return false;
    item->SetValue(std::move(v));
    found = item;
  }
  if (m_persistent) {
    // Held through the whole save, this keeps other setters out until the value is written, so an
    // older value cannot land in the profile after a newer one.
    std::shared_lock lock(m_lock);
    found->SaveToProfile();
  }
  return true;
}

bool CPropertySet::SetBool(uint32_t id, bool v) { return SetTyped<CPropertyItem_bool>(id, 'b', v); }
bool CPropertySet::SetInt(uint32_t id, int v) { return SetTyped<CPropertyItem_int>(id, 'i', static_cast<int32_t>(v)); }
bool CPropertySet::SetDword(uint32_t id, DWORD v) { return SetTyped<CPropertyItem_dword>(id, '2', static_cast<uint32_t>(v)); }
bool CPropertySet::SetString(uint32_t id, std::string_view v) {
  return SetTyped<CPropertyItem_string>(id, 's', std::string(v));
}

void CPropertySet::ExchangeEditValues(bool commit) {
  // One lock covers the whole set, so string readers do not see a half-finished exchange. Numeric
  // getters take no lock and may meet old and new values side by side. Nothing is written to the
  // profile here.
  std::unique_lock lock(m_lock);
  for (auto& [id, item] : m_items) {
    item->ExchangeEditValue(commit);
  }
  // A committed bool is normalised to 0 or 1 by its type already (bool holds nothing else).
}

void CPropertySet::SaveToProfile() const {
  // A set that is not persistent can still read the profile through LoadFromProfile, but does not
  // write to it.
  if (!m_persistent) return;
  std::shared_lock lock(m_lock);
  for (auto& [id, item] : m_items) item->SaveToProfile();
}

void CPropertySet::ResetEditToDefaults() {
  std::unique_lock lock(m_lock);
  for (auto& [id, item] : m_items) item->ResetEditToDefault();
}

void CPropertySet::LoadFromProfile(bool intoEditCopy) {
  std::unique_lock lock(m_lock);
  for (auto& [id, item] : m_items) item->LoadFromProfile(intoEditCopy);
}

int CPropertySet::RunDialog(CCmdTarget* commandTarget, bool restoreReadsProfile, int initialPageTitleId) {
  PropertyDialogRunner run = g_dialogRunner.load();
  if (!run) return -1;  // no user interface in this program
  // Called without m_lock held, so the dialog is free to use the set's locking methods.
  return run(*this, commandTarget, restoreReadsProfile, initialPageTitleId);
}

// ---------------------------------------------------------------------------------------
// Owner

IPropertiesOwner::IPropertiesOwner() : m_cursor(std::make_unique<DefinitionCursor>()) {}
IPropertiesOwner::~IPropertiesOwner() = default;

void IPropertiesOwner::StartDefining(CPropertySet* set) {
  *m_cursor = DefinitionCursor{};
  // The fresh cursor has no page, group or last item, so nothing defined from here on can end up
  // in the previous set.
  m_cursor->set = set;
}

// Replaces and destroys any earlier preference set, along with its items. Definition calls go to
// the set created last, so one set should be described completely before the other is created.
void IPropertiesOwner::CreatePreferenceSet(bool persistent) {
  m_prefs = std::make_unique<CPropertySet>(persistent);
  StartDefining(m_prefs.get());
}

void IPropertiesOwner::CreateInternalSet(bool persistent) {
  m_internal = std::make_unique<CPropertySet>(persistent);
  StartDefining(m_internal.get());
}

void IPropertiesOwner::SetPreferenceTitle(std::string title) {
  if (m_prefs) m_prefs->SetTitle(std::move(title));
}

void IPropertiesOwner::BeginPage(UINT titleId) {
  if (!m_cursor->set) return;
  // The cursor keeps the group of the former page, so BeginGroup has to come before the first item
  // of the new one.
  m_cursor->page = m_cursor->set->AddPage(m_cursor->nextPage++, std::make_unique<CPropertyPage>(m_cursor->set, titleId));
}

void IPropertiesOwner::BeginGroup(UINT titleId, int left, int top, int right, int bottom) {
  if (!m_cursor->page) return;
  // Group numbers run on across the pages of a set instead of starting again at each page. Without
  // a page the call is ignored.
  m_cursor->group = m_cursor->page->AddGroup(
      m_cursor->nextGroup++, std::make_unique<CPropertyGroup>(m_cursor->page, titleId, CRect(left, top, right, bottom)));
}

void IPropertiesOwner::Define(std::unique_ptr<CPropertyItem> item) {
  // Cleared first, so that controls following a dropped definition are dropped too rather than
  // attached to the item before it.
  m_cursor->lastItem = nullptr;
  if (!m_cursor->set) return;
  // The address is needed after the move. For a duplicate the item behind it is already destroyed,
  // so it may only be compared.
  CPropertyItem* raw = item.get();
  CPropertyItem* held = m_cursor->set->AddItem(std::move(item));
  // A second definition of an id is dropped, with the controls that follow it; the first
  // one stays the one every lookup finds.
  if (held != raw) return;
  // Items defined outside any group are held by the set alone and are still found by id.
  if (m_cursor->group) m_cursor->group->AddItem(raw);
  m_cursor->lastItem = raw;
}

void IPropertiesOwner::AddBool(UINT id, bool loadFromProfile, bool def) {
  auto item = std::make_unique<CPropertyItem_bool>(m_cursor->group, id, def);
  // Loads straight into the live value, not the edit copy, and before Define makes the item
  // visible to lookups. The other Add functions for values follow the same order.
  if (loadFromProfile) item->LoadFromProfile(false);
  Define(std::move(item));
}

void IPropertiesOwner::AddInt(UINT id, bool loadFromProfile, int def) {
  auto item = std::make_unique<CPropertyItem_int>(m_cursor->group, id, def);
  if (loadFromProfile) item->LoadFromProfile(false);
  Define(std::move(item));
}

void IPropertiesOwner::AddDword(UINT id, bool loadFromProfile, DWORD def) {
  auto item = std::make_unique<CPropertyItem_dword>(m_cursor->group, id, def);
  if (loadFromProfile) item->LoadFromProfile(false);
  Define(std::move(item));
}

void IPropertiesOwner::AddDouble(UINT id, bool loadFromProfile, double def) {
  auto item = std::make_unique<CPropertyItem_double>(m_cursor->group, id, def);
  if (loadFromProfile) item->LoadFromProfile(false);
  Define(std::move(item));
}

void IPropertiesOwner::AddString(UINT id, bool loadFromProfile, std::string def, bool emptyMeansDefault) {
  auto item = std::make_unique<CPropertyItem_string>(m_cursor->group, id, std::move(def), emptyMeansDefault);
  if (loadFromProfile) item->LoadFromProfile(false);
  Define(std::move(item));
}

void IPropertiesOwner::AddCommand(UINT id, UINT commandId) {
  Define(std::make_unique<CPropertyItem_command>(m_cursor->group, id, commandId));
}

void IPropertiesOwner::AttachControl(CPropertyControl c) {
  // A control belongs to the item defined just before it, so the calls that add controls must
  // follow their item directly.
  if (!m_cursor->lastItem) return;
  m_cursor->lastItem->AddControl(std::move(c));
}

void IPropertiesOwner::AddStaticText(std::string text, int left, int top, int right, int bottom, int binding, bool fill,
                                     COLORREF fillColor) {
  CPropertyControl c;
  c.kind = CPropertyControl::kStatic;
  c.texts = {std::move(text)};
  c.rect = CRect(left, top, right, bottom);
  c.binding = binding;
  c.fill = fill;
  c.fillColor = fillColor;
  AttachControl(std::move(c));
}

void IPropertiesOwner::AddStaticTextRes(UINT textId, int left, int top, int right, int bottom, int binding, bool fill,
                                        COLORREF fillColor) {
  // Id 0 means no text and is not looked up.
  AddStaticText(textId ? cant::LoadString(textId) : std::string(), left, top, right, bottom, binding, fill, fillColor);
}

void IPropertiesOwner::AddPushButton(UINT captionId, int left, int top, int right, int bottom, int binding) {
  CPropertyControl c;
  c.kind = CPropertyControl::kPushButton;
  c.texts = {cant::LoadString(captionId)};
  c.rect = CRect(left, top, right, bottom);
  c.binding = binding;
  AttachControl(std::move(c));
}

void IPropertiesOwner::AddCheckBox(UINT captionId, int left, int top, int right, int bottom, int binding) {
  CPropertyControl c;
  c.kind = CPropertyControl::kCheckBox;
  c.texts = {cant::LoadString(captionId)};
  c.rect = CRect(left, top, right, bottom);
  c.binding = binding;
  AttachControl(std::move(c));
}

// Called once for each button of an item; radioValue tells the buttons apart and, with binding 1,
// also sets the control's id.
void IPropertiesOwner::AddRadioButton(UINT captionId, int left, int top, int right, int bottom, int binding, int radioValue) {
  CPropertyControl c;
  c.kind = CPropertyControl::kRadio;
  c.texts = {cant::LoadString(captionId)};
  c.rect = CRect(left, top, right, bottom);
  c.binding = binding;
  c.radioValue = radioValue;
  AttachControl(std::move(c));
}

void IPropertiesOwner::AddEdit(int left, int top, int right, int bottom, int binding, int attachment, int minimum, int maximum,
                               std::optional<CRect> companion, UINT companionCaptionId) {
  CPropertyControl c;
  c.kind = CPropertyControl::kEdit;
  // texts stays empty when there is no caption, so it must be checked before its first element is
  // used.
  if (companionCaptionId) c.texts = {cant::LoadString(companionCaptionId)};
  c.rect = CRect(left, top, right, bottom);
  c.binding = binding;
  c.attachment = attachment;
  // The limits are only recorded with the control here; setters such as SetInt do not apply them.
  c.minimum = minimum;
  c.maximum = maximum;
  c.companion = companion;
  AttachControl(std::move(c));
}

void IPropertiesOwner::AddComboBox(std::vector<std::string> choices, int left, int top, int right, int bottom, int binding,
                                   bool sorted) {
  CPropertyControl c;
  c.kind = CPropertyControl::kComboBox;
  c.texts = std::move(choices);
  c.rect = CRect(left, top, right, bottom);
  c.binding = binding;
  c.sorted = sorted;
  AttachControl(std::move(c));
}

void IPropertiesOwner::AddComboBoxRes(const std::vector<UINT>& choiceIds, int left, int top, int right, int bottom, int binding) {
  std::vector<std::string> texts;
  texts.reserve(choiceIds.size());
  for (UINT id : choiceIds) texts.push_back(cant::LoadString(id));
  // Passed as not sorted, so the choices are handed on in the order of choiceIds.
  AddComboBox(std::move(texts), left, top, right, bottom, binding, false);
}

void IPropertiesOwner::AddSlider(int left, int top, int right, int bottom, int minimum, int maximum, int binding, int attachment,
                                 std::optional<CRect> label, std::optional<std::string> labelFormat) {
  CPropertyControl c;
  c.kind = CPropertyControl::kSlider;
  if (labelFormat) c.texts = {std::move(*labelFormat)};
  c.rect = CRect(left, top, right, bottom);
  c.binding = binding;
  c.attachment = attachment;
  c.minimum = minimum;
  c.maximum = maximum;
  // The label's rectangle shares the field an edit control uses for its companion, and the label's
  // format goes into texts.
  c.companion = label;
  AttachControl(std::move(c));
}

// The value given here covers only a set that was not created. With a set, an unknown id returns
// the set's own answer, so GetPrefInt gives 0 in the first case and -1 in the second.
bool IPropertiesOwner::GetPrefBool(UINT id) const { return m_prefs ? m_prefs->GetBool(id) : false; }
int IPropertiesOwner::GetPrefInt(UINT id) const { return m_prefs ? m_prefs->GetInt(id) : 0; }
double IPropertiesOwner::GetPrefDouble(UINT id) const { return m_prefs ? m_prefs->GetDouble(id) : 0.0; }
std::string IPropertiesOwner::GetPrefString(UINT id) const { return m_prefs ? m_prefs->GetString(id) : std::string(); }
DWORD IPropertiesOwner::GetPrefDword(UINT id) const { return m_prefs ? m_prefs->GetDword(id) : 0; }
bool IPropertiesOwner::GetBool(UINT id) const { return m_internal ? m_internal->GetBool(id) : false; }
int IPropertiesOwner::GetInt(UINT id) const { return m_internal ? m_internal->GetInt(id) : 0; }
std::string IPropertiesOwner::GetString(UINT id) const { return m_internal ? m_internal->GetString(id) : std::string(); }
DWORD IPropertiesOwner::GetDword(UINT id) const { return m_internal ? m_internal->GetDword(id) : 0; }

// The setters drop the set's result: a missing set, an unknown id or a wrong type changes nothing
// and goes unreported.
void IPropertiesOwner::SetPrefBool(UINT id, bool v) { if (m_prefs) m_prefs->SetBool(id, v); }
void IPropertiesOwner::SetPrefInt(UINT id, int v) { if (m_prefs) m_prefs->SetInt(id, v); }
void IPropertiesOwner::SetPrefDword(UINT id, DWORD v) { if (m_prefs) m_prefs->SetDword(id, v); }
void IPropertiesOwner::SetBool(UINT id, bool v) { if (m_internal) m_internal->SetBool(id, v); }
void IPropertiesOwner::SetInt(UINT id, int v) { if (m_internal) m_internal->SetInt(id, v); }
void IPropertiesOwner::SetString(UINT id, std::string_view v) { if (m_internal) m_internal->SetString(id, v); }
void IPropertiesOwner::SetDword(UINT id, DWORD v) { if (m_internal) m_internal->SetDword(id, v); }

void IPropertiesOwner::ResetToDefaults() {
  for (CPropertySet* s : {m_prefs.get(), m_internal.get()}) {
    if (!s) continue;
    // Overwrites the edit copies, including changes not yet committed, and the commit then makes
    // them live. The profile keeps its old values until something saves the set.
    s->ResetEditToDefaults();
    s->ExchangeEditValues(true);
  }
}

void IPropertiesOwner::LoadFromProfile() {
  for (CPropertySet* s : {m_prefs.get(), m_internal.get()}) {
    if (!s) continue;
    // Reading into the edit copies first leaves the live values alone during the slow part; the
    // commit then exchanges them under a single lock.
    s->LoadFromProfile(true);
    s->ExchangeEditValues(true);
  }
}

int IPropertiesOwner::RunPreferencesDialog(CCmdTarget* commandTarget, bool restoreReadsProfile, int initialPageTitleId) {
  // Gives the same -1 as a program without a dialog runner, so callers cannot tell the two cases
  // apart.
  if (!m_prefs) return -1;
  return m_prefs->RunDialog(commandTarget, restoreReadsProfile, initialPageTitleId);
}
