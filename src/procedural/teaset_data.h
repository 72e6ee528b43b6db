// The Bezier teaset as built-in tables, generated at build time from data/teaset/ by
// tools/make_teaset.py: teapot (with its bottom, z up), teacup and teaspoon (y up).
#pragma once
#include <cstdint>

#include "base/vec.h"

namespace vx {

// Patches are 16 point numbers each (four rows of four), counting from 1 into the points.
struct TeasetTable {
    const Float3* points;
    uint16_t pointCount;
    const uint16_t* patches;
    uint16_t patchCount;
};

// Teapot (32 patches, 306 points), teacup (26, 251), teaspoon (16, 256).
extern const TeasetTable kTeasetTables[3];

}  // namespace vx
