/*
 * Parses the same bytes with the fast parser and the reference parser and reports where their
 * readings first part. The checks run from the outcome to the header, the tracks and then the
 * event records, and stop at the first mismatch, so the text names the earliest difference in that
 * order. A field counts only if it is compared here, so one added to the parser's structures needs
 * its own check.
 */
#include "SmfCompare.h"

#include "SmfReferenceParser.h"
#include "midi/file/SmfParser.h"

namespace cant::test {

namespace smf = cant::smf;

// The first difference between the two readings, or empty.
std::string SmfDifference(const uint8_t* bytes, size_t size) {
  smf::File fast;
  smf::File plain;
  const smf::Result a = smf::Parse(bytes, size, fast);
  const smf::Result b = smf_reference::Parse(bytes, size, plain);
  // The fast parser's value comes first and the reference's second, so "notes: 3 instead of 4"
  // means the fast one found 3.
  auto differ = [](const char* what, auto x, auto y) {
    return std::string(what) + ": " + std::to_string(x) + " instead of " + std::to_string(y);
  };
  // Checked before the error ids, so that when only one parser fails the message carries both
  // errors and offsets.
  if (a.ok != b.ok)
    return differ("ok", a.ok, b.ok) + " (error " + std::to_string(a.errorId) + " at " + std::to_string(a.errorOffset) +
           ", expected " + std::to_string(b.errorId) + " at " + std::to_string(b.errorOffset) + ")";
  // Two failures with equal errors do not end the comparison: what each parser left in its File
  // must agree as well.
  if (a.errorId != b.errorId) return differ("error", a.errorId, b.errorId);
  if (a.warningId != b.warningId) return differ("warning", a.warningId, b.warningId);
  if (a.errorOffset != b.errorOffset) return differ("error offset", a.errorOffset, b.errorOffset);
  if (fast.bytes != plain.bytes || fast.size != plain.size) return "parsed bytes";
  if (fast.smfOffset != plain.smfOffset) return differ("MThd offset", fast.smfOffset, plain.smfOffset);
  if (fast.riff != plain.riff || fast.format != plain.format || fast.announcedTracks != plain.announcedTracks ||
      fast.rawDivision != plain.rawDivision || fast.division != plain.division || fast.smpte != plain.smpte ||
      fast.smpteMicrosecondsPerQuarter != plain.smpteMicrosecondsPerQuarter)
    return "header fields";
  // Equal sizes are needed before the loop, which indexes both lists with the fast one's count.
  if (fast.tracks.size() != plain.tracks.size()) return differ("tracks", fast.tracks.size(), plain.tracks.size());
  for (size_t i = 0; i < fast.tracks.size(); ++i) {
    const smf::Track& x = fast.tracks[i];
    const smf::Track& y = plain.tracks[i];
    const std::string at = "track " + std::to_string(i) + " ";
    if (x.chunkOffset != y.chunkOffset || x.chunkLength != y.chunkLength) return at + "chunk";
    if (x.eventCount != y.eventCount) return at + differ("events", x.eventCount, y.eventCount);
    if (x.noteCount != y.noteCount) return at + differ("notes", x.noteCount, y.noteCount);
    if (x.lastTime != y.lastTime) return at + differ("last time", x.lastTime, y.lastTime);
    if (x.endOfTrackSeen != y.endOfTrackSeen || x.dropped != y.dropped) return at + "end or drop";
  }
  if (fast.events.size() != plain.events.size()) return differ("records", fast.events.size(), plain.events.size());
  // Records are matched by position, so the same events in another order count as a difference.
  for (size_t i = 0; i < fast.events.size(); ++i) {
    const smf::Event& x = fast.events[i];
    const smf::Event& y = plain.events[i];
    const std::string at = "record " + std::to_string(i) + " ";
    // The kind is cast to int so that std::to_string can print it as a number.
    if (x.kind != y.kind) return at + differ("kind", int(x.kind), int(y.kind));
    if (x.time != y.time) return at + differ("time", x.time, y.time);
    if (x.duration != y.duration) return at + differ("duration", x.duration, y.duration);
    if (x.link != y.link) return at + differ("link", x.link, y.link);
    if (x.dataOffset != y.dataOffset || x.dataLength != y.dataLength) return at + "data";
    if (x.value != y.value) return at + differ("value", x.value, y.value);
    if (x.track != y.track) return at + differ("track", x.track, y.track);
    if (x.status != y.status || x.metaType != y.metaType) return at + "status";
    if (x.data1 != y.data1 || x.data2 != y.data2) return at + "data bytes";
    if (x.releaseVelocity != y.releaseVelocity) return at + "release velocity";
    if (x.channelContext != y.channelContext) return at + "channel context";
    if (x.closed != y.closed) return at + "closed";
  }
  // An empty text means agreement, also when both parsers refused the input in the same way.
  return {};
}

}  // namespace cant::test
