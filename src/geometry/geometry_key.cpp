#include <cmath>
#include <cstring>

#include "detail/cache_key.h"
#include "detail/clamp01.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "params/frame_settings.h"

namespace korvane {

namespace {

// The offset basis of standard FNV-1a, unlike kKeyBasis of the map keys.
constexpr uint64_t kFnvOffsetBasis = 0xcbf29ce484222325ull;

// The map keys' fold, but over 64-bit values: a geometry key step takes whole
// sign-extended ints and hashed doubles, not 32-bit patterns.
struct KeyHash {
    uint64_t h = kKeyBasis;
    void step(uint64_t v) { h = (h ^ v) * kKeyPrime; }
    void step_i32(int32_t v) { step(static_cast<uint64_t>(static_cast<int64_t>(v))); }
};

// Standard 64-bit FNV-1a over the double's bytes, lowest byte first, with
// -0.0 folded into +0.0 so the sign of a zero focus cannot change the key.
uint64_t fnv1a_double(double x) {
    if (x == 0.0) x = 0.0;
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    uint64_t h = kFnvOffsetBasis;
    for (int i = 0; i < 8; ++i) {
        h ^= (bits >> (8 * i)) & 0xFF;
        h *= kKeyPrime;
    }
    return h;
}

// Alpha quantised to 8 bits, rounding halves away from zero; NaN counts as
// transparent.
uint64_t alpha_level(float alpha) {
    return static_cast<uint64_t>(std::lround(clamp01_nan_to_zero(alpha) * 255.0f)) & 0xFF;
}

}  // namespace

uint64_t fnv1a_64(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint64_t h = kFnvOffsetBasis;
    for (std::size_t i = 0; i < size; ++i) {
        h ^= bytes[i];
        h *= kKeyPrime;
    }
    return h;
}

uint64_t geometry_key(const Image& source, const FoldSettings& settings) {
    KeyHash key;
    key.step_i32(source.width);
    key.step_i32(source.height);
    key.step_i32(settings.fold_steps);
    key.step_i32(settings.fold_seed);
    const float* px = source.pixels.data();
    const std::size_t count = source.pixel_count();
    for (std::size_t i = 0; i < count; ++i) key.step(alpha_level(px[4 * i + 3]));
    if (settings.folded_form != FoldedForm::kAuto) {
        key.step_i32(static_cast<int32_t>(settings.folded_form));
    }
    if (settings.focus_enabled) {
        key.step(0x464f435553ull);  // "FOCUS"
        key.step(fnv1a_double(settings.focus_x));
        key.step(fnv1a_double(settings.focus_y));
    }
    return key.h;
}

uint64_t geometry_bytes(const Geometry& g) {
    return 24ull * g.positions.capacity() + 16ull * g.uvs.capacity() + 4ull * g.indices.capacity() +
           88ull * g.folds.capacity() + 4ull * g.stage_links.capacity();
}

}  // namespace korvane
