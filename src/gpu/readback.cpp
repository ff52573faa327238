/*
 * Brings the finished frame from the GPU to the CPU. A frame with no drop shadow is first copied
 * from the resolved texture into the readback texture, which read_back then maps and copies row by
 * row.
 */
#include "gpu/readback.h"

#include <cstring>

#include "gpu/gpu_device.h"
#include "gpu/gpu_error.h"

namespace korvane {

void copy_resolved_to_readback(GpuDevice& d) {
    d.context->CopyResource(d.targets.readback.get(), d.targets.resolved.get());
}

void read_back(GpuDevice& d, Image& out) {
    ID3D11Texture2D* texture = d.targets.readback.get();
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT hr = d.context->Map(texture, 0, D3D11_MAP_READ, 0, &mapped);
    // The injected failure of the check comes after a successful map: the
    // texture must not stay mapped.
    if (SUCCEEDED(hr)) {
        try {
            check_hr(hr, "GPU readback");
        } catch (...) {
            d.context->Unmap(texture, 0);
            throw;
        }
    } else {
        // Nothing was mapped on this path, so there is nothing to unmap before the error goes out.
        check_hr(hr, "GPU readback");
    }
    const std::size_t row = static_cast<std::size_t>(out.width) * Image::kBytesPerPixel;
    const auto* src = static_cast<const unsigned char*>(mapped.pData);
    for (int32_t y = 0; y < out.height; ++y) {
        // RowPitch may exceed the pixel bytes of a row, so source offsets use the pitch while the
        // copied length is `row`.
        std::memcpy(out.pixel(0, y), src + static_cast<std::size_t>(y) * mapped.RowPitch, row);
    }
    d.context->Unmap(texture, 0);
}

}  // namespace korvane
