/*
 * Implements the Direct3D 11 device on OpenGL: D3D11CreateDevice picks an EGL display, builds the
 * context and its Core, and the Device then turns descriptions into buffers, textures, views,
 * shaders and states. The creation methods follow one path: clear the out pointer, check the
 * description, return S_FALSE if the caller passed no out pointer, make the context current where
 * OpenGL calls follow, then build the object. OpenGL failures are gathered by calling
 * clear_gl_errors before a batch and gl_result after it, so the two belong together. Objects
 * receive the shared Core, which keeps the context alive after the Device itself is gone.
 */
#include "platform/d3d11/gl/gl_device.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/d3d11/gl/egl_adapters.h"

namespace korvane::d3d11gl {

namespace {

constexpr UINT kMaxTextureSize = D3D11_REQ_TEXTURE2D_U_OR_V_DIMENSION;
// A constant buffer holds at most 4096 constants of 16 bytes, 65536 bytes in all.
constexpr UINT kMaxConstantBufferBytes = 4096 * 16;
// Rows of staging textures start at multiples of this many bytes; CreateTexture2D rounds its
// pitches up to it.
constexpr UINT kStagingRowAlignment = 256;

// OpenGL keeps error flags until they are read, so an error left by an earlier call would be
// blamed on the next object created. Reading until GL_NO_ERROR empties them before a measured
// batch.
void clear_gl_errors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// The result of the OpenGL calls since the last clear_gl_errors.
HRESULT gl_result() {
    HRESULT result = S_OK;
    // More than one flag may be set, so the loop reads them all. Out of memory wins over any other
    // error, whichever comes first, because callers treat the two differently; the rest collapse
    // into E_INVALIDARG.
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        if (error == GL_OUT_OF_MEMORY) {
            result = E_OUTOFMEMORY;
        } else if (result == S_OK) {
            result = E_INVALIDARG;
        }
    }
    return result;
}

// Counts halvings of the larger side down to 1, plus the top level. For 300x200 the sizes are 300,
// 150, 75, 37, 18, 9, 4, 2, 1, so the result is 9.
UINT full_mip_count(UINT width, UINT height) {
    UINT levels = 1;
    for (UINT size = std::max(width, height); size > 1; size >>= 1) ++levels;
    return levels;
}

// Checks that usage, bind flags and CPU access agree, for buffers and textures alike. Immutable
// resources need initial data because nothing can write them later; staging resources must name
// some CPU access and can never be bound to the pipeline. A usage value outside the enum matches
// no case and is refused.
bool usage_fits(D3D11_USAGE usage, UINT bind, UINT cpu, bool has_data) {
    switch (usage) {
        case D3D11_USAGE_DEFAULT:
            return cpu == 0;
        case D3D11_USAGE_IMMUTABLE:
            return cpu == 0 && has_data && (bind & D3D11_BIND_UNORDERED_ACCESS) == 0 &&
                   (bind & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) == 0;
        case D3D11_USAGE_DYNAMIC:
            return cpu == D3D11_CPU_ACCESS_WRITE &&
                   (bind & (D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_RENDER_TARGET |
                            D3D11_BIND_DEPTH_STENCIL)) == 0;
        case D3D11_USAGE_STAGING:
            return bind == 0 && cpu != 0 &&
                   (cpu & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) == 0;
    }
    return false;
}

// Writes `pixels` (rows `pitch` bytes apart) into a level of a texture.
void upload_level(const Texture2D& texture, UINT level, UINT x, UINT y, UINT width, UINT height,
                  const void* pixels, UINT pitch) {
    // The default alignment of 4 would make OpenGL round row starts up, which is wrong for tightly
    // packed rows such as 3 one-byte pixels. An alignment of 1 takes the given pitch literally.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const UINT bytes = texture.format.bytes;
    // OpenGL counts row length in pixels, not bytes, so one call works only when the pitch is a
    // whole number of pixels. With 4-byte pixels a pitch of 512 becomes a row length of 128, while
    // a pitch of 402 leaves a remainder of 2 and takes the row-by-row path.
    if (pitch % bytes == 0) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(pitch / bytes));
        glTextureSubImage2D(texture.name, static_cast<GLint>(level), static_cast<GLint>(x),
                            static_cast<GLint>(y), static_cast<GLsizei>(width),
                            static_cast<GLsizei>(height), texture.format.format,
                            texture.format.type, pixels);
    } else {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        for (UINT row = 0; row < height; ++row) {
            // Each row is sent as an image one pixel high, so the odd pitch matters only to the
            // pointer arithmetic. The row offset is computed in size_t because row times pitch can
            // pass 32 bits.
            glTextureSubImage2D(texture.name, static_cast<GLint>(level), static_cast<GLint>(x),
                                static_cast<GLint>(y + row), static_cast<GLsizei>(width), 1,
                                texture.format.format, texture.format.type,
                                static_cast<const unsigned char*>(pixels) + size_t{row} * pitch);
        }
    }
    // Row length is state of the context, shared with every later upload, so it goes back to its
    // default of 0.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// Sorts a resource into buffer or texture by its dynamic type. If it is neither of this layer's
// classes both pointers stay null, and bound_for then refuses it.
ViewTarget view_target(ID3D11Resource* resource) {
    ViewTarget target;
    target.resource = resource;
    target.buffer = dynamic_cast<Buffer*>(resource);
    target.texture = dynamic_cast<Texture2D*>(resource);
    return target;
}

// Also serves as the type check for the view methods: it returns false when both pointers are
// null. A caller that gets true and finds no buffer may therefore use the texture pointer without
// another test.
bool bound_for(const ViewTarget& target, UINT flag) {
    if (target.buffer != nullptr) return (target.buffer->desc.BindFlags & flag) != 0;
    if (target.texture != nullptr) return (target.texture->desc.BindFlags & flag) != 0;
    return false;
}

// The byte range of a structured buffer view; false when it does not fit.
bool structured_range(const Buffer& buffer, UINT first, UINT count, GLintptr& offset,
                      GLsizeiptr& size) {
    const UINT stride = buffer.desc.StructureByteStride;
    if ((buffer.desc.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) == 0 || stride == 0 ||
        count == 0) {
        return false;
    }
    // Worked out in 64 bits so that a huge first element cannot wrap round and seem to fit. With
    // stride 16 and 1600 bytes, first 10 and count 20 end at 480, giving offset 160 and size 320;
    // first 90 and count 20 end at 1760 and are refused.
    const uint64_t end = (uint64_t{first} + count) * stride;
    if (end > buffer.desc.ByteWidth) return false;
    offset = static_cast<GLintptr>(uint64_t{first} * stride);
    size = static_cast<GLsizeiptr>(uint64_t{count} * stride);
    return true;
}

// Ends a creation: hands the new object to the caller, or releases the half-built one and returns
// the error. The out pointer is not touched on failure, so callers must have set it to null
// beforehand, as the creation methods do on entry.
template <class T>
HRESULT finish(T* object, HRESULT result, T** out) {
    if (FAILED(result)) {
        object->Release();
        return result;
    }
    *out = object;
    return S_OK;
}

bool valid_blend(D3D11_BLEND blend) {
    return blend >= D3D11_BLEND_ZERO && blend <= 19;
}
bool valid_blend_op(D3D11_BLEND_OP op) {
    return op >= D3D11_BLEND_OP_ADD && op <= D3D11_BLEND_OP_MAX;
}
// The enum starts at 1, so a field left at zero in a cleared description is refused. Callers test
// this only when the comparison is in use.
bool valid_comparison(D3D11_COMPARISON_FUNC f) {
    return f >= D3D11_COMPARISON_NEVER && f <= D3D11_COMPARISON_ALWAYS;
}
bool valid_address(D3D11_TEXTURE_ADDRESS_MODE m) {
    return m >= D3D11_TEXTURE_ADDRESS_WRAP && m <= D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
}

// CreateSamplerState has already passed the mode through valid_address, so the final return only
// covers values outside the enum.
GLenum address_mode(D3D11_TEXTURE_ADDRESS_MODE mode) {
    switch (mode) {
        case D3D11_TEXTURE_ADDRESS_WRAP:
            return GL_REPEAT;
        case D3D11_TEXTURE_ADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case D3D11_TEXTURE_ADDRESS_CLAMP:
            return GL_CLAMP_TO_EDGE;
        case D3D11_TEXTURE_ADDRESS_BORDER:
            return GL_CLAMP_TO_BORDER;
        case D3D11_TEXTURE_ADDRESS_MIRROR_ONCE:
            return GL_MIRROR_CLAMP_TO_EDGE;
    }
    return GL_CLAMP_TO_EDGE;
}

// Both APIs list the eight comparisons in the same order, so a shift is enough; Direct3D starts at
// 1 and OpenGL at GL_NEVER. LESS_EQUAL is 4, which gives GL_NEVER + 3, that is GL_LEQUAL. The
// argument must have passed valid_comparison.
GLenum comparison(D3D11_COMPARISON_FUNC f) {
    return GL_NEVER + static_cast<GLenum>(f) - D3D11_COMPARISON_NEVER;
}

}  // namespace

// The parameter has been moved from by the time the body runs, so the body must go through the
// member core_. The Core gets a plain pointer back without a reference, which keeps the device and
// its Core from holding each other alive.
Device::Device(std::shared_ptr<Core> core) : core_(std::move(core)), context_(*this) {
    core_->device = this;
}

// Other objects may still share the Core after the device is gone, so the pointer back to this
// device must be cleared here or it would dangle. ClearState comes first, while the device is
// still registered and its members are intact.
Device::~Device() {
    context_.ClearState();
    core_->device = nullptr;
}

// Answers for the device interface and IUnknown only. A successful query adds a reference that the
// caller must release; any other interface leaves the out pointer null.
HRESULT Device::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (riid == __uuidof(ID3D11Device) || riid == __uuidof(IUnknown)) {
        *object = static_cast<ID3D11Device*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG Device::Release() {
    // The new count is kept in a local because the object, counter included, no longer exists
    // after the delete. The value returned comes from the decrement itself, so only the caller
    // that reaches zero deletes.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

// Creates a buffer in up to two places: a block of CPU memory for staging and dynamic usage, and
// an OpenGL buffer for everything but staging. A dynamic buffer therefore has both, and they start
// out equal when initial data is given.
HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* desc,
                             const D3D11_SUBRESOURCE_DATA* initial_data, ID3D11Buffer** buffer) {
    if (buffer != nullptr) *buffer = nullptr;
    if (desc == nullptr || desc->ByteWidth == 0) return E_INVALIDARG;
    if (initial_data != nullptr && initial_data->pSysMem == nullptr) return E_INVALIDARG;
    if (!usage_fits(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, initial_data != nullptr)) {
        return E_INVALIDARG;
    }
    if ((desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) != 0) {
        return E_INVALIDARG;
    }
    // Constant buffers may carry no other bind flag and must be whole 16-byte constants: 64 bytes
    // pass, 72 do not.
    if ((desc->BindFlags & D3D11_BIND_CONSTANT_BUFFER) != 0 &&
        (desc->BindFlags != D3D11_BIND_CONSTANT_BUFFER || desc->ByteWidth % 16 != 0 ||
         desc->ByteWidth > kMaxConstantBufferBytes)) {
        return E_INVALIDARG;
    }
    if ((desc->MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0) {
        const UINT stride = desc->StructureByteStride;
        // The size must be a whole number of elements: 1600 bytes with stride 16 make 100
        // elements, while stride 48 leaves 16 bytes over and is refused. This lets the default
        // views divide size by stride exactly.
        if (stride == 0 || stride % 4 != 0 || stride > 2048 || desc->ByteWidth % stride != 0 ||
            (desc->BindFlags & (D3D11_BIND_INDEX_BUFFER | D3D11_BIND_VERTEX_BUFFER)) != 0) {
            return E_INVALIDARG;
        }
    } else if ((desc->BindFlags & (D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS)) !=
               0) {
        // Typed and raw buffer views are not part of this layer.
        return E_INVALIDARG;
    }
    // Without an out pointer the caller only asks whether the description is valid. S_FALSE says
    // yes, and returning here means no object is allocated.
    if (buffer == nullptr) return S_FALSE;
    if (!core_->make_current()) return DXGI_ERROR_DEVICE_REMOVED;

    auto* object = new Buffer(core_, *desc);
    const void* data = initial_data != nullptr ? initial_data->pSysMem : nullptr;
    if (desc->Usage == D3D11_USAGE_STAGING || desc->Usage == D3D11_USAGE_DYNAMIC) {
        try {
            // Zero-fills the memory, so a buffer without initial data has defined contents on the
            // CPU side. The allocation is as large as the caller asks, so running out of memory is
            // reported as a result instead of an exception.
            object->cpu.assign(desc->ByteWidth, 0);
        } catch (const std::bad_alloc&) {
            return finish<ID3D11Buffer>(object, E_OUTOFMEMORY, buffer);
        }
        if (data != nullptr) std::memcpy(object->cpu.data(), data, desc->ByteWidth);
    }
    if (desc->Usage != D3D11_USAGE_STAGING) {
        clear_gl_errors();
        glCreateBuffers(1, &object->name);
        // Storage made this way cannot be resized, and without GL_DYNAMIC_STORAGE_BIT OpenGL
        // refuses later glNamedBufferSubData calls. Immutable buffers leave the bit out since
        // their only contents are the data passed here.
        const GLbitfield flags = desc->Usage == D3D11_USAGE_IMMUTABLE ? 0 : GL_DYNAMIC_STORAGE_BIT;
        glNamedBufferStorage(object->name, desc->ByteWidth, data, flags);
        return finish<ID3D11Buffer>(object, gl_result(), buffer);
    }
    *buffer = object;
    return S_OK;
}

// Creates a single 2D texture with its mip levels. Staging textures live purely in CPU memory with
// a layout computed here; others get OpenGL storage and have their initial levels uploaded. The
// checks come first and depend on one another: the format is resolved before the pitch checks need
// its pixel size, and the level count before the multisample checks need it.
HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc,
                                const D3D11_SUBRESOURCE_DATA* initial_data,
                                ID3D11Texture2D** texture) {
    if (texture != nullptr) *texture = nullptr;
    if (desc == nullptr || desc->Width == 0 || desc->Height == 0 || desc->Width > kMaxTextureSize ||
        desc->Height > kMaxTextureSize || desc->ArraySize != 1 || desc->SampleDesc.Count == 0) {
        return E_INVALIDARG;
    }
    const bool depth_bind = (desc->BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0;
    GlFormat format;
    if (!texture_format(desc->Format, depth_bind, format)) return E_INVALIDARG;
    // The depth bind flag and a depth format must go together. DXGI_FORMAT_D32_FLOAT is let
    // through here because the check further down limits its bind flags on its own.
    if (depth_bind != format.depth && desc->Format != DXGI_FORMAT_D32_FLOAT) return E_INVALIDARG;
    if (depth_bind &&
        (desc->BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS)) != 0) {
        return E_INVALIDARG;
    }
    // A depth format is viewed only for depth; reading it takes a typeless one.
    if (desc->Format == DXGI_FORMAT_D32_FLOAT &&
        (desc->BindFlags & ~static_cast<UINT>(D3D11_BIND_DEPTH_STENCIL)) != 0) {
        return E_INVALIDARG;
    }
    if ((desc->BindFlags & (D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_INDEX_BUFFER |
                            D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_STREAM_OUTPUT)) != 0) {
        return E_INVALIDARG;
    }
    const UINT full = full_mip_count(desc->Width, desc->Height);
    // Zero levels asks for the full chain: a 1024x512 texture gets 11. More levels than the chain
    // has are refused.
    const UINT levels = desc->MipLevels == 0 ? full : desc->MipLevels;
    if (levels > full) return E_INVALIDARG;
    const bool multisampled = desc->SampleDesc.Count > 1;
    if (multisampled) {
        UINT quality = 0;
        // For a sample count the format does not support, the query succeeds but leaves quality at
        // 0. The comparison Quality >= quality is then true even for Quality 0, so this one test
        // rejects both unsupported counts and quality levels that do not exist.
        if (FAILED(CheckMultisampleQualityLevels(desc->Format, desc->SampleDesc.Count, &quality)) ||
            desc->SampleDesc.Quality >= quality || levels != 1 ||
            desc->Usage != D3D11_USAGE_DEFAULT || initial_data != nullptr ||
            (desc->BindFlags & D3D11_BIND_UNORDERED_ACCESS) != 0) {
            return E_INVALIDARG;
        }
    } else if (desc->SampleDesc.Quality != 0) {
        return E_INVALIDARG;
    }
    // Dynamic textures are not part of this layer.
    if (desc->Usage == D3D11_USAGE_DYNAMIC) return E_INVALIDARG;
    if (!usage_fits(desc->Usage, desc->BindFlags, desc->CPUAccessFlags, initial_data != nullptr)) {
        return E_INVALIDARG;
    }
    if (initial_data != nullptr) {
        for (UINT level = 0; level < levels; ++level) {
            // Small sides shift down to 0 before the chain ends, so each is held at 1: a width of
            // 5 gives 5, 2, 1 and then 1 again if the height needs more levels. The caller must
            // supply one entry of initial data per level, with a pitch that covers at least one
            // full row.
            const UINT row = std::max(desc->Width >> level, 1u) * format.bytes;
            if (initial_data[level].pSysMem == nullptr || initial_data[level].SysMemPitch < row) {
                return E_INVALIDARG;
            }
        }
    }
    if (texture == nullptr) return S_FALSE;
    if (!core_->make_current()) return DXGI_ERROR_DEVICE_REMOVED;

    // The stored description carries the real level count instead of a requested 0, because the
    // view methods check their mip ranges against it.
    D3D11_TEXTURE2D_DESC resolved = *desc;
    resolved.MipLevels = levels;
    auto* object = new Texture2D(core_, resolved, format);
    if (desc->Usage == D3D11_USAGE_STAGING) {
        size_t total = 0;
        for (UINT level = 0; level < levels; ++level) {
            const UINT row = object->level_width(level) * format.bytes;
            // Rounds the row up to the next multiple of 256. A level 100 pixels wide with 4-byte
            // pixels has 400-byte rows: (400 + 255) / 256 is 2, so the pitch is 512.
            const UINT pitch =
                (row + kStagingRowAlignment - 1) / kStagingRowAlignment * kStagingRowAlignment;
            // Levels lie one after another, so the running total is the start of the next. For
            // 100x50 with 4-byte pixels, level 0 takes 512 * 50 = 25600 bytes and level 1 starts
            // at offset 25600 with a pitch of 256. The offset must be stored before the total
            // grows.
            object->offsets.push_back(total);
            object->pitches.push_back(pitch);
            total += size_t{pitch} * object->level_height(level);
        }
        try {
            object->cpu.assign(total, 0);
        } catch (const std::bad_alloc&) {
            return finish<ID3D11Texture2D>(object, E_OUTOFMEMORY, texture);
        }
        if (initial_data != nullptr) {
            for (UINT level = 0; level < levels; ++level) {
                const UINT row = object->level_width(level) * format.bytes;
                for (UINT y = 0; y < object->level_height(level); ++y) {
                    // Source and destination pitches usually differ, so rows are copied one at a
                    // time. Only the pixel bytes are copied, which leaves the padding zeroed and
                    // never reads past the end of the caller's last row.
                    std::memcpy(object->cpu.data() + object->offsets[level] +
                                    size_t{y} * object->pitches[level],
                                static_cast<const unsigned char*>(initial_data[level].pSysMem) +
                                    size_t{y} * initial_data[level].SysMemPitch,
                                row);
                }
            }
        }
        *texture = object;
        return S_OK;
    }
    clear_gl_errors();
    glCreateTextures(object->target(), 1, &object->name);
    // Multisampled textures have one level, take no initial data and accept no filter or wrap
    // parameters in OpenGL, so those steps belong to the other branch only.
    if (multisampled) {
        // The last argument asks for fixed sample locations. OpenGL requires the textures attached
        // to one framebuffer to agree on it, so colour and depth targets get the same value.
        glTextureStorage2DMultisample(object->name, static_cast<GLsizei>(desc->SampleDesc.Count),
                                      format.internal, static_cast<GLsizei>(desc->Width),
                                      static_cast<GLsizei>(desc->Height), GL_TRUE);
    } else {
        // Immutable storage is needed here, not just preferred: glTextureView, which
        // CreateShaderResourceView uses, accepts only textures allocated this way.
        glTextureStorage2D(object->name, static_cast<GLsizei>(levels), format.internal,
                           static_cast<GLsizei>(desc->Width), static_cast<GLsizei>(desc->Height));
        // What an unbound sampler slot reads with in Direct3D.
        glTextureParameteri(object->name, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTextureParameteri(object->name, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTextureParameteri(object->name, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTextureParameteri(object->name, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (initial_data != nullptr) {
            for (UINT level = 0; level < levels; ++level) {
                upload_level(*object, level, 0, 0, object->level_width(level),
                             object->level_height(level), initial_data[level].pSysMem,
                             initial_data[level].SysMemPitch);
            }
        }
    }
    return finish<ID3D11Texture2D>(object, gl_result(), texture);
}

// Makes a view for reading a resource in shaders. A structured buffer yields a byte range; a
// texture yields either its own name or, when only some levels or another format are wanted, a
// separate OpenGL texture view over the same storage.
HRESULT Device::CreateShaderResourceView(ID3D11Resource* resource,
                                         const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                         ID3D11ShaderResourceView** view) {
    if (view != nullptr) *view = nullptr;
    if (resource == nullptr) return E_INVALIDARG;
    ViewTarget target = view_target(resource);
    if (!bound_for(target, D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
    D3D11_SHADER_RESOURCE_VIEW_DESC d{};
    GLintptr offset = 0;
    GLsizeiptr size = 0;
    GLenum view_internal = 0;
    if (target.buffer != nullptr) {
        const Buffer& buffer = *target.buffer;
        if (desc != nullptr) {
            d = *desc;
        } else {
            d.Format = DXGI_FORMAT_UNKNOWN;
            d.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
            d.Buffer.FirstElement = 0;
            // A buffer without a stride gets 0 elements, which avoids dividing by zero and makes
            // structured_range refuse the view below.
            d.Buffer.NumElements = buffer.desc.StructureByteStride
                                       ? buffer.desc.ByteWidth / buffer.desc.StructureByteStride
                                       : 0;
        }
        if (d.ViewDimension != D3D11_SRV_DIMENSION_BUFFER || d.Format != DXGI_FORMAT_UNKNOWN ||
            !structured_range(buffer, d.Buffer.FirstElement, d.Buffer.NumElements, offset, size)) {
            return E_INVALIDARG;
        }
    } else {
        const Texture2D& texture = *target.texture;
        const bool ms = texture.multisampled();
        if (desc != nullptr) {
            d = *desc;
        } else {
            d.Format = texture.desc.Format;
            d.ViewDimension = ms ? D3D11_SRV_DIMENSION_TEXTURE2DMS : D3D11_SRV_DIMENSION_TEXTURE2D;
            if (!ms) {
                d.Texture2D.MostDetailedMip = 0;
                d.Texture2D.MipLevels = texture.desc.MipLevels;
            }
        }
        GlFormat view_format;
        if (!view_format_fits(texture.desc.Format, d.Format) ||
            !texture_format(d.Format, false, view_format) || view_format.depth) {
            return E_INVALIDARG;
        }
        if (ms) {
            if (d.ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2DMS) return E_INVALIDARG;
        } else {
            if (d.ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D) return E_INVALIDARG;
            const UINT levels = texture.desc.MipLevels;
            // A count of -1 means all levels from the most detailed one down. With 10 levels and a
            // start of 3 it becomes 7. The start is tested first, since the subtraction would wrap
            // for a start past the last level.
            if (d.Texture2D.MipLevels == UINT(-1)) {
                if (d.Texture2D.MostDetailedMip >= levels) return E_INVALIDARG;
                d.Texture2D.MipLevels = levels - d.Texture2D.MostDetailedMip;
            }
            // The sum is taken in 64 bits so that a large start and count cannot wrap round to a
            // small number and pass.
            if (d.Texture2D.MipLevels == 0 ||
                uint64_t{d.Texture2D.MostDetailedMip} + d.Texture2D.MipLevels > levels) {
                return E_INVALIDARG;
            }
        }
        const bool whole = ms || (d.Texture2D.MostDetailedMip == 0 &&
                                  d.Texture2D.MipLevels == texture.desc.MipLevels);
        // A depth texture is read as it is (its storage cannot be viewed as
        // another format); others get a texture view for a part or a format.
        if (!texture.format.depth && (!whole || view_format.internal != texture.format.internal)) {
            // A non-zero value tells the creation step below that a separate texture view is
            // needed; zero means the texture's own name will do.
            view_internal = view_format.internal;
        }
    }
    if (view == nullptr) return S_FALSE;
    if (!core_->make_current()) return DXGI_ERROR_DEVICE_REMOVED;
    auto* object = new ShaderResourceView(core_, target, d);
    object->offset = offset;
    object->size = size;
    if (target.texture != nullptr) {
        object->texture = target.texture->name;
        if (view_internal != 0) {
            clear_gl_errors();
            // glTextureView needs a name that has not yet become a texture. glGenTextures only
            // reserves one, whereas glCreateTextures would create the object and make the next
            // call fail.
            glGenTextures(1, &object->owned_view);
            // Level 0 of the new view is the most detailed level asked for, so shaders count
            // levels from there. The final 0 and 1 select the single layer a texture has here.
            glTextureView(object->owned_view, GL_TEXTURE_2D, target.texture->name, view_internal,
                          d.Texture2D.MostDetailedMip, d.Texture2D.MipLevels, 0, 1);
            object->texture = object->owned_view;
            const HRESULT result = gl_result();
            if (FAILED(result)) return finish<ID3D11ShaderResourceView>(object, result, view);
        }
    }
    *view = object;
    return S_OK;
}

// Makes a view for shader writes: a byte range of a structured buffer, or one mip level of a
// texture. It only records the range or the image format, makes no OpenGL calls, and so does not
// need the context to be current.
HRESULT Device::CreateUnorderedAccessView(ID3D11Resource* resource,
                                          const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                          ID3D11UnorderedAccessView** view) {
    if (view != nullptr) *view = nullptr;
    if (resource == nullptr) return E_INVALIDARG;
    ViewTarget target = view_target(resource);
    if (!bound_for(target, D3D11_BIND_UNORDERED_ACCESS)) return E_INVALIDARG;
    D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
    GLintptr offset = 0;
    GLsizeiptr size = 0;
    GLenum image_format = 0;
    if (target.buffer != nullptr) {
        const Buffer& buffer = *target.buffer;
        if (desc != nullptr) {
            d = *desc;
        } else {
            // FirstElement and Flags are already 0 from the empty initialisation of d, so the
            // default view covers the buffer from its start.
            d.Format = DXGI_FORMAT_UNKNOWN;
            d.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
            d.Buffer.NumElements = buffer.desc.StructureByteStride
                                       ? buffer.desc.ByteWidth / buffer.desc.StructureByteStride
                                       : 0;
        }
        // Append and counter buffers are not part of this layer.
        if (d.ViewDimension != D3D11_UAV_DIMENSION_BUFFER || d.Format != DXGI_FORMAT_UNKNOWN ||
            d.Buffer.Flags != 0 ||
            !structured_range(buffer, d.Buffer.FirstElement, d.Buffer.NumElements, offset, size)) {
            return E_INVALIDARG;
        }
    } else {
        const Texture2D& texture = *target.texture;
        if (desc != nullptr) {
            d = *desc;
        } else {
            d.Format = texture.desc.Format;
            d.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
            d.Texture2D.MipSlice = 0;
        }
        GlFormat view_format;
        if (d.ViewDimension != D3D11_UAV_DIMENSION_TEXTURE2D ||
            d.Texture2D.MipSlice >= texture.desc.MipLevels ||
            !view_format_fits(texture.desc.Format, d.Format) ||
            !texture_format(d.Format, false, view_format) || view_format.depth) {
            return E_INVALIDARG;
        }
        // The view's own format is recorded, not the texture's, since a typeless or related
        // texture format may be viewed as another one.
        image_format = view_format.internal;
    }
    if (view == nullptr) return S_FALSE;
    auto* object = new UnorderedAccessView(core_, target, d);
    object->offset = offset;
    object->size = size;
    object->image_format = image_format;
    *view = object;
    return S_OK;
}

// Makes a view for drawing colour into one level of a texture; buffers are refused. No OpenGL
// object is created, only the level is recorded.
HRESULT Device::CreateRenderTargetView(ID3D11Resource* resource,
                                       const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                       ID3D11RenderTargetView** view) {
    if (view != nullptr) *view = nullptr;
    if (resource == nullptr) return E_INVALIDARG;
    ViewTarget target = view_target(resource);
    if (target.texture == nullptr || !bound_for(target, D3D11_BIND_RENDER_TARGET)) {
        return E_INVALIDARG;
    }
    const Texture2D& texture = *target.texture;
    const bool ms = texture.multisampled();
    D3D11_RENDER_TARGET_VIEW_DESC d{};
    if (desc != nullptr) {
        d = *desc;
    } else {
        d.Format = texture.desc.Format;
        d.ViewDimension = ms ? D3D11_RTV_DIMENSION_TEXTURE2DMS : D3D11_RTV_DIMENSION_TEXTURE2D;
    }
    GlFormat view_format;
    // Unlike a shader resource view, this one has no OpenGL view of its own that could reinterpret
    // the pixels. The format must therefore map to exactly the internal format the texture was
    // stored with.
    if (!view_format_fits(texture.desc.Format, d.Format) ||
        !texture_format(d.Format, false, view_format) || view_format.depth ||
        view_format.internal != texture.format.internal) {
        return E_INVALIDARG;
    }
    // Multisampled textures have a single level, so 0 stands for them; others use the requested
    // slice once it is known to exist.
    GLint level = 0;
    if (ms) {
        if (d.ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2DMS) return E_INVALIDARG;
    } else {
        if (d.ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2D ||
            d.Texture2D.MipSlice >= texture.desc.MipLevels) {
            return E_INVALIDARG;
        }
        level = static_cast<GLint>(d.Texture2D.MipSlice);
    }
    if (view == nullptr) return S_FALSE;
    auto* object = new RenderTargetView(core_, target, d);
    object->level = level;
    *view = object;
    return S_OK;
}

// Makes a view for depth writes into one level. The view format must be DXGI_FORMAT_D32_FLOAT, so
// a null description works only for textures created with that format; a typeless texture needs a
// description that names it.
HRESULT Device::CreateDepthStencilView(ID3D11Resource* resource,
                                       const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                       ID3D11DepthStencilView** view) {
    if (view != nullptr) *view = nullptr;
    if (resource == nullptr) return E_INVALIDARG;
    ViewTarget target = view_target(resource);
    if (target.texture == nullptr || !bound_for(target, D3D11_BIND_DEPTH_STENCIL)) {
        return E_INVALIDARG;
    }
    const Texture2D& texture = *target.texture;
    const bool ms = texture.multisampled();
    D3D11_DEPTH_STENCIL_VIEW_DESC d{};
    if (desc != nullptr) {
        d = *desc;
    } else {
        d.Format = texture.desc.Format;
        d.ViewDimension = ms ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    }
    // Read-only depth views are not part of this layer.
    if (d.Format != DXGI_FORMAT_D32_FLOAT || !view_format_fits(texture.desc.Format, d.Format) ||
        d.Flags != 0) {
        return E_INVALIDARG;
    }
    GLint level = 0;
    if (ms) {
        if (d.ViewDimension != D3D11_DSV_DIMENSION_TEXTURE2DMS) return E_INVALIDARG;
    } else {
        if (d.ViewDimension != D3D11_DSV_DIMENSION_TEXTURE2D ||
            d.Texture2D.MipSlice >= texture.desc.MipLevels) {
            return E_INVALIDARG;
        }
        level = static_cast<GLint>(d.Texture2D.MipSlice);
    }
    if (view == nullptr) return S_FALSE;
    auto* object = new DepthStencilView(core_, target, d);
    object->level = level;
    *view = object;
    return S_OK;
}

// Shared body of the three shader methods: unpacks the shader package, requires its stage to match
// the method called, and compiles it. T is the class created and Interface the type handed out.
// Class linkage is not supported and must be null.
template <class T, class Interface>
HRESULT Device::create_shader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                              ShaderStage stage, Interface** shader) {
    if (shader != nullptr) *shader = nullptr;
    if (bytecode == nullptr || size == 0 || linkage != nullptr) return E_INVALIDARG;
    ShaderPackage package;
    std::string error;
    if (!parse_shader_package(bytecode, size, package, error) || package.stage != stage) {
        return E_INVALIDARG;
    }
    if (shader == nullptr) return S_FALSE;
    if (!core_->make_current()) return DXGI_ERROR_DEVICE_REMOVED;
    // The package now belongs to the object and the local one has been moved from, so everything
    // after this must read object->package.
    auto* object = new T(core_, std::move(package));
    clear_gl_errors();
    object->shader = compile_shader(object->package, error);
    if (object->shader == 0) return finish<Interface>(object, E_INVALIDARG, shader);
    // A compute program has a single stage, so it can be linked right away. Vertex and pixel
    // shaders are linked in pairs on the first draw that uses them together and are kept in
    // Core::programs.
    if (stage == ShaderStage::compute) {
        if (!link_program({{&object->package, object->shader}}, object->linked, error)) {
            return finish<Interface>(object, E_INVALIDARG, shader);
        }
    }
    const HRESULT result = gl_result();
    // Failure to compile or link has already been reported by the calls above, so only out of
    // memory still counts here; other OpenGL errors, which gl_result maps to E_INVALIDARG, do not
    // fail the creation.
    return finish<Interface>(object, result == E_INVALIDARG ? S_OK : result, shader);
}

HRESULT Device::CreateVertexShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                   ID3D11VertexShader** shader) {
    return create_shader<VertexShader>(bytecode, size, linkage, ShaderStage::vertex, shader);
}

HRESULT Device::CreatePixelShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                  ID3D11PixelShader** shader) {
    return create_shader<PixelShader>(bytecode, size, linkage, ShaderStage::pixel, shader);
}

HRESULT Device::CreateComputeShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                    ID3D11ComputeShader** shader) {
    return create_shader<ComputeShader>(bytecode, size, linkage, ShaderStage::compute, shader);
}

// Blend states only store their description, so no OpenGL call is made.
HRESULT Device::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** state) {
    if (state != nullptr) *state = nullptr;
    if (desc == nullptr) return E_INVALIDARG;
    // Without independent blending only the first target's settings count, so the other seven may
    // hold anything and are not checked. Factors and operations matter only where blending is on,
    // but the write mask applies either way and is checked for each target looked at.
    const UINT targets = desc->IndependentBlendEnable ? 8 : 1;
    for (UINT i = 0; i < targets; ++i) {
        const D3D11_RENDER_TARGET_BLEND_DESC& t = desc->RenderTarget[i];
        if (t.BlendEnable && (!valid_blend(t.SrcBlend) || !valid_blend(t.DestBlend) ||
                              !valid_blend(t.SrcBlendAlpha) || !valid_blend(t.DestBlendAlpha) ||
                              !valid_blend_op(t.BlendOp) || !valid_blend_op(t.BlendOpAlpha))) {
            return E_INVALIDARG;
        }
        if (t.RenderTargetWriteMask > D3D11_COLOR_WRITE_ENABLE_ALL) return E_INVALIDARG;
    }
    if (state == nullptr) return S_FALSE;
    *state = new BlendState(core_, *desc);
    return S_OK;
}

HRESULT Device::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                        ID3D11DepthStencilState** state) {
    if (state != nullptr) *state = nullptr;
    // The comparison is checked only when the depth test is on, so a description that turns it off
    // may leave the field at zero.
    if (desc == nullptr || desc->DepthWriteMask > D3D11_DEPTH_WRITE_MASK_ALL ||
        (desc->DepthEnable && !valid_comparison(desc->DepthFunc)) || desc->StencilEnable) {
        // Stencil is not part of this layer.
        return E_INVALIDARG;
    }
    if (state == nullptr) return S_FALSE;
    *state = new DepthStencilState(core_, *desc);
    return S_OK;
}

// Accepts solid or wireframe fill and the three cull modes, and stores the description without
// making OpenGL calls. The other fields are not checked.
HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                      ID3D11RasterizerState** state) {
    if (state != nullptr) *state = nullptr;
    if (desc == nullptr ||
        (desc->FillMode != D3D11_FILL_SOLID && desc->FillMode != D3D11_FILL_WIREFRAME) ||
        desc->CullMode < D3D11_CULL_NONE || desc->CullMode > D3D11_CULL_BACK) {
        return E_INVALIDARG;
    }
    if (state == nullptr) return S_FALSE;
    *state = new RasterizerState(core_, *desc);
    return S_OK;
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** state) {
    if (state != nullptr) *state = nullptr;
    if (desc == nullptr) return E_INVALIDARG;
    const UINT filter = desc->Filter;
    const bool anisotropic = (filter & 0x40) != 0;
    const bool compare = (filter & 0x80) != 0;
    // The mask is the sum of the bits read in this method, 0x80, 0x40, 0x10, 0x04 and 0x01, so a
    // filter with any other bit set is refused rather than half understood. The comparison
    // function is checked only for filters that compare.
    if ((filter & ~0xD5u) != 0 || !valid_address(desc->AddressU) ||
        !valid_address(desc->AddressV) || !valid_address(desc->AddressW) ||
        desc->MinLOD > desc->MaxLOD || (anisotropic && desc->MaxAnisotropy > 16) ||
        (compare && !valid_comparison(desc->ComparisonFunc))) {
        return E_INVALIDARG;
    }
    if (state == nullptr) return S_FALSE;
    if (!core_->make_current()) return DXGI_ERROR_DEVICE_REMOVED;
    auto* object = new SamplerState(core_, *desc);
    clear_gl_errors();
    glCreateSamplers(1, &object->sampler);
    const GLuint s = object->sampler;
    // One bit each chooses linear filtering for shrinking, enlarging and blending between mip
    // levels; an anisotropic filter counts as linear in all three. A filter of 0x14 is linear
    // within a level but picks the nearest level, so it becomes GL_LINEAR_MIPMAP_NEAREST.
    const bool min_linear = (filter & 0x10) != 0 || anisotropic;
    const bool mag_linear = (filter & 0x04) != 0 || anisotropic;
    const bool mip_linear = (filter & 0x01) != 0 || anisotropic;
    const GLenum min = min_linear
                           ? (mip_linear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                           : (mip_linear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, static_cast<GLint>(address_mode(desc->AddressU)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, static_cast<GLint>(address_mode(desc->AddressV)));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, static_cast<GLint>(address_mode(desc->AddressW)));
    glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, desc->BorderColor);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, desc->MinLOD);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, desc->MaxLOD);
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, desc->MipLODBias);
    // New samplers have comparison turned off, so only filters that compare need these two
    // settings.
    if (compare) {
        glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(s, GL_TEXTURE_COMPARE_FUNC,
                            static_cast<GLint>(comparison(desc->ComparisonFunc)));
    }
    return finish<ID3D11SamplerState>(object, gl_result(), state);
}

// Reports 1 quality level for a supported sample count and 0 for an unsupported one, both with
// S_OK, so callers must look at the number as well as the result. CreateTexture2D relies on this.
HRESULT Device::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sample_count,
                                              UINT* quality_levels) {
    if (quality_levels == nullptr) return E_INVALIDARG;
    *quality_levels = 0;
    GlFormat gl_format;
    if (!texture_format(format, format == DXGI_FORMAT_D32_FLOAT, gl_format)) return E_INVALIDARG;
    if (sample_count == 0 || sample_count > 32) return E_FAIL;
    // One sample means an ordinary texture, so it is answered without asking OpenGL, whose list
    // covers multisample formats.
    if (sample_count == 1) {
        *quality_levels = 1;
        return S_OK;
    }
    if (!core_->make_current()) return DXGI_ERROR_DEVICE_REMOVED;
    GLint count = 0;
    // The first query gives the length of the list and the second fills it, so the vector must
    // have exactly that size. An empty list returns early with 0 quality levels.
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, gl_format.internal, GL_NUM_SAMPLE_COUNTS, 1,
                          &count);
    if (count <= 0) return S_OK;
    std::vector<GLint> samples(static_cast<size_t>(count));
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, gl_format.internal, GL_SAMPLES, count,
                          samples.data());
    // The count must be in the list exactly. If OpenGL reports 8, 4 and 2, a request for 4
    // succeeds while 3 gets 0 levels, although OpenGL itself would round such a request up.
    if (std::find(samples.begin(), samples.end(), static_cast<GLint>(sample_count)) !=
        samples.end()) {
        *quality_levels = 1;
    }
    return S_OK;
}

// Once lost is set it stays set and is tested first, so DXGI_ERROR_DEVICE_RESET is returned at
// most once, by the call that discovers the reset. Later calls return DXGI_ERROR_DEVICE_REMOVED.
HRESULT Device::GetDeviceRemovedReason() {
    if (core_->lost) return DXGI_ERROR_DEVICE_REMOVED;
    // Reset status can only be read from a current context. A failure here has already set lost
    // inside make_current.
    if (!core_->make_current()) return DXGI_ERROR_DEVICE_REMOVED;
    switch (glGetGraphicsResetStatus()) {
        case GL_NO_ERROR:
            return S_OK;
        case GL_INNOCENT_CONTEXT_RESET:
            core_->lost = true;
            return DXGI_ERROR_DEVICE_RESET;
        default:
            core_->lost = true;
            return DXGI_ERROR_DEVICE_REMOVED;
    }
}

// The context is a member of the device and lives exactly as long, so the reference is taken on
// the device. The caller must pass a valid pointer, as it is not checked.
void Device::GetImmediateContext(ID3D11DeviceContext** context) {
    AddRef();
    *context = &context_;
}

}  // namespace korvane::d3d11gl

using korvane::d3d11gl::Core;
using korvane::d3d11gl::Device;

// Defined with the adapters: the EGL display an adapter object stands for.
namespace korvane::d3d11gl {
EGLDisplay adapter_display(IDXGIAdapter* adapter);
}

// Checks the arguments, chooses a display, creates the OpenGL context and hands out the device,
// its immediate context or both. The checks come before the context is created, so a call without
// either out pointer can report S_FALSE cheaply.
HRESULT D3D11CreateDevice(IDXGIAdapter* adapter, D3D_DRIVER_TYPE driver_type, HMODULE software,
                          UINT flags, const D3D_FEATURE_LEVEL* feature_levels, UINT level_count,
                          UINT sdk_version, ID3D11Device** device, D3D_FEATURE_LEVEL* feature_level,
                          ID3D11DeviceContext** context) {
    if (device != nullptr) *device = nullptr;
    if (context != nullptr) *context = nullptr;
    if (sdk_version != D3D11_SDK_VERSION || software != nullptr ||
        (feature_levels == nullptr && level_count != 0)) {
        return E_INVALIDARG;
    }
    (void)flags;
    EGLDisplay display = EGL_NO_DISPLAY;
    if (adapter != nullptr) {
        // An explicit adapter already decides what to run on, so Direct3D requires the driver type
        // to be unknown. Without an adapter only the hardware type is accepted.
        if (driver_type != D3D_DRIVER_TYPE_UNKNOWN) return E_INVALIDARG;
        display = korvane::d3d11gl::adapter_display(adapter);
    } else {
        if (driver_type != D3D_DRIVER_TYPE_HARDWARE) return DXGI_ERROR_UNSUPPORTED;
        for (const auto& candidate : korvane::d3d11gl::egl_adapters()) {
            // Takes the first adapter in the list that is not a software renderer, or the very
            // first one if software is accepted. If none qualifies the display stays empty and the
            // call ends as unsupported.
            if (!candidate.software || korvane::d3d11gl::software_accepted()) {
                display = candidate.display;
                break;
            }
        }
    }
    if (display == EGL_NO_DISPLAY) return DXGI_ERROR_UNSUPPORTED;
    // One requested level at or below 11_0 is enough, and an empty list accepts the default. A
    // list of 11_1 and 11_0 passes, while 11_1 alone is refused.
    bool level_ok = level_count == 0;
    for (UINT i = 0; i < level_count; ++i) {
        if (feature_levels[i] <= D3D_FEATURE_LEVEL_11_0) level_ok = true;
    }
    if (!level_ok) return E_INVALIDARG;
    if (feature_level != nullptr) *feature_level = D3D_FEATURE_LEVEL_11_0;
    if (device == nullptr && context == nullptr) return S_FALSE;

    EGLContext gl = korvane::d3d11gl::create_gl_context(display);
    if (gl == EGL_NO_CONTEXT) return E_FAIL;
    // From here the Core owns the context, so the early return below destroys it through the
    // Core's destructor without further cleanup.
    auto core = std::make_shared<Core>(display, gl);
    if (!core->make_current()) return E_FAIL;
    // Direct3D's conventions: the first row at the top, depth from 0 to 1.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glEnable(GL_MULTISAMPLE);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // These names belong to the context and are deleted by the Core's destructor. They need the
    // context made current above, as do the settings before them, which stay in force as context
    // state.
    glCreateVertexArrays(1, &core->vertex_array);
    glCreateFramebuffers(1, &core->draw_framebuffer);
    glCreateFramebuffers(1, &core->clear_framebuffer);

    auto* created = new Device(core);
    // The immediate context must be fetched before the device's own reference may be dropped
    // below. When the caller wants only the context, the reference taken here is what keeps the
    // device alive.
    if (context != nullptr) created->GetImmediateContext(context);
    if (device != nullptr) {
        *device = created;
    } else {
        created->Release();
    }
    return S_OK;
}
