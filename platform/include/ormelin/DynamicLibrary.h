// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a shared library at run time and looking its entry points up: the one loader of the
// radio layer, the camera library and the libraries used on first use (sound, desktop).
#ifndef ORMELIN_DYNAMIC_LIBRARY_H
#define ORMELIN_DYNAMIC_LIBRARY_H

#include <dlfcn.h>

#include <string>
#include <utility>

namespace ormelin {

// Owns one dlopen handle; unloads it when destroyed unless Keep() was called.
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    // Loads `name` with RTLD_NOW | RTLD_LOCAL, by the platform's search for a bare name.
    explicit DynamicLibrary(const std::string& name)
        : m_handle(::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
    }
    ~DynamicLibrary()
    {
        if (m_handle)
            ::dlclose(m_handle);
    }
    DynamicLibrary(DynamicLibrary&& other) noexcept
        : m_handle(std::exchange(other.m_handle, nullptr))
    {
    }
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept
    {
        std::swap(m_handle, other.m_handle);
        return *this;
    }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    explicit operator bool() const { return m_handle != nullptr; }

    // The entry point `symbol` as a function pointer of type Fn; null when absent or not loaded.
    template <typename Fn> Fn Find(const char* symbol) const
    {
        return m_handle ? reinterpret_cast<Fn>(::dlsym(m_handle, symbol)) : nullptr;
    }
    // The same into `fn`; true when found.
    template <typename Fn> bool Bind(const char* symbol, Fn& fn) const
    {
        fn = Find<Fn>(symbol);
        return fn != nullptr;
    }

    // Leaves the library loaded for the rest of the process (its functions stay callable).
    void Keep() { m_handle = nullptr; }

    // Why the last load or lookup failed, as the platform says it.
    static std::string LastError()
    {
        const char* e = ::dlerror();
        return e ? e : std::string();
    }

private:
    void* m_handle = nullptr;
};

} // namespace ormelin

#endif
