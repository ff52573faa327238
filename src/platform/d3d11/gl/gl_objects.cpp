/*
 * Deletes the OpenGL names that buffers, textures and shader resource views own, and answers
 * interface queries for the two resource kinds, passing what they do not recognise on to Child.
 */
#include "platform/d3d11/gl/gl_objects.h"

namespace korvane::d3d11gl {

Buffer::~Buffer() {
    // Deleting a name needs a current context; staging buffers have name 0 and skip both steps.
    if (name != 0 && core_->make_current()) glDeleteBuffers(1, &name);
}

void* Buffer::query(REFIID riid) {
    if (riid == __uuidof(ID3D11Buffer)) return static_cast<ID3D11Buffer*>(this);
    if (riid == __uuidof(ID3D11Resource)) return static_cast<ID3D11Resource*>(this);
    return Child::query(riid);
}

Texture2D::~Texture2D() {
    if (name != 0 && core_->make_current()) glDeleteTextures(1, &name);
}

void* Texture2D::query(REFIID riid) {
    if (riid == __uuidof(ID3D11Texture2D)) return static_cast<ID3D11Texture2D*>(this);
    if (riid == __uuidof(ID3D11Resource)) return static_cast<ID3D11Resource*>(this);
    return Child::query(riid);
}

ShaderResourceView::~ShaderResourceView() {
    if (owned_view != 0 && core_->make_current()) glDeleteTextures(1, &owned_view);
}

}  // namespace korvane::d3d11gl
