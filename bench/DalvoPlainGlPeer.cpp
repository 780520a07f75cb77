// The plain OpenGL peer of Dalvo's point view, for the rotation benchmark: one X window
// with a GLX context, the points of a LAS file (formats 0-5) in one buffer (x, y, z less
// the box's centre and the class; intensity greys; grid square by grid square), drawn by one call with Dalvo's own
// shader pair at point size 2 under the view's projection, home camera, depth and blending. A drag with
// the left button turns the points about the vertical axis, a third of a degree a pixel;
// a frame follows each burst of input.
//
//     dalvo-plain-gl FILE.las SHADER_FOLDER WIDTH HEIGHT
#include <GL/glew.h>

#include <GL/glu.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Reads a T at a byte offset. The memcpy makes odd offsets fine, such as the record length's 105,
// and a read that would pass the end gives zero. The bytes are taken in the machine's own order,
// so a little-endian machine is assumed, as LAS is little-endian.
template <class T>
T At(const std::vector<char>& bytes, std::size_t offset) {
    T value{};
    if (offset + sizeof value <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Needs a current GL context with its entry points loaded. Gives 0 when the source does not
// compile, which no real shader has as its name, so main can test for it.
GLuint Shader(GLenum kind, const std::string& source) {
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint done = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &done);
    return done != 0 ? shader : 0;
}

int Fail(const char* text) {
    std::fprintf(stderr, "dalvo-plain-gl: %s\n", text);
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        return Fail("usage: dalvo-plain-gl FILE.las SHADER_FOLDER WIDTH HEIGHT");
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 227 bytes reach just past the last header field read below, the low z at 187 + 32 = 219 and
    // its 8 bytes.
    if (bytes.size() < 227 || std::memcmp(bytes.data(), "LASF", 4) != 0)
        return Fail("not a LAS file");
    const auto start = At<std::uint32_t>(bytes, 96);
    const auto format = static_cast<std::uint8_t>(At<std::uint8_t>(bytes, 104) & 0x3F);
    const auto length = At<std::uint16_t>(bytes, 105);
    const auto count = At<std::uint32_t>(bytes, 107);
    // The sum is made in 64 bits, so a large count cannot wrap round and pass. Once it holds,
    // every record lies within the bytes, and a length of at least 20 covers the fields read from
    // each, the last of them at byte 15.
    if (format > 5 || length < 20 || start + static_cast<std::uint64_t>(length) * count > bytes.size())
        return Fail("not a file of point formats 0 to 5");
    double scale[3], offset[3], low[3], high[3];
    for (int axis = 0; axis < 3; ++axis) {
        scale[axis] = At<double>(bytes, 131 + 8 * axis);
        offset[axis] = At<double>(bytes, 155 + 8 * axis);
        // The box is stored axis by axis with the high value before the low: x at 179 and 187, y
        // at 195 and 203, z at 211 and 219.
        high[axis] = At<double>(bytes, 179 + 16 * axis);
        low[axis] = At<double>(bytes, 187 + 16 * axis);
    }
    const double centre[3] = {(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (low[2] + high[2]) / 2};
    // The points go to the buffer square by square of a grid with some 8,000 points a square,
    // as the rasteriser likes them (a file's flight lines are near that; random points are not).
    const auto side = static_cast<std::uint32_t>(std::ceil(std::sqrt(count / 8000.0)));
    // The grid square of point k, counted row by row from the low corner. With side 16, a point
    // halfway along x and a quarter along y is in column 8 of row 4, so square 4 * 16 + 8 = 72. A
    // point on the high edge gives 16 and is held to 15, and a box with no extent on an axis puts
    // all its points in column or row 0.
    const auto squareOf = [&](std::uint32_t k) {
        const std::size_t record = start + static_cast<std::size_t>(length) * k;
        std::uint32_t square[2];
        for (int axis = 0; axis < 2; ++axis) {
            const double w = At<std::int32_t>(bytes, record + 4 * axis) * scale[axis] + offset[axis];
            const double t = high[axis] > low[axis] ? (w - low[axis]) / (high[axis] - low[axis]) : 0;
            square[axis] = std::min(side - 1, static_cast<std::uint32_t>(std::max(0.0, t * side)));
        }
        return square[1] * side + square[0];
    };
    // A counting sort. Each square's count goes one slot up, so that the running sum leaves in
    // slot s the place of the first point of square s: counts 2, 0, 3 are stored as 0, 2, 0, 3 and
    // become 0, 2, 2, 5.
    std::vector<std::uint32_t> firsts(static_cast<std::size_t>(side) * side + 1, 0);
    for (std::uint32_t k = 0; k < count; ++k)
        ++firsts[squareOf(k) + 1];
    for (std::size_t i = 1; i < firsts.size(); ++i)
        firsts[i] += firsts[i - 1];
    std::vector<std::uint32_t> order(count);
    // Each point takes its square's next free place and moves it on by one, so points of one
    // square keep the file's order. After this loop firsts no longer holds the starts of the
    // squares.
    for (std::uint32_t k = 0; k < count; ++k)
        order[firsts[squareOf(k)]++] = k;
    std::vector<float> positions(4 * static_cast<std::size_t>(count));
    std::vector<std::uint8_t> colours(3 * static_cast<std::size_t>(count));
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t k = order[i];
        const std::size_t record = start + static_cast<std::size_t>(length) * k;
        // The centre is taken off in double, before the narrowing to float: at a northing of
        // 5,213,877 m neighbouring floats are half a metre apart, while near zero they keep the
        // file's detail.
        for (int axis = 0; axis < 3; ++axis)
            positions[4 * i + axis] = static_cast<float>(At<std::int32_t>(bytes, record + 4 * axis) * scale[axis] +
                                                         offset[axis] - centre[axis]);
        // The class is the low five bits of its byte; the upper three are flags. A byte of 0x42
        // gives class 2.
        positions[4 * i + 3] = static_cast<float>(At<std::uint8_t>(bytes, record + 15) & 31);
        // The high byte of the 16-bit intensity: 51,200 becomes 200, and values below 256 become
        // black.
        const auto grey = static_cast<std::uint8_t>(At<std::uint16_t>(bytes, record + 12) >> 8);
        std::fill_n(&colours[3 * i], 3, grey);
    }
    // The file's bytes are given up before the upload. squareOf reads them by reference, so it
    // must not be called from here on.
    bytes.clear();
    bytes.shrink_to_fit();

    // atoi gives 0 for text that is not a number, so the check below turns that away too.
    const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || width <= 0 || height <= 0)
        return Fail("no X display");
    // The view's pixel format: 24-bit colour, a 16-bit depth buffer.
    int attributes[] = {GLX_RGBA, GLX_DOUBLEBUFFER, GLX_RED_SIZE, 8,   GLX_GREEN_SIZE, 8, GLX_BLUE_SIZE,
                        8,        GLX_DEPTH_SIZE,   16,           None};
    XVisualInfo* visual = glXChooseVisual(display, DefaultScreen(display), attributes);
    if (visual == nullptr)
        return Fail("no GLX visual");
    const Window root = RootWindow(display, visual->screen);
    XSetWindowAttributes set{};
    // The window needs a colormap made for its own visual, which may differ from the root
    // window's; without it the X server can refuse the window.
    set.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    set.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | StructureNotifyMask;
    const Window window =
        XCreateWindow(display, root, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                      visual->depth, InputOutput, visual->visual, CWColormap | CWEventMask, &set);
    XStoreName(display, window, "dalvo-plain-gl");
    GLXContext context = glXCreateContext(display, visual, nullptr, True);
    XMapWindow(display, window);
    // The order matters: glewInit needs a current context, and the shader and buffer calls below
    // need the entry points it loads.
    glXMakeCurrent(display, window, context);
    if (glewInit() != GLEW_OK)
        return Fail("no OpenGL entry points");

    const std::string folder = argv[2];
    const GLuint vertex = Shader(GL_VERTEX_SHADER, Text(folder + "/Shader.vert"));
    const GLuint fragment = Shader(GL_FRAGMENT_SHADER, Text(folder + "/Shader.frag"));
    if (vertex == 0 || fragment == 0)
        return Fail("the shaders do not compile");
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Where the colours begin in the buffer: 16 bytes a point, so 31,680,000 for 1.98 million
    // points. It is kept because positions is emptied after the upload, while each frame still
    // needs the offset.
    const std::size_t positionBytes = positions.size() * sizeof(float);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(positionBytes + colours.size()), nullptr, GL_STATIC_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(positionBytes), positions.data());
    glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(positionBytes), static_cast<GLsizeiptr>(colours.size()),
                    colours.data());
    positions = {};
    colours = {};
    // The view's state: depth test (less or equal) and blending.
    glClearDepth(1.0);
    // Of two points at equal depth, the one drawn later shows.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);

    // The view's home camera: from above the box's top, its larger half side seen at 20 degrees.
    const double half = std::max(high[0] - low[0], high[1] - low[1]) / 2;
    // Measured from the centre, as the points in the buffer are.
    const double top = high[2] - centre[2];
    // 0.3490658 is 20 degrees in radians. A box 1000 m wide has half = 500 and puts the eye about
    // 1,374 m above its top. The projection sees 22.5 degrees to each side vertically, which
    // leaves a margin round the box.
    const double eye = top + half / std::tan(0.3490658);
    double angle = 0;
    int lastX = 0;
    bool dragging = false, dirty = true;
    // The loop has no exit of its own; the benchmark ends the program with SIGTERM.
    for (;;) {
        // XNextEvent sleeps until there is an event, so the program takes no CPU time between
        // inputs, which the benchmark's WaitUntilIdle relies on. The rest of the queue is then
        // emptied before drawing, so several waiting moves cost one frame.
        do {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ButtonPress && event.xbutton.button == Button1) {
                dragging = true;
                lastX = event.xbutton.x;
            } else if (event.type == ButtonRelease && event.xbutton.button == Button1) {
                dragging = false;
            } else if (event.type == MotionNotify && dragging) {
                // Each move adds its distance from the last position seen, so moves merged into
                // one frame still add up to the whole turn. The benchmark's 6-pixel move turns the
                // points by 2 degrees.
                angle += (event.xmotion.x - lastX) / 3.0;
                lastX = event.xmotion.x;
                dirty = true;
            } else if (event.type == Expose || event.type == ConfigureNotify) {
                dirty = true;
            }
        } while (XPending(display) > 0);
        if (!dirty)
            continue;
        dirty = false;
        glViewport(0, 0, width, height);
        // The benchmark's ShowsPoints looks for this background, as 0x7F99FF or 0x8099FF since 0.5
        // * 255 falls between two steps. With another colour it would never see this window as
        // drawn.
        glClearColor(0.5f, 0.6f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        gluPerspective(45.0, static_cast<double>(width) / height, 0.1, 100000.0);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Looks straight down with y upwards on the screen. The 1000 sets only the direction, not
        // a distance.
        gluLookAt(0, 0, eye, 0, 0, eye - 1000, 0, 1, 0);
        glRotated(angle, 0, 0, 1);
        glUseProgram(program);
        // Sets the uniform of the program in use, so it must follow glUseProgram.
        glUniform1i(glGetUniformLocation(program, "layer"), -1);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        // With the buffer bound, the pointers here and below are byte offsets into it, and stride
        // 0 means tightly packed. All four floats are passed, so the class reaches the vertex
        // shader as the position's w.
        glVertexPointer(4, GL_FLOAT, 0, nullptr);
        glColorPointer(3, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(positionBytes));
        glPointSize(2);
        glDrawArrays(GL_POINTS, 0, static_cast<GLsizei>(count));
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glUseProgram(0);
        glXSwapBuffers(display, window);
    }
}
