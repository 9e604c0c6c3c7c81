// What an operation of a data layer gives: success, or the message that says
// why it failed, in the system's own words (CP437; the installer's message
// texts where it has one).  A screen shows the message where the interactive
// run shows it; an option prints it on stderr after the program's name, which
// only apps/ adds.
#pragma once
#include <string>
#include <utility>

namespace base {

struct Status {
  std::string Message;  // empty when the operation did not fail
  bool Ok() const { return Message.empty(); }
};

inline Status Failure(std::string message) { return Status{std::move(message)}; }

// A value, and the status of the operation that gave it (the value is its
// default when the operation failed).
template <typename T>
struct Result : Status {
  T Value{};
};

template <typename T>
Result<T> Failed(std::string message) {
  Result<T> r;
  r.Message = std::move(message);
  return r;
}

}  // namespace base
