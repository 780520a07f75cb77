#pragma once

// A core header reaching the platform layer: the layer check must refuse it.
#include <Core/Ptr.h>
#include <Platform/Logger.h>
