// The Direct3D 11 and DXGI interface the GPU renderer is written against.
// On Windows it is the system's own; elsewhere it is the subset korvane uses,
// with the same names, signatures, constants and result codes, implemented
// over OpenGL 4.5 (platform/d3d11/gl). Code using it must compile unchanged
// on both: create the factory with
//   CreateDXGIFactory1(__uuidof(IDXGIFactory1), (void**)&factory)
// and treat DXGI_ADAPTER_DESC1::Description as UTF-16 code units.
#pragma once

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <d3d11.h>
#include <dxgi.h>
#include <windows.h>
#else
#include "platform/d3d11/d3d11_interfaces.h"
#include "platform/d3d11/d3d11_types.h"
#endif
