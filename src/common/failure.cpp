/*
 * Rethrows a captured exception to get at its text, and writes that text as a single line to
 * standard error.
 */
#include "common/failure.hpp"

#include <cstdio>

namespace quillora {

std::string describe_exception(std::exception_ptr failure) {
    // rethrow_exception must not be given a null pointer, so that case is answered first.
    if (!failure) return "no exception";
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

void log_failure(std::string_view where, std::exception_ptr failure) {
    const std::string line =
        "[quillora] " + std::string(where) + " failed: " + describe_exception(std::move(failure)) + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace quillora
