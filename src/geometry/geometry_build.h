// Building the folded-paper model of one source, and the process-wide cache
// that builds each key once while other render threads wait.
#pragma once

#include <cstdint>
#include <memory>

#include "detail/concurrent_cache.h"
#include "detail/render_context.h"
#include "geometry/geometry.h"

namespace korvane {

struct Image;
struct FoldSettings;

// Meshes the sheet, plans and cuts every stage, refines curvature, validates
// and links the stages, reporting progress through the context. The focus in
// `settings` is in source-image pixels. Errors: Cancelled, "Fold stage N:
// <cause>", "Final curvature: <cause>", the validation texts, "Concurrent fold
// invalid radius".
std::shared_ptr<Geometry> build_geometry(const Image& source, const FoldSettings& settings,
                                         const RenderContext& context);

// The geometry cache: 12 entries, 256 MiB, charged with geometry_bytes.
ConcurrentCache<Geometry>& geometry_cache();

// The cached geometry of `key`, built (and logged) on a miss.
std::shared_ptr<const Geometry> get_geometry(uint64_t key, const Image& source,
                                             const FoldSettings& settings,
                                             const RenderContext& context);

}  // namespace korvane
