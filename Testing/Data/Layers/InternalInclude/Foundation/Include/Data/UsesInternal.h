#pragma once

// A public header reaching an internal one: the layer check must refuse it.
#include <Data/Internal/NumberConversion.h>
#include <Data/Variant.h>
