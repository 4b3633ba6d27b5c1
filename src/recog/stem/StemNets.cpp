#include "recog/stem/StemNets.h"

#include <algorithm>

#include "recog/driver/RunLengths.h"
#include "recog/nets/Duzirir.h"

namespace cant::recog {

int CEngineStemNets::ClassifyStemMiddle(int x, int y, int width, int height) {
  return engine_.ClassifyStemMiddle(x, y, width, height).label;
}
int CEngineStemNets::ClassifyNotehead(int x, int y, int width, int height) {
  return engine_.ClassifyNotehead(x, y, width, height).label;
}
int CEngineStemNets::ClassifySolidNotehead(int x, int y, int width, int height) {
  return engine_.ClassifySolidNotehead(x, y, width, height).label;
}
int CEngineStemNets::ClassifyStemNote(bool onLine, int x, int y, int width, int height) {
  return onLine ? engine_.ClassifyStemNoteOnLine(x, y, width, height).label
                : engine_.ClassifyStemNoteInSpace(x, y, width, height).label;
}

int CEngineStemNets::ClassifyFlags(int x, int y, int width, int height) {
  return engine_.ClassifyFlag(x, y, width, height).label;
}

int StemPageContext::AskFlags(int x, int y, int w, int h) {
  ++netQueries;
  return nets ? nets->ClassifyFlags(x, y, w, h) : kNetReject;
}

void StemPageContext::BeginColumnCache() {
  cacheOn = true;
  for (ColumnCache& c : cache) c.top = c.bottom = -1;
}

void StemPageContext::EndColumnCache() { cacheOn = false; }

int StemPageContext::ColumnCount(int x, int top, int bottom) {
  const auto direct = [&] {
    return CRecogRunLengths::CountBlackOnLine(runs->Columns().Record(x), top, bottom);
  };
  if (!cacheOn || x < 0 || x >= pageWidth) return direct();
  ColumnCache* slot = nullptr;
  for (ColumnCache& c : cache)
    if (c.top == top && c.bottom == bottom) slot = &c;
  if (!slot) {
    slot = &cache[cacheNext];
    cacheNext = (cacheNext + 1) % kColumnCacheSlots;
    slot->top = top;
    slot->bottom = bottom;
    if (++cacheStamp == 0) {  // the stamps wrapped: forget every column
      for (ColumnCache& c : cache) std::fill(c.seen.begin(), c.seen.end(), 0u);
      cacheStamp = 1;
    }
    slot->stamp = cacheStamp;
    if (slot->seen.size() != static_cast<size_t>(pageWidth)) {
      slot->count.assign(static_cast<size_t>(pageWidth), 0);
      slot->seen.assign(static_cast<size_t>(pageWidth), 0u);
    }
  }
  if (slot->seen[static_cast<size_t>(x)] != slot->stamp) {
    slot->count[static_cast<size_t>(x)] = static_cast<int16_t>(direct());
    slot->seen[static_cast<size_t>(x)] = slot->stamp;
  }
  return slot->count[static_cast<size_t>(x)];
}

int StemPageContext::AskStemMiddle(int x, int y, int w, int h) {
  ++netQueries;
  return nets ? nets->ClassifyStemMiddle(x, y, w, h) : kNetReject;
}
int StemPageContext::AskNotehead(int x, int y, int w, int h) {
  ++netQueries;
  return nets ? nets->ClassifyNotehead(x, y, w, h) : kNetReject;
}
int StemPageContext::AskSolidNotehead(int x, int y, int w, int h) {
  ++netQueries;
  return nets ? nets->ClassifySolidNotehead(x, y, w, h) : kNetReject;
}

}  // namespace cant::recog
