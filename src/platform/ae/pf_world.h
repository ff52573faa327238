// Host pixel buffers. Pixels are stored alpha, red, green, blue; rows are
// `rowbytes` apart and may be padded. In smart rendering a buffer's pixel
// (0, 0) lies at (origin_x, origin_y) of the layer.
#pragma once

#include "platform/ae/pf_basic.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PF_Pixel8 {
    uint8_t alpha, red, green, blue;
} PF_Pixel8;
typedef PF_Pixel8 PF_Pixel;

typedef struct PF_Pixel16 {
    uint16_t alpha, red, green, blue;
} PF_Pixel16;

typedef struct PF_PixelFloat {
    float alpha, red, green, blue;
} PF_PixelFloat;

// Full scale of a 16-bit channel: 32768, not 65535.
#define PF_MAX_CHAN16 32768

// Pixel format codes: four characters as they lie in memory.
#define PF_FOURCC(a, b, c, d)                                                                  \
    ((uint32_t)(uint8_t)(a) | ((uint32_t)(uint8_t)(b) << 8) | ((uint32_t)(uint8_t)(c) << 16) | \
     ((uint32_t)(uint8_t)(d) << 24))

typedef uint32_t PF_PixelFormat;
#define PF_PixelFormat_ARGB32 PF_FOURCC('a', 'r', 'g', 'b')
#define PF_PixelFormat_ARGB64 PF_FOURCC('a', 'e', '1', '6')
#define PF_PixelFormat_ARGB128 PF_FOURCC('a', 'e', '3', '2')
#define PF_PixelFormat_INVALID PF_FOURCC('b', 'a', 'd', 'f')

typedef struct PF_EffectWorld {
    void* data;
    A_long rowbytes;
    A_long width;
    A_long height;
    A_long origin_x;
    A_long origin_y;
    // Host-private: the simulator records the buffer's format here, the
    // effect asks "PF World Suite" for it instead of reading this.
    uint32_t host_private;
} PF_EffectWorld;

typedef PF_EffectWorld PF_LayerDef;

#ifdef __cplusplus
}
#endif
