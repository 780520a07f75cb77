#pragma once

#include <Core/IObject.h>
