#pragma once
// Data blocks built into the program (file-dialog filter lists and the like), by id.
#include <cstddef>

#include "base/WinTypes.h"

class CResourceBlob {
 public:
  CResourceBlob() = default;
  // Loads block id; with a destination, fills it as Load does.
  CResourceBlob(UINT id, void* destination, UINT length);
  ~CResourceBlob() { Free(); }
  CResourceBlob(const CResourceBlob&) = delete;
  CResourceBlob& operator=(const CResourceBlob&) = delete;

  // Releases what was loaded, then loads block id. With a destination, zero-fills its
  // length bytes and copies min(length, size) bytes of the block into it. Returns the size
  // (0 when the block does not exist).
  UINT Load(UINT id, void* destination = nullptr, UINT length = 0);
  void Free();

  const void* GetData() const { return m_data; }
  UINT GetSize() const { return m_size; }

 private:
  const void* m_data = nullptr;
  UINT m_size = 0;
};
