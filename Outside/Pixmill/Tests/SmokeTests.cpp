/*
 * Checks that a small float image can be created and reports its width.
 */
#include <Pixmill/ImageBase.h>

#include <gtest/gtest.h>

TEST(PixmillSmoke, CreatesImage) {
    Pixmill::TiffImage<float> image(4, 3);
    EXPECT_EQ(image.Width(), 4);
}
