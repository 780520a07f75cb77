/*
 * Shared helpers for the LAS tests: one function that writes a LAS file through a Python script,
 * and a fixture that prepares such a file and an empty container in a temporary folder.
 */
#pragma once

#include <Core/LogRecord.h>
#include <Core/Ptr.h>
#include <ZR/Spatial/LidarManager/LasContainerImpl.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/LogCapture.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace LidarManagerTesting {

// Writes the points (a Python list of point dicts) with the shared test writer; format and offsets as given.
inline void WriteLas(const std::string& path, const std::string& points,
                     const std::string& options = "point_format=1, scale=0.01, offset=(1000, 2000, 0)") {
    // Points and options are pasted into the script as Python source, so they must be valid
    // expressions and arguments. The two paths go in as sys.argv[1] and sys.argv[2] and need no
    // quoting.
    const std::string script = "import sys; sys.path.insert(0, sys.argv[1]); import las_writer as w\n"
                               "w.write_las(sys.argv[2], " +
                               points + ", " + options + ")\n";
    // A failed run throws with the script's output, which also ends a test when called from SetUp.
    const auto result =
        ZrTesting::RunCommand({"/usr/bin/python3", "-c", script, ZrTesting::CaseFolder("Las").string(), path}, true);
    if (result.status != 0)
        throw std::runtime_error("writing " + path + " failed: " + result.output);
}

// Five points of class 1, 2, 5 and 6 over the box (1000, 2000) - (1005, 2004), application data in the test's folder.
class LasContainerTest : public ::testing::Test {
protected:
    // The first two points share a 1 m cell, and the two of class 1 sit on the corners that fix
    // the box.
    static constexpr const char* TilePoints = "[dict(x=1000.5, y=2000.5, z=-5.0, classification=2, intensity=7), "
                                              "dict(x=1000.6, y=2000.6, z=-6.0, classification=6, intensity=9), "
                                              "dict(x=1003.5, y=2002.5, z=3.0, classification=5, intensity=11), "
                                              "dict(x=1000.0, y=2000.0, z=1.0, classification=1), "
                                              "dict(x=1005.0, y=2004.0, z=1.0, classification=1)]";

    // The data folder is redirected before the container is made, so that nothing it does can
    // still see the user's own folder.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (m_folder.Path() / "data").c_str(), 1);
        WriteLas(m_path, TilePoints);
        m_container = Core::MakeObject<ZR::Spatial::Lidar::impl::LasContainerImpl>();
    }

    // Must stay ahead of m_path, which is initialised from it.
    ZrTesting::TempFolder m_folder;
    std::string m_path = (m_folder.Path() / "tile.las").string();
    Core::Ptr<ZR::Spatial::Lidar::impl::LasContainerImpl> m_container;
};

} // namespace LidarManagerTesting
