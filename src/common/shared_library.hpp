#pragma once

// Functions of a library opened by name on first use (dlopen) rather than linked, so that a start
// that never needs it neither loads nor relocates it. Each loader opens its library once, binds
// every function it calls, and answers "not available" for good when any is missing.

#include <dlfcn.h>

namespace quillora {

// Points `function` at `name` in the opened `library` or in a library it depends on (dlsym
// searches the handle's dependencies too); false when none of them has it.
template <typename Function>
bool bind_function(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

}  // namespace quillora
