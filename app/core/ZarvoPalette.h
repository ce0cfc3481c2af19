// ZarvoPalette: the model behind the one tool palette: the 25 built-in brushes, the 20 user image
// slots, the current brush tinted between the start and end colour with its half-opacity black
// shadow, and the snapshot of the panel's controls that render threads read. Every method takes
// renderLock itself (recursively), so it may be called from any thread; canvases it returns
// stay valid only while the caller holds renderLock. The panel's widgets live in the Qt library.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Graphics/Core/VemoFARGBColor.h"
#include "core/ZarvoRGBAImage.h"

class VemoCanvas;

// The tools, values of ZarvoPaletteSnapshot::tool.
enum ZarvoTool : int32_t {
    zarvoToolDraw = 0,
    zarvoToolConnectedDraw = 1,
    zarvoToolRotate = 2,
    zarvoToolScroll = 3,
    zarvoToolScale = 4,
};

// What the panel's controls say, copied by the main thread on every change; render threads read
// only this. The panel fills the hand-tool speeds and camera fields for the view itself.
struct ZarvoPaletteSnapshot {
    int32_t tool = zarvoToolDraw;  // currentTool, 0 to 4
    // Check boxes.
    bool drawShadow = true;        // drawShadowCheckbox
    bool cross = false;            // crossCheckbox
    bool buffer = false;           // bufferCheckbox
    bool scalePingpong = false;    // scalePingpongCheckbox
    bool colorCircular = false;    // colorCircularSlider
    // Colours, device RGB with alpha, 0 to 1.
    VemoFARGBColor startColor{{1.0f, 0.0f, 0.0f}, 1.0f};  // startColorWell
    VemoFARGBColor endColor{{0.0f, 0.0f, 1.0f}, 1.0f};    // endColorWell
    VemoFARGBColor clearColor{{1.0f, 1.0f, 1.0f}, 1.0f};  // clearColorWell
    float colorSpeed = 0.0f;       // colorSpeedSlider
    // Brush choice.
    bool standardTab = true;       // the selected tab of brushTabView is "standard"
    int32_t brushIndex = 0;        // selected row * 5 + column of brushMatrix; -1 none selected
    int32_t imageSlot = 0;         // imageSlider's value as it stands (clamped where used)
};

// What a rebuild did to the tool buttons. The handler is called on the rebuilding thread with
// renderLock held: it must only post the change to the main thread, never wait for it.
struct ZarvoToolEffect {
    bool connectedToolEnabled = true;  // state of toolConnectedDrawButton after the rebuild
    int32_t tool = zarvoToolDraw;      // currentTool after the rebuild
};

// Brushes that could not be read at start-up, and where they were looked for.
struct ZarvoBrushLoadReport {
    std::vector<std::string> missing;  // file names, in brush order
    std::string applicationFolder;     // the folder of the program
    std::string resourcesFolder;       // its resources folder
    bool ok() const { return missing.empty(); }
    // One warning naming every missing file and both folders searched; empty when ok().
    std::string message() const;
};

class ZarvoPalette {
public:
    static constexpr int32_t brushCount = 25;
    static constexpr int32_t slotCount = 20;
    // The largest width and height of a user slot image (one tile): larger images are scaled
    // down to fit when given to a slot.
    static constexpr int32_t maxSlotSide = 512;
    // The connected-line tool works with brushes up to this width and height.
    static constexpr int32_t maxConnectedBrushSide = 128;
    // Side of the hard white disc that stands in for a brush file that cannot be read.
    static constexpr int32_t placeholderSide = 16;

    // Sets the palette as the shared one (getMain) when there is none yet. Holds no brushes
    // until loadBrushes or setBrush: each empty brush entry is a placeholder disc.
    ZarvoPalette();
    // Deletes the brushes, slot canvases, current brush and shadow; stops being getMain.
    ~ZarvoPalette();
    ZarvoPalette(const ZarvoPalette&) = delete;
    ZarvoPalette& operator=(const ZarvoPalette&) = delete;

    // The shared palette (mainPtr), or null.
    static ZarvoPalette* getMain();

    // "brusha1.png" .. "brushe5.png": the file of brush i (row i / 5 gives the letter).
    static std::string brushFileName(int32_t index);
    // A new canvas read from the named file, looked up beside the program with the resources
    // folder as fallback; raises the engine's error (2 can't open, 4 bad format).
    static std::unique_ptr<VemoCanvas> readCanvas(const std::string& name);
    // The 16-px hard white disc used for a brush that cannot be read.
    static std::unique_ptr<VemoCanvas> makePlaceholderBrush();

    // Reads the 25 built-in brushes. A file that cannot be read gets the placeholder; the
    // report names them all (the caller shows one warning). Rebuilds the current brush.
    ZarvoBrushLoadReport loadBrushes();
    // Replaces built-in brush i (0 to 24) with the given pixels. Raises 45 for an index out of
    // range or an empty or invalid image.
    void setBrush(int32_t index, const ZarvoRGBAImage& image);
    // The pixels of built-in brush i as loaded (the placeholder for a file that could not be
    // read), for the brush matrix's icons. Raises 45 for an index out of range.
    ZarvoRGBAImage brushImage(int32_t index) const;

    // --- The controls ---------------------------------------------------------------------
    // Stores the panel's values. When the brush choice (tab, brush, slot) or the start or end
    // colour changed, rebuilds the current brush (brushChanged:, colorChanged:,
    // tabView:didSelectTabViewItem:, currentImagePosChanged:). The tool is checked against
    // the brush: tool 1 is not taken while the brush is over 128 pixels.
    void publishSnapshot(const ZarvoPaletteSnapshot& snapshot);
    ZarvoPaletteSnapshot snapshot() const;
    // currentTool, as the render thread reads it while painting.
    int32_t currentTool() const;
    // Whether toolConnectedDrawButton is enabled (the brush is at most 128 x 128).
    bool connectedToolEnabled() const;
    // Receives what rebuilds do to the tool buttons (see ZarvoToolEffect); may be empty.
    void setToolEffectHandler(std::function<void(const ZarvoToolEffect&)> handler);

    // --- The current brush ----------------------------------------------------------------
    // row * 5 + column of the selected brush cell, -1 when none is selected.
    int32_t findCurrentBrush() const;
    // The tinted brush, built first when it does not exist yet.
    VemoCanvas* getCurrentBrush();
    // Its shadow (null until the brush is first built).
    VemoCanvas* currentBrushShadow();
    // Rebuilds the current brush and its shadow from the snapshot's choice and colours.
    void buildCurrentBrush();
    // Rebuilds when the state (0 to 1) crossed a step of 1/255 since the last rebuild.
    void rebuildWithColorState(float state);
    float currentColorState() const;
    int32_t currentColorStateInt() const;
    // How often the current brush was built (for the render thread's statistics and tests).
    uint64_t rebuildCount() const;
    // Tints the current brush in place with the colour and writes its shadow (0, 0, 0, half the
    // tinted alpha); nothing when either does not exist or the colour is null.
    void fillBrushColor(const VemoFARGBColor* color);
    // Makes the current brush from the current user slot (a 1 x 1 transparent brush when the
    // slot is empty).
    void initCurrentBrushFromImage();

    // --- User image slots -----------------------------------------------------------------
    // Slot number of an image-slider value: clamped to 0..19.
    static int32_t clampSlot(int32_t value);
    // The text of imageTextField for a slider value: "Image (k+1/20)".
    static std::string slotLabel(int32_t value);
    // imageChanged: the slot (clamped) gets this image, scaled down to fit 512 x 512, converted
    // at once; it is marked to be saved and the current brush is rebuilt. An empty image
    // empties the slot. Raises 45 for an image whose size and bytes disagree.
    void imageChanged(int32_t slot, const ZarvoRGBAImage& image);
    // Fills the slot from stored image data (any format the canvas reader knows), scaled down
    // to fit, without marking it to be saved. Data the reader rejects raises its error and
    // leaves the slot empty.
    void loadSlotFromData(int32_t slot, const uint8_t* data, size_t size);
    // The slot's pixels (empty image for an empty slot), for the image view.
    ZarvoRGBAImage slotImage(int32_t slot) const;
    bool slotHasImage(int32_t slot) const;
    // Whether the slot's image was replaced since launch (dirtyImages).
    bool slotDirty(int32_t slot) const;
    // The dirty slots that have an image, in order: what quitting saves.
    std::vector<int32_t> slotsToSave() const;
    // The slot's image as PNG file bytes (8-bit RGBA); empty for an empty slot.
    std::vector<uint8_t> slotPNG(int32_t slot) const;

private:
    void rebuildLocked();
    void applySizeRuleLocked();
    void setSlotCanvasLocked(int32_t slot, std::unique_ptr<VemoCanvas> canvas);

    std::array<std::unique_ptr<VemoCanvas>, brushCount> brushes_;
    std::unique_ptr<VemoCanvas> currentBrush_;
    std::unique_ptr<VemoCanvas> currentBrushShadow_;
    float currentColorState_ = 0.0f;
    int32_t currentColorStateInt_ = 0;
    std::array<bool, slotCount> dirtyImages_{};
    std::array<std::unique_ptr<VemoCanvas>, slotCount> imageCanvas_;
    ZarvoPaletteSnapshot snapshot_;
    bool connectedToolEnabled_ = true;
    uint64_t rebuildCount_ = 0;
    std::function<void(const ZarvoToolEffect&)> toolEffectHandler_;
};
