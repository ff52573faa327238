// One pooled Direct3D 11 device: the device and its immediate context, the
// pipeline objects made once, and what is cached on it between frames.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>

#include "gpu/com_ref.h"
#include "gpu/content_textures.h"
#include "gpu/gpu_pool.h"
#include "gpu/gpu_targets.h"
#include "gpu/map_textures.h"
#include "gpu/partition_cache.h"
#include "platform/d3d11/d3d11_api.h"

namespace korvane {

struct Geometry;

// The geometry's vertex and index buffers, kept while the geometry lives.
struct MaterialBuffers {
    std::weak_ptr<const Geometry> geometry;
    ComRef<ID3D11Buffer> original;  // rest position and uv, 20 bytes a vertex
    ComRef<ID3D11ShaderResourceView> original_view;
    ComRef<ID3D11Buffer> posed;  // world, normal, tangent, uv: 44 bytes a vertex
    ComRef<ID3D11ShaderResourceView> posed_view;
    ComRef<ID3D11UnorderedAccessView> pose_write_view;
    ComRef<ID3D11Buffer> indices;
    uint32_t vertex_count = 0;
    uint32_t index_count = 0;
    // The edge partition last drawn with, also held by the device's cache.
    std::shared_ptr<const EdgePartitionEntry> partition;
};

inline constexpr std::size_t kMaterialBufferEntries = 3;

struct GpuDevice final : PooledDevice {
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    std::string adapter;  // UTF-8, at most 256 bytes
    uint64_t dedicated = 0;

    ComRef<ID3D11ComputeShader> pose_shader;
    ComRef<ID3D11VertexShader> main_vertex, shadow_vertex, flat_vertex;
    ComRef<ID3D11PixelShader> main_pixel, shadow_pixel, material_pixel, flat_material_pixel,
        torn_material_pixel, torn_flat_pixel, fiber_shadow_pixel;
    ComRef<ID3D11ComputeShader> shadow_downsample, shadow_blur, shadow_composite;
    ComRef<ID3D11Buffer> frame_constants;
    ComRef<ID3D11RasterizerState> rasterizer;
    ComRef<ID3D11DepthStencilState> depth_state, fringe_depth_state;
    ComRef<ID3D11BlendState> premultiplied_blend;
    ComRef<ID3D11SamplerState> paper_sampler, material_sampler, border_sampler, fiber_sampler;
    ComRef<ID3D11Texture2D> bump_texture;
    ComRef<ID3D11ShaderResourceView> bump_view;
    ComRef<ID3D11Texture2D> shadow_texture;
    ComRef<ID3D11DepthStencilView> shadow_depth_view;
    ComRef<ID3D11ShaderResourceView> shadow_view;

    // Per-size targets: the size they were made for.
    int32_t target_width = 0, target_height = 0;
    GpuTargets targets;
    ContentTextures content;
    MapTextures maps;
    PartitionCache partitions;

    // Most recently used first.
    std::list<MaterialBuffers> material_buffers;

    ~GpuDevice() override;
    uint64_t held_bytes() const override;
    bool suits(int32_t width, int32_t height, const Geometry* geometry) const override;
    bool lost() const override;
    uint64_t dedicated_memory() const override { return dedicated; }
    void end_thread_use() override;
};

// The device on the adapter with the most dedicated memory, with every
// pipeline object made. Throws "No Direct3D 11 hardware adapter" or
// "<label> (0x<result>)".
std::unique_ptr<GpuDevice> create_device();

// Bytes held by the device's textures and buffers, each counted once.
uint64_t device_bytes(const GpuDevice& device);

}  // namespace korvane
