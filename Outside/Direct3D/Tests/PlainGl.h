#pragma once

// A plain OpenGL 4.5 core program over EGL's surfaceless platform, as a reference for the
// scenes the Direct3D layer draws: it renders on a thread of its own (a context is current
// per thread, and the layer keeps its own current) into an RGBA8 framebuffer.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PlainGl {

struct Level {
    int Width, Height;
    std::vector<std::uint32_t> Pixels; // row 0 first, bytes R, G, B, A
};

// GL's values for the sampler states the scenes use (the GL headers stay out of the tests).
constexpr int Nearest = 0x2600, Linear = 0x2601, NearestMipmapNearest = 0x2700, LinearMipmapLinear = 0x2703;
constexpr int ClampToEdge = 0x812F, Repeat = 0x2901;

// A sampler object's state as the GL names it.
struct Sampler {
    int MinFilter, MagFilter, Wrap;
    float MinLod, MaxLod;
};

struct Scene {
    int Width = 0, Height = 0;
    std::vector<Level> Levels; // the texture at unit `Unit`, every level given
    int Unit = 0;
    Sampler State{};
    // GLSL 4.50 stages drawn in order over a target cleared to 0; the vertex stage gives one
    // triangle over the target, as the tests' Direct3D one does.
    struct Pass {
        std::string Geometry; // none when empty
        std::string Fragment;
    };
    std::vector<Pass> Passes;
};

// The target's pixels, row 0 at the top as Direct3D reads it back; empty with `error` set
// when the reference cannot run.
std::vector<std::uint32_t> Render(const Scene& scene, std::string& error);

} // namespace PlainGl
