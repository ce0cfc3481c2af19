// VemoExtraTexturePassUV: the texture coordinates of one extra texture pass at one polygon vertex.
#pragma once

struct VemoExtraTexturePassUV {
    float u = 0.0f;
    float v = 0.0f;

    bool operator==(const VemoExtraTexturePassUV&) const = default;
};
