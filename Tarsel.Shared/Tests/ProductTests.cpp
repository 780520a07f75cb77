// Product descriptions from a folder and from a file path, with both separators.

#include <Tarsel/Products/Product.h>

#include <gtest/gtest.h>

#include <type_traits>

namespace {

using Tarsel::Products::Product;

// The folder is root, subfolder, name and cell size joined in that order. The id is subfolder and
// name with each separator turned into an underscore, so "vegetation/chm" and "high" give
// "vegetation_chm_high".
TEST(Product, FromFolder) {
    const Product slash("/data/root", "vegetation/chm", "high", 1000);
    EXPECT_EQ(slash.folder, "/data/root/vegetation/chm/high/1000");
    EXPECT_EQ(slash.rootFolder, "/data/root");
    EXPECT_EQ(slash.name, "high");
    EXPECT_EQ(slash.id, "vegetation_chm_high");
    EXPECT_EQ(slash.title, "vegetation_chm_high");
    EXPECT_EQ(slash.description, "");
    EXPECT_EQ(slash.cellSize, 1000);

    // A backslash in the subfolder is the identifier's separator too; joins use "/".
    const Product backslash("D:\\root", "vegetation\\chm", "high", 250);
    // Compared as text, because path equality on Windows treats both separators alike and would
    // not show which one the join put in.
    EXPECT_EQ(backslash.folder.string(), "D:\\root/vegetation\\chm/high/250");
    EXPECT_EQ(backslash.id, "vegetation_chm_high");
    EXPECT_EQ(backslash.cellSize, 250);

    const Product letters("/r", "snemanje_č", "ž", 1000);
    EXPECT_EQ(letters.id, "snemanje_č_ž");
}

TEST(Product, FromFilePath) {
    struct Case {
        const char* path;
        const char* folder;
        const char* id;
    };
    // The folder runs through the last separator of either kind, or through a drive colon, so
    // "C:x.shp" gives "C:". The id is the rest without its last extension: "a.b.shp" becomes "a.b"
    // and "x." becomes "x", while ".shp", "." and ".." stay whole.
    const Case cases[] = {
        {"C:\\data\\lidar\\lidar\\lidar.shp", "C:\\data\\lidar\\lidar\\", "lidar"},
        {"/data/lidar/lidar/lidar.shp", "/data/lidar/lidar/", "lidar"},
        {"D:\\root\\lidar/vegetation/vegetation.shp", "D:\\root\\lidar/vegetation/", "vegetation"},
        {"/root/lidar\\vegetation\\vegetation.shp", "/root/lidar\\vegetation\\", "vegetation"},
        {"/p/a.b.shp", "/p/", "a.b"},
        {"C:\\p\\a.b.shp", "C:\\p\\", "a.b"},
        {"/p/noext", "/p/", "noext"},
        {"/p/.shp", "/p/", ".shp"},
        {"\\p\\.shp", "\\p\\", ".shp"},
        {"/p/..", "/p/", ".."},
        {"/p/.", "/p/", "."},
        {"/p/x.", "/p/", "x"},
        {"/p/dir/", "/p/dir/", ""},
        {"C:\\p\\dir\\", "C:\\p\\dir\\", ""},
        {"x.shp", "", "x"},
        {"C:x.shp", "C:", "x"},
        {"", "", ""},
        {"/data/snemanje_č.shp", "/data/", "snemanje_č"},
        {"C:\\data\\snemanje_č.shp", "C:\\data\\", "snemanje_č"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Product product{std::filesystem::path(c.path)};
        EXPECT_EQ(product.rootFolder.string(), c.folder);
        EXPECT_EQ(product.folder.string(), c.folder);
        EXPECT_EQ(product.id, c.id);
        EXPECT_EQ(product.title, c.id);
        EXPECT_EQ(product.name, "");
        EXPECT_EQ(product.description, "");
        EXPECT_EQ(product.cellSize, 1000);
        EXPECT_EQ(product.kind, 0);
    }
    // Spelled as bytes because the table above compares two literals of the same encoding and
    // would pass in any encoding.
    EXPECT_EQ(Product(std::filesystem::path("/data/snemanje_č.shp")).id, "snemanje_\xc4\x8d");
}

TEST(Product, IsAPlainValue) {
    // std::vector moves its elements when it grows only if the move cannot throw; otherwise it
    // copies them when it can.
    static_assert(std::is_nothrow_move_constructible_v<Product>);
    Product original("/r", "a", "b", 1000);
    // No constructor argument sets the kind, so a value other than 0 shows that the copy carries
    // it over.
    original.kind = 3;
    Product copy = original;
    EXPECT_EQ(copy.folder, original.folder);
    EXPECT_EQ(copy.kind, 3);
    const Product moved = std::move(copy);
    EXPECT_EQ(moved.id, "a_b");
}

} // namespace
