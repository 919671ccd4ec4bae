#pragma once
// Libraries that are loaded on first use rather than at start-up (sound, desktop services).
// The function pointer types come from the libraries' own headers, so calls stay type-checked.
#include <dlfcn.h>

// Loads `soname` (for example "libgio-2.0.so.0") for the rest of the process; null when absent.
inline void* OpenRuntimeLibrary(const char* soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// Looks `name` up in `library` (which may be null) into `fn`; true when found.
template <typename F> bool BindSymbol(void* library, const char* name, F& fn)
{
    fn = library ? reinterpret_cast<F>(dlsym(library, name)) : nullptr;
    return fn != nullptr;
}
