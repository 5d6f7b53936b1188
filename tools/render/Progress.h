// How far the work has got, in seconds of audio: a bar with the elapsed time and an
// estimate on a terminal, from the first block of audio on, and one closing line with the
// duration and the speed.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class Progress {
public:
    // The bar is drawn only when showBar is true (stderr is a terminal and not --quiet).
    Progress(double totalSeconds, bool showBar);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // Called by the workers after each block.
    void add(int64_t frames, double sampleRate);
    // Writes text (whole lines) to stderr, clearing the bar first if one is drawn; the next
    // redraw puts it back below.
    void say(const std::string& text);
    // Stops the bar; the closing line goes to stderr unless quiet.
    void finish(bool quiet);
    double secondsDone() const;

private:
    void drawLoop();
    void draw();
    void clearBar();

    using Clock = std::chrono::steady_clock;
    const double totalSeconds;
    const Clock::time_point started = Clock::now();
    std::atomic<int64_t> nanosecondsDone{0};
    std::atomic<bool> begun{false};  // a block has been processed
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    bool drawn = false;  // the bar is on the line; guarded by mutex
    std::thread drawer;
};
