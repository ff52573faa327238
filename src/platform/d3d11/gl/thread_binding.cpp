/*
 * Forwards to the device's core; null or a device of another class is ignored.
 */
#include "platform/d3d11/thread_binding.h"

#include "platform/d3d11/gl/gl_device.h"

void d3d11_release_thread(ID3D11Device* device) {
    auto* ours = dynamic_cast<korvane::d3d11gl::Device*>(device);
    if (ours != nullptr) ours->core()->release_thread();
}
