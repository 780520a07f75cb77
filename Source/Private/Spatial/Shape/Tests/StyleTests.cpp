#include <ZR/Spatial/Shape/ShapeStyleImpl.h>

#include <gtest/gtest.h>

TEST(Style, Placeholder) { SUCCEED(); }
