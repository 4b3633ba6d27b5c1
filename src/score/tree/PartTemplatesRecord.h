#pragma once
// The page templates block of the part record, held as plain data: the page mode, paper
// type and orientation, the four fixed page templates and one template per recognised
// page. The layout's page-template classes (CPageTemplate, CPartPageTemplates) take this
// block over when they land; until then the part reads, keeps, copies and writes it.
#include <cstdint>
#include <string>
#include <vector>

class RuzStreamReader;
class RuzStreamWriter;

struct PageTemplateRecord {
  int32_t width = 77724;    // US Letter, 1/360 mm
  int32_t height = 100584;
  int32_t topMargin = 4572;
  int32_t bottomMargin = 4572;
  int32_t leftMargin = 4572;
  int32_t rightMargin = 4572;
  uint8_t paperType = 4;
  uint8_t orientation = 2;
  std::string name;
  uint8_t slotCode = 5;
  int32_t topOffset = 0;
  int32_t bottomOffset = 0;
  int32_t leftOffset = 0;
  int32_t rightOffset = 0;

  // Files before 518 hold 16-bit margins and stop after the slot code; the left and right
  // offsets come with 578.
  void Read(RuzStreamReader& reader);
  void Write(RuzStreamWriter& writer) const;
  void Scale(int32_t percent);
  bool operator==(const PageTemplateRecord&) const = default;
};

struct PartTemplatesRecord {
  uint16_t mode = 1;
  uint16_t paperType = 0;
  uint16_t orientation = 0;
  PageTemplateRecord fixed[4];
  std::vector<PageTemplateRecord> recognized;

  PartTemplatesRecord();
  // False when the stream failed or the count is larger than the stream can hold.
  bool Read(RuzStreamReader& reader);
  void Write(RuzStreamWriter& writer) const;
  void Scale(int32_t percent);
  bool operator==(const PartTemplatesRecord&) const = default;
};
