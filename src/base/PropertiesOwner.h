#pragma once
// The settings store: typed settings addressed by 32-bit ids, each with a value, a default,
// an edit copy for the preferences dialog and a place on the dialog's pages. The
// application and every score document own one store with two sets: the preference set
// (shown in the preferences dialog) and the internal set (never shown).
//
// Thread use: definitions and the dialog run on the user-interface thread; getters may be
// called from any thread at any time after the definitions. Numbers are held in atomics;
// texts are copied whole under the set's lock, which every writer of values takes.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/Geometry.h"
#include "base/WinTypes.h"

class RuzStreamReader;
class RuzStreamWriter;

class CCmdTarget;
class CPropertySet;
class CPropertyPage;
class CPropertyGroup;

// The font record of a font setting: the 60-byte layout kept in profiles.
struct CLogFont {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
  bool operator==(const CLogFont& o) const;
};
static_assert(sizeof(CLogFont) == 60, "stored font records are 60 bytes");

// One control the preferences dialog creates for a setting.
struct CPropertyControl {
  enum Kind { kStatic = 1, kPushButton = 2, kCheckBox = 3, kRadio = 4, kEdit = 6, kComboBox = 8, kSlider = 9 };
  int kind = 0;
  std::vector<std::string> texts;  // static text, caption, choices, companion caption or slider label format
  CRect rect;                      // relative to the group's inner origin
  std::optional<CRect> companion;  // edit fields' button, sliders' value label
  uint16_t controlId = 0xFFFF;
  int binding = 0;
  int attachment = 0;  // edit: 7 spin, 2 companion button; slider: 1 value label
  int minimum = 0;
  int maximum = 0;
  int radioValue = 0;
  bool sorted = false;
  bool fill = false;
  COLORREF fillColor = 0;
};

// Base of every setting. The type code is one of 'b' 'i' '2' 'd' 's' 'p' 'f' 'c' ('u' here).
class CPropertyItem {
 public:
  CPropertyItem(CPropertyGroup* group, uint32_t id) : m_group(group), m_id(id) {}
  virtual ~CPropertyItem() = default;
  CPropertyItem(const CPropertyItem&) = delete;
  CPropertyItem& operator=(const CPropertyItem&) = delete;

  virtual void SaveToProfile() const = 0;
  virtual void ExchangeEditValue(bool commit) = 0;
  virtual void ResetEditToDefault() = 0;
  virtual void LoadFromProfile(bool intoEditCopy) = 0;
  // Reads the record that follows the id (type byte and value) into the value; false when
  // the stream ran out or failed.
  virtual bool ReadFromRuz(RuzStreamReader& in);
  // Writes the record that follows the id.
  virtual bool WriteToRuz(RuzStreamWriter& out) const;

  uint32_t GetId() const { return m_id; }
  char GetType() const { return static_cast<char>(m_type); }
  CPropertyGroup* GetGroup() const { return m_group; }
  int GetFirstControlKind() const { return m_firstControlKind; }
  const std::vector<CPropertyControl>& GetControls() const { return m_controls; }
  void AddControl(CPropertyControl control);

  // The profile entry name: the id in lower-case hexadecimal ("30" for 48).
  static std::string ProfileKey(uint32_t id);

 protected:
  CPropertyGroup* m_group = nullptr;
  uint32_t m_id = 0;
  uint32_t m_type = 'u';
  int m_firstControlKind = 0;
  std::vector<CPropertyControl> m_controls;
};

// A setting holding a value of type T with its edit copy and default. Numbers are held in
// atomics, so a worker thread reads them without taking the set's lock.
template <class T>
class CPropertyValueItem : public CPropertyItem {
 public:
  static constexpr bool kAtomic = std::is_arithmetic_v<T>;
  CPropertyValueItem(CPropertyGroup* group, uint32_t id, T def) : CPropertyItem(group, id), m_value(def), m_edit(def), m_default(std::move(def)) {}
  // A copy for numbers, a reference for texts and fonts (read it under the set's lock).
  decltype(auto) GetValue() const {
    if constexpr (kAtomic) return m_value.load(std::memory_order_relaxed);
    else return (m_value);
  }
  void SetValue(T v) { m_value = std::move(v); }
  const T& GetEdit() const { return m_edit; }
  void SetEdit(T v) { m_edit = std::move(v); }
  const T& GetDefault() const { return m_default; }
  void ExchangeEditValue(bool commit) override {
    if (commit) m_value = m_edit; else m_edit = GetValue();
  }
  void ResetEditToDefault() override { m_edit = m_default; }

 protected:
  // Where a profile or file read goes.
  void Put(bool intoEditCopy, T v) {
    if (intoEditCopy) m_edit = std::move(v); else m_value = std::move(v);
  }
  std::conditional_t<kAtomic, std::atomic<T>, T> m_value;
  T m_edit;
  T m_default;
};

class CPropertyItem_bool : public CPropertyValueItem<bool> {
 public:
  CPropertyItem_bool(CPropertyGroup* g, uint32_t id, bool def);
  void SaveToProfile() const override;
  void LoadFromProfile(bool intoEditCopy) override;
  bool ReadFromRuz(RuzStreamReader& in) override;
  bool WriteToRuz(RuzStreamWriter& out) const override;
};

class CPropertyItem_int : public CPropertyValueItem<int32_t> {
 public:
  CPropertyItem_int(CPropertyGroup* g, uint32_t id, int32_t def);
  void SaveToProfile() const override;
  void LoadFromProfile(bool intoEditCopy) override;
  bool ReadFromRuz(RuzStreamReader& in) override;
  bool WriteToRuz(RuzStreamWriter& out) const override;
};

class CPropertyItem_dword : public CPropertyValueItem<uint32_t> {
 public:
  CPropertyItem_dword(CPropertyGroup* g, uint32_t id, uint32_t def);
  void SaveToProfile() const override;
  void LoadFromProfile(bool intoEditCopy) override;
  bool ReadFromRuz(RuzStreamReader& in) override;
  bool WriteToRuz(RuzStreamWriter& out) const override;
};

class CPropertyItem_double : public CPropertyValueItem<double> {
 public:
  CPropertyItem_double(CPropertyGroup* g, uint32_t id, double def);
  void SaveToProfile() const override;
  void LoadFromProfile(bool intoEditCopy) override;
  bool ReadFromRuz(RuzStreamReader& in) override;
  bool WriteToRuz(RuzStreamWriter& out) const override;
};

class CPropertyItem_string : public CPropertyValueItem<std::string> {
 public:
  // emptyMeansDefault: an empty stored string counts as not stored.
  CPropertyItem_string(CPropertyGroup* g, uint32_t id, std::string def, bool emptyMeansDefault = false);
  void SaveToProfile() const override;
  void LoadFromProfile(bool intoEditCopy) override;
  bool ReadFromRuz(RuzStreamReader& in) override;
  bool WriteToRuz(RuzStreamWriter& out) const override;
  bool EmptyMeansDefault() const { return m_emptyMeansDefault; }

 private:
  bool m_emptyMeansDefault = false;
};

class CPropertyItem_filepath : public CPropertyItem_string {
 public:
  CPropertyItem_filepath(CPropertyGroup* g, uint32_t id, std::string def);
};

class CPropertyItem_font : public CPropertyValueItem<CLogFont> {
 public:
  CPropertyItem_font(CPropertyGroup* g, uint32_t id, const CLogFont& def);
  void SaveToProfile() const override;
  void LoadFromProfile(bool intoEditCopy) override;
  bool ReadFromRuz(RuzStreamReader& in) override;
  bool WriteToRuz(RuzStreamWriter& out) const override;
};

// A push button on the preferences page; holds no value.
class CPropertyItem_command : public CPropertyItem {
 public:
  CPropertyItem_command(CPropertyGroup* g, uint32_t id, uint32_t commandId);
  uint32_t GetCommandId() const { return m_commandId; }
  void SaveToProfile() const override {}
  void ExchangeEditValue(bool) override {}
  void ResetEditToDefault() override {}
  void LoadFromProfile(bool) override {}
  bool ReadFromRuz(RuzStreamReader&) override { return true; }
  bool WriteToRuz(RuzStreamWriter&) const override { return true; }

 private:
  uint32_t m_commandId = 0;
};

class CPropertyGroup {
 public:
  CPropertyGroup(CPropertyPage* page, uint32_t titleId, const CRect& rect) : m_page(page), m_titleId(titleId), m_rect(rect) {}
  CPropertyPage* GetPage() const { return m_page; }
  uint32_t GetTitleId() const { return m_titleId; }
  const CRect& GetRect() const { return m_rect; }
  // Items of the group in ascending id order (owned by the set).
  const std::map<uint32_t, CPropertyItem*>& Items() const { return m_items; }
  void AddItem(CPropertyItem* item) { m_items.emplace(item->GetId(), item); }

 private:
  CPropertyPage* m_page;
  uint32_t m_titleId;
  CRect m_rect;
  std::map<uint32_t, CPropertyItem*> m_items;
};

class CPropertyPage {
 public:
  CPropertyPage(CPropertySet* set, uint32_t titleId) : m_set(set), m_titleId(titleId) {}
  CPropertySet* GetSet() const { return m_set; }
  uint32_t GetTitleId() const { return m_titleId; }
  const std::map<int32_t, std::unique_ptr<CPropertyGroup>>& Groups() const { return m_groups; }
  CPropertyGroup* AddGroup(int32_t index, std::unique_ptr<CPropertyGroup> g);

 private:
  CPropertySet* m_set;
  uint32_t m_titleId;
  std::map<int32_t, std::unique_ptr<CPropertyGroup>> m_groups;
};

// Runs the preferences dialog over a set; installed by the user-interface layer.
// Returns the dialog's modal result.
using PropertyDialogRunner = int (*)(CPropertySet& set, CCmdTarget* commandTarget, bool restoreReadsProfile, int initialPageTitleId);
void SetPropertyDialogRunner(PropertyDialogRunner runner);

class CPropertySet {
 public:
  explicit CPropertySet(bool persistent) : m_persistent(persistent) {}
  bool IsPersistent() const { return m_persistent; }
  const std::string& GetTitle() const { return m_title; }
  void SetTitle(std::string title) { m_title = std::move(title); }

  const std::map<int32_t, std::unique_ptr<CPropertyPage>>& Pages() const { return m_pages; }
  const std::map<uint32_t, std::unique_ptr<CPropertyItem>>& Items() const { return m_items; }
  CPropertyItem* FindItem(uint32_t id) const;

  // Definition: an id that is already present keeps its first item; returns the item
  // that the set holds under the id afterwards.
  CPropertyItem* AddItem(std::unique_ptr<CPropertyItem> item);
  CPropertyPage* AddPage(int32_t index, std::unique_ptr<CPropertyPage> page);

  // Value access under the set's lock (any thread). Results for an id that is missing or
  // of another type are those of the owner's getters.
  bool GetBool(uint32_t id) const;
  int GetInt(uint32_t id) const;
  DWORD GetDword(uint32_t id) const;
  double GetDouble(uint32_t id) const;
  std::string GetString(uint32_t id) const;
  bool SetBool(uint32_t id, bool v);
  bool SetInt(uint32_t id, int v);
  bool SetDword(uint32_t id, DWORD v);
  bool SetString(uint32_t id, std::string_view v);

  void ExchangeEditValues(bool commit);
  void SaveToProfile() const;
  void ResetEditToDefaults();
  void LoadFromProfile(bool intoEditCopy);
  bool WriteToRuz(RuzStreamWriter& out) const;
  bool ReadFromRuz(RuzStreamReader& in);
  int RunDialog(CCmdTarget* commandTarget, bool restoreReadsProfile, int initialPageTitleId);

  // The lock guarding the values; the dialog holds it exclusively while it commits.
  std::shared_mutex& Lock() const { return m_lock; }

 private:
  template <class Item, class T>
  bool SetTyped(uint32_t id, char type, T v);

  bool m_persistent;
  std::string m_title;
  std::map<int32_t, std::unique_ptr<CPropertyPage>> m_pages;
  std::map<uint32_t, std::unique_ptr<CPropertyItem>> m_items;
  mutable std::shared_mutex m_lock;
};

class IPropertiesOwner {
 public:
  IPropertiesOwner();
  virtual ~IPropertiesOwner();
  IPropertiesOwner(const IPropertiesOwner&) = delete;
  IPropertiesOwner& operator=(const IPropertiesOwner&) = delete;

  // Definition.
  void CreatePreferenceSet(bool persistent);
  void CreateInternalSet(bool persistent);
  void SetPreferenceTitle(std::string title);
  void BeginPage(UINT titleId);
  void BeginGroup(UINT titleId, int left, int top, int right, int bottom);
  void AddBool(UINT id, bool loadFromProfile, bool def);
  void AddInt(UINT id, bool loadFromProfile, int def);
  void AddDword(UINT id, bool loadFromProfile, DWORD def);
  void AddDouble(UINT id, bool loadFromProfile, double def);
  void AddString(UINT id, bool loadFromProfile, std::string def, bool emptyMeansDefault);
  void AddCommand(UINT id, UINT commandId);

  // Controls of the last item defined (nothing when none was defined yet).
  void AddStaticText(std::string text, int left, int top, int right, int bottom, int binding, bool fill = false, COLORREF fillColor = 0);
  void AddStaticTextRes(UINT textId, int left, int top, int right, int bottom, int binding, bool fill = false, COLORREF fillColor = 0);
  void AddPushButton(UINT captionId, int left, int top, int right, int bottom, int binding);
  void AddCheckBox(UINT captionId, int left, int top, int right, int bottom, int binding);
  void AddRadioButton(UINT captionId, int left, int top, int right, int bottom, int binding, int radioValue);
  void AddEdit(int left, int top, int right, int bottom, int binding, int attachment, int minimum, int maximum,
               std::optional<CRect> companion = std::nullopt, UINT companionCaptionId = 0);
  void AddComboBox(std::vector<std::string> choices, int left, int top, int right, int bottom, int binding, bool sorted);
  void AddComboBoxRes(const std::vector<UINT>& choiceIds, int left, int top, int right, int bottom, int binding);
  void AddSlider(int left, int top, int right, int bottom, int minimum, int maximum, int binding, int attachment,
                 std::optional<CRect> label = std::nullopt, std::optional<std::string> labelFormat = std::nullopt);

  // Getters: Pref* read the preference set, the others the internal set.
  bool GetPrefBool(UINT id) const;
  int GetPrefInt(UINT id) const;
  double GetPrefDouble(UINT id) const;
  std::string GetPrefString(UINT id) const;
  DWORD GetPrefDword(UINT id) const;
  bool GetBool(UINT id) const;
  int GetInt(UINT id) const;
  std::string GetString(UINT id) const;
  DWORD GetDword(UINT id) const;

  // Setters: nothing happens for a missing set, id or another type; a persistent set
  // writes the item to the profile at once.
  void SetPrefBool(UINT id, bool v);
  void SetPrefInt(UINT id, int v);
  void SetPrefDword(UINT id, DWORD v);
  void SetBool(UINT id, bool v);
  void SetInt(UINT id, int v);
  void SetString(UINT id, std::string_view v);
  void SetDword(UINT id, DWORD v);

  void ResetToDefaults();
  void LoadFromProfile();
  int RunPreferencesDialog(CCmdTarget* commandTarget, bool restoreReadsProfile, int initialPageTitleId);
  // Score-file settings blocks: the preference set's, then the internal set's. False when
  // the stream failed or a block did not fit the data.
  bool WriteToRuz(RuzStreamWriter& out) const;
  bool ReadFromRuz(RuzStreamReader& in);

  CPropertySet* GetPreferenceSet() const { return m_prefs.get(); }
  CPropertySet* GetInternalSet() const { return m_internal.get(); }

 private:
  struct DefinitionCursor {
    CPropertySet* set = nullptr;
    CPropertyPage* page = nullptr;
    int32_t nextPage = 0;
    CPropertyGroup* group = nullptr;
    int32_t nextGroup = 0;
    CPropertyItem* lastItem = nullptr;
  };
  void StartDefining(CPropertySet* set);
  void Define(std::unique_ptr<CPropertyItem> item);
  void AttachControl(CPropertyControl c);

  std::unique_ptr<CPropertySet> m_prefs;
  std::unique_ptr<CPropertySet> m_internal;
  std::unique_ptr<DefinitionCursor> m_cursor;
};

namespace cant {
// The application's settings store; null when none exists (tests, tools). Callers then use
// the getters' "no set" answers.
IPropertiesOwner* GetAppProperties();
void SetAppProperties(IPropertiesOwner* owner);
}  // namespace cant
