// VemoCanvasConverter: base of the image readers. It owns neither the stream nor the canvas; the
// format is chosen from the stream's first four bytes only, never from a name.
#pragma once

#include <memory>

class VemoStreamOperators;
class VemoCanvas;

class VemoCanvasConverter {
public:
    VemoCanvasConverter(VemoStreamOperators* stream, VemoCanvas* canvas);
    virtual ~VemoCanvasConverter();

    VemoCanvasConverter(const VemoCanvasConverter&) = delete;
    VemoCanvasConverter& operator=(const VemoCanvasConverter&) = delete;

    // Reads the image from the stream into the canvas. The stream stands just behind the four
    // bytes that chose the reader. The base reads nothing.
    virtual void convert();
    // After convert: false when the data ended before the last pixel of the image, for readers
    // that keep what came before such an end.
    virtual bool image_complete() const { return true; }

    // Reads four bytes and returns the reader they name, or null (reading nothing when fewer than
    // four bytes remain). The stream then stands behind the four bytes.
    static std::unique_ptr<VemoCanvasConverter> create_best_converter(VemoStreamOperators* stream,
                                                                     VemoCanvas* canvas);

protected:
    VemoStreamOperators* stream;
    VemoCanvas* canvas;
};
