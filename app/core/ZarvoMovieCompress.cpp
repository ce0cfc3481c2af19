/*
 * Writes a QuickTime Animation movie through FFmpeg into a file made beside the chosen path, which
 * the custom I/O callbacks writePacket and seek reach through a raw descriptor. The constructor
 * opens the file, muxer and qtrle encoder and writes the header; addFrame copies each frame into
 * one reused AVFrame and encodes it; finish drains, writes the trailer, syncs, closes and renames.
 * Every FFmpeg or file failure goes through fail, which marks the movie failed, and the caller's
 * catch runs abandon, which frees everything and unlinks the growing file.
 */
#include "core/ZarvoMovieCompress.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
}

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Core/VemoError.h"
#include "Core/VemoTypes.h"
#include "Graphics/Canvas/VemoCanvas.h"
#include "OS/Linux/Platform/VemoLnxReplaceFile.h"

namespace {

// Size in bytes of the buffer FFmpeg fills before each writePacket call; release frees it through
// io_.
constexpr int ioBufferSize = 1 << 16;

// Gives FFmpeg's text for the code followed by the step in parentheses, as in "<text> (movie
// header).".
std::string avMessage(const char* what, int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    // What the system or the encoder said, then the step: a caller names the movie itself.
    return std::string(text) + " (" + what + ").";
}

// Whether the file name of `path` (or the path itself) is longer than its folder takes.
bool nameTooLong(const std::string& path) {
    // A path of PATH_MAX bytes or more is refused before pathconf is asked.
    if (path.size() >= PATH_MAX) return true;
    const size_t slash = path.rfind('/');
    // "." for a bare name, "/" for a name at the root, else everything before the last slash:
    // "out/a.mov" gives folder "out" and a name of 5 bytes.
    const std::string folder = slash == std::string::npos ? std::string(".")
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    const size_t name = slash == std::string::npos ? path.size() : path.size() - slash - 1;
    // pathconf gives -1 when there is no limit or it cannot be asked; the name then passes this
    // check.
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 && name > size_t(limit);
}

}  // namespace

int32_t ZarvoMovieCompress::frameCount(float fps, float seconds) {
    const float frames = fps * seconds;
    // The negated test sends NaN to 0 as well: 20 fps for 2.5 s gives 50, while a zero, negative
    // or NaN product gives 0.
    if (!(frames > 0.0f)) return 0;
    return vrf_saturate_cast<int32_t>(double(frames));
}

int32_t ZarvoMovieCompress::sampleDuration(float fps) {
    // At 30 fps, 1000 / 30 = 33.33 truncates to 33; a negative fps gives a negative duration,
    // which the constructor refuses.
    const float units = float(timeScale) / fps;
    return vrf_saturate_cast<int32_t>(double(units));
}

ZarvoMovieCompress::ZarvoMovieCompress(const std::string& path, int32_t width, int32_t height, float fps,
                                       FaultHook faults)
    : path_(path), width_(width), height_(height), duration_(sampleDuration(fps)),
      faults_(std::move(faults)) {
    // Checked before any file is made, so a refused size, such as a width of 70000, leaves nothing
    // behind.
    if (path.empty() || width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF || duration_ <= 0)
        throw VemoError(vrx_Err_InvalidParameter, 0, "A movie needs a file name, a frame size and a frame rate",
                        __FILE__, __LINE__);
    // Each branch either makes the file or leaves fd_ at -1 with errno set, so the single check
    // below reports the test fault, the long name and a failed creation alike.
    if (fault("open")) {
        errno = EACCES;
    } else if (nameTooLong(path_)) {
        // The chosen name is first used when the movie is finished: a name the folder cannot
        // hold is refused now, before anything is recorded.
        errno = ENAMETOOLONG;
    } else {
        // A name of its own: a file of the chosen name with ".part" added may be anyone's (a
        // browser's partial download), or a link leading elsewhere.
        fd_ = vrf_linux_create_beside(path_, growingPath_);
    }
    if (fd_ < 0)
        throw VemoError(vrx_Err_CantOpen, errno, "The movie file \"" + path_ + "\" cannot be created: " +
                        std::strerror(errno), __FILE__, __LINE__);
    // The destructor does not run when a constructor throws, so this catch calls abandon to free
    // the half-built FFmpeg objects and unlink the growing file.
    try {
        int rc = avformat_alloc_output_context2(&format_, nullptr, "mov", nullptr);
        // A null context with a non-negative rc is reported as ENOMEM.
        if (rc < 0 || !format_) fail("mov muxer", rc < 0 ? rc : AVERROR(ENOMEM));
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_QTRLE);
        if (!codec) fail("qtrle encoder", AVERROR_ENCODER_NOT_FOUND);
        stream_ = avformat_new_stream(format_, nullptr);
        encoder_ = avcodec_alloc_context3(codec);
        frame_ = av_frame_alloc();
        packet_ = av_packet_alloc();
        // Checked together: any null fails as an allocation, and abandon frees the ones that were
        // made.
        if (!stream_ || !encoder_ || !frame_ || !packet_) fail("allocation", AVERROR(ENOMEM));

        encoder_->width = width;
        encoder_->height = height;
        // ARGB is the alpha-first order the frames arrive in, so addFrame copies them without
        // conversion.
        encoder_->pix_fmt = AV_PIX_FMT_ARGB;
        encoder_->time_base = AVRational{1, timeScale};
        // Encoder time counts milliseconds and a frame lasts duration_ of them: at 20 fps the rate
        // is 1000/50.
        encoder_->framerate = AVRational{timeScale, duration_};
        encoder_->gop_size = keyFrameRate;
        // The flag must be set before avcodec_open2 for muxers that want codec headers out of
        // band.
        if (format_->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        rc = avcodec_open2(encoder_, codec, nullptr);
        if (rc < 0) fail("opening the encoder", rc);
        // Copies the opened encoder's settings into the track, which avformat_write_header then
        // reads.
        rc = avcodec_parameters_from_context(stream_->codecpar, encoder_);
        if (rc < 0) fail("track parameters", rc);
        stream_->time_base = AVRational{1, timeScale};

        frame_->format = AV_PIX_FMT_ARGB;
        frame_->width = width;
        frame_->height = height;
        // Align 0 lets FFmpeg pad rows, so linesize may exceed width * 4; addFrame therefore
        // copies row by row.
        rc = av_frame_get_buffer(frame_, 0);
        if (rc < 0) fail("frame buffer", rc);

        auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
        // Until avio_alloc_context succeeds the buffer is freed here; afterwards release frees it
        // through io_.
        if (!buffer) fail("file buffer", AVERROR(ENOMEM));
        // Write flag 1 and this as opaque: FFmpeg calls writePacket and seek with this object, and
        // seek lets the muxer return to earlier bytes.
        io_ = avio_alloc_context(buffer, ioBufferSize, 1, this, nullptr, &ZarvoMovieCompress::writePacket,
                                 &ZarvoMovieCompress::seek);
        if (!io_) {
            av_free(buffer);
            fail("file context", AVERROR(ENOMEM));
        }
        format_->pb = io_;
        // Marks pb as the caller's, so freeing the format context leaves io_ alone and release
        // frees it.
        format_->flags |= AVFMT_FLAG_CUSTOM_IO;

        // Without it the muxer picks its own time scale for the track.
        AVDictionary* options = nullptr;
        rc = av_dict_set(&options, "video_track_timescale", "1000", 0);
        // When av_dict_set fails, the header is skipped and its rc reaches fail.
        if (rc >= 0) rc = avformat_write_header(format_, &options);
        // avformat_write_header leaves unconsumed options in the dictionary, so any left means the
        // track time scale was not taken.
        const bool unused = av_dict_count(options) != 0;
        av_dict_free(&options);
        if (rc < 0) fail("movie header", rc);
        headerWritten_ = true;
        if (unused) fail("movie header options", AVERROR_OPTION_NOT_FOUND);
        // A writePacket failure can leave avformat_write_header's result non-negative, but
        // io_->error records it.
        if (io_->error < 0) fail("writing the header", io_->error);
    } catch (...) {
        abandon();
        throw;
    }
}

// Removes an unfinished movie's growing file; after finish, abandon does nothing.
ZarvoMovieCompress::~ZarvoMovieCompress() { abandon(); }

// Loops because write may take fewer bytes than asked: EINTR retries, other errors become FFmpeg
// codes, and a zero-byte write counts as EIO so the loop cannot spin. Returns size only once every
// byte is written.
int ZarvoMovieCompress::writePacket(void* opaque, uint8_t* buffer, int size) {
    auto* self = static_cast<ZarvoMovieCompress*>(opaque);
    if (self->fault("write")) return AVERROR(EIO);
    int done = 0;
    while (done < size) {
        const ssize_t n = ::write(self->fd_, buffer + done, size_t(size - done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return AVERROR(errno);
        }
        if (n == 0) return AVERROR(EIO);
        done += int(n);
    }
    return size;
}

int64_t ZarvoMovieCompress::seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<ZarvoMovieCompress*>(opaque);
    // AVSEEK_SIZE asks for the file's size rather than a move, answered by fstat on the
    // descriptor.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        if (::fstat(self->fd_, &st) != 0) return AVERROR(errno);
        return int64_t(st.st_size);
    }
    // AVSEEK_FORCE is masked off, leaving only the whence value lseek takes.
    const off_t at = ::lseek(self->fd_, off_t(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : int64_t(at);
}

void ZarvoMovieCompress::fail(const char* what, int code) {
    // failed_ makes open() false, so later addFrame and finish calls refuse before touching
    // FFmpeg.
    failed_ = true;
    throw VemoError(vrx_Err_OSError, code, avMessage(what, code), __FILE__, __LINE__);
}

void ZarvoMovieCompress::encode(AVFrame* frame) {
    if (fault("encode")) fail("encoding a frame", AVERROR_EXTERNAL);
    // A null frame starts the drain; the loop below then collects every packet still held.
    int rc = avcodec_send_frame(encoder_, frame);
    if (rc < 0) fail("encoding a frame", rc);
    for (;;) {
        rc = avcodec_receive_packet(encoder_, packet_);
        // EAGAIN means the encoder wants more input and EOF means it is drained; both end the call
        // without error.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) fail("encoding a frame", rc);
        packet_->duration = duration_;
        packet_->stream_index = stream_->index;
        // Each packet lasts one frame and is converted from the encoder's time base to the
        // track's.
        av_packet_rescale_ts(packet_, encoder_->time_base, stream_->time_base);
        rc = av_write_frame(format_, packet_);
        // The packet is unreferenced before the check, so a failed write leaves nothing held in
        // packet_.
        av_packet_unref(packet_);
        if (rc < 0) fail("writing a frame", rc);
        // av_write_frame can succeed while a writePacket failure sits in io_->error.
        if (io_->error < 0) fail("writing a frame", io_->error);
    }
}

void ZarvoMovieCompress::addFrame(const uint8_t* argb, int32_t rowBytes) {
    if (!open()) throw VemoError(vrx_Err_NotClosed, 0, "The movie takes no more frames", __FILE__, __LINE__);
    // Rows may be padded but not shorter than width * 4; with width at most 0xFFFF that product
    // fits in 32 bits.
    if (!argb || rowBytes < width_ * 4)
        throw VemoError(vrx_Err_InvalidParameter, 0, "A movie frame needs its pixels", __FILE__, __LINE__);
    // The encoder may still reference the last frame's buffer; this yields a buffer not in use
    // instead of overwriting that one.
    int rc = av_frame_make_writable(frame_);
    if (rc < 0) fail("frame buffer", rc);
    const size_t lineBytes = size_t(width_) * 4;
    for (int32_t y = 0; y < height_; ++y)
        std::memcpy(frame_->data[0] + size_t(y) * size_t(frame_->linesize[0]), argb + size_t(y) * size_t(rowBytes),
                    lineBytes);
    // pts in milliseconds: at 20 fps frame 3 starts at 3 * 50 = 150.
    frame_->pts = int64_t(frames_) * duration_;
    encode(frame_);
    // Counted only after encode succeeds.
    ++frames_;
}

void ZarvoMovieCompress::addFrame(VemoCanvas& canvas) {
    if (canvas.width != width_ || canvas.height != height_)
        throw VemoError(vrx_Err_InvalidParameter, 0, "A movie frame of another size", __FILE__, __LINE__);
    // The canvas is unlocked on both the normal and the throwing path.
    canvas.lock(1);
    try {
        // Canvas rows are taken as packed, width * 4 bytes apart.
        addFrame(reinterpret_cast<const uint8_t*>(canvas.pixels), width_ * 4);
    } catch (...) {
        canvas.unlock();
        throw;
    }
    canvas.unlock();
}

void ZarvoMovieCompress::finish() {
    // A second finish returns quietly; after a failure open() is false and it raises instead.
    if (finished_) return;
    if (!open()) throw VemoError(vrx_Err_NotClosed, 0, "The movie failed and cannot be finished", __FILE__, __LINE__);
    // With no frames, abandon removes the growing file and the movie counts as finished, so the
    // chosen path is never written.
    if (frames_ == 0) {
        abandon();
        finished_ = true;
        return;
    }
    try {
        // Drains the packets the encoder still holds before the trailer is written.
        encode(nullptr);
        if (fault("trailer")) fail("closing the movie", AVERROR_EXTERNAL);
        int rc = av_write_trailer(format_);
        if (rc < 0) fail("closing the movie", rc);
        // Pushes the last buffered bytes through writePacket; a failure there shows only in
        // io_->error.
        avio_flush(io_);
        if (io_->error < 0) fail("closing the movie", io_->error);
        // The data reaches the disk before the chosen name can point at it.
        if (::fsync(fd_) != 0) fail("closing the movie", AVERROR(errno));
        // fd_ goes to -1 before close so release never closes it again, whatever close returns.
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) fail("closing the movie", AVERROR(errno));
        if (fault("rename")) fail("naming the movie", AVERROR(EACCES));
        // rename replaces a file already at path_ in a single step.
        if (std::rename(growingPath_.c_str(), path_.c_str()) != 0) fail("naming the movie", AVERROR(errno));
        // With growingPath_ cleared, a failure while syncing the folder makes abandon leave the
        // renamed movie in place.
        growingPath_.clear();
        // The new name reaches the disk with the folder: until then the movie is not known to
        // last. EINVAL: a file system that cannot sync a folder at all.
        const std::string folder = std::filesystem::path(path_).parent_path().string();
        const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0) fail("naming the movie", AVERROR(errno));
        // errno is taken before close can change it.
        const int synced = ::fsync(dir) == 0 || errno == EINVAL ? 0 : errno;
        ::close(dir);
        if (synced != 0) fail("naming the movie", AVERROR(synced));
    } catch (...) {
        abandon();
        throw;
    }
    // Frees everything but keeps the file; finished_ then turns later abandon calls into no-ops.
    release();
    finished_ = true;
}

// The AVIO buffer is freed through io_->buffer, since FFmpeg may swap it, and pb is cleared before
// the format context goes. Every pointer ends null and fd_ ends at -1, so a second call does
// nothing.
void ZarvoMovieCompress::release() noexcept {
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (format_) {
        format_->pb = nullptr;
        avformat_free_context(format_);
        format_ = nullptr;
        stream_ = nullptr;
    }
    avcodec_free_context(&encoder_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

void ZarvoMovieCompress::abandon() noexcept {
    if (finished_) return;
    // Taken before release clears them: only while the descriptor or the muxer still existed is
    // the growing file unlinked.
    const bool hadFile = fd_ >= 0 || format_;
    release();
    // failed_ keeps open() false after an abandon.
    failed_ = true;
    if (hadFile && !growingPath_.empty()) ::unlink(growingPath_.c_str());
    growingPath_.clear();
}
