#pragma once
// Page templates: the format of one printed page (paper, margins, per-page corrections,
// paper kind, orientation, name and slot), and the set of templates a part lays its pages
// out with. Lengths are 1/360 mm; 9144 units make an inch.
#include <cstdint>
#include <string>
#include <vector>

class RuzStreamReader;
class RuzStreamWriter;
class IPropertiesOwner;
struct PageTemplateRecord;
struct PartTemplatesRecord;

namespace page_paper {
constexpr int32_t kLetter = 0;
constexpr int32_t kA4 = 1;
constexpr int32_t kLegal = 2;
constexpr int32_t kCustom = 3;
constexpr int32_t kNotSet = 4;
constexpr int32_t kPortrait = 0;
constexpr int32_t kLandscape = 1;
constexpr int32_t kOrientationNotSet = 2;
constexpr int32_t kUnitsPerInch = 9144;
constexpr int32_t kUnitsPerMm = 360;
// Preference ids read by the templates.
constexpr uint32_t kPrefLengthUnit = 48;   // 0 inches, else millimetres
constexpr uint32_t kPrefPaperType = 50;
constexpr uint32_t kPrefOrientation = 51;
}  // namespace page_paper

class CPageTemplate {
 public:
  CPageTemplate() = default;

  // Size, margins, paper type, orientation and slot code back to the defaults; the name and
  // the offsets stay.
  void Reset();
  // All numbers except the slot code; the names are not compared.
  bool Equals(const CPageTemplate& other) const;

  // Size of a scanned page. False (template unchanged) for a resolution of 0 or less.
  bool SetFromPixels(int32_t w, int32_t h, int32_t dpi);
  // One of the 24 built-in rows (see BuiltInRowCount); offsets and slot code stay.
  void SetFromBuiltIn(int32_t row);
  static int32_t BuiltInRowCount();
  // Keep the content centred while the paper changes size.
  void SetWidth(int32_t w);
  void SetHeight(int32_t h);
  // Records paper type and orientation; a standard size for orientation 0 or 1. Margins stay.
  void SetPaper(int32_t type, int32_t orientation);
  void ApplyOffsets();
  void Scale(int32_t percent);

  // Texts of the template lists and of the page size; lengthUnit is preference 48.
  std::string Describe(int32_t lengthUnit) const;
  std::string DescribeSize(int32_t lengthUnit) const;

  void WriteRecord(RuzStreamWriter& out) const;
  // With versioned set, files before 518 hold 16-bit margins and end after the slot code, and
  // the side offsets come with 578; otherwise the full record is read. False on a failed read.
  bool ReadRecord(RuzStreamReader& in, bool versioned);
  // The page description of NIFF input: eleven 16-bit values in pixels. Returns the
  // resolution; 0 or less means the template was left as it was.
  int32_t ReadPixelRecord(RuzStreamReader& in);

  PageTemplateRecord ToRecord() const;
  void FromRecord(const PageTemplateRecord& record);

  int32_t ContentWidth() const { return width - leftMargin - rightMargin; }
  int32_t ContentHeight() const { return height - topMargin - bottomMargin; }

  int32_t width = 77724;
  int32_t height = 100584;
  int32_t topMargin = 4572;
  int32_t bottomMargin = 4572;
  int32_t leftMargin = 4572;
  int32_t rightMargin = 4572;
  int32_t topOffset = 0;
  int32_t bottomOffset = 0;
  int32_t leftOffset = 0;
  int32_t rightOffset = 0;
  int32_t paperType = page_paper::kNotSet;
  int32_t orientation = page_paper::kOrientationNotSet;
  std::string name;
  int32_t slotCode = 5;
};

class CPartPageTemplates {
 public:
  // Slots from the built-in rows of the given paper (preference values 50 and 51).
  CPartPageTemplates(int32_t paperType, int32_t orientation);
  // Slots from the application preferences (null: A4 portrait is not assumed, the slots keep
  // their defaults).
  explicit CPartPageTemplates(const IPropertiesOwner* prefs = nullptr);

  void LoadModeSettings(int32_t paperType, int32_t orientation);
  void LoadModeSettings(const IPropertiesOwner* prefs);

  void SetTemplate(int32_t index, const CPageTemplate& t);
  const CPageTemplate& GetFixedTemplate(int32_t index) const { return m_slots[index & 3]; }

  // The template of page pageIndex under the current mode. Pages past the recognised list
  // take the last recognised template (a default one when there is none).
  CPageTemplate GetTemplate(int32_t pageIndex) const;
  CPageTemplate NextTemplate() { return GetTemplate(m_pageCounter++); }
  void ResetPageCounter() { m_pageCounter = 0; }

  void AddRecognizedPage(const CPageTemplate& t);
  void ResizeRecognized(int32_t n);
  void AppendRecognized(const std::vector<CPageTemplate>& list);
  const std::vector<CPageTemplate>& GetRecognized() const { return m_recognized; }

  int32_t AddOffsetTop(int32_t pageIndex, int32_t delta);
  int32_t AddOffsetBottom(int32_t pageIndex, int32_t delta);
  int32_t AddOffsetLeft(int32_t pageIndex, int32_t delta);
  int32_t AddOffsetRight(int32_t pageIndex, int32_t delta);

  void Scale(int32_t percent);

  int32_t GetMode() const { return m_mode; }
  void SetMode(int32_t mode) { m_mode = mode; }
  int32_t GetPaperType() const { return m_paperType; }
  int32_t GetOrientation() const { return m_orientation; }
  // The part's paper and orientation as chosen (4 and 2: from the preferences); the slots stay.
  void SetPaperType(int32_t type) { m_paperType = type; }
  void SetOrientation(int32_t orientation) { m_orientation = orientation; }

  void WriteRecord(RuzStreamWriter& out) const;
  // False (nothing changed) when the record is damaged, including a count of templates
  // larger than the rest of the stream can hold.
  bool ReadRecord(RuzStreamReader& in);

  PartTemplatesRecord ToRecord() const;
  void FromRecord(const PartTemplatesRecord& record);

 private:
  int32_t AddOffset(int32_t pageIndex, int32_t delta, int32_t CPageTemplate::*field);
  const CPageTemplate& Recognized(int32_t pageIndex) const;

  std::vector<CPageTemplate> m_recognized;
  CPageTemplate m_slots[4];
  int32_t m_pageCounter = 0;
  int32_t m_mode = 1;
  int32_t m_paperType = 0;
  int32_t m_orientation = 0;
};
