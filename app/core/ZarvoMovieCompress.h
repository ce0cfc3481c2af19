// ZarvoMovieCompress: one movie being written: a QuickTime file with one video track of the
// Animation codec (FFmpeg's mov muxer and qtrle encoder), time scale 1000, fed with frames of
// 32-bit pixels A, R, G, B. The file grows beside the chosen one under a short hidden name that
// no other file had, and takes the chosen name only once it is complete: a failed or abandoned
// movie never replaces one already there, and no other file beside it is touched.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
class VemoCanvas;

class ZarvoMovieCompress {
public:
    // Media time units per second.
    static constexpr int32_t timeScale = 1000;
    // A key frame at least every this many frames.
    static constexpr int32_t keyFrameRate = 5;

    // Frames for a recording of `seconds` at `fps`: the product in single precision, truncated
    // towards zero and saturated (0 for durations that are not a positive number).
    static int32_t frameCount(float fps, float seconds);
    // Time units each frame lasts: 1000 / fps in single precision, truncated (50 at 20, 25 at 40).
    static int32_t sampleDuration(float fps);

    // Tests make a step fail by answering true for its name: "open", "encode", "write",
    // "trailer", "rename".
    using FaultHook = std::function<bool(std::string_view step)>;

    // Creates the growing file in the folder of `path` (UTF-8 bytes, used as they are) and
    // starts a movie of width x height at `fps`. Raises VemoError (2 with the errno value when
    // the file cannot be made, 15 for an FFmpeg failure) with nothing left behind.
    ZarvoMovieCompress(const std::string& path, int32_t width, int32_t height, float fps, FaultHook faults = {});
    // Abandons a movie that was not finished: the growing file goes.
    ~ZarvoMovieCompress();
    ZarvoMovieCompress(const ZarvoMovieCompress&) = delete;
    ZarvoMovieCompress& operator=(const ZarvoMovieCompress&) = delete;

    // Compresses and appends one frame of rows `rowBytes` apart, each pixel A, R, G, B. Raises
    // VemoError 15 on a failure of the encoder or of the file, after which only abandon() and
    // the destructor are of use.
    void addFrame(const uint8_t* argb, int32_t rowBytes);
    // The same from a canvas of the movie's size in the alpha-first layout (45 for another size).
    void addFrame(VemoCanvas& canvas);
    // Drains the encoder, writes the trailer, closes the file and renames it over the chosen
    // path. Without a single frame there is no movie: the growing file goes and nothing is
    // renamed. Raises VemoError as addFrame, with the growing file removed and the chosen path
    // untouched; or, when the folder fails to record the new name, with the movie in place.
    void finish();
    // Closes and removes the growing file; never raises. Nothing once finished.
    void abandon() noexcept;

    // The file the movie grows in until it is finished (empty once it went).
    const std::string& growingPath() const { return growingPath_; }
    int32_t framesWritten() const { return frames_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool finished() const { return finished_; }
    // True when the movie may still take frames.
    bool open() const { return format_ && !failed_ && !finished_; }

private:
    static int writePacket(void* opaque, uint8_t* buffer, int size);
    static int64_t seek(void* opaque, int64_t offset, int whence);

    bool fault(std::string_view step) const { return faults_ && faults_(step); }
    // Raises VemoError 15 for FFmpeg's `code` of `what`, marking the movie failed.
    [[noreturn]] void fail(const char* what, int code);
    // Sends `frame` (null drains) and writes every packet that comes back.
    void encode(AVFrame* frame);
    void release() noexcept;

    std::string path_;
    std::string growingPath_;
    int32_t width_;
    int32_t height_;
    int32_t duration_;
    FaultHook faults_;
    int fd_ = -1;
    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    AVCodecContext* encoder_ = nullptr;
    AVStream* stream_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int32_t frames_ = 0;
    bool headerWritten_ = false;
    bool failed_ = false;
    bool finished_ = false;
};
