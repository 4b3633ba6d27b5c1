// Reads arbitrary bytes as a score-file stream: the header, then records through the
// factory's walker with body readers that use every primitive. Nothing may read outside the
// image, hang or leak, whatever the lengths and counts say.
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>

#include "files/RuzChunkFactory.h"

namespace {

struct FuzzObject {
  std::string text;
  std::vector<uint32_t> ids;
  std::vector<uint8_t> bytes;
  char buffer[5];
  uint32_t number = 0;
};

CScoreObject* ReadFuzzObject(const RuzRecordHeader& header, RuzStreamReader& r) {
  auto* o = new FuzzObject;
  switch (header.tag & 3) {
    case 0:
      o->number = r.ReadU32();
      o->text = r.ReadStdString();
      break;
    case 1:
      r.ReadIdList(o->ids);
      o->bytes = r.ReadByteVector();
      break;
    case 2:
      r.ReadString(o->buffer, sizeof o->buffer, 1);
      r.ReadLengthPrefixedBlock(o->buffer, sizeof o->buffer);
      break;
    default:
      r.ReadRaw(o->buffer, 4);
      o->text = r.ReadCString(2);
      break;
  }
  return reinterpret_cast<CScoreObject*>(o);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RuzStreamReader reader(data, size);
  if (!reader.ReadHeader()) return 0;
  if (reader.Version() > 600) reader.SetVersion(585);
  RuzObjectTable table;
  for (const char* t : {"meas", "note", "part", "text", "staf", "syst"})
    table.Register((uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
                       (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3])),
                   ReadFuzzObject);
  std::list<CScoreObject*> objects;
  RuzChunkFactory::ReadObjects(objects, reader, table);
  for (CScoreObject* o : objects) delete reinterpret_cast<FuzzObject*>(o);
  return 0;
}
