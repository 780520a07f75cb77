#pragma once

#include <Corvane/LASPoint.h>
#include <Las/LASPoint.h>
#include <ZrTesting/Exceptions.h>

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace DalvoTesting {

// The absolute path of a file under Testing/Data.
std::string TestingData(const std::string& relative);

// Runs Python code with the test-side LAS writer imported as lw and the output
// path as out; fails the test when Python fails.
void MakeLas(const std::string& path, const std::string& code);
// Runs the writer's command line: las_writer.py path args...
void MakeLasCli(const std::string& path, const std::vector<std::string>& arguments);

// numpy's decoding of a file: its point count and one line per record 0, step, 2 step, ...
struct NumpyPoints {
    std::uint64_t count = 0;
    std::vector<std::string> lines;
};
NumpyPoints DecodeWithNumpy(const std::string& path, std::uint64_t step = 1);

// The same line made from the getters of a point.
std::string LineOf(const LASPoint& point);
std::string LineOf(const Corvane::LASPoint::iPoint& point);

std::vector<std::uint8_t> FileBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
// The lines of "LOGFile.log" in the current folder (each test runs in a folder of its own).
std::string LogText();

// Writes the view's two shaders, as the program finds them beside itself, into the folder:
// "Shader.vert" and "Shader.frag".
void WriteViewShaders(const std::string& folder = ".");

using ZrTesting::ErrorOf;

} // namespace DalvoTesting

#define DALVO_EXPECT_THROW_MESSAGE(statement, message) ZR_EXPECT_THROW_MESSAGE(statement, message)
