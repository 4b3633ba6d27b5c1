// The MIDI file reader's byte layer over arbitrary bytes: it must fail cleanly, never read
// outside the input, every record it returns must point inside the input, and it must read
// exactly what its plain first form (tests/midi/file/SmfReferenceParser) reads.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "SmfCompare.h"
#include "midi/file/SmfParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size heap copy, so any read past the end is caught by the address sanitizer.
  auto copy = std::make_unique<uint8_t[]>(size ? size : 1);
  for (size_t i = 0; i < size; ++i) copy[i] = data[i];
  cant::smf::File file;
  const cant::smf::Result result = cant::smf::Parse(copy.get(), size, file);
  for (const cant::smf::Event& e : file.events) {
    if (e.kind == cant::smf::EventKind::Meta || e.kind == cant::smf::EventKind::SysEx) {
      if (uint64_t{e.dataOffset} + e.dataLength > size) std::abort();
    }
    if (e.kind == cant::smf::EventKind::Note && e.duration < 0) std::abort();
    if (e.track >= file.tracks.size()) std::abort();
  }
  if (result.errorOffset < 0 || static_cast<uint64_t>(result.errorOffset) > size) std::abort();
  if (!cant::test::SmfDifference(copy.get(), size).empty()) std::abort();
  return 0;
}
