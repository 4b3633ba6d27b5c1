/*
 * Walks the tagged records of a score image and has a registered creator build one object per
 * record. One template loop, WalkRecords, checks each header, fences the reader to that record's
 * bytes and calls a visitor; the public walk and the ReadObjects overloads differ only in the
 * visitor and table they bring. Creators come from an RuzObjectTable, which must be filled before
 * reading, because a tag it expects but cannot build stops the walk. Damage is signalled through
 * the reader's failed flag, which the loop tests after each visit.
 */
#include "files/RuzChunkFactory.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/StringTable.h"

uint32_t RuzReadStatusMessageId(RuzReadStatus status) {
  return status == RuzReadStatus::Complete ? 0 : 162;  // "File corrupted"
}

// Built once, on the first call. The first character lands in the highest byte, so "part" becomes
// 0x70617274.
const std::vector<uint32_t>& RuzObjectTable::KnownTags() {
  static const std::vector<uint32_t> tags = [] {
    static const char* const kTags[] = {
        // score tree
        "part", "staf", "syst", "meas",
        // chunks
        "vert", "stem", "rest", "tstm", "note", "tnot", "clef", "kysg", "tmsg", "brln", "repe",
        "text", "temp", "temk", "dyns", "expr", "fing", "brth", "arpg", "guch", "pedl",
        // MIDI chunks
        "pchg", "kepr", "meta", "bend", "chpr", "ctrl", "sysx",
        // spanning-mark data
        "slu-", "tie-", "bea-", "tup-", "tri-", "tre-", "gli-", "oss-", "acc-", "al8-", "cre-",
        "dyn-", "ped-", "ped^",
        // spanning-mark anchors
        "slu[", "slu]", "tri[", "tri]", "tup[", "tup]", "oss[", "oss]", "acc[", "acc]", "al8[",
        "al8]", "cre[", "cre]", "dyn[", "dyn]"};
    std::vector<uint32_t> v;
    // The uint8_t casts come first because a plain char may be signed: a byte above 0x7F would
    // otherwise be sign-extended over the higher bytes.
    for (const char* t : kTags)
      v.push_back((uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
                  (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3])));
    return v;
  }();
  return tags;
}

bool RuzObjectTable::IsKnownTag(uint32_t tag) {
  const auto& tags = KnownTags();
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

RuzObjectTable& RuzObjectTable::Global() {
  static RuzObjectTable table(true);
  return table;
}

bool RuzObjectTable::Register(uint32_t tag, RuzObjectCreator creator) {
  // A null creator is refused so that null from Find can only mean "not registered". m_restricted
  // is fixed at construction, so it is read without the lock.
  if (!creator || (m_restricted && !IsKnownTag(tag))) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_creators[tag] = creator;
  return true;
}

RuzObjectCreator RuzObjectTable::Find(uint32_t tag) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto it = m_creators.find(tag);
  return it == m_creators.end() ? nullptr : it->second;
}

// In an open table an unregistered tag is not expected, so its records are skipped; in the global
// table a known tag without a creator ends the read with NoCreator.
bool RuzObjectTable::Expects(uint32_t tag) const {
  if (m_restricted) return IsKnownTag(tag);
  return Find(tag) != nullptr;
}

std::string RuzTagText(uint32_t tag) {
  std::string bytes;
  // Unpacks from the highest byte down, giving the characters in file order.
  for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>(tag >> shift);
  return "\"" + cant::EscapeUnprintable(bytes) + "\"";
}

namespace {
std::string RecordText(const RuzRecordHeader& header, bool withId) {
  std::string text = "the record " + RuzTagText(header.tag);
  if (withId) text += " (id " + std::to_string(header.id) + ")";
  return text + " at byte " + std::to_string(header.start);
}

// The walk itself, with the visitor known at compile time (a file is half a million records).
// On a failure `problem` (when set) says what is wrong and where.
template <class Visit>
RuzReadStatus WalkRecords(RuzStreamReader& reader, Visit&& visit, std::string* problem = nullptr) {
  auto fail = [problem](RuzReadStatus status, std::string text) {
    if (problem) *problem = std::move(text);
    return status;
  };
  reader.ClearReadLimit();
  // An image with nothing left to read is Complete, with no visit made.
  while (!reader.Failed() && reader.Position() < reader.Length()) {
    RuzRecordHeader header;
    header.start = reader.Position();
    header.tag = reader.ReadU32();
    header.length = reader.ReadU16();
    if (reader.Failed())  // cut inside the header
      return fail(RuzReadStatus::Corrupt, "the file ends inside the header of the record at byte " +
                                              std::to_string(header.start));
    // Tested before the id is read, and the reader is not marked failed: the caller learns of this
    // case from the status alone.
    if (header.length == 0)
      return fail(RuzReadStatus::ZeroLength, RecordText(header, false) + " has a length of 0");
    header.id = reader.ReadU32();
    // Summed in 64 bits so that a start near the int32_t limit cannot overflow; the check against
    // Length() then makes the narrowing casts below harmless. With start 100, length 20 and an
    // image of 110 bytes, end is 120 and the message says the file ends 10 bytes after the
    // record's start.
    const int64_t end = int64_t(header.start) + header.length;
    if (reader.Failed() || header.length < ruz::kRecordHeaderSize || end > reader.Length()) {
      reader.SetFailed();
      if (header.length < ruz::kRecordHeaderSize)
        return fail(RuzReadStatus::Corrupt, RecordText(header, false) + " is " + std::to_string(header.length) +
                                                " bytes long, shorter than a record's header");
      return fail(RuzReadStatus::Corrupt, RecordText(header, false) + " is " + std::to_string(header.length) +
                                              " bytes long, but the file ends " +
                                              std::to_string(reader.Length() - header.start) + " bytes after its start");
    }
    // The body is read inside the record only: a reader that wants more fails instead of
    // running into the next record.
    reader.SetReadLimit(static_cast<int32_t>(end));
    const bool go_on = visit(header);
    reader.ClearReadLimit();
    // Tested before go_on, so a visitor that marks the reader failed gets Corrupt whatever it
    // returns.
    if (reader.Failed())
      return fail(RuzReadStatus::Corrupt, RecordText(header, true) + " cannot be read: what it holds does not fit in its " +
                                              std::to_string(header.length) + " bytes, or holds a value out of range");
    if (!go_on)
      return fail(RuzReadStatus::NoCreator, RecordText(header, true) + " is of a kind this program cannot read");
    // A body that read less than its record holds, and an unknown record, are skipped to
    // the record's end.
    reader.Seek(static_cast<int32_t>(end));
  }
  // Reached when the reader had already failed on entry or the last seek failed.
  if (reader.Failed()) return fail(RuzReadStatus::Corrupt, "the records cannot be read");
  return RuzReadStatus::Complete;
}
}  // namespace

RuzReadStatus RuzWalkRecords(RuzStreamReader& reader,
                             const std::function<bool(const RuzRecordHeader&)>& visit) {
  return WalkRecords(reader, visit);
}

bool RuzChunkFactory::ReadObjects(std::list<CScoreObject*>& objects, RuzStreamReader& reader) {
  return ReadObjects(objects, reader, RuzObjectTable::Global()) == RuzReadStatus::Complete;
}

RuzReadStatus RuzChunkFactory::ReadObjects(std::list<CScoreObject*>& objects,
                                           RuzStreamReader& reader, const RuzObjectTable& table) {
  return WalkRecords(reader, [&](const RuzRecordHeader& header) {
    const RuzObjectCreator create = table.Find(header.tag);
    if (!create) {
      // A tag of the format whose class is not available cannot be skipped silently: the
      // document would lose it. Tags outside the format ("scor", the "~" pieces, others)
      // are skipped.
      return !table.Expects(header.tag);
    }
    CScoreObject* object = create(header, reader);
    // Returning true here is not success: the failed flag makes the walk stop with Corrupt, where
    // false would report NoCreator.
    if (!object) {
      reader.SetFailed();
      return true;
    }
    // Appended before the walk looks at the failed flag, so an object with a half-read body still
    // reaches its owner instead of leaking.
    objects.push_back(object);
    return true;
  });
}

bool RuzChunkFactory::ReadObjects(std::vector<CScoreObject*>& objects, RuzStreamReader& reader,
                                  const std::function<void(CScoreObject*)>& each, std::string* problem) {
  const RuzObjectTable& table = RuzObjectTable::Global();
  // Files repeat a handful of tags: the last few creators are kept at hand (the table is
  // locked for each look-up).
  constexpr size_t kRecent = 8;
  uint32_t recentTags[kRecent] = {};
  // A null creator marks an empty slot, so a record whose tag is 0 does not match the zeroed tags.
  RuzObjectCreator recentCreators[kRecent] = {};
  size_t next = 0;
  const RuzReadStatus status = WalkRecords(reader, [&](const RuzRecordHeader& header) {
    RuzObjectCreator create = nullptr;
    for (size_t i = 0; i < kRecent; ++i)
      if (recentCreators[i] && recentTags[i] == header.tag) {
        create = recentCreators[i];
        break;
      }
    if (!create) {
      create = table.Find(header.tag);
      // Tags without a creator are not remembered: each such record takes the locked look-up
      // again.
      if (!create) return !table.Expects(header.tag);
      recentTags[next] = header.tag;
      recentCreators[next] = create;
      // Slots are replaced in turn, not by last use: after slot 7 comes (7 + 1) % 8 = 0, so the
      // ninth different tag evicts the first.
      next = (next + 1) % kRecent;
    }
    CScoreObject* object = create(header, reader);
    if (!object) {
      reader.SetFailed();
      return true;
    }
    objects.push_back(object);
    // Runs before the failed flag is tested, so the callback can also be handed an object whose
    // body was read only in part.
    if (each) each(object);
    return true;
  }, problem);
  return status == RuzReadStatus::Complete;
}
