#pragma once
// The engine's exception classes. They carry no message text; the weight-table reader raises
// FileReadException through boost::throw_exception so that it can be cloned.
#include <boost/exception/exception.hpp>

#include <exception>

namespace duzirir {

class Exception : public virtual std::exception, public virtual boost::exception {
 public:
  const char* what() const noexcept override { return "duzirir::Exception"; }
};

class IOException : public virtual Exception {};
class FileException : public virtual Exception {};
class FileReadException : public virtual IOException, public virtual FileException {};

}  // namespace duzirir
