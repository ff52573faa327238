#include "sim/plugin_library.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "sim/sim_error.h"

namespace korvane::sim {

#ifdef _WIN32

namespace {

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                             static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          wide.data(), length);
    return wide;
}

std::string system_message(DWORD error) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length != 0 && text != nullptr ? std::string(text, length)
                                                         : "error " + std::to_string(error);
    if (text != nullptr) ::LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.pop_back();
    }
    return message;
}

}  // namespace

void* open_plugin_library(const std::string& path) {
    const std::wstring wide = widen(path);
    // The library's own folder first for the DLLs it needs, as hosts load
    // their plug-ins; a failure shows no dialog box.
    const UINT previous_mode = ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = wide.empty()
                         ? nullptr
                         : ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD error = module == nullptr ? ::GetLastError() : 0;
    ::SetErrorMode(previous_mode);
    if (module == nullptr) {
        throw Error("cannot load the plug-in " + path + ": " +
                    (wide.empty() ? std::string("the path is not UTF-8") : system_message(error)));
    }
    return reinterpret_cast<void*>(module);
}

void* plugin_symbol(void* library, const char* name) {
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_plugin_library(void* library) {
    ::FreeLibrary(static_cast<HMODULE>(library));
}

std::string plugin_resource(void* library, const char* type, int number) {
    const HMODULE module = static_cast<HMODULE>(library);
    HRSRC found = ::FindResourceA(module, MAKEINTRESOURCEA(number), type);
    if (found == nullptr) return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const DWORD size = ::SizeofResource(module, found);
    const void* bytes = loaded != nullptr ? ::LockResource(loaded) : nullptr;
    if (bytes == nullptr) return {};
    return std::string(static_cast<const char*>(bytes), size);
}

#else

void* open_plugin_library(const std::string& path) {
    // A host application keeps the graphics driver loaded for its whole life.
    // Do the same, so that the effect's GPU attempts find the driver as they
    // would in a host, and unloading the effect does not unload the driver
    // with memory it still holds (which a leak checker would report).
    static void* const graphics_driver = ::dlopen("libEGL.so.1", RTLD_NOW | RTLD_NODELETE);
    (void)graphics_driver;
    ::dlerror();
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        throw Error("cannot load the plug-in " + path + ": " +
                    (why != nullptr ? why : "unknown reason"));
    }
    return handle;
}

void* plugin_symbol(void* library, const char* name) {
    return ::dlsym(library, name);
}

void close_plugin_library(void* library) {
    ::dlclose(library);
}

std::string plugin_resource(void*, const char*, int) {
    return {};
}

#endif

}  // namespace korvane::sim
