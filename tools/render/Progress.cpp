#include "Progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
constexpr int kBarWidth = 30;
// Small blocks add up to the whole duration only if each is counted finely and rounded.
constexpr double kNanosecondsPerSecond = 1e9;

// Rounds to the nearest second before splitting, so 59.6 gives "1:00" and not "0:60". Minutes run
// on past an hour: 3725 gives "62:05".
void formatClock(double seconds, char* text, size_t size)
{
    const long whole = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
    std::snprintf(text, size, "%ld:%02ld", whole / 60, whole % 60);
}
}  // namespace

Progress::Progress(double totalSeconds, bool showBar) : totalSeconds(totalSeconds)
{
    // Started in the body, when every member the thread uses is already initialised.
    if (showBar)
        drawer = std::thread(&Progress::drawLoop, this);
}

// Does nothing more after an explicit finish, as the thread is no longer joinable by then.
Progress::~Progress() { finish(true); }

void Progress::add(int64_t frames, double sampleRate)
{
    nanosecondsDone += std::llround(static_cast<double>(frames) * kNanosecondsPerSecond / sampleRate);
    if (!begun.load(std::memory_order_relaxed) && !begun.exchange(true)) {
        // Taken once, so a drawer that saw the flag unset is waiting by now and is woken.
        std::lock_guard<std::mutex> lock(mutex);
        wake.notify_all();
    }
}

void Progress::say(const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex);
    clearBar();
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

void Progress::clearBar()
{
    if (drawn)
        std::fprintf(stderr, "\r%*s\r", kBarWidth + 40, "");
    drawn = false;
}

double Progress::secondsDone() const
{
    return static_cast<double>(nanosecondsDone.load()) / kNanosecondsPerSecond;
}

void Progress::drawLoop()
{
    std::unique_lock<std::mutex> lock(mutex);
    // Nothing before the first audio, so an input that cannot be opened is reported on a
    // clean line; then drawn at once, so even a short run shows that it ran.
    wake.wait(lock, [this] { return stopping || begun.load(); });
    while (!stopping) {
        draw();
        wake.wait_for(lock, kRedrawInterval, [this] { return stopping; });
    }
    clearBar();
}

void Progress::draw()
{
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    const double done = secondsDone();
    const double fraction = totalSeconds > 0 ? std::min(1.0, done / totalSeconds) : 0.0;
    char bar[kBarWidth + 1];
    const int filled = static_cast<int>(fraction * kBarWidth);
    for (int i = 0; i < kBarWidth; ++i)
        bar[i] = i < filled ? '#' : '-';
    bar[kBarWidth] = '\0';
    char elapsedText[32], leftText[32] = "?";
    formatClock(elapsed, elapsedText, sizeof elapsedText);
    if (fraction > 0)
        formatClock(elapsed / fraction - elapsed, leftText, sizeof leftText);
    std::fprintf(stderr, "\r[%s] %3d%%  elapsed %s  left %s ", bar,
                 static_cast<int>(fraction * 100), elapsedText, leftText);
    std::fflush(stderr);
    drawn = true;
}

void Progress::finish(bool quiet)
{
    if (drawer.joinable()) {
        {
            // Setting the flag under the mutex keeps the wake-up from falling between the thread's
            // test of stopping and its wait.
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        drawer.join();
    }
    if (quiet)
        return;
    const double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    const double done = secondsDone();
    // A speed says nothing when there was no audio to process.
    if (done > 0)
        std::fprintf(stderr, "Processed %.2f s of audio in %.2f s (%.1fx real time).\n", done, elapsed,
                     elapsed > 0 ? done / elapsed : 0.0);
    else
        std::fprintf(stderr, "Processed no audio, in %.2f s.\n", elapsed);
}
