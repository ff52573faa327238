/*
 * Puts a mesh on the GPU and runs the compute pass that writes its posed vertices.
 * `material_buffers` finds or creates the buffers for a geometry, `upload_frame_constants` fills
 * the constants, and `run_pose_pass` reads the rest vertices and writes the posed ones. The
 * constants must be uploaded before the pose pass, and the pose pass must run before anything
 * draws from or reads back the posed buffer. `read_posed_vertices` copies the result to the CPU.
 */
#include "gpu/pose_pass.h"

#include <cstring>
#include <stdexcept>

#include "geometry/geometry.h"
#include "gpu/frame_constants.h"
#include "gpu/gpu_error.h"

namespace korvane {

namespace {

// Vertices covered by one dispatched group; `run_pose_pass` divides by it to get the number of
// groups.
constexpr UINT kPoseGroup = 128;

// The rest position and uv of one vertex: 20 bytes, tightly packed.
struct OriginalGpuVertex {
    float position[3];
    float uv[2];
};
// The struct's size is also the buffer's stride, so padding would move each vertex after the first
// away from where a tightly packed layout puts it.
static_assert(sizeof(OriginalGpuVertex) == 20);

// The stride is stored in the description because a structured buffer is addressed by element, not
// by byte.
D3D11_BUFFER_DESC structured(UINT stride, UINT count, D3D11_USAGE usage, UINT bind) {
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = stride * count;
    desc.Usage = usage;
    desc.BindFlags = bind;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    desc.StructureByteStride = stride;
    return desc;
}

// Creates the rest, posed and index buffers with their views. The posed buffer gets no starting
// data, so its contents mean nothing until the pose pass has run.
void make_buffers(GpuDevice& d, const Geometry& g, MaterialBuffers& m) {
    ID3D11Device* device = d.device.get();
    const UINT n = static_cast<UINT>(g.positions.size());
    m.vertex_count = n;
    m.index_count = static_cast<UINT>(g.indices.size());

    std::vector<OriginalGpuVertex> original(n);
    for (UINT v = 0; v < n; ++v) {
        const Vec3& p = g.positions[v];
        // A geometry may have fewer uvs than positions; the vertices beyond them get a default uv
        // instead of reading past the end.
        const Vec2 uv = v < g.uvs.size() ? g.uvs[v] : Vec2{};
        original[v] = {{static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z)},
                       {static_cast<float>(uv.x), static_cast<float>(uv.y)}};
    }
    D3D11_BUFFER_DESC desc =
        structured(sizeof(OriginalGpuVertex), n, D3D11_USAGE_IMMUTABLE, D3D11_BIND_SHADER_RESOURCE);
    D3D11_SUBRESOURCE_DATA data{};
    data.pSysMem = original.data();
    check_hr(device->CreateBuffer(&desc, &data, m.original.put()), "Original material buffer");
    D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
    // Views of structured buffers must have the unknown format, since the element layout comes
    // from the buffer's stride.
    srv.Format = DXGI_FORMAT_UNKNOWN;
    srv.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    srv.Buffer.FirstElement = 0;
    srv.Buffer.NumElements = n;
    check_hr(device->CreateShaderResourceView(m.original.get(), &srv, m.original_view.put()),
             "Material view");

    desc = structured(sizeof(PosedGpuVertex), n, D3D11_USAGE_DEFAULT,
                      D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS);
    check_hr(device->CreateBuffer(&desc, nullptr, m.posed.put()), "Posed material buffer");
    // The same view description serves again: it holds only the element count, which is equal for
    // both buffers, and each buffer supplies its own stride.
    check_hr(device->CreateShaderResourceView(m.posed.get(), &srv, m.posed_view.put()),
             "Posed material view");
    D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
    uav.Format = DXGI_FORMAT_UNKNOWN;
    uav.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    uav.Buffer.FirstElement = 0;
    uav.Buffer.NumElements = n;
    check_hr(device->CreateUnorderedAccessView(m.posed.get(), &uav, m.pose_write_view.put()),
             "Pose write view");

    D3D11_BUFFER_DESC index{};
    index.ByteWidth = static_cast<UINT>(g.indices.size() * sizeof(uint32_t));
    index.Usage = D3D11_USAGE_IMMUTABLE;
    index.BindFlags = D3D11_BIND_INDEX_BUFFER;
    D3D11_SUBRESOURCE_DATA index_data{};
    index_data.pSysMem = g.indices.data();
    check_hr(device->CreateBuffer(&index, &index_data, m.indices.put()), "Material index buffer");
}

}  // namespace

// Keeps a short list with the most recently used geometry first. The returned reference points
// into the list, so it lasts only until that entry is removed by a later call.
MaterialBuffers& material_buffers(GpuDevice& d, const std::shared_ptr<const Geometry>& geometry) {
    std::list<MaterialBuffers>& cache = d.material_buffers;
    // Entries whose geometry has gone can never match again.
    cache.remove_if([](const MaterialBuffers& m) { return m.geometry.expired(); });
    for (auto it = cache.begin(); it != cache.end(); ++it) {
        // Locking compares the living object itself, so identity is decided by the geometry and
        // not by equal contents.
        if (it->geometry.lock() == geometry) {
            cache.splice(cache.begin(), cache, it);
            return cache.front();
        }
    }
    // The buffers are made outside the list, so a failed creation throws without leaving a partial
    // entry in the cache.
    MaterialBuffers fresh;
    fresh.geometry = geometry;
    make_buffers(d, *geometry, fresh);
    // The new entry goes to the front, so trimming from the back removes the ones unused for
    // longest.
    cache.push_front(std::move(fresh));
    while (cache.size() > kMaterialBufferEntries) cache.pop_back();
    return cache.front();
}

void upload_frame_constants(GpuDevice& d, const Frame& frame) {
    // A null box replaces the whole constant buffer, so `Frame` must be at least as large as that
    // buffer.
    d.context->UpdateSubresource(d.frame_constants.get(), 0, nullptr, &frame, 0, 0);
}

void run_pose_pass(GpuDevice& d, const MaterialBuffers& m) {
    if (m.vertex_count == 0) return;
    ID3D11DeviceContext* c = d.context.get();
    ID3D11Buffer* constants = d.frame_constants.get();
    ID3D11ShaderResourceView* original = m.original_view.get();
    ID3D11UnorderedAccessView* posed = m.pose_write_view.get();
    c->CSSetShader(d.pose_shader.get(), nullptr, 0);
    c->CSSetConstantBuffers(0, 1, &constants);
    c->CSSetShaderResources(0, 1, &original);
    c->CSSetUnorderedAccessViews(0, 1, &posed, nullptr);
    // The division rounds up so that a last, partly filled group still runs: 300 vertices give 427
    // / 128 = 3 groups, while 128 give exactly 1.
    c->Dispatch((m.vertex_count + kPoseGroup - 1) / kPoseGroup, 1, 1);
    // The vertex stages read the buffer next: it must not stay bound for
    // writing.
    ID3D11UnorderedAccessView* none = nullptr;
    c->CSSetUnorderedAccessViews(0, 1, &none, nullptr);
}

// The result has one element per vertex, and a mesh without vertices returns an empty list before
// any GPU call.
std::vector<PosedGpuVertex> read_posed_vertices(GpuDevice& d, const MaterialBuffers& m) {
    std::vector<PosedGpuVertex> out(m.vertex_count);
    if (m.vertex_count == 0) return out;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(out.size() * sizeof(PosedGpuVertex));
    desc.Usage = D3D11_USAGE_STAGING;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComRef<ID3D11Buffer> staging;
    check_hr(d.device->CreateBuffer(&desc, nullptr, staging.put()), "Posed readback buffer");
    // `CopyResource` needs both buffers to be the same size, which holds because each is the
    // vertex count times the posed vertex size.
    d.context->CopyResource(staging.get(), m.posed.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Mapping for reading without the do-not-wait flag blocks until the GPU has finished the copy,
    // and with it the pose pass before it. This makes the call a full stall for the calling
    // thread.
    check_hr(d.context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), "GPU readback");
    std::memcpy(out.data(), mapped.pData, desc.ByteWidth);
    d.context->Unmap(staging.get(), 0);
    return out;
}

}  // namespace korvane
