// GCC 12 misreads the virtual-base layout of the wrapped exception at -O3 (a false
// -Warray-bounds inside boost's wrapper); the throw itself is sound.
#pragma GCC diagnostic ignored "-Warray-bounds"

#include "recog/nets/Exceptions.h"

#include <boost/throw_exception.hpp>

namespace duzirir {

void ThrowFileRead() { boost::throw_exception(FileReadException()); }

}  // namespace duzirir
