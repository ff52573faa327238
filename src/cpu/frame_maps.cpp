#include <memory>

#include "cpu/renderers.h"
#include "detail/contour_field.h"
#include "detail/damaged_contour.h"
#include "detail/grunge_map.h"
#include "detail/image.h"
#include "detail/surface_detail.h"
#include "detail/torn_edge.h"

namespace korvane {

void prepare_frame_maps(const Image& layer, RenderSettings& settings, const CancelCheck& cancel,
                        FrameMaps& maps) {
    maps = FrameMaps{};
    maps.layer = &layer;
    maps.coverage = &layer;

    if ((settings.stain_strength > 0 || settings.print_wear_strength > 0) && !settings.grunge) {
        settings.grunge = grunge_map(settings.appearance_seed);
    }
    prepare_surface_detail(layer, settings, cancel);

    maps.damage = damaged_contour(layer, settings, cancel);
    settings.torn_edge = get_torn_edge(layer, maps.damage, settings, cancel);

    // The torn-edge atlas already carries the damage in its alpha, so the mask
    // is applied to the coverage only when the edge is damaged but not torn.
    // The photo keeps reading the unmasked layer either way.
    if (maps.damage && !settings.torn_edge) {
        maps.masked = std::make_shared<const Image>(apply_damage_mask(layer, *maps.damage));
        maps.coverage = maps.masked.get();
    }

    if (settings.border_width > 0 || settings.print_wear_strength > 0) {
        // The field of the outline as the paper finally ends: torn, else
        // damaged, else the layer's own. The maps are immutable, so the
        // renderer shares the field with its owner instead of copying it.
        if (settings.torn_edge) {
            maps.contour =
                std::shared_ptr<const ContourField>(settings.torn_edge, &settings.torn_edge->field);
        } else if (maps.damage) {
            maps.contour = std::shared_ptr<const ContourField>(maps.damage, &maps.damage->field);
        } else {
            maps.contour = std::make_shared<const ContourField>(build_contour_field(layer));
        }
    }
}

}  // namespace korvane
