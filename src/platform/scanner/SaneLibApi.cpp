/*
 * Implements ISaneApi on top of libsane and chooses which implementation the scanner layer gets.
 * One handle is kept for the open device; option, scan and read calls go through it and give
 * SANE_STATUS_INVAL, zero or false when there is none. Value and string calls first fetch the
 * option's descriptor, which decides the conversion and the buffer size. NewSaneApi asks the
 * installed factory, or makes the libsane version when none is set.
 */
#include <sane/sane.h>
#include <sane/saneopts.h>

#include <cmath>
#include <mutex>

#include "platform/scanner/SaneApi.h"

namespace cant::scanner {

namespace {

// Indexed by status code, so the order must follow ScanStatus.
const char* const kStatusNames[] = {
    "SANE_STATUS_GOOD",     "SANE_STATUS_UNSUPPORTED", "SANE_STATUS_CANCELLED",  "SANE_STATUS_DEVICE_BUSY",
    "SANE_STATUS_INVAL",    "SANE_STATUS_EOF",         "SANE_STATUS_JAMMED",     "SANE_STATUS_NO_DOCS",
    "SANE_STATUS_COVER_OPEN", "SANE_STATUS_IO_ERROR",  "SANE_STATUS_NO_MEM",     "SANE_STATUS_ACCESS_DENIED"};

class SaneLibApi final : public ISaneApi {
 public:
  // Closes the device but does not call sane_exit. Close has to come before Exit, since Exit
  // leaves handle_ set and this would then pass it to a library already shut down.
  ~SaneLibApi() override { Close(); }

  int Init() override {
    SANE_Int version = 0;
    return sane_init(&version, nullptr);
  }
  void Exit() override { sane_exit(); }

  int GetDevices(std::vector<ScanDeviceInfo>* out) override {
    out->clear();
    const SANE_Device** list = nullptr;
    // SANE_TRUE asks for local devices only, so scanners reached over the network are not listed.
    SANE_Status st = sane_get_devices(&list, SANE_TRUE);
    if (st != SANE_STATUS_GOOD) return st;
    // The array ends with a null pointer and belongs to libsane, so the strings are copied out.
    for (int i = 0; list && list[i]; ++i) {
      const SANE_Device* d = list[i];
      out->push_back({d->name ? d->name : "", d->vendor ? d->vendor : "", d->model ? d->model : "",
                      d->type ? d->type : ""});
    }
    return SANE_STATUS_GOOD;
  }

  int Open(const std::string& name) override {
    Close();
    SANE_Handle h = nullptr;
    SANE_Status st = sane_open(name.c_str(), &h);
    // The previous device is already closed by now, so a failed open leaves none open.
    if (st == SANE_STATUS_GOOD) handle_ = h;
    return st;
  }

  void Close() override {
    if (handle_) sane_close(handle_);
    handle_ = nullptr;
  }

  int OptionCount() override {
    if (!handle_) return 0;
    SANE_Int n = 0;
    // Option 0 of every SANE device holds the number of options, itself included; valid indexes
    // run from 0 to n - 1.
    if (sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &n, nullptr) != SANE_STATUS_GOOD) return 0;
    return n;
  }

  // Fills a local copy first, so *out is untouched when this returns false.
  bool GetOption(int index, ScanOption* out) override {
    if (!handle_) return false;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, index);
    if (!d) return false;
    ScanOption o;
    o.name = d->name ? d->name : "";
    o.type = d->type;
    o.unit = d->unit;
    o.size = d->size;
    o.cap = d->cap;
    o.constraint = d->constraint_type;
    // Fixed-point words carry 16 fraction bits: a raw 98304 becomes 1.5. Other types keep their
    // integer value.
    auto num = [&](SANE_Word w) { return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w); };
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
      o.min = num(d->constraint.range->min);
      o.max = num(d->constraint.range->max);
      o.quant = num(d->constraint.range->quant);
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
      const SANE_Word* w = d->constraint.word_list;
      // The first word is the count, not a value: {3, 75, 150, 300} gives three entries.
      for (SANE_Word i = 1; i <= w[0]; ++i) o.words.push_back(num(w[i]));
    } else if (d->constraint_type == SANE_CONSTRAINT_STRING_LIST && d->constraint.string_list) {
      for (int i = 0; d->constraint.string_list[i]; ++i) o.strings.emplace_back(d->constraint.string_list[i]);
    }
    *out = std::move(o);
    return true;
  }

  int GetValue(int index, double* value) override {
    ScanOption o;
    if (!GetOption(index, &o) || !o.Numeric() || o.size < 1) return SANE_STATUS_INVAL;
    // The size is in bytes and the backend writes all of it, so the buffer must hold the whole
    // array although only the first element is returned. A size of 8 gives 3 words, one of them
    // spare.
    std::vector<SANE_Word> buf(static_cast<size_t>(o.size + 3) / sizeof(SANE_Word) + 1);
    SANE_Status st = sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, buf.data(), nullptr);
    if (st == SANE_STATUS_GOOD) *value = o.type == SANE_TYPE_FIXED ? SANE_UNFIX(buf[0]) : static_cast<double>(buf[0]);
    return st;
  }

  int SetValue(int index, double value, int* info) override {
    ScanOption o;
    if (!GetOption(index, &o) || !o.Numeric() || o.size < 1) return SANE_STATUS_INVAL;
    // Array options get the same value in every element.
    const size_t n = static_cast<size_t>(o.size) / sizeof(SANE_Word);
    SANE_Word w = o.type == SANE_TYPE_FIXED ? SANE_FIX(value) : static_cast<SANE_Word>(std::lround(value));
    // Tested on the unrounded value: 0.4 would round to 0 but counts as true here.
    if (o.type == SANE_TYPE_BOOL) w = value != 0 ? SANE_TRUE : SANE_FALSE;
    // A size of 8 gives two elements; one below a full word still gets one, so the backend has a
    // word to read.
    std::vector<SANE_Word> buf(n ? n : 1, w);
    SANE_Int i = 0;
    SANE_Status st = sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, buf.data(), &i);
    // The bits match the kInfo constants. A value the backend adjusted stays in buf, so after
    // kInfoInexact the caller reads it again with GetValue.
    if (info) *info = i;
    return st;
  }

  int GetString(int index, std::string* value) override {
    ScanOption o;
    if (!GetOption(index, &o) || o.type != SANE_TYPE_STRING || o.size < 1) return SANE_STATUS_INVAL;
    // The extra zero byte ends the string even if the backend fills all of its size.
    std::string buf(static_cast<size_t>(o.size) + 1, '\0');
    SANE_Status st = sane_control_option(handle_, index, SANE_ACTION_GET_VALUE, buf.data(), nullptr);
    if (st == SANE_STATUS_GOOD) *value = buf.c_str();
    return st;
  }

  int SetString(int index, const std::string& value, int* info) override {
    ScanOption o;
    if (!GetOption(index, &o) || o.type != SANE_TYPE_STRING || o.size < 1) return SANE_STATUS_INVAL;
    // The option's size counts the terminating zero: a size of 6 takes at most 5 characters.
    // Longer text is refused, not cut.
    if (value.size() + 1 > static_cast<size_t>(o.size)) return SANE_STATUS_INVAL;
    // Allocated at the option's full size, not the text's, because the backend may write the
    // string it really set back into it.
    std::string buf(static_cast<size_t>(o.size), '\0');
    buf.replace(0, value.size(), value);
    SANE_Int i = 0;
    SANE_Status st = sane_control_option(handle_, index, SANE_ACTION_SET_VALUE, buf.data(), &i);
    if (info) *info = i;
    return st;
  }

  int Start() override { return handle_ ? sane_start(handle_) : SANE_STATUS_INVAL; }

  int GetParameters(ScanParameters* out) override {
    if (!handle_) return SANE_STATUS_INVAL;
    SANE_Parameters p{};
    SANE_Status st = sane_get_parameters(handle_, &p);
    if (st != SANE_STATUS_GOOD) return st;
    out->format = p.format;
    out->lastFrame = p.last_frame != 0;
    out->bytesPerLine = p.bytes_per_line;
    out->pixelsPerLine = p.pixels_per_line;
    out->lines = p.lines;
    out->depth = p.depth;
    return SANE_STATUS_GOOD;
  }

  // *length is set on every path, to 0 when no device is open, so the caller can read it whatever
  // the status.
  int Read(uint8_t* buffer, int maxLength, int* length) override {
    SANE_Int n = 0;
    SANE_Status st = handle_ ? sane_read(handle_, buffer, maxLength, &n) : SANE_STATUS_INVAL;
    *length = n;
    return st;
  }

  // Takes no lock, so it gets through while another thread is blocked in Read. The device must not
  // be closed at the same time, as handle_ is unguarded.
  void Cancel() override {
    if (handle_) sane_cancel(handle_);
  }

  std::string StatusText(int status) override {
    const char* s = sane_strstatus(static_cast<SANE_Status>(status));
    return s ? s : "";
  }

 private:
  SANE_Handle handle_ = nullptr;
};

std::mutex g_factoryLock;
SaneApiFactory g_factory;

}  // namespace

std::string ScanStatusName(int status) {
  // Codes outside the table keep their number: 12 gives "SANE_STATUS_12".
  if (status >= 0 && status < static_cast<int>(std::size(kStatusNames))) return kStatusNames[status];
  return "SANE_STATUS_" + std::to_string(status);
}

std::unique_ptr<ISaneApi> CreateSaneLibApi() { return std::make_unique<SaneLibApi>(); }

void SetSaneApiFactory(SaneApiFactory factory) {
  std::lock_guard<std::mutex> l(g_factoryLock);
  g_factory = std::move(factory);
}

// The factory runs with the lock held, so it must not call NewSaneApi or SetSaneApiFactory itself:
// the mutex is not recursive.
std::unique_ptr<ISaneApi> NewSaneApi() {
  std::lock_guard<std::mutex> l(g_factoryLock);
  return g_factory ? g_factory() : CreateSaneLibApi();
}

}  // namespace cant::scanner
