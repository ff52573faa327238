#include "detail/contour_field.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <stdexcept>
#include <vector>

#include "detail/cache_limits.h"
#include "detail/concurrent_cache.h"
#include "detail/image.h"

namespace korvane {
namespace {

// Cost of an inside cell: far above any squared distance a layer can have,
// and never chosen, because the outside frame puts a zero-cost cell at the
// end of every line.
constexpr float kInsideCost = 1e12f;
constexpr double kUnbounded = 1e30;

// Columns transformed together in the column pass. Gathering a band of
// neighbouring columns reads whole cache lines of the row-major grid instead
// of one float per line.
constexpr std::size_t kColumnBand = 16;

// Per-line buffers of the one-dimensional transform, sized for the longest
// line once and reused for every line.
struct LineScratch {
    std::vector<double> lifted;    // f[q] + q², the parabola heights at their own q
    std::vector<double> boundary;  // z: where each envelope parabola starts
    std::vector<int32_t> apex;     // v: the envelope's parabolas, by their q

    explicit LineScratch(std::size_t n) : lifted(n), boundary(n + 1), apex(n) {}
};

// Squared-distance transform of the costs f[0..n-1] into out[0..n-1]: the
// lower envelope of the parabolas (q - p)² + f[p] (Felzenszwalb and
// Huttenlocher), in double precision. `out` must not alias `f`.
void transform_line(const float* f, float* out, int32_t n, LineScratch& scratch) {
    double* lifted = scratch.lifted.data();
    double* z = scratch.boundary.data();
    int32_t* v = scratch.apex.data();
    for (int32_t q = 0; q < n; ++q) {
        const double qd = q;
        lifted[q] = static_cast<double>(f[q]) + qd * qd;
    }

    int32_t k = 0;
    v[0] = 0;
    z[0] = -kUnbounded;
    z[1] = kUnbounded;
    for (int32_t q = 1; q < n; ++q) {
        const double qd = q;
        double s = (lifted[q] - lifted[v[k]]) / (2.0 * qd - 2.0 * static_cast<double>(v[k]));
        while (s <= z[k] && k > 0) {
            --k;
            s = (lifted[q] - lifted[v[k]]) / (2.0 * qd - 2.0 * static_cast<double>(v[k]));
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = kUnbounded;
    }

    k = 0;
    for (int32_t q = 0; q < n; ++q) {
        const double qd = q;
        while (z[k + 1] < qd) ++k;
        const double dq = qd - static_cast<double>(v[k]);
        out[q] = static_cast<float>(dq * dq + static_cast<double>(f[v[k]]));
    }
}

// The field of a w x h grid (both > 0) of alpha values; pixel (x, y)'s alpha
// is alpha[(y * w + x) * stride].
ContourField field_of_alpha(int32_t w, int32_t h, const float* alpha, std::size_t stride) {
    ContourField field;
    field.width = w;
    field.height = h;

    // The transform runs over a padded grid of (w + 2) x (h + 2) cells: cell
    // (i, j) with 1 <= i <= w, 1 <= j <= h is pixel (i - 1, j - 1), the rest
    // is the one-cell outside frame (cost 0). The grid is never stored whole:
    // the frame's own columns come out of the column pass as zeros, and the
    // frame rows are needed by the column pass only, so the column results of
    // the real pixels go straight into `distance` and each line adds its
    // frame cells as it is transformed. Every value is the one the full grid
    // would hold.
    const std::size_t ww = static_cast<std::size_t>(w);
    const std::size_t pw = ww + 2;
    const std::size_t ph = static_cast<std::size_t>(h) + 2;
    field.distance.resize(ww * static_cast<std::size_t>(h));
    float* distance = field.distance.data();

    // Column pass, a band of columns at a time: gather the band's costs
    // column-major, transform each column, scatter the results row by row.
    {
        LineScratch scratch(ph);
        std::vector<float> band(kColumnBand * ph, 0.0f);  // frame cells stay 0
        std::vector<float> result(kColumnBand * ph);
        for (std::size_t x0 = 0; x0 < ww; x0 += kColumnBand) {
            const std::size_t count = std::min(kColumnBand, ww - x0);
            for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y) {
                const float* src = alpha + (y * ww + x0) * stride;
                for (std::size_t c = 0; c < count; ++c) {
                    // NaN alpha is outside: the comparison is false.
                    band[c * ph + y + 1] =
                        src[c * stride] >= kContourAlphaThreshold ? kInsideCost : 0.0f;
                }
            }
            for (std::size_t c = 0; c < count; ++c) {
                transform_line(band.data() + c * ph, result.data() + c * ph,
                               static_cast<int32_t>(ph), scratch);
            }
            for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y) {
                float* dst = distance + y * ww + x0;
                for (std::size_t c = 0; c < count; ++c) dst[c] = result[c * ph + y + 1];
            }
        }
    }

    // Row pass over the rows of real pixels, in place.
    LineScratch scratch(pw);
    std::vector<float> line(pw, 0.0f);  // frame cells at both ends stay 0
    std::vector<float> out(pw);
    for (std::size_t y = 0; y < static_cast<std::size_t>(h); ++y) {
        float* row = distance + y * ww;
        std::copy(row, row + ww, line.begin() + 1);
        transform_line(line.data(), out.data(), static_cast<int32_t>(pw), scratch);
        for (std::size_t x = 0; x < ww; ++x) row[x] = std::sqrt(out[x + 1]);
    }
    return field;
}

uint64_t contour_field_bytes(const ContourField& field) {
    return 4 * static_cast<uint64_t>(field.distance.size());
}

ConcurrentCache<ContourField>& contour_field_cache() {
    static ConcurrentCache<ContourField> cache(kContourFieldCacheLimits, &contour_field_bytes);
    return cache;
}

}  // namespace

ContourField build_contour_field(const Image& image) {
    if (image.width < 0 || image.height < 0) {
        throw std::invalid_argument("contour field: negative image size");
    }
    if (image.pixels.size() != image.pixel_count() * Image::kChannels) {
        throw std::invalid_argument("contour field: pixel array does not match the image size");
    }
    if (image.empty()) {
        ContourField field;
        field.width = image.width;
        field.height = image.height;
        return field;
    }
    return field_of_alpha(image.width, image.height, image.pixels.data() + 3, Image::kChannels);
}

ContourField build_contour_field(int32_t width, int32_t height, const std::vector<float>& alpha) {
    if (width < 0 || height < 0 ||
        alpha.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("contour field: alpha array does not match the size");
    }
    if (width == 0 || height == 0) {
        ContourField field;
        field.width = width;
        field.height = height;
        return field;
    }
    return field_of_alpha(width, height, alpha.data(), 1);
}

std::shared_ptr<const ContourField> contour_field(const Image& image, uint64_t image_key,
                                                  const CancelCheck& cancel) {
    return contour_field_cache().get(image_key, cancel, [&image] {
        return std::make_shared<ContourField>(build_contour_field(image));
    });
}

}  // namespace korvane
