// An OpenGL probe for the video engine's tests: a fixed list of implementations and a count of
// the times it was asked.
#pragma once

#include <vector>

#include "OS/Linux/Platform/VemoLnxGLProbe.h"

struct VemoFakeGLProbe : VemoLnxGLProbe {
    static VemoLnxGLImplementation gl(bool accelerated, std::vector<int32_t> depths = {24},
                                      std::vector<vrx_GLColorFormat> formats = {vrx_GLColorFormat::RGB888}) {
        VemoLnxGLImplementation i;
        i.renderer = accelerated ? "Fake GPU" : "llvmpipe (fake)";
        i.accelerated = accelerated;
        i.depth_sizes = std::move(depths);
        i.color_formats = std::move(formats);
        return i;
    }

    const std::vector<VemoLnxGLImplementation>& implementations() override {
        ++calls;
        return list;
    }

    std::vector<VemoLnxGLImplementation> list;
    int calls = 0;
};
