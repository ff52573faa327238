#include "detail/frame_maps.h"

#include <memory>
#include <stdexcept>

#include "detail/alpha_key.h"
#include "detail/contour_field.h"
#include "detail/damaged_contour.h"
#include "detail/grunge_map.h"
#include "detail/image.h"
#include "detail/surface_detail.h"
#include "detail/torn_edge.h"

namespace korvane {

FrameMaps prepare_frame_maps(const Image& layer, const RenderSettings& settings,
                             const CancelCheck& cancel) {
    FrameMaps maps;
    maps.layer = &layer;
    maps.coverage = &layer;

    if (settings.stain_strength > 0 || settings.print_wear_strength > 0) {
        maps.grunge = grunge_map(settings.appearance_seed);
    }
    maps.surface = prepare_surface_detail(layer, settings, cancel);

    maps.damage = damaged_contour(layer, settings, cancel);
    maps.torn_edge = get_torn_edge(layer, maps.damage, settings, cancel);

    // The torn-edge atlas already carries the damage in its alpha, so the mask
    // is applied to the coverage only when the edge is damaged but not torn.
    // The photo keeps reading the unmasked layer either way. The coverage is
    // read through the cached mask; a masked copy would be made every frame.
    if (maps.damage && !maps.torn_edge) {
        if (maps.damage->mask.size() != layer.pixel_count()) {
            throw std::invalid_argument("damage mask does not match the image size");
        }
        maps.coverage_mask = maps.damage->mask.data();
    }

    if (settings.border_width > 0 || settings.print_wear_strength > 0) {
        // The field of the outline as the paper finally ends: torn, else
        // damaged, else the layer's own. The maps are immutable, so the
        // renderer shares the field with its owner instead of copying it.
        if (maps.torn_edge) {
            maps.contour =
                std::shared_ptr<const ContourField>(maps.torn_edge, &maps.torn_edge->field);
        } else if (maps.damage) {
            maps.contour = std::shared_ptr<const ContourField>(maps.damage, &maps.damage->field);
        } else {
            // Cached under the layer's four-lane alpha key, the key the torn
            // edge uses for the same outline.
            maps.contour = contour_field(
                layer, four_lane_alpha_key(layer.width, layer.height, layer.pixels), cancel);
        }
    }
    return maps;
}

}  // namespace korvane
