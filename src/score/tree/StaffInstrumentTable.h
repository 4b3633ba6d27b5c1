#pragma once
// The names and programs of a score's instrument table as a staff reads them. The score's own
// table (CInstrumentTemplateTable) answers them; a staff outside a score answers empty names
// and program 0.
#include <cstdint>
#include <string>

class IStaffInstrumentTable {
 public:
  virtual ~IStaffInstrumentTable() = default;
  virtual int32_t GetCount() const = 0;
  virtual std::string GetName(int32_t index) const = 0;
  virtual std::string GetShortName(int32_t index) const = 0;
  virtual int32_t GetProgram(int32_t index) const = 0;
  virtual int32_t GetTranspose(int32_t index) const { return 0; }
  virtual bool IsPercussion(int32_t index) const { return false; }
  virtual uint32_t GetColor(int32_t index) const { return 0; }

 protected:
  IStaffInstrumentTable() = default;
  IStaffInstrumentTable(const IStaffInstrumentTable&) = default;
  IStaffInstrumentTable& operator=(const IStaffInstrumentTable&) = default;
};
