// The renderer's backend on OpenGL and freeglut.
#pragma once

namespace vorlix {

// Fills renderer_backend with the OpenGL and freeglut calls.
void install_gl_backend();

} // namespace vorlix
