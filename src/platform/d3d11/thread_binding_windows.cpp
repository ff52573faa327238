#include "platform/d3d11/thread_binding.h"

// Direct3D devices are not bound to threads.
void d3d11_release_thread(ID3D11Device*) {}
