// OpenGL 4.5 core and EGL declarations for the Direct3D 11 layer.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>
