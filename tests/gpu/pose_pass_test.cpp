// The pose pass on a real device (a software one is accepted here) against
// the CPU posing, over the sweep's 12-fold geometries.
#include "gpu/pose_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "detail/frame_inputs.h"
#include "geometry/geometry_build.h"
#include "geometry/posing.h"
#include "geometry/sweep_sources.h"
#include "gpu/frame_constants.h"
#include "params/frame_settings.h"
#include "support/scoped_env.h"

namespace korvane {
namespace {

constexpr double kWorldTolerance = 1e-4;  // sheet units
constexpr double kNormalTolerance = 1e-3;
// Bends narrower than this radius (sheet units; half a pixel of a 2000-pixel
// sheet) are below what single precision resolves to 1e-3: a vertex's
// distance past the hinge carries 3e-8 of rounding from the fold's normal and
// offset, and a few times that after earlier folds have moved it, which over
// a radius of 3e-6 turns the arc angle by 0.01 rad and over 1e-4 by 0.003.
// Such vertices keep their positions but not the CPU's normals to 1e-3.
constexpr double kTightBend = 1e-3;

// A device on whatever adapter works, software included; none skips.
std::unique_ptr<GpuDevice> any_device(std::string& why) {
    test::ScopedEnv software("KORVANE_D3D11_SOFTWARE", "1");
    try {
        return create_device();
    } catch (const std::exception& e) {
        why = e.what();
    }
    return nullptr;
}

Frame pose_frame(const Geometry& g, const std::vector<double>& angles) {
    RenderSettings s;
    return fill_frame_constants(s, FrameInputs{}, frame_sheet(g), angles, {64, 48, 64, 48, 1}, {});
}

double distance(const float* a, const Vec3& b) {
    return std::sqrt((a[0] - b.x) * (a[0] - b.x) + (a[1] - b.y) * (a[1] - b.y) +
                     (a[2] - b.z) * (a[2] - b.z));
}

struct Worst {
    double world = 0, normal = 0, tangent = 0;
    double tight_normal = 0;  // in bends narrower than kTightBend
    std::size_t vertices = 0, tight_vertices = 0;
};

// True when the vertex lies within (or on the edge of) a moving bend
// narrower than kTightBend, at any fold of the frame.
bool in_tight_bend(const Geometry& g, const Vec3& rest, const std::vector<double>& angles) {
    Vec3 p = rest;
    for (std::size_t k = 0; k < g.folds.size(); ++k) {
        const Fold& f = g.folds[k];
        if (angles[k] <= kMinBendAngle) continue;
        const double s = dot(f.normal, p) - f.hinge_offset;
        const double t = f.stack_offset - dot(f.up, p);
        if (t < kTightBend && s > -1e-6 && s < kPi * t + 1e-6) return true;
        if (s > 0) p = bend_point(p, f, angles[k]);
    }
    return false;
}

void compare(GpuDevice& device, const std::shared_ptr<const Geometry>& g, double progress,
             int concurrency, double yaw, double pitch, Worst& worst) {
    const std::vector<double> angles = fold_angles(*g, progress, concurrency);
    const MaterialBuffers& buffers = material_buffers(device, g);
    upload_frame_constants(device, pose_frame(*g, angles));
    run_pose_pass(device, buffers);
    const std::vector<PosedGpuVertex> gpu = read_posed_vertices(device, buffers);
    const std::vector<PosedVertex> cpu = pose_vertices(*g, progress, concurrency, yaw, pitch);
    ASSERT_EQ(gpu.size(), cpu.size());
    const ViewTurn view(yaw, pitch);
    for (std::size_t v = 0; v < cpu.size(); ++v) {
        const PosedGpuVertex& p = gpu[v];
        // The pass leaves the view turn to the vertex stage.
        const Vec3 normal = view({p.normal[0], p.normal[1], p.normal[2]});
        const Vec3 tangent = view({p.tangent[0], p.tangent[1], p.tangent[2]});
        const float n[3] = {static_cast<float>(normal.x), static_cast<float>(normal.y),
                            static_cast<float>(normal.z)};
        const float t[3] = {static_cast<float>(tangent.x), static_cast<float>(tangent.y),
                            static_cast<float>(tangent.z)};
        worst.world = std::max(worst.world, distance(p.world, cpu[v].world));
        const double normal_error = distance(n, cpu[v].normal);
        if (in_tight_bend(*g, g->positions[v], angles)) {
            worst.tight_normal = std::max(worst.tight_normal, normal_error);
            ++worst.tight_vertices;
            EXPECT_NEAR(std::hypot(n[0], n[1], n[2]), 1.0, 1e-5);
        } else {
            worst.normal = std::max(worst.normal, normal_error);
            worst.tangent = std::max(worst.tangent, distance(t, cpu[v].tangent));
        }
        EXPECT_EQ(p.uv[0], static_cast<float>(cpu[v].u));
        EXPECT_EQ(p.uv[1], static_cast<float>(cpu[v].v));
    }
    worst.vertices += cpu.size();
}

TEST(PosePass, AgreesWithTheCpuPosingOverTheSweep) {
    std::string why;
    std::unique_ptr<GpuDevice> device = any_device(why);
    if (!device) GTEST_SKIP() << "no Direct3D 11 device: " << why;

    struct View {
        double yaw, pitch;
    };
    const View views[] = {{0, 0}, {-0.6, 0.5}};
    Worst worst;
    int geometries = 0;
    for (const SweepSource& src : sweep_sources(1)) {
        for (const int32_t seed : {3, -9}) {
            FoldSettings s;
            s.fold_steps = 12;
            s.fold_seed = seed;
            std::shared_ptr<const Geometry> g;
            try {
                g = build_geometry(src.image, s, {});
            } catch (const std::exception&) {
                continue;  // the plan sweep covers plans that fail
            }
            ++geometries;
            for (const double progress : {0.0, 25.0, 50.0, 75.0, 100.0}) {
                for (const int concurrency : {1, 3}) {
                    for (const View& view : views) {
                        SCOPED_TRACE(std::string(src.name) + " seed " + std::to_string(seed) +
                                     " progress " + std::to_string(progress));
                        compare(*device, g, progress, concurrency, view.yaw, view.pitch, worst);
                    }
                }
            }
        }
    }
    ASSERT_GT(geometries, 4);
    EXPECT_LE(worst.world, kWorldTolerance);
    EXPECT_LE(worst.normal, kNormalTolerance);
    EXPECT_LE(worst.tangent, kNormalTolerance);
    std::cout << "pose pass on " << device->adapter << ": " << geometries << " geometries, "
              << worst.vertices << " vertices, worst world " << worst.world << ", normal "
              << worst.normal << ", tangent " << worst.tangent << "; in tight bends "
              << worst.tight_vertices << " vertices, worst normal " << worst.tight_normal << "\n";
}

// Folds turned by no more than 1e-8 stay flat on the GPU (the CPU bends them
// from 1e-12 on); the difference is below the tolerance by far.
TEST(PosePass, AFoldBarelyTurnedStaysFlat) {
    std::string why;
    std::unique_ptr<GpuDevice> device = any_device(why);
    if (!device) GTEST_SKIP() << "no Direct3D 11 device: " << why;
    auto g = std::make_shared<Geometry>();
    g->positions = {{-1, 0, 0}, {0.5, 0, 0}, {1, 0.5, 0}};
    g->uvs = {{0, 0}, {0.5, 0.5}, {1, 1}};
    g->indices = {0, 1, 2};
    Fold fold;
    fold.normal = {1, 0, 0};
    fold.stack_offset = 0.01;
    g->folds = {fold};
    for (const double angle : {5e-9, 1e-8, 2e-8}) {
        const std::vector<double> angles = {angle};
        const MaterialBuffers& buffers = material_buffers(*device, g);
        upload_frame_constants(*device, pose_frame(*g, angles));
        run_pose_pass(*device, buffers);
        const std::vector<PosedGpuVertex> gpu = read_posed_vertices(*device, buffers);
        const bool bends = angle > 1e-8;
        // Point 2 lies beyond the hinge: bent it moves off z = 0, however
        // little, and its normal leans.
        EXPECT_EQ(gpu[2].world[2] != 0.0f || gpu[2].normal[0] != 0.0f, bends) << angle;
        EXPECT_EQ(gpu[0].world[0], -1.0f);
    }
}

}  // namespace
}  // namespace korvane
