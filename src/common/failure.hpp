#pragma once

// Failures that end a piece of work abnormally (an exception out of a
// command body or a pool task) are written to the program's log, so that a
// caller that only gets a fixed sentence does not lose the cause.

#include <exception>
#include <string>
#include <string_view>

namespace quillora {

// The exception's own text ("std::bad_alloc", a JSON type error, ...), or
// "unknown exception" for anything that is not a std::exception.
std::string describe_exception(std::exception_ptr failure);

// Writes one line "[quillora] <where> failed: <description>" to standard error.
void log_failure(std::string_view where, std::exception_ptr failure);

}  // namespace quillora
