/*
 * Exercises the exported functions through their public signatures: failing calls first, then real
 * objects built from a LAS file that a Python script writes into a temporary folder. Core::Ptr
 * owns what the calls return, while plain pointer copies serve as slots where a test must show
 * that a filled slot is left alone. Error codes and message texts are compared literally, so a
 * reworded message or a changed order of checks breaks these tests.
 */
#include <ZR/Spatial/Lidar/Exports.h>

#include <Core/Ptr.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using ZR::Interfaces::ILasContainer;
using ZR::Interfaces::ILasObject;

// Copies the text into a std::string, so it outlives the error object, and gives a placeholder for
// null so that a missing error shows as a failed comparison and not as a crash.
std::string Message(Core::IErrorCode* error) { return error != nullptr ? error->GetMessage() : "<none>"; }

TEST(LidarExports, ArgumentChecks) {
    ZRSpatialLidar_SetLogger(nullptr);
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(ZRSpatialLidar_CreateLasObject("a.las", nullptr, error.GetAddressOf()));
    // ASSERT ends the test here when no error was written, since the next line dereferences it.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetCode(), 2);
    EXPECT_EQ(Message(error.GetRaw()), "Pointer to a pointer of struct ZR::Interfaces::ILasObject must not be null! "
                                       "Address of return must be specified!");

    Core::Ptr<ILasObject> object;
    // Emptied so that the next call can write its own error; a slot that is still filled would
    // keep the older one.
    error.Reset();
    EXPECT_FALSE(ZRSpatialLidar_CreateLasObject(nullptr, object.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(Message(error.GetRaw()), "Pointer of char must not be null!");
    EXPECT_FALSE(object);

    // The first null path in argument order is reported; an error already given is kept.
    error.Reset();
    EXPECT_FALSE(ZRSpatialLidar_CreateLasObjectWithIndexAndProjection("a.las", nullptr, nullptr, object.GetAddressOf(),
                                                                      error.GetAddressOf()));
    EXPECT_EQ(Message(error.GetRaw()), "Pointer of char must not be null!");
    Core::IErrorCode* kept = error.GetRaw();
    // A plain copy of the pointer that error owns: if the call overwrote it, the comparison below
    // would show it, and error would still release its own object.
    Core::IErrorCode* slot = kept;
    EXPECT_FALSE(ZRSpatialLidar_CreateLasObject(nullptr, object.GetAddressOf(), &slot));
    EXPECT_EQ(slot, kept);
    EXPECT_FALSE(ZRSpatialLidar_CreateLasObject(nullptr, object.GetAddressOf(), nullptr)) << "no error out-pointer";

    ZrTesting::TempFolder folder;
    // Nothing is written to the folder, so the path is well formed but names no file. Creation
    // itself must fail, without waiting for the first read of points.
    const std::string missing = (folder.Path() / "missing.las").string();
    error.Reset();
    EXPECT_FALSE(ZRSpatialLidar_CreateLasObject(missing.c_str(), object.GetAddressOf(), error.GetAddressOf()));
    EXPECT_EQ(error->GetCode(), 2);
    EXPECT_EQ(Message(error.GetRaw()), "Lasfile: " + missing + " does not exists!");
    EXPECT_FALSE(object);
}

TEST(LidarExports, CreatesObjectsWithTheirSideFiles) {
    ZrTesting::TempFolder folder;
    const std::string las = (folder.Path() / "cloud.las").string();
    // With -c, sys.argv[0] is "-c" itself, so argv[1] is the case folder where las_writer is found
    // and argv[2] is the file to write. The fixed seed gives the same 300 points on each run.
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
                               "w.write_las(sys.argv[2], w.random_points(300, 6, seed=5), scale=0.01)\n";
    ASSERT_EQ(
        ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, ZrTesting::CaseFolder("Las").string(), las}).status,
        0);
    Core::Ptr<ILasObject> object;
    Core::Ptr<Core::IErrorCode> error;
    ASSERT_TRUE(ZRSpatialLidar_CreateLasObject(las.c_str(), object.GetAddressOf(), error.GetAddressOf()))
        << Message(error.GetRaw());
    object->BuildIndex(64);
    // The extension is replaced, not appended: cloud.las gives cloud.rtree, not cloud.las.rtree.
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "cloud.rtree"));

    // cloud.rtree already exists from the first object, so a different name is needed to show that
    // the explicit index path is used. The projection file is not created by the test, and
    // creation must succeed without it.
    const std::string index = (folder.Path() / "other.idx").string();
    const std::string prj = (folder.Path() / "other.prj").string();
    Core::Ptr<ILasObject> second;
    ASSERT_TRUE(ZRSpatialLidar_CreateLasObjectWithIndexAndProjection(las.c_str(), index.c_str(), prj.c_str(),
                                                                     second.GetAddressOf(), nullptr));
    second->BuildIndex(64);
    EXPECT_TRUE(std::filesystem::exists(index));
    Core::Ptr<Data::Interfaces::IString> path;
    ASSERT_TRUE(second->GetIndexPath(path.GetAddressOf()));
}

TEST(LidarExports, CreatesContainers) {
    Core::Ptr<Core::IErrorCode> error;
    EXPECT_FALSE(ZRSpatialLidar_CreateLasContainer(nullptr, error.GetAddressOf()));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->GetCode(), 2);
    EXPECT_EQ(Message(error.GetRaw()), "Pointer to a pointer of struct ZR::Interfaces::ILasContainer must not be null! "
                                       "Address of return must be specified!");
    EXPECT_FALSE(ZRSpatialLidar_CreateLasContainer(nullptr, nullptr)) << "no error out-pointer";

    Core::Ptr<ILasContainer> container;
    error.Reset();
    ASSERT_TRUE(ZRSpatialLidar_CreateLasContainer(container.GetAddressOf(), error.GetAddressOf()));
    EXPECT_FALSE(error) << "success leaves the error out-pointer empty";
    ASSERT_TRUE(container);
    EXPECT_EQ(container->GetCount(), 0u);
    EXPECT_EQ(container->GetCrs(), nullptr);
    // The std::string on one side makes this a comparison of text and not of addresses.
    EXPECT_EQ(container->GetLayer()->GetLayerKind(), std::string("LAS_CONTAINER"));

    // A filled out-pointer is refused and left as it was; an error already given is kept.
    ILasContainer* const held = container.GetRaw();
    // Borrowed without a reference of its own: container remains the owner, so a call that
    // replaced or released the object through slot would break it.
    ILasContainer* slot = held;
    EXPECT_FALSE(ZRSpatialLidar_CreateLasContainer(&slot, error.GetAddressOf()));
    EXPECT_EQ(slot, held);
    EXPECT_EQ(Message(error.GetRaw()),
              "Pointer of struct ZR::Interfaces::ILasContainer must be null in order to avoid memory leaks!");
    Core::IErrorCode* kept = error.GetRaw();
    Core::IErrorCode* errorSlot = kept;
    // This call fails for a null out-pointer, yet the message compared below is still the one
    // about a filled out-pointer, which shows that the error object itself was not rewritten.
    EXPECT_FALSE(ZRSpatialLidar_CreateLasContainer(nullptr, &errorSlot));
    EXPECT_EQ(errorSlot, kept);
    EXPECT_EQ(Message(kept), "Pointer of struct ZR::Interfaces::ILasContainer must be null in order to avoid memory "
                             "leaks!");

    // Each call gives a container of its own, owned by the caller.
    Core::Ptr<ILasContainer> second;
    ASSERT_TRUE(ZRSpatialLidar_CreateLasContainer(second.GetAddressOf(), nullptr));
    // Both pointers are still held here, so different addresses prove two objects; had the first
    // been released, its address could have been reused.
    EXPECT_NE(second.GetRaw(), container.GetRaw());
}

} // namespace
