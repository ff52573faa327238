// Graphics contexts follow threads; Direct3D devices do not. Every call into
// a device makes its context current on the calling thread, and the thread
// that finishes using a device (the end of a lease) lets go of it here so
// that the next thread can take it. A no-op on Windows.
#pragma once

#include "platform/d3d11/d3d11_api.h"

void d3d11_release_thread(ID3D11Device* device);
