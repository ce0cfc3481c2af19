// VemoLnxGLProbe: the OpenGL implementation the process can draw with: whether it is hardware
// accelerated, the depth-buffer sizes and colour formats its contexts come with. The real probe
// asks once in each run of SDL; tests install a fake.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class vrx_GLColorFormat : int32_t { RGB555, RGB565, ARGB1555, RGB888, ARGB8888 };

struct VemoLnxGLImplementation {
    std::string renderer;                        // GL_RENDERER
    bool accelerated = false;
    std::vector<int32_t> depth_sizes;            // bits of the depth buffers offered
    std::vector<vrx_GLColorFormat> color_formats;
};

class VemoLnxGLProbe {
public:
    virtual ~VemoLnxGLProbe();

    // Empty when there is no OpenGL library or no context could be made.
    virtual const std::vector<VemoLnxGLImplementation>& implementations() = 0;

    // The installed probe; the real one until a test installs another.
    static VemoLnxGLProbe& installed();
    // Installs a probe the caller keeps alive; null puts the real one back.
    static void install(VemoLnxGLProbe* probe);

    // Whether a GL_RENDERER text names a software rasteriser.
    static bool is_software_renderer(const std::string& renderer);
};
