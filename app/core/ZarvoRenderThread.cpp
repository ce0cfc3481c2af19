#include "core/ZarvoRenderThread.h"

#include "Core/VemoError.h"
#include "core/ZarvoProcessState.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Every render thread object of the process, so that quitting can wake the ones that wait.
std::mutex& registryMutex() {
    static std::mutex* const mutex = new std::mutex;  // leaked like renderLock, for late threads
    return *mutex;
}

std::vector<ZarvoRenderThread*>& registry() {
    static auto* const threads = new std::vector<ZarvoRenderThread*>;
    return *threads;
}

ZarvoRenderClock::Duration toDuration(double seconds) {
    return std::chrono::duration_cast<ZarvoRenderClock::Duration>(std::chrono::duration<double>(seconds));
}

double toMilliseconds(ZarvoRenderClock::Duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

}  // namespace

double ZarvoRenderThread::heldFpsFactor(double wantedRate, double fpsFactor) {
    if (!(wantedRate > 0.0)) return fpsFactor;
    const double least = wantedRate / maxSleepSeconds;
    const double most = wantedRate / minSleepSeconds;
    // A factor that is not a number counts as the slowest.
    if (!(fpsFactor >= least)) return least;
    return fpsFactor > most ? most : fpsFactor;
}

double ZarvoRenderThread::framePeriod(double wantedRate, double fpsFactor) {
    return wantedRate * (1.0 / heldFpsFactor(wantedRate, fpsFactor));
}

float ZarvoRenderThread::frameStepMilliseconds(double wantedRate, double fpsFactor) {
    const float rate = static_cast<float>(wantedRate * 1000.0);
    return static_cast<float>(rate / heldFpsFactor(wantedRate, fpsFactor));
}

double ZarvoRenderThread::sleepSeconds(double frameSeconds, double workMilliseconds) {
    double sleep = frameSeconds - workMilliseconds / 1000.0;
    // Written so that a period that is not a number (a factor of 0 or less) sleeps the longest.
    if (!(sleep <= maxSleepSeconds)) sleep = maxSleepSeconds;
    if (sleep <= minSleepSeconds) sleep = minSleepSeconds;
    return sleep;
}

ZarvoRenderThread::ZarvoRenderThread(ZarvoRenderContext& context, ZarvoRenderClient& client, ZarvoRenderClock& clock)
    : context_(context), client_(client), clock_(clock) {
    std::lock_guard<std::mutex> guard(registryMutex());
    registry().push_back(this);
}

ZarvoRenderThread::~ZarvoRenderThread() {
    try {
        stop();
    } catch (...) {
        // stop() without a last job raises nothing; a destructor never throws anyway.
    }
    std::lock_guard<std::mutex> guard(registryMutex());
    auto& threads = registry();
    threads.erase(std::remove(threads.begin(), threads.end(), this), threads.end());
}

void ZarvoRenderThread::start() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (started_) return;
        started_ = true;
        accepting_ = true;
    }
    // Counted before the thread exists, so a quit that comes now waits for it.
    ++zarvitThreadsRunning;
    try {
        thread_ = std::thread([this] { body(); });
    } catch (...) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            accepting_ = false;
        }
        --zarvitThreadsRunning;
        throw;
    }
}

void ZarvoRenderThread::setInitialized() {
    std::lock_guard<std::mutex> guard(mutex_);
    initialized_ = true;
    wake_.notify_all();
}

void ZarvoRenderThread::setWantedRate(double seconds) { wantedRate_ = seconds; }
double ZarvoRenderThread::wantedRate() const { return wantedRate_; }
void ZarvoRenderThread::setFpsFactor(double factor) { fpsFactor_ = factor; }
double ZarvoRenderThread::fpsFactor() const { return fpsFactor_; }
void ZarvoRenderThread::setLoopPaused(bool paused) { paused_ = paused; }

bool ZarvoRenderThread::running() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return accepting_;
}

std::exception_ptr ZarvoRenderThread::takeFrameError() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::exception_ptr error = frameError_;
    frameError_ = nullptr;
    return error;
}

void ZarvoRenderThread::wakeAll() {
    std::lock_guard<std::mutex> guard(registryMutex());
    for (ZarvoRenderThread* thread : registry()) {
        // Taking the thread's mutex orders this wake after its last look at the flags.
        std::lock_guard<std::mutex> threadGuard(thread->mutex_);
        thread->wake_.notify_all();
    }
}

void ZarvoRenderThread::checkNotHoldingRenderLock(const char* what) const {
    if (renderLock().heldByThisThread()) {
        std::fprintf(stderr, "ZarvoRenderThread::%s: the calling thread holds renderLock, which the render "
                             "thread needs before it can answer; the wait would never end\n", what);
        std::abort();
    }
}

bool ZarvoRenderThread::stopSeen() const {
    return stopRequested_ || zarvoStopAllThread;
}

bool ZarvoRenderThread::run(std::function<void()> job) {
    Job posted{std::move(job), nullptr, false};
    if (std::this_thread::get_id() == threadId_.load()) {
        execute(posted);
    } else {
        checkNotHoldingRenderLock("run");
        std::unique_lock<std::mutex> lock(mutex_);
        if (!accepting_ || zarvoStopAllThread) return false;
        jobs_.push_back(&posted);
        wake_.notify_all();
        done_.wait(lock, [&] { return posted.done; });
    }
    if (posted.error) std::rethrow_exception(posted.error);
    return true;
}

bool ZarvoRenderThread::runFrames(int32_t frames) {
    return run([this, frames] {
        for (int32_t i = 0; i < frames; ++i) frame();
    });
}

bool ZarvoRenderThread::redraw() {
    return run([this] {
        client_.render();
        context_.swapBuffers();
    });
}

bool ZarvoRenderThread::renderFrame(bool step, const std::function<void()>& beforeSwap) {
    return run([this, step, &beforeSwap] {
        if (step) client_.periodical(mouse_.take());
        client_.render();
        if (beforeSwap) beforeSwap();
        context_.swapBuffers();
        ++frames_;
    });
}

void ZarvoRenderThread::stop(std::function<void()> lastJob) {
    if (std::this_thread::get_id() == threadId_.load()) {
        std::fprintf(stderr, "ZarvoRenderThread::stop: called on the render thread, which cannot wait for itself\n");
        std::abort();
    }
    checkNotHoldingRenderLock("stop");
    bool handedOver = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (accepting_) {
            lastJob_ = std::move(lastJob);
            handedOver = true;
        }
        stopRequested_ = true;
        started_ = true;  // a stopped thread never starts
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
    std::exception_ptr error;
    if (handedOver) {
        std::lock_guard<std::mutex> guard(mutex_);
        error = lastJobError_;
        lastJobError_ = nullptr;
    } else if (lastJob) {
        // No render thread holds the context any more: it came back to its maker (detach).
        ZarvoRenderLockGuard guard(renderLock());
        const bool current = context_.makeCurrent();
        try {
            lastJob();
        } catch (...) {
            error = std::current_exception();
        }
        if (current) context_.doneCurrent();
    }
    if (error) std::rethrow_exception(error);
}

void ZarvoRenderThread::execute(Job& job) {
    try {
        ZarvoRenderLockGuard guard(renderLock());
        if (!context_.makeCurrent())
            throw VemoError(vrx_Err_GLCantAttachContext, 0, "The view's OpenGL context cannot be made current",
                            __FILE__, __LINE__);
        job.work();
    } catch (...) {
        job.error = std::current_exception();
    }
}

void ZarvoRenderThread::runJobs(std::unique_lock<std::mutex>& lock) {
    while (!jobs_.empty()) {
        Job* job = jobs_.front();
        jobs_.pop_front();
        lock.unlock();
        execute(*job);
        lock.lock();
        job->done = true;
        done_.notify_all();
    }
}

bool ZarvoRenderThread::sleepServingJobs(double seconds) {
    std::unique_lock<std::mutex> lock(mutex_);
    const ZarvoRenderClock::Duration deadline = clock_.now() + toDuration(seconds);
    for (;;) {
        if (stopSeen()) return false;
        if (!jobs_.empty()) {
            runJobs(lock);
            continue;
        }
        if (clock_.now() >= deadline) return true;
        clock_.waitUntil(lock, wake_, deadline);
    }
}

void ZarvoRenderThread::frame() {
    const std::vector<ZarvoMouseEvent> input = mouse_.take();
    client_.periodical(input);
    client_.render();
    context_.swapBuffers();
    ++frames_;
}

void ZarvoRenderThread::renderPass() {
    try {
        ZarvoRenderLockGuard guard(renderLock());
        // A context that cannot be current cannot be drawn into: the pass renders nothing.
        if (context_.makeCurrent()) frame();
    } catch (...) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (!frameError_) frameError_ = std::current_exception();
    }
}

void ZarvoRenderThread::loop() {
    // The work of the previous pass, measured from the end of its paced sleep; none before the
    // first pass, which therefore sleeps a whole frame.
    double workMilliseconds = 0;
    for (;;) {
        const double period = framePeriod(wantedRate_, fpsFactor_);
        if (!sleepServingJobs(sleepSeconds(period, workMilliseconds))) return;
        const ZarvoRenderClock::Duration passStart = clock_.now();
        // A view in the back still takes the mouse events it was given: a stroke made just before
        // another window came to the front is painted now, not when this one comes back.
        const bool renders = !paused_ && (client_.isFrontView() || !mouse_.empty()) && client_.isExposed() &&
                             !client_.isRecording();
        if (renders) {
            renderPass();
        } else if (!sleepServingJobs(idleSeconds)) {
            return;
        }
        workMilliseconds = toMilliseconds(clock_.now() - passStart);
    }
}

void ZarvoRenderThread::body() {
    threadId_ = std::this_thread::get_id();
    bool attached = false;
    try {
        context_.attach();
        attached = true;
        {
            ZarvoRenderLockGuard guard(renderLock());
            context_.makeCurrent();
        }
        // Wait for the view's set-up, serving its jobs meanwhile; a stop ends the wait too.
        bool initialized = false;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                if (stopSeen()) break;
                if (!jobs_.empty()) {
                    runJobs(lock);
                    continue;
                }
                if (initialized_) {
                    initialized = true;
                    break;
                }
                wake_.wait(lock);
            }
        }
        if (initialized) loop();
    } catch (...) {
        // Only attach and the clock can raise here; the thread ends as if stopped.
        std::lock_guard<std::mutex> guard(mutex_);
        if (!frameError_) frameError_ = std::current_exception();
    }

    // Take no more jobs, finish the ones posted, then the last job.
    std::function<void()> lastJob;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        accepting_ = false;
        runJobs(lock);
        lastJob = std::move(lastJob_);
        lastJob_ = nullptr;
    }
    if (lastJob) {
        std::exception_ptr error;
        try {
            ZarvoRenderLockGuard guard(renderLock());
            // Teardown deletes engine objects whether or not OpenGL is at hand.
            context_.makeCurrent();
            lastJob();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> guard(mutex_);
        lastJobError_ = error;
    }
    if (attached) {
        try {
            {
                ZarvoRenderLockGuard guard(renderLock());
                context_.doneCurrent();
            }
            context_.detach();
        } catch (...) {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!frameError_) frameError_ = std::current_exception();
        }
    }
    threadId_ = std::thread::id();
    // The thread's last act: a quit waiting for the count may now go on.
    --zarvitThreadsRunning;
}
