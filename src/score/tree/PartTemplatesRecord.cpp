/*
 * Reads, writes and rescales the page templates block of a part. PartTemplatesRecord handles the
 * header values and the template count, and passes each template to PageTemplateRecord in stream
 * order, the fixed ones before the recognised ones. Reading follows the stream's version, while
 * writing has a single layout, the newest one, so what Write produces reads back only under
 * version 578 or higher.
 */
#include "score/tree/PartTemplatesRecord.h"

#include "base/RuzStream.h"

namespace {
constexpr uint16_t kVersionLongMargins = 518;
constexpr uint16_t kVersionSideOffsets = 578;
// The smallest template a reader can meet: 16-bit margins and an empty name.
constexpr int32_t kMinTemplateBytes = 4 + 4 + 4 * 2 + 1 + 1 + 2 + 1;
}  // namespace

void PageTemplateRecord::Read(RuzStreamReader& reader) {
  const uint16_t version = reader.Version();
  width = reader.ReadI32();
  height = reader.ReadI32();
  if (version < kVersionLongMargins) {
    topMargin = reader.ReadI16();
    bottomMargin = reader.ReadI16();
    leftMargin = reader.ReadI16();
    rightMargin = reader.ReadI16();
  } else {
    topMargin = reader.ReadI32();
    bottomMargin = reader.ReadI32();
    leftMargin = reader.ReadI32();
    rightMargin = reader.ReadI32();
  }
  paperType = reader.ReadU8();
  orientation = reader.ReadU8();
  name = reader.ReadStdString();
  slotCode = reader.ReadU8();
  // Offsets an older file lacks keep the values the record already had, which are zero in a fresh
  // one.
  if (version < kVersionLongMargins) return;
  topOffset = reader.ReadI32();
  bottomOffset = reader.ReadI32();
  if (version < kVersionSideOffsets) return;
  leftOffset = reader.ReadI32();
  rightOffset = reader.ReadI32();
}

void PageTemplateRecord::Write(RuzStreamWriter& writer) const {
  writer.WriteI32(width);
  writer.WriteI32(height);
  writer.WriteI32(topMargin);
  writer.WriteI32(bottomMargin);
  writer.WriteI32(leftMargin);
  writer.WriteI32(rightMargin);
  writer.WriteU8(paperType);
  writer.WriteU8(orientation);
  writer.WriteStdString(name);
  writer.WriteU8(slotCode);
  writer.WriteI32(topOffset);
  writer.WriteI32(bottomOffset);
  writer.WriteI32(leftOffset);
  writer.WriteI32(rightOffset);
}

void PageTemplateRecord::Scale(int32_t percent) {
  // The product is taken in 64 bits so that it cannot overflow, and the division drops the
  // fraction: 4572 at 33 percent gives 150876 / 100 = 1508. Scaling down and back up therefore
  // need not restore a size.
  for (int32_t* v : {&width, &height, &topMargin, &bottomMargin, &leftMargin, &rightMargin, &topOffset,
                     &bottomOffset, &leftOffset, &rightOffset})
    *v = static_cast<int32_t>(int64_t(*v) * percent / 100);
  // Set for any percent, even 100.
  paperType = 3;
}

PartTemplatesRecord::PartTemplatesRecord() {
  // Replaces the default code 5 with the slot's index; Read later overwrites it with the stored
  // code.
  for (int i = 0; i < 4; ++i) fixed[i].slotCode = static_cast<uint8_t>(i);
}

bool PartTemplatesRecord::Read(RuzStreamReader& reader) {
  mode = reader.ReadU16();
  paperType = reader.ReadU16();
  orientation = reader.ReadU16();
  for (auto& slot : fixed) slot.Read(reader);
  const uint32_t count = reader.ReadU32();
  if (reader.Failed()) return false;
  // A count the rest of the record cannot hold is a damaged file, not an allocation.
  if (count > static_cast<uint32_t>(reader.Remaining()) / kMinTemplateBytes) {
    // With 100 bytes left and 21 per smallest template, a count of 4 passes and 5 fails here,
    // before anything is allocated.
    reader.SetFailed();
    return false;
  }
  recognized.assign(count, PageTemplateRecord());
  for (auto& page : recognized) page.Read(reader);
  return !reader.Failed();
}

void PartTemplatesRecord::Write(RuzStreamWriter& writer) const {
  writer.WriteU16(mode);
  writer.WriteU16(paperType);
  writer.WriteU16(orientation);
  for (const auto& slot : fixed) slot.Write(writer);
  writer.WriteU32(static_cast<uint32_t>(recognized.size()));
  for (const auto& page : recognized) page.Write(writer);
}

void PartTemplatesRecord::Scale(int32_t percent) {
  for (auto& slot : fixed) slot.Scale(percent);
  for (auto& page : recognized) page.Scale(percent);
}
