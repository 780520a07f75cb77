#pragma once

#include <UI/IControl.h>
