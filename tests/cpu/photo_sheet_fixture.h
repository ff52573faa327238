// A test fixture holding the photo-like sample layer and its folded-paper
// geometry, built once per test suite (the build is the slow part).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "cpu/photo_layer.h"
#include "detail/image.h"
#include "geometry/geometry.h"
#include "geometry/geometry_build.h"
#include "params/frame_settings.h"

namespace korvane::test {

class PhotoSheetTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        layer_ = new Image(photo_layer(160, 120));
        geometry_ =
            new std::shared_ptr<const Geometry>(build_geometry(*layer_, FoldSettings{}, {}));
    }
    static void TearDownTestSuite() {
        delete geometry_;
        delete layer_;
        geometry_ = nullptr;
        layer_ = nullptr;
    }
    static const Image& layer() { return *layer_; }
    static const Geometry& geometry() { return **geometry_; }

private:
    static inline Image* layer_ = nullptr;
    static inline std::shared_ptr<const Geometry>* geometry_ = nullptr;
};

}  // namespace korvane::test
