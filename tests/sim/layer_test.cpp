/*
 * Exercises layers as sources of frames, then the step that turns a layer's image into a pixel
 * buffer. The shared helper writes the frame value into red and each pixel's own coordinates into
 * green and blue, so one read shows which pixel of which frame arrived. Frame choice and size
 * checks come first, then refused construction, then the rounding of scaled sizes. The last test
 * joins scaling, placing and clipping, so it relies on that rounding.
 */
#include "sim/layer.h"

#include <gtest/gtest.h>

#include "sim/sim_error.h"

namespace korvane::sim {
namespace {

Image numbered(int w, int h, float frame) {
    Image img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) img.at(x, y) = {frame, x / 255.0f, y / 255.0f, 1};
    }
    return img;
}

TEST(Layer, ListsHoldTheirLastFrameAndStillsIgnoreTime) {
    const Layer list = Layer::sequence("seq", {numbered(2, 2, 0.1f), numbered(2, 2, 0.2f)});
    EXPECT_FLOAT_EQ(list.frame(-3)->at(0, 0).r, 0.1f);
    EXPECT_FLOAT_EQ(list.frame(1)->at(0, 0).r, 0.2f);
    EXPECT_FLOAT_EQ(list.frame(40)->at(0, 0).r, 0.2f);
    EXPECT_FALSE(list.is_still());

    const Layer still = Layer::still("still", numbered(3, 1, 0.7f));
    EXPECT_TRUE(still.is_still());
    // Compares what frame returns, not the pixels behind it: a still must hand out the same image
    // for both times.
    EXPECT_EQ(still.frame(0), still.frame(99));
}

TEST(Layer, GeneratedFramesAreCheckedAgainstTheLayerSize) {
    const Layer good = Layer::generated(
        "gen", 4, 3, [](int64_t f) { return numbered(4, 3, static_cast<float>(f) / 10); });
    EXPECT_FLOAT_EQ(good.frame(5)->at(0, 0).r, 0.5f);

    const Layer bad = Layer::generated("gen", 4, 3, [](int64_t) { return numbered(3, 3, 0); });
    try {
        // The wrong-sized generator was accepted when the layer was built outside the try, so the
        // size check has to happen here, when a frame is requested.
        bad.frame(2);
        FAIL() << "a frame of the wrong size was accepted";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("layer 'gen' frame 2"), std::string::npos) << e.what();
    }
    const Layer throwing =
        Layer::generated("thrower", 2, 2, [](int64_t) -> Image { throw std::runtime_error("x"); });
    // The generator's std::runtime_error must reach the caller as an Error.
    EXPECT_THROW(throwing.frame(0), Error);
}

TEST(Layer, BadLayersAreRefused) {
    EXPECT_THROW(Layer::sequence("s", {}), Error);
    EXPECT_THROW(Layer::sequence("s", {numbered(2, 2, 0), numbered(2, 3, 0)}), Error);
    EXPECT_THROW(Layer::still("", numbered(1, 1, 0)), Error);
    EXPECT_THROW(Layer::generated("g", -1, 4, [](int64_t) { return Image(); }), Error);
    EXPECT_THROW(Layer::generated("g", 1, 1, nullptr), Error);
    EXPECT_THROW(Layer::still("empty", Image(0, 3)), Error);
    EXPECT_THROW(Layer::generated("g", 4, 0, [](int64_t) { return Image(4, 0); }), Error);
}

TEST(Layer, DownsampledSizesRoundUpAndCoordinatesRoundDown) {
    EXPECT_EQ(scaled_size(7, {1, 2}), 4);
    EXPECT_EQ(scaled_size(8, {1, 2}), 4);
    EXPECT_EQ(scaled_size(10, {1, 3}), 4);
    // -3/2 is -1.5, which must go down to -2; plain integer division would give -1.
    EXPECT_EQ(scaled_coordinate(-3, {1, 2}), -2);
    EXPECT_EQ(scaled_coordinate(3, {1, 2}), 1);
    EXPECT_THROW(scaled_size(4, {0, 1}), Error);
    EXPECT_THROW(scaled_size(4, {3, 2}), Error);
}

TEST(Layer, BuffersSampleDownsamplePlaceAndClip) {
    const Image img = numbered(5, 4, 0);
    const LayerRect all{-100, -100, 100, 100};
    const PixelBuffer half =
        make_layer_buffer(img, PixelFormat::Float32, {1, 2}, {1, 2}, 0, 0, all, {});
    ASSERT_EQ(half.width(), 3);
    ASSERT_EQ(half.height(), 2);
    // Pixel (2, 1) of the half-size buffer samples full-size pixel (4, 2).
    EXPECT_FLOAT_EQ(half.get(2, 1).g, 4 / 255.0f);
    EXPECT_FLOAT_EQ(half.get(2, 1).b, 2 / 255.0f);

    // The image covers x -2 to 3 and y 1 to 5 once placed, and the clip cuts that to x -1 to 3 and
    // y 1 to 3.
    const PixelBuffer placed =
        make_layer_buffer(img, PixelFormat::Float32, {1, 1}, {1, 1}, -2, 1, {-1, 0, 100, 3}, {});
    EXPECT_EQ(placed.layer_rect(), (LayerRect{-1, 1, 3, 3}));
    // Layer pixel (-1, 1) is image pixel (1, 0).
    EXPECT_FLOAT_EQ(placed.at_layer(-1, 1).g, 1 / 255.0f);

    const PixelBuffer outside =
        make_layer_buffer(img, PixelFormat::Argb8, {1, 1}, {1, 1}, 0, 0, {50, 50, 60, 60}, {});
    EXPECT_EQ(outside.world()->data, nullptr);
}

}  // namespace
}  // namespace korvane::sim
