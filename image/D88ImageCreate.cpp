// The one allocation of the reader library, in a unit of its own so that
// programs that keep their reader in static storage link no allocator
// through the library.
#include <new>

#include "d88image/D88Image.h"

namespace d88 {

std::unique_ptr<D88Image> D88Image::create() {
  return std::unique_ptr<D88Image>(new (std::nothrow) D88Image());
}

}  // namespace d88
