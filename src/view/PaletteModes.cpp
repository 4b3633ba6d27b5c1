/*
 * Keeps the edit mode word and the checked tool behind one interface, served by a plain built-in
 * object until another implementation is registered.
 */
#include "view/PaletteModes.h"

namespace {

class CPlainPaletteModes : public IPaletteModes {
 public:
  uint32_t GetMode() const override { return m_mode; }
  // The group is cleared before the new bit is set, so with kExclusiveMask selecting 0x10 drops
  // 0x100.
  void SelectMode(uint32_t mode, uint32_t exclusiveMask) override { m_mode = (m_mode & ~exclusiveMask) | mode; }
  void ClearMode(uint32_t mode) override { m_mode &= ~mode; }
  uint32_t GetCheckedTool() const override { return m_tool; }
  void SetCheckedTool(uint32_t command) override { m_tool = command; }

 private:
  uint32_t m_mode = 0;
  uint32_t m_tool = 0;
};

CPlainPaletteModes g_plain;
IPaletteModes* g_modes = nullptr;

}  // namespace

IPaletteModes& GetPaletteModes() { return g_modes ? *g_modes : g_plain; }
void SetPaletteModes(IPaletteModes* modes) { g_modes = modes; }
