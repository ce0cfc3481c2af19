// ZarvoViewMotion: the camera and animation state of one painting view and its per-frame steps:
// automatic turning, scrolling and zooming, the realignment between the middle tiles, the hand
// tools, the mouse state of a stroke and the drift of the brush colour. It holds values only: the
// view copies its viewport's camera into `camera` before a frame and back after it, and gives the
// sizes and layer projection it renders with. Everything runs under renderLock on the view's
// render thread; ZarvoViewFrame puts the steps in their order.
#pragma once

#include <cstdint>

#include "core/ZarvoMouseEvent.h"

class ZarvoPalette;

// The viewport's camera: position and turns (radians). Only x, y, z and anglez are animated.
struct ZarvoCamera {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float anglex = 0.0f;
    float angley = 0.0f;
    float anglez = 0.0f;
};

// The layer's perspective with a field of view: vertical field of view in radians, near and far
// distances (the layer's defaults).
struct ZarvoLayerProjection {
    float fov = 1.0471977f;
    float nearZ = 20.0f;
    float farZ = 3200.0f;
};

class ZarvoViewMotion {
public:
    // The camera's z runs from zFar (farthest from the tiles) to zNear; the tiles lie at tilesZ.
    static constexpr float zFar = -2200.0f;
    static constexpr float zNear = 288.0f;
    static constexpr float zSpan = 2488.0f;
    static constexpr float tilesZ = 310.0f;
    // The tiles stand at (i W, j H) for i, j from 0 to gridSize - 1; realignment keeps the camera
    // between tiles [middleTile][middleTile] and [middleTile + 1][middleTile + 1].
    static constexpr int32_t gridSize = 12;
    static constexpr int32_t middleTile = 5;
    // Rings of further tiles around the grid, at (i W, j H) for i, j from -outerRings to
    // gridSize - 1 + outerRings, so that the plane fills every view up to 32:9 (or 9:32) at
    // every angle, even from the farthest zoom: from there the view's half diagonal spans at most
    // 5353 units and the plane reaches 5376 past the camera in every direction.
    static constexpr int32_t outerRings = 5;
    static constexpr int32_t planeSpan = gridSize + 2 * outerRings;
    // The fastest turn (radians per millisecond) and scroll a view runs with, whether typed into
    // the palette or read from a document: a full turn, and a tile of the standard 512 units,
    // every millisecond. Anything faster only looks slower, since the picture repeats after a
    // turn and after a tile; held there, a frame's step stays finite at every frame factor.
    static constexpr float maxRotationSpeed = 6.2831855f;
    static constexpr float maxScrollSpeed = 51.2f;
    // lastPickedElement when no tile was hit since the last realignment.
    static constexpr int32_t noElement = -1;

    // palette: the shared palette (colour drift settings and brush rebuilds); may be null.
    explicit ZarvoViewMotion(ZarvoPalette* palette = nullptr);

    // The time step of a frame in milliseconds: wantedRate x 1000 and then / fpsFactor, each
    // rounded to single precision (25 at 0.025 s and factor 1); the factor at least 0.01 and at
    // most what the render loop can make (ZarvoRenderThread::heldFpsFactor).
    static float frameStep(double wantedRate, double fpsFactor);
    static bool isHandTool(int32_t tool);
    // Whether [column][row] is one of the plane's tiles, the outer rings included.
    static bool isTile(int32_t column, int32_t row);
    // The number by which lastPickedElement names the tile [column][row]: row x gridSize + column
    // on the grid, and numbers from gridSize x gridSize on for the outer rings.
    static int32_t elementIndex(int32_t column, int32_t row);
    // An angle kept within one turn of 0: one beyond [-2 pi, 2 pi] is brought to [-pi, pi] by
    // whole turns; others stay as they are. Far from 0 a float turns in coarse steps, and at
    // last not at all.
    static float withinTurn(float angle);
    // A camera z held to the zoom range [zFar, zNear].
    static float heldZ(float z);
    // A speed held to [-max, max] of its kind (NaN counts as 0).
    static float heldRotationSpeed(float speed);
    static float heldScrollSpeed(float speed);

    // --- Automatic motion ---------------------------------------------------------------------
    // Whether a hand tool is held down: the automatic turn, scroll and zoom pause.
    bool handToolHeld() const;
    // anglez -= rotationSpeed x dt, kept within one turn.
    void applyRotation(float dt);
    // Moves the camera by (0, -dt x scrollSpeed x 10) turned by anglez, through moveViewX.
    void applyScrolling(float dt);
    // z += scaleSpeed x dt x 10 (x the ping-pong direction), then back and forth between or
    // jumping across the zoom limits. Nothing when scaleSpeed is 0.
    void applyScaling(float dt);
    // The camera moves by (-dx f, -dy f) turned by anglez, f = 1 or findViewWorldFactor() when
    // viewCoords is set; then realignViewPort().
    void moveViewX(float dx, float dy, bool viewCoords);
    // World units per view pixel at the tiles' depth for the current camera, view and layer.
    float findViewWorldFactor() const;
    // The same for given values, through the layer's projection matrix: 2 dz tan(fov / 2) / h
    // with dz = tilesZ - cameraZ. 0 for a view without area.
    static float findViewWorldFactor(const ZarvoLayerProjection& projection, float tilesZ, float cameraZ,
                                     float viewWidth, float viewHeight);
    // Shifts the camera by whole tiles until x lies in [5 W, 6 W] and y in [5 H, 6 H] (from below
    // it stops at the first value not under 5 W, from above at the first not over 6 W), shifts
    // lastEX and lastEY by the same tiles (saturating) and forgets lastPickedElement when it
    // moved. Takes constant time whatever the camera; a camera that is not finite stays.
    void realignViewPort();
    // The zoom limits: z of scaleStart and of scaleEnd (zoomEnd <= zoomStart).
    float zoomStart() const;
    float zoomEnd() const;
    // Sets scaleStart and scaleEnd from fractions: each held to [0, 1], the end raised to the
    // start when below it (NaN counts as 0).
    void setScaleLimits(float start, float end);

    // --- Mouse and hand tools -----------------------------------------------------------------
    // The angle of a view-local point (y down) about the view's centre, measured from the
    // vertical: atan2(w / 2 - x, y - h / 2), in single precision.
    static float mouseToRotate(float x, float y, float viewWidth, float viewHeight);
    // The same for the current mouse position and view size.
    float mouseToRotate() const;
    // Starts a stroke or hand-tool drag: colour state 0, mouse down, first dab next, the
    // hand-tool bases from the event's position, the stroke's tool from the event.
    void mouseDown(const ZarvoMouseEvent& press);
    // Takes the event's position as the current mouse position.
    void mouseMoved(const ZarvoMouseEvent& event);
    // Ends the stroke or drag: mouse up, first dab next.
    void mouseUp(const ZarvoMouseEvent& release);
    // The hand tools' step of a frame: while the stroke's tool is held down, rotate sets
    // handRotate, scroll moves the camera by the mouse's motion since the last step (screen y
    // grows downward, so the motion's y is negated), zoom sets tempHandScale; while the mouse is
    // up, a pending turn or zoom is committed to the camera.
    void handToolStep();
    // What the render shows instead of the stored values while a hand tool is at work.
    float previewAngleZ() const;
    float previewZ() const;

    // --- Colour drift -------------------------------------------------------------------------
    // colorInterpolateState += dt / 1000 x speed x 5 (the palette's drift speed); above 1 it
    // starts over (circular) or stops at 1. While the mouse is down, the palette rebuilds the
    // brush for the new state.
    void processColorInterpolation(float dt);

    // --- The view's values --------------------------------------------------------------------
    ZarvoPalette* palette = nullptr;
    ZarvoCamera camera;
    ZarvoLayerProjection projection;
    float viewWidth = 512.0f;   // the view's size in device pixels
    float viewHeight = 512.0f;
    int32_t tileWidth = 512;    // W and H: the size of the tile canvas
    int32_t tileHeight = 512;

    float rotationSpeed = 0.0f;  // radians per millisecond
    float scrollSpeed = 0.0f;
    float scaleSpeed = 0.0f;
    float scaleStart = 0.0f;     // zoom limits as fractions 0 to 1, scaleEnd >= scaleStart
    float scaleEnd = 0.0f;
    float scalePingpongReverse = 1.0f;  // +1 or -1: the direction of a ping-pong zoom
    bool scalePingpong = false;

    float handRotate = 0.0f;      // rotate tool: angle turned so far in the drag
    float baseHandRotate = 0.0f;  // rotate tool: mouse angle at the press
    float baseHandMoveX = 0.0f;   // scroll tool: screen position at the last step
    float baseHandMoveY = 0.0f;
    float baseHandScaleY = 0.0f;  // zoom tool: screen y at the press
    float tempHandScale = 0.0f;   // zoom tool: pending zoom of the drag

    float colorInterpolateState = 0.0f;  // colour drift, 0 start colour to 1 end colour

    bool mouseIsDown = false;
    bool mouseDownFirstDraw = true;  // the next dab is the first of a stroke
    int32_t strokeTool = 0;          // the tool of the last press
    float mouseX = 0.0f;             // current mouse position, view-local, y down
    float mouseY = 0.0f;
    float screenX = 0.0f;            // the same on the screen
    float screenY = 0.0f;

    int32_t lastEX = 0;  // world x and y of the tile hit by the last dab, truncated
    int32_t lastEY = 0;
    int32_t lastPickedElement = noElement;  // grid index (j x 12 + i) of that tile

private:
    // Shifts one coordinate between lo and hi by whole steps; answers the steps taken (signed).
    static double realignAxis(float& v, float step, float lo, float hi);
};
