#include "recog/nets/VerScanner.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

namespace duzirir {

VerObject::Box VerObject::BoundingBox() const {
  if (boxOnly) return box;
  Box b;
  if (columns.empty()) return b;
  b.x = columns.begin()->first;
  b.width = columns.rbegin()->first - b.x + 1;
  int top = 0, bottom = 0;
  bool first = true;
  for (const auto& [col, runs] : columns) {
    if (runs.empty()) continue;
    if (first || runs.front().first < top) top = runs.front().first;
    if (first || runs.back().second > bottom) bottom = runs.back().second;
    first = false;
  }
  b.y = top;
  b.height = bottom - top + 1;
  return b;
}

VerScanner::VerScanner(ImagePtr image, int x, int y, int width, int height)
    : RecogTask(std::move(image), 0), x_(x), y_(y), width_(width), height_(height) {
  if (x == 0 && y == 0 && width == 0 && height == 0 && this->image()) {
    width_ = this->image()->width;
    height_ = this->image()->height;
  }
}

bool VerScanner::Run() {
  columnRuns_.clear();
  objects_.clear();
  FindColumnRuns();
  Group();
  return true;
}

VerObjectList VerScanner::TakeObjects() { return std::exchange(objects_, {}); }

void VerScanner::FindColumnRuns() {
  const Image* img = image().get();
  if (!img || width_ <= 0 || height_ <= 0) return;
  // Only the part of the rectangle that lies on the image is read; the rest is paper.
  const int c0 = std::max(x_, 0);
  const int c1 = std::min(x_ + width_, img->width);
  const int r0 = std::max(y_, 0);
  const int r1 = std::min(y_ + height_, img->height);
  if (c1 <= c0 || r1 <= r0) return;
  // Row by row, in the image's own order; each column's run stays open until a paper pixel.
  std::vector<int> start(static_cast<std::size_t>(c1 - c0), -1);
  auto step = [&](int c, int r, bool ink) {
    int& s = start[static_cast<std::size_t>(c - c0)];
    if (ink) {
      if (s < 0) s = r;
    } else if (s >= 0) {
      columnRuns_.push_back({c, {s, r - 1}});
      s = -1;
    }
  };
  if (img->bits) {
    // Only a column whose pixel differs from the one above opens or closes a run; a byte whose
    // ink is that of the row above (paper under paper, most of a page, or a line's inside) has
    // nothing to do. The first and last bytes are masked to the rectangle's columns.
    const int b0 = c0 >> 3, b1 = (c1 + 7) >> 3;
    std::vector<std::uint8_t> open(static_cast<std::size_t>(b1 - b0), 0);  // columns with a run, by bit
    const auto columnsOf = [&](int b) {
      std::uint8_t mask = 0xFF;
      if (b * 8 < c0) mask &= static_cast<std::uint8_t>(0xFF >> (c0 - b * 8));
      if (b * 8 + 8 > c1) mask &= static_cast<std::uint8_t>(0xFF << (b * 8 + 8 - c1));
      return mask;
    };
    const std::uint8_t firstMask = columnsOf(b0), lastMask = columnsOf(b1 - 1);
    for (int r = r0; r < r1; ++r) {
      const std::uint8_t* row = img->PackedRow(r);
      for (int b = b0; b < b1; ++b) {
        // Eight whole bytes as the row above are passed at once.
        while (b > b0 && b + 8 < b1) {
          std::uint64_t paper, above;
          std::memcpy(&paper, row + b, 8);
          std::memcpy(&above, open.data() + (b - b0), 8);
          if (~paper != above) break;
          b += 8;
        }
        std::uint8_t& o = open[static_cast<std::size_t>(b - b0)];
        std::uint8_t ink = static_cast<std::uint8_t>(~row[b]);
        if (b == b0) ink &= firstMask;
        if (b == b1 - 1) ink &= lastMask;
        std::uint8_t changed = static_cast<std::uint8_t>(ink ^ o);
        if (!changed) continue;
        while (changed) {
          const int k = __builtin_clz(static_cast<unsigned>(changed)) - 24;  // 0 = the byte's first column
          const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> k);
          step(b * 8 + k, r, (ink & bit) != 0);
          changed = static_cast<std::uint8_t>(changed & ~bit);
        }
        o = ink;
      }
    }
  } else {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(c1 - c0));
    for (int r = r0; r < r1; ++r) {
      img->ReadRow(c0, r, c1 - c0, row.data());
      for (int c = c0; c < c1; ++c) step(c, r, row[static_cast<std::size_t>(c - c0)] <= kInkLimit);
    }
  }
  for (int c = c0; c < c1; ++c) {
    const int s = start[static_cast<std::size_t>(c - c0)];
    if (s >= 0) columnRuns_.push_back({c, {s, r1 - 1}});
  }
  // By column; a column's runs were closed top to bottom and keep that order.
  std::stable_sort(columnRuns_.begin(), columnRuns_.end(),
                   [](const ColumnRun& a, const ColumnRun& b) { return a.column < b.column; });
}

namespace {

// An object while it is being grown: all its runs by column, and its runs in the column before
// the one being scanned and in that one (the only columns a new run can touch). Within one
// column an object's runs never overlap, so its runs sorted by column and first row are the
// object's columns.
struct GrowingObject {
  std::vector<std::pair<int, VerRun>> runs;
  std::vector<VerRun> previous, current;
};

bool TouchesAny(const std::vector<VerRun>& runs, const VerRun& run) {
  for (const auto& [s, e] : runs)
    if (e >= run.first - 1 && run.second >= s - 1) return true;
  return false;
}

void Clear(GrowingObject& g) {
  g.runs.clear();
  g.previous.clear();
  g.current.clear();
}

VerObjectPtr Finish(GrowingObject& g, bool boxOnly) {
  auto o = boost::shared_ptr<VerObject>(new VerObject);
  if (boxOnly) {
    int left = g.runs.front().first, right = left, top = g.runs.front().second.first, bottom = g.runs.front().second.second;
    for (const auto& [col, run] : g.runs) {
      left = std::min(left, col);
      right = std::max(right, col);
      top = std::min(top, run.first);
      bottom = std::max(bottom, run.second);
    }
    o->box = VerObject::Box{left, top, right - left + 1, bottom - top + 1};
    o->boxOnly = true;
  } else {
    std::sort(g.runs.begin(), g.runs.end());
    for (const auto& [col, run] : g.runs) {
      auto at = o->columns.empty() ? o->columns.end() : std::prev(o->columns.end());
      if (at == o->columns.end() || at->first != col)
        at = o->columns.emplace_hint(o->columns.end(), col, std::vector<VerRun>{});
      at->second.push_back(run);
    }
  }
  Clear(g);
  return o;
}

}  // namespace

void VerScanner::Group() {
  // Column by column, a run joins the first open object it touches in the column before; any
  // further object it touches merges into that one. An object no run of a column joined is
  // finished there. Objects are handed out in the order they finish (those finishing in one
  // column from the last opened back).
  struct Active {
    std::size_t object;  // into grown
    bool touched;
  };
  std::vector<GrowingObject> grown;
  std::vector<std::size_t> spare;  // finished entries of grown, to reuse
  std::vector<Active> active, made;
  const auto open = [&](int c, const VerRun& run) {
    std::size_t k;
    if (!spare.empty()) {
      k = spare.back();
      spare.pop_back();
    } else {
      k = grown.size();
      grown.emplace_back();
    }
    grown[k].runs.emplace_back(c, run);
    grown[k].current.push_back(run);
    return k;
  };
  const auto finish = [&](std::size_t k) {
    objects_.push_back(Finish(grown[k], boxOnly_));
    spare.push_back(k);
  };
  // The columns with runs in order, each after the column before it when that one has none
  // (where every open object ends).
  std::size_t next = 0;
  int last = -2;
  std::vector<VerRun> runs;  // of the column
  while (next < columnRuns_.size() || !active.empty()) {
    int c;
    std::size_t from = next;
    if (next < columnRuns_.size() && columnRuns_[next].column == last + 1) {
      c = last + 1;
    } else if (!active.empty()) {
      c = last + 1;  // a column without runs
    } else {
      c = columnRuns_[next].column;
    }
    while (next < columnRuns_.size() && columnRuns_[next].column == c) ++next;
    last = c;
    runs.clear();
    for (std::size_t i = from; i < next; ++i) runs.push_back(columnRuns_[i].run);
    for (const Active& a : active) {
      GrowingObject& g = grown[a.object];
      std::swap(g.previous, g.current);
      g.current.clear();
    }
    made.clear();
    for (const VerRun& run : runs) {
      GrowingObject* first = nullptr;
      for (std::size_t i = 0; i < active.size();) {
        GrowingObject& o = grown[active[i].object];
        if (!TouchesAny(o.previous, run)) {
          ++i;
          continue;
        }
        if (!first) {
          o.runs.emplace_back(c, run);
          o.current.push_back(run);
          active[i].touched = true;
          first = &o;
          ++i;
        } else {
          first->runs.insert(first->runs.end(), o.runs.begin(), o.runs.end());
          first->previous.insert(first->previous.end(), o.previous.begin(), o.previous.end());
          first->current.insert(first->current.end(), o.current.begin(), o.current.end());
          Clear(o);
          spare.push_back(active[i].object);
          active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      if (!first) made.push_back({open(c, run), false});
    }
    for (std::size_t i = active.size(); i-- > 0;) {
      if (!active[i].touched) {
        finish(active[i].object);
        active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
    for (auto& a : active) a.touched = false;
    active.insert(active.end(), made.begin(), made.end());
  }
  for (std::size_t i = active.size(); i-- > 0;) finish(active[i].object);
}

}  // namespace duzirir
