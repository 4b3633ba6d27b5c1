#pragma once
// How many notes of an imported MusicXML file sound at the file's pitch and start at the
// file's time, staff by staff. What the file says is read straight from its elements: the
// divisions, backups, forwards and chords give each note's onset from the start of the piece
// (a bar lasts as long as the longest of its parts), the pitch element its key. Grace and cue
// notes, rests and unpitched notes are left out on both sides.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "files/musicxml/XmlDocument.h"
#include "musicxml/MusicXmlTestSupport.h"
#include "score/model/TimeSignatureChunk.h"

namespace mxl_test {

// An exact time in wholes.
struct Whole {
  int64_t num = 0, den = 1;
  static Whole Of(int64_t num, int64_t den) {
    if (den < 0) num = -num, den = -den;
    const int64_t g = std::gcd(num, den);
    return g ? Whole{num / g, den / g} : Whole{0, 1};
  }
  Whole operator+(const Whole& o) const { return Of(num * o.den + o.num * den, den * o.den); }
  bool operator<(const Whole& o) const { return num * o.den < o.num * den; }
  double Value() const { return double(num) / double(den); }
};

struct StaffCount {
  int32_t written = 0;   // notes the file gives the staff
  int32_t imported = 0;  // notes the score draws on the staff
  int32_t right = 0;     // of those, at the file's key and onset
  bool operator==(const StaffCount&) const = default;
};

struct NoteAt {
  int32_t key;
  double onset;  // wholes from the start of the piece
};

namespace detail {

inline const CKVXmlElement* Child(const CKVXmlElement& e, const char* name) {
  for (const CKVXmlElement* c = e.m_firstChild; c; c = c->m_next)
    if (c->m_name == name) return c;
  return nullptr;
}
inline int64_t IntOf(const CKVXmlElement* e, int64_t fallback = 0) {
  return e && !e->m_text.empty() ? std::atoll(e->m_text.c_str()) : fallback;
}

// One part's notes: per staff (0-based), with onsets in wholes from their bar's start; and
// per bar, how far the part's elements reach.
struct PartWalk {
  std::map<int32_t, std::vector<std::pair<int32_t, NoteAt>>> notes;  // staff -> (bar, note)
  std::vector<Whole> reach;
  std::vector<Whole> signature;  // the time signature's bar in force in each bar
  int32_t staves = 1;
};

inline PartWalk WalkPart(const CKVXmlElement& part) {
  PartWalk walk;
  int64_t divisions = 1;
  Whole bar = Whole::Of(1, 1);
  int32_t index = 0;
  for (const CKVXmlElement* m = part.m_firstChild; m; m = m->m_next) {
    if (m->m_name != "measure") continue;
    int64_t t = 0, reach = 0, lastOnset = 0;
    for (const CKVXmlElement* c = m->m_firstChild; c; c = c->m_next) {
      if (c->m_name == "attributes") {
        if (const CKVXmlElement* d = Child(*c, "divisions")) divisions = std::max<int64_t>(IntOf(d, 1), 1);
        if (const CKVXmlElement* s = Child(*c, "staves")) walk.staves = std::max<int32_t>(walk.staves, int32_t(IntOf(s, 1)));
        if (const CKVXmlElement* time = Child(*c, "time")) {
          const int64_t beats = IntOf(Child(*time, "beats"), 4), type = IntOf(Child(*time, "beat-type"), 4);
          if (beats > 0 && type > 0) bar = Whole::Of(beats, type);
        }
      } else if (c->m_name == "backup") {
        t = std::max<int64_t>(t - IntOf(Child(*c, "duration")), 0);  // never before the bar's start
      } else if (c->m_name == "forward") {
        t += IntOf(Child(*c, "duration"));
      } else if (c->m_name == "note") {
        const bool chord = Child(*c, "chord") != nullptr, grace = Child(*c, "grace") != nullptr;
        const int64_t duration = IntOf(Child(*c, "duration"));
        const int64_t onset = chord ? lastOnset : t;
        if (!chord && !grace) lastOnset = t;
        const int32_t staff = int32_t(std::max<int64_t>(IntOf(Child(*c, "staff"), 1), 1)) - 1;
        walk.staves = std::max(walk.staves, staff + 1);
        const CKVXmlElement* pitch = Child(*c, "pitch");
        if (pitch && !grace && !Child(*c, "cue")) {
          static const int32_t kSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
          const std::string step = Child(*pitch, "step") ? Child(*pitch, "step")->m_text : "C";
          const size_t s = std::string("CDEFGAB").find(step);
          const CKVXmlElement* alter = Child(*pitch, "alter");
          const int32_t key = int32_t(IntOf(Child(*pitch, "octave"), 4) + 1) * 12 +
                              kSemitones[s == std::string::npos ? 0 : s] +
                              int32_t(std::lround(alter ? std::atof(alter->m_text.c_str()) : 0.0));
          walk.notes[staff].push_back({index, {key, Whole::Of(onset, divisions * 4).Value()}});
        }
        if (!chord && !grace) t += duration;
      }
      reach = std::max(reach, t);
    }
    walk.reach.push_back(Whole::Of(reach, divisions * 4));
    walk.signature.push_back(bar);
    ++index;
  }
  return walk;
}

}  // namespace detail

// The file's notes by staff row of the import (the parts' staves in part-list order).
inline std::vector<std::vector<NoteAt>> WrittenNotesOf(const CKVXmlElement& root) {
  std::map<std::string, const CKVXmlElement*> parts;
  std::vector<std::string> order;
  for (const CKVXmlElement* c = root.m_firstChild; c; c = c->m_next) {
    if (c->m_name == "part-list")
      for (const CKVXmlElement* p = c->m_firstChild; p; p = p->m_next) {
        std::string id;
        if (p->m_name == "score-part" && p->GetAttribute("id", id)) order.push_back(id);
      }
    std::string id;
    if (c->m_name == "part" && c->GetAttribute("id", id) && !parts.count(id)) parts[id] = c;
  }
  std::vector<detail::PartWalk> walks;
  size_t bars = 0;
  for (const std::string& id : order) {
    walks.push_back(parts.count(id) ? detail::WalkPart(*parts[id]) : detail::PartWalk{});
    bars = std::max(bars, walks.back().reach.size());
  }
  // A bar lasts what its longest part holds; a bar that holds nothing, its time signature.
  std::vector<Whole> starts(bars + 1);
  for (size_t b = 0; b < bars; ++b) {
    Whole length, signature = Whole::Of(1, 1);
    for (const auto& walk : walks)
      if (b < walk.reach.size()) {
        if (length < walk.reach[b]) length = walk.reach[b];
        signature = walk.signature[b];
      }
    starts[b + 1] = starts[b] + (length.num > 0 ? length : signature);
  }
  std::vector<std::vector<NoteAt>> rows;
  for (const auto& walk : walks)
    for (int32_t staff = 0; staff < walk.staves; ++staff) {
      std::vector<NoteAt>& row = rows.emplace_back();
      auto found = walk.notes.find(staff);
      if (found == walk.notes.end()) continue;
      for (const auto& [bar, note] : found->second)
        row.push_back({note.key, starts[size_t(bar)].Value() + note.onset});
    }
  return rows;
}
inline std::vector<std::vector<NoteAt>> WrittenNotes(const std::string& path) {
  CKVXmlDocument document;
  if (!XmlParseFile(document, path) || !document.m_root) return {};
  return WrittenNotesOf(*document.m_root);
}
inline std::vector<std::vector<NoteAt>> WrittenNotesInText(const std::string& xml) {
  CKVXmlDocument document;
  if (!XmlParseBuffer(document, xml.data(), xml.size()) || !document.m_root) return {};
  return WrittenNotesOf(*document.m_root);
}

// The imported notes by the staff row they are drawn on, with their keys as sounding without
// the instrument's transposition and their onsets from the start of the piece.
inline std::vector<std::vector<NoteAt>> ImportedNotes(CPart& part) {
  constexpr double kWhole = 172032.0;
  CSystemManager* grid = part.GetSystemManager();
  grid->ComputeVerticalTimes();
  std::vector<std::vector<NoteAt>> rows(size_t(grid->GetStaffCount()));
  double start = 0;
  for (int32_t column = 0; column < grid->GetSystemCount(); ++column) {
    CSystem* system = grid->GetSystem(column);
    for (int32_t row = 0; row < grid->GetStaffCount(); ++row) {
      CMeasure* m = system->GetMeasure(row);
      if (!m) continue;
      for (CMeasureChunk* chunk : m->GetChunks()) {
        auto* event = dynamic_cast<CVerticalEventChunk*>(chunk);
        if (!event || event->IsGrace()) continue;
        const double onset = start + event->GetTime() / kWhole;
        for (int32_t slot = 0; slot < 4; ++slot) {
          CDurationChunk* d = event->GetVoiceChunk(slot);
          if (!d || d->IsRest()) continue;
          if (auto* stem = dynamic_cast<CStemChunk*>(d)) {
            for (CNoteChunk* note : stem->GetNotes()) {
              const uint32_t selector = CNoteChunk::Selector(note->GetPitchWord());
              const int32_t drawn = row + (selector == CNoteChunk::kStaffAbove   ? -1
                                           : selector == CNoteChunk::kStaffBelow ? 1
                                                                                 : 0);
              if (drawn >= 0 && drawn < int32_t(rows.size())) rows[size_t(drawn)].push_back({note->GetMidiKey(true), onset});
            }
          } else {
            std::vector<int32_t> keys;
            d->CollectMidiKeys(keys);
            for (int32_t key : keys) rows[size_t(row)].push_back({key, onset});
          }
        }
      }
    }
    const CTimeSignatureChunk* signature = system->GetTimeSignature();
    const double length = system->GetPerformanceFlag() && signature
                              ? double(signature->GetBarDuration()) * std::max(system->GetBarCount(), 1)
                              : double(system->GetContentDuration());
    start += length / kWhole;
  }
  return rows;
}

// Per staff row: the notes of the file, those of the score, and how many of the score's are
// at a key and onset the file gives (each file note matched once; onsets within 1/20000 of a
// whole, as the score's time units cannot hold every fraction).
inline std::vector<StaffCount> CountRightNotes(const std::vector<std::vector<NoteAt>>& written,
                                               const std::vector<std::vector<NoteAt>>& imported) {
  std::vector<StaffCount> counts(std::max(written.size(), imported.size()));
  for (size_t row = 0; row < counts.size(); ++row) {
    std::vector<NoteAt> want = row < written.size() ? written[row] : std::vector<NoteAt>{};
    const std::vector<NoteAt> have = row < imported.size() ? imported[row] : std::vector<NoteAt>{};
    counts[row].written = int32_t(want.size());
    counts[row].imported = int32_t(have.size());
    for (const NoteAt& note : have) {
      auto match = std::find_if(want.begin(), want.end(), [&](const NoteAt& w) {
        return w.key == note.key && std::abs(w.onset - note.onset) < 5e-5;
      });
      if (match == want.end()) continue;
      ++counts[row].right;
      want.erase(match);
    }
  }
  return counts;
}

inline std::string CountsText(const std::vector<StaffCount>& counts) {
  std::string out;
  for (const StaffCount& c : counts)
    out += (out.empty() ? "" : " ") + std::to_string(c.right) + "/" + std::to_string(c.written) +
           (c.imported != c.written ? "(" + std::to_string(c.imported) + ")" : "");
  return out;
}

}  // namespace mxl_test
