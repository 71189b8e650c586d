// The system headers of the window host (GLEW, freeglut, GLX, Xlib), in the order they need.
// Included only by the files of src/x11; each x11 unit declares its own calls in its header.
#pragma once

// GLEW must come before any other GL header.
#include <GL/glew.h>

#include <GL/freeglut.h>
#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
