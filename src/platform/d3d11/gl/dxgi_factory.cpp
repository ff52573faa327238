// The DXGI factory and adapters: one adapter per OpenGL renderer EGL offers.
#include <algorithm>
#include <atomic>
#include <string>

#include "platform/d3d11/d3d11_api.h"
#include "platform/d3d11/gl/egl_adapters.h"
#include "platform/d3d11/gl/gl_objects.h"

namespace korvane::d3d11gl {

namespace {

// UTF-8 to UTF-16, enough for renderer names; bad bytes become U+FFFD.
std::u16string utf16(const std::string& text) {
    std::u16string out;
    // The header has no increment because each pass moves on by the length of the sequence it
    // decoded. A bad or cut-off lead byte counts as one, so decoding picks up again at the very
    // next byte.
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        char32_t code = 0xFFFD;
        size_t length = 1;
        if (c < 0x80) {
            code = c;
        } else if ((c >> 5) == 0x6 && i + 1 < text.size()) {
            // Drops the marker bits and joins the payloads: the bytes C3 A9 give (0x03 << 6) |
            // 0x29 = 0xE9, which is one UTF-16 unit.
            code = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            length = 2;
        } else if ((c >> 4) == 0xE && i + 2 < text.size()) {
            code = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
            length = 3;
        } else if ((c >> 3) == 0x1E && i + 3 < text.size()) {
            code = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 12) |
                   ((static_cast<unsigned char>(text[i + 2]) & 0x3Fu) << 6) |
                   (static_cast<unsigned char>(text[i + 3]) & 0x3Fu);
            length = 4;
        }
        if (code >= 0x10000) {
            // Code points above 0xFFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper
            // bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
            code -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
        i += length;
    }
    return out;
}

// Keeps its own copy of the probed record, so what it reports does not depend on the list it was
// built from.
class Adapter final : public Unknown<IDXGIAdapter1> {
public:
    Adapter(const EglAdapter& adapter, UINT index) : adapter_(adapter), index_(index) {}

    HRESULT GetDesc1(DXGI_ADAPTER_DESC1* desc) override {
        if (desc == nullptr) return E_INVALIDARG;
        *desc = DXGI_ADAPTER_DESC1{};
        const std::u16string name = utf16(adapter_.renderer);
        // Description holds 128 units, so at most 127 are copied and the last stays free for the
        // terminator.
        const size_t length = std::min<size_t>(name.size(), 127);
        std::copy_n(name.begin(), length, desc->Description);
        desc->Description[length] = 0;
        desc->VendorId = adapter_.vendor_id;
        desc->DedicatedVideoMemory = adapter_.dedicated_memory;
        // Counting from one keeps the first adapter's LUID different from zero. The index follows
        // the cached adapter list, so separate objects for the same adapter report the same LUID.
        desc->AdapterLuid.LowPart = index_ + 1;
        // Read at every call, so the switch can change while the process runs.
        desc->Flags = adapter_.software && !software_accepted() ? DXGI_ADAPTER_FLAG_SOFTWARE
                                                                : DXGI_ADAPTER_FLAG_NONE;
        return S_OK;
    }

    EGLDisplay display() const { return adapter_.display; }

protected:
    void* query(REFIID riid) override {
        if (riid == __uuidof(IDXGIAdapter1)) return static_cast<IDXGIAdapter1*>(this);
        if (riid == __uuidof(IDXGIAdapter)) return static_cast<IDXGIAdapter*>(this);
        return Unknown::query(riid);
    }

private:
    const EglAdapter adapter_;
    const UINT index_;
};

class Factory final : public Unknown<IDXGIFactory1> {
public:
    // Makes a new object at each call. An index past the end gives DXGI_ERROR_NOT_FOUND, which is
    // how callers that count upwards learn where to stop; with no usable renderer that happens at
    // index 0.
    HRESULT EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
        if (adapter == nullptr) return E_INVALIDARG;
        *adapter = nullptr;
        const auto& adapters = egl_adapters();
        if (index >= adapters.size()) return DXGI_ERROR_NOT_FOUND;
        *adapter = new Adapter(adapters[index], index);
        return S_OK;
    }

protected:
    void* query(REFIID riid) override {
        if (riid == __uuidof(IDXGIFactory1)) return static_cast<IDXGIFactory1*>(this);
        return Unknown::query(riid);
    }
};

}  // namespace

// The dynamic cast yields null both for a null pointer and for an adapter of another class, so
// either one comes back as EGL_NO_DISPLAY.
EGLDisplay adapter_display(IDXGIAdapter* adapter) {
    auto* ours = dynamic_cast<Adapter*>(adapter);
    return ours != nullptr ? ours->display() : EGL_NO_DISPLAY;
}

}  // namespace korvane::d3d11gl

HRESULT CreateDXGIFactory1(REFIID riid, void** factory) {
    if (factory == nullptr) return E_INVALIDARG;
    *factory = nullptr;
    // Other interfaces are refused before anything is allocated, with the caller's pointer already
    // set to null.
    if (!(riid == __uuidof(IDXGIFactory1)) && !(riid == __uuidof(IUnknown))) {
        return E_NOINTERFACE;
    }
    *factory = static_cast<IDXGIFactory1*>(new korvane::d3d11gl::Factory());
    return S_OK;
}
