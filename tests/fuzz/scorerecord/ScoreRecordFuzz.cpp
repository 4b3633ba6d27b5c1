// Reads arbitrary bytes as the body of a score record and then of a part record, at the
// file version the first two bytes give. Nothing may read outside the bytes, hang, leak or
// allocate what the counts claim without the bytes to back them.
#include <cstddef>
#include <cstdint>

#include "base/RuzStream.h"
#include "score/tree/Part.h"
#include "score/tree/Score.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t version = static_cast<uint16_t>((data[0] << 8) | data[1]);
  RuzStreamReader reader(data + 2, size - 2);
  reader.SetVersion(static_cast<uint16_t>(512 + version % (585 - 512 + 1)));
  CScore score;
  score.ReadRuzHeader(reader);
  reader.ClearError();
  CPart part(1);
  part.ReadBody(reader);
  part.SetScore(&score);  // sizes the grid from whatever id lists were read
  return 0;
}
