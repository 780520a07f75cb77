#pragma once

// Memory that one component allocates and another frees (texts handed out by the shell):
// the object runtime's one allocator.

#include <Outside/Com/ComBase.h>
