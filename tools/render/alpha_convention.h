// Straight and premultiplied alpha, and the conversions between them.
//
// The simulated host hands the effect straight colour and takes straight
// colour back, and PNG files store straight colour. OpenEXR files store
// premultiplied colour, so layers read from them are unpremultiplied on the
// way in and frames written to them are premultiplied on the way out.
#pragma once

#include <optional>
#include <string>

#include "render/image_file.h"
#include "sim/pixel_buffer.h"

namespace korvane::render {

enum class AlphaConvention { Straight, Premultiplied };

// What a file of that format holds by its format's rules.
AlphaConvention stored_alpha(FileFormat format);

// "straight" or "premultiplied" (also "premult"), any case; "" or "auto":
// nullopt, the format's own. ToolError for anything else.
std::optional<AlphaConvention> alpha_convention_named(const std::string& text);
const char* alpha_convention_name(AlphaConvention convention);

// Colour times alpha for every pixel whose alpha is not 1; colour 0 where
// alpha is 0 or less, so no colour survives where nothing is covered.
void premultiply(sim::Image& image);

// The inverse: for alpha above 0, the straight colour that premultiply turns
// back into exactly the stored colour wherever one exists (so a file written
// by premultiplying comes back bit for bit), otherwise the nearest one.
// Colour where alpha is 0 or less is kept as it is.
void unpremultiply(sim::Image& image);

}  // namespace korvane::render
