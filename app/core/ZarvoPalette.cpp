#include "core/ZarvoPalette.h"

#include <cstring>

#include "Core/VemoError.h"
#include "Core/VemoMoveableMem.h"
#include "Core/VemoTypes.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "Graphics/Canvas/VemoDrawLock.h"
#include "core/ZarvoDocumentFile.h"
#include "OS/Linux/Platform/VemoLnxFolders.h"
#include "Stream/VemoFilePath.h"
#include "Stream/VemoFileStream.h"
#include "Stream/VemoMemStream.h"
#include "core/ZarvoBrushTint.h"
#include "core/ZarvoProcessState.h"

namespace {

ZarvoPalette* mainPtr = nullptr;

constexpr uint16_t lockRead = 1;
constexpr uint16_t lockReadWrite = 3;

size_t pixelBytes(const VemoCanvas& c) { return size_t(c.width) * size_t(c.height) * 4; }

uint8_t* bytesOf(VemoCanvas& c) { return reinterpret_cast<uint8_t*>(c.pixels); }

// dst becomes a plain copy of src, all channels.
void copyCanvas(VemoCanvas& dst, VemoCanvas& src) {
    dst.create(src.width, src.height, nullptr);
    if (pixelBytes(src) == 0) return;
    VemoDrawLock s(src, lockRead);
    VemoDrawLock d(dst, lockReadWrite);
    std::memcpy(bytesOf(dst), bytesOf(src), pixelBytes(src));
    d.release();
    s.release();
}

std::unique_ptr<VemoCanvas> canvasOf(const ZarvoRGBAImage& image) {
    if (!image.valid()) VEMO_RAISE(vrx_Err_InvalidParameter);
    auto c = std::make_unique<VemoCanvas>();
    c->create(image.width, image.height, nullptr);
    if (!image.pixels.empty()) {
        VemoDrawLock d(*c, lockReadWrite);
        std::memcpy(bytesOf(*c), image.pixels.data(), image.pixels.size());
        d.release();
    }
    return c;
}

ZarvoRGBAImage imageOf(VemoCanvas& c) {
    ZarvoRGBAImage image;
    image.width = c.width;
    image.height = c.height;
    image.pixels.resize(pixelBytes(c));
    if (!image.pixels.empty()) {
        VemoDrawLock s(c, lockRead);
        std::memcpy(image.pixels.data(), bytesOf(c), image.pixels.size());
        s.release();
    }
    return image;
}

// A canvas larger than a slot allows, scaled down to fit.
std::unique_ptr<VemoCanvas> fitted(std::unique_ptr<VemoCanvas> c) {
    if (c->width <= ZarvoPalette::maxSlotSide && c->height <= ZarvoPalette::maxSlotSide) return c;
    VemoDrawLock lock(*c, lockRead);
    ZarvoRGBAImage small = zarvoFitPixels(bytesOf(*c), c->width, c->height, ZarvoPalette::maxSlotSide);
    lock.release();
    return canvasOf(small);
}

bool sameColor(const VemoFARGBColor& a, const VemoFARGBColor& b) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

}  // namespace

std::string ZarvoBrushLoadReport::message() const {
    if (missing.empty()) return {};
    std::string text = "Zarvo could not read these brush files and uses a plain round brush instead:";
    for (size_t i = 0; i < missing.size(); ++i) text += (i ? ", " : " ") + missing[i];
    text += ". Looked for them in " + applicationFolder + " and in " + resourcesFolder + ".";
    return text;
}

ZarvoPalette::ZarvoPalette() {
    ZarvoRenderLockGuard guard(renderLock());
    for (auto& b : brushes_) b = makePlaceholderBrush();
    if (!mainPtr) mainPtr = this;
}

ZarvoPalette::~ZarvoPalette() {
    ZarvoRenderLockGuard guard(renderLock());
    if (mainPtr == this) mainPtr = nullptr;
}

ZarvoPalette* ZarvoPalette::getMain() {
    ZarvoRenderLockGuard guard(renderLock());
    return mainPtr;
}

std::string ZarvoPalette::brushFileName(int32_t index) {
    if (index < 0 || index >= brushCount) VEMO_RAISE(vrx_Err_InvalidParameter);
    std::string name = "brush";
    name += char('a' + index / 5);
    name += char('1' + index % 5);
    return name + ".png";
}

std::unique_ptr<VemoCanvas> ZarvoPalette::readCanvas(const std::string& name) {
    VemoFilePath path(name, vrc_NullFileCode, vrc_NullFileCode);
    VemoFileStream stream;
    stream.setpath(&path);
    stream.open(vrx_Perm_ReadOnly, false, false, true);
    stream.setposition(0, 0);
    auto canvas = std::make_unique<VemoCanvas>();
    stream >> *canvas;
    stream.close();
    ZarvoDocumentFile::toRGBA(*canvas);
    return canvas;
}

std::unique_ptr<VemoCanvas> ZarvoPalette::makePlaceholderBrush() {
    constexpr int32_t n = placeholderSide;
    ZarvoRGBAImage disc;
    disc.width = disc.height = n;
    disc.pixels.assign(size_t(n) * n * 4, 0);
    // Pixel centres within the radius are opaque white; everything else stays transparent.
    const double r = n / 2.0;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x) {
            const double dx = x + 0.5 - r, dy = y + 0.5 - r;
            if (dx * dx + dy * dy <= r * r) std::memset(&disc.pixels[(size_t(y) * n + x) * 4], 255, 4);
        }
    return canvasOf(disc);
}

ZarvoBrushLoadReport ZarvoPalette::loadBrushes() {
    ZarvoBrushLoadReport report;
    if (vrf_linux_application_folder(report.applicationFolder)) report.applicationFolder = "(unknown)";
    if (vrf_linux_resources_folder(report.resourcesFolder)) report.resourcesFolder = "(unknown)";
    std::array<std::unique_ptr<VemoCanvas>, brushCount> read;
    for (int32_t i = 0; i < brushCount; ++i) {
        try {
            read[i] = readCanvas(brushFileName(i));
            if (read[i]->width <= 0 || read[i]->height <= 0) read[i].reset();
        } catch (const VemoError&) {
            read[i].reset();
        }
        if (!read[i]) {
            read[i] = makePlaceholderBrush();
            report.missing.push_back(brushFileName(i));
        }
    }
    ZarvoRenderLockGuard guard(renderLock());
    brushes_ = std::move(read);
    rebuildLocked();
    return report;
}

void ZarvoPalette::setBrush(int32_t index, const ZarvoRGBAImage& image) {
    // A brush of no pixels would leave the view nothing to paint with.
    if (index < 0 || index >= brushCount || image.empty()) VEMO_RAISE(vrx_Err_InvalidParameter);
    auto c = canvasOf(image);
    ZarvoRenderLockGuard guard(renderLock());
    brushes_[size_t(index)] = std::move(c);
}

ZarvoRGBAImage ZarvoPalette::brushImage(int32_t index) const {
    if (index < 0 || index >= brushCount) VEMO_RAISE(vrx_Err_InvalidParameter);
    ZarvoRenderLockGuard guard(renderLock());
    return imageOf(*brushes_[size_t(index)]);
}

void ZarvoPalette::publishSnapshot(const ZarvoPaletteSnapshot& s) {
    ZarvoRenderLockGuard guard(renderLock());
    const ZarvoPaletteSnapshot old = snapshot_;
    snapshot_ = s;
    const bool brushMoved = old.standardTab != s.standardTab || old.brushIndex != s.brushIndex ||
                            old.imageSlot != s.imageSlot || !sameColor(old.startColor, s.startColor) ||
                            !sameColor(old.endColor, s.endColor);
    if (brushMoved) {
        rebuildLocked();
    } else if (snapshot_.tool == zarvoToolConnectedDraw && !connectedToolEnabled_) {
        // A tool change made before the panel heard of a rebuild that disabled the tool.
        applySizeRuleLocked();
    }
}

ZarvoPaletteSnapshot ZarvoPalette::snapshot() const {
    ZarvoRenderLockGuard guard(renderLock());
    return snapshot_;
}

int32_t ZarvoPalette::currentTool() const {
    ZarvoRenderLockGuard guard(renderLock());
    return snapshot_.tool;
}

bool ZarvoPalette::connectedToolEnabled() const {
    ZarvoRenderLockGuard guard(renderLock());
    return connectedToolEnabled_;
}

void ZarvoPalette::setToolEffectHandler(std::function<void(const ZarvoToolEffect&)> handler) {
    ZarvoRenderLockGuard guard(renderLock());
    toolEffectHandler_ = std::move(handler);
}

int32_t ZarvoPalette::findCurrentBrush() const {
    ZarvoRenderLockGuard guard(renderLock());
    const int32_t i = snapshot_.brushIndex;
    return i >= 0 && i < brushCount ? i : -1;
}

VemoCanvas* ZarvoPalette::getCurrentBrush() {
    ZarvoRenderLockGuard guard(renderLock());
    if (!currentBrush_) rebuildLocked();
    return currentBrush_.get();
}

VemoCanvas* ZarvoPalette::currentBrushShadow() {
    ZarvoRenderLockGuard guard(renderLock());
    return currentBrushShadow_.get();
}

void ZarvoPalette::buildCurrentBrush() {
    ZarvoRenderLockGuard guard(renderLock());
    rebuildLocked();
}

void ZarvoPalette::rebuildLocked() {
    if (!currentBrush_) {
        currentBrush_ = std::make_unique<VemoCanvas>();
        currentBrushShadow_ = std::make_unique<VemoCanvas>();
    }
    const int32_t i = findCurrentBrush();
    if (i < 0) return;
    ++rebuildCount_;
    if (snapshot_.standardTab)
        copyCanvas(*currentBrush_, *brushes_[size_t(i)]);
    else
        initCurrentBrushFromImage();
    currentBrushShadow_->create(currentBrush_->width, currentBrush_->height, nullptr);

    const float s = currentColorState_;
    const VemoFARGBColor& a = snapshot_.startColor;
    const VemoFARGBColor& b = snapshot_.endColor;
    const VemoFARGBColor mixed{{a.red * (1 - s) + b.red * s, a.green * (1 - s) + b.green * s,
                                a.blue * (1 - s) + b.blue * s},
                               a.alpha * (1 - s) + b.alpha * s};
    fillBrushColor(&mixed);
    applySizeRuleLocked();
}

void ZarvoPalette::applySizeRuleLocked() {
    const bool small = currentBrush_ && currentBrush_->width <= maxConnectedBrushSide &&
                       currentBrush_->height <= maxConnectedBrushSide;
    bool changed = false;
    if (small) {
        changed = !connectedToolEnabled_;
        connectedToolEnabled_ = true;
    } else {
        changed = connectedToolEnabled_;
        connectedToolEnabled_ = false;
        // Only the connected-line tool gives way; a hand tool stays current.
        if (snapshot_.tool == zarvoToolConnectedDraw) {
            snapshot_.tool = zarvoToolDraw;
            changed = true;
        }
    }
    if (changed && toolEffectHandler_) toolEffectHandler_(ZarvoToolEffect{connectedToolEnabled_, snapshot_.tool});
}

void ZarvoPalette::rebuildWithColorState(float state) {
    ZarvoRenderLockGuard guard(renderLock());
    // Out-of-range states (and NaN) are held to the ends of the range.
    if (!(state >= 0.0f)) state = 0.0f;
    if (state > 1.0f) state = 1.0f;
    const int32_t n = int32_t(state * 255);
    if (n == currentColorStateInt_) return;
    currentColorStateInt_ = n;
    currentColorState_ = state;
    rebuildLocked();
}

float ZarvoPalette::currentColorState() const {
    ZarvoRenderLockGuard guard(renderLock());
    return currentColorState_;
}

int32_t ZarvoPalette::currentColorStateInt() const {
    ZarvoRenderLockGuard guard(renderLock());
    return currentColorStateInt_;
}

uint64_t ZarvoPalette::rebuildCount() const {
    ZarvoRenderLockGuard guard(renderLock());
    return rebuildCount_;
}

void ZarvoPalette::fillBrushColor(const VemoFARGBColor* color) {
    ZarvoRenderLockGuard guard(renderLock());
    if (!color || !currentBrush_ || !currentBrushShadow_) return;
    VemoCanvas& brush = *currentBrush_;
    VemoCanvas& shadow = *currentBrushShadow_;
    if (shadow.width != brush.width || shadow.height != brush.height)
        shadow.create(brush.width, brush.height, nullptr);
    const size_t count = size_t(brush.width) * size_t(brush.height);
    if (count == 0) return;
    VemoDrawLock b(brush, lockReadWrite);
    VemoDrawLock sh(shadow, lockReadWrite);
    zarvoTintBrush(bytesOf(brush), bytesOf(shadow), count, zarvoTintFactors(*color));
    sh.release();
    b.release();
}

void ZarvoPalette::initCurrentBrushFromImage() {
    ZarvoRenderLockGuard guard(renderLock());
    if (!currentBrush_) {
        currentBrush_ = std::make_unique<VemoCanvas>();
        currentBrushShadow_ = std::make_unique<VemoCanvas>();
    }
    const int32_t k = clampSlot(snapshot_.imageSlot);
    VemoCanvas* slot = imageCanvas_[size_t(k)].get();
    if (!slot) {
        currentBrush_->create(1, 1, nullptr);
        currentBrush_->fill_alpha(0, nullptr);
        return;
    }
    copyCanvas(*currentBrush_, *slot);
}

int32_t ZarvoPalette::clampSlot(int32_t value) { return value < 0 ? 0 : value >= slotCount ? slotCount - 1 : value; }

std::string ZarvoPalette::slotLabel(int32_t value) {
    return "Image (" + std::to_string(clampSlot(value) + 1) + "/" + std::to_string(slotCount) + ")";
}

void ZarvoPalette::setSlotCanvasLocked(int32_t slot, std::unique_ptr<VemoCanvas> canvas) {
    imageCanvas_[size_t(clampSlot(slot))] = std::move(canvas);
}

void ZarvoPalette::imageChanged(int32_t slot, const ZarvoRGBAImage& image) {
    // Scaling and converting happen before the lock: render threads need not wait for them.
    std::unique_ptr<VemoCanvas> c;
    if (!image.valid()) VEMO_RAISE(vrx_Err_InvalidParameter);
    if (!image.empty()) c = canvasOf(zarvoFitImage(image, maxSlotSide));
    ZarvoRenderLockGuard guard(renderLock());
    const int32_t k = clampSlot(slot);
    setSlotCanvasLocked(k, std::move(c));
    dirtyImages_[size_t(k)] = true;
    rebuildLocked();
}

void ZarvoPalette::loadSlotFromData(int32_t slot, const uint8_t* data, size_t size) {
    const int32_t k = clampSlot(slot);
    {
        ZarvoRenderLockGuard guard(renderLock());
        setSlotCanvasLocked(k, nullptr);
    }
    if (size > size_t(std::numeric_limits<VemoLong>::max())) VEMO_RAISE(vrx_Err_BadFormat);
    VemoMemStream stream;
    stream.setsize(VemoULong(size));
    if (size) {
        VemoMoveableMemLock locked(stream.memory);
        std::memcpy(locked.data(), data, size);
    }
    stream.setposition(0, 0);
    auto canvas = std::make_unique<VemoCanvas>();
    stream >> *canvas;
    if (canvas->width <= 0 || canvas->height <= 0) VEMO_RAISE(vrx_Err_BadFormat);
    ZarvoDocumentFile::toRGBA(*canvas);
    canvas = fitted(std::move(canvas));
    ZarvoRenderLockGuard guard(renderLock());
    setSlotCanvasLocked(k, std::move(canvas));
}

ZarvoRGBAImage ZarvoPalette::slotImage(int32_t slot) const {
    ZarvoRenderLockGuard guard(renderLock());
    VemoCanvas* c = imageCanvas_[size_t(clampSlot(slot))].get();
    return c ? imageOf(*c) : ZarvoRGBAImage{};
}

bool ZarvoPalette::slotHasImage(int32_t slot) const {
    ZarvoRenderLockGuard guard(renderLock());
    return imageCanvas_[size_t(clampSlot(slot))] != nullptr;
}

bool ZarvoPalette::slotDirty(int32_t slot) const {
    ZarvoRenderLockGuard guard(renderLock());
    return dirtyImages_[size_t(clampSlot(slot))];
}

std::vector<int32_t> ZarvoPalette::slotsToSave() const {
    ZarvoRenderLockGuard guard(renderLock());
    std::vector<int32_t> out;
    for (int32_t k = 0; k < slotCount; ++k)
        if (dirtyImages_[size_t(k)] && imageCanvas_[size_t(k)]) out.push_back(k);
    return out;
}

std::vector<uint8_t> ZarvoPalette::slotPNG(int32_t slot) const {
    ZarvoRenderLockGuard guard(renderLock());
    VemoCanvas* c = imageCanvas_[size_t(clampSlot(slot))].get();
    if (!c) return {};
    VemoMemStream stream;
    c->png_export(stream);
    std::vector<uint8_t> out(size_t(stream.memory.getsize()));
    if (!out.empty()) {
        VemoMoveableMemLock locked(stream.memory);
        std::memcpy(out.data(), locked.data(), out.size());
    }
    return out;
}
