#pragma once

// The OpenGL entry points, resolved through GLVND's dispatch to the current context.

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
