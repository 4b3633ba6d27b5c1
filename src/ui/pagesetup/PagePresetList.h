#pragma once
// The user's list of page presets ("pages.kvp" in the user data folder's "Pages"): page
// templates the page setup dialog offers for a part's page slots. The file is a tag
// ("VER 008"; "VER 007" is read too), a count byte and the templates in the score
// stream's record form.
#include <cstdint>
#include <string>
#include <vector>

#include "render/PageTemplate.h"

class CPagePresetList {
 public:
  // The count is stored in one byte.
  static constexpr size_t kMaxPresets = 255;

  std::vector<CPageTemplate>& Items() { return m_items; }
  const std::vector<CPageTemplate>& Items() const { return m_items; }
  size_t Size() const { return m_items.size(); }

  // The 24 built-in templates: A4, Letter and Legal portrait, then landscape, four each.
  void LoadDefaultPresets();

  // The presets file's full path (its folders are created).
  static std::string DefaultPath();

  // Reads the file. A missing file or one with another tag gives the built-in presets; a file
  // that ends before its last record keeps the records read completely. Returns a message for
  // the user when the file was damaged or not a presets file, else an empty text.
  std::string Load(const std::string& path);
  // Writes the list through a temporary file. False with a message naming the path when the
  // file cannot be written.
  bool Save(const std::string& path, std::string* message) const;
  // The file's bytes for the list.
  std::vector<uint8_t> Serialize() const;

  // Appends; false (list unchanged) when the list is full.
  bool Add(const CPageTemplate& t);
  // Index of the first preset whose display name is the text, -1 when none.
  int32_t Find(const std::string& displayName, int32_t lengthUnit) const;
  // Removes every preset equal to the template; returns how many went.
  int32_t RemoveEqual(const CPageTemplate& t);

  // Size, margins, offsets, paper, orientation and name; the slot role is not compared.
  static bool Same(const CPageTemplate& a, const CPageTemplate& b);
  // The key the dialog's lists and combos match presets by.
  static std::string DisplayName(const CPageTemplate& t, int32_t lengthUnit) { return t.Describe(lengthUnit); }

 private:
  std::vector<CPageTemplate> m_items;
};
