// The program's own failure types. Other failures keep their standard types.
#pragma once

#include <stdexcept>
#include <string>

namespace pi {

// A failure whose message is shown to the user as it stands.
class InstallError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A missing file, in words of our own ("Driver zip not found at: ...").
class FileNotFound : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A tool that overran its time limit. Deliberately not an InstallError.
class CommandTimeout : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace pi
