// The cutting of a block at its parameter points, through a host's queues as plain lists:
// the order points take effect in, where pieces start, duplicates, points past the block,
// unreadable points and each queue's last value (an unreadable last point changes nothing).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "BlockChanges.h"

namespace {

// One automation point of a fake queue. With readable false, ListPoints::point refuses it, as a
// host's queue may refuse a read.
struct Point {
    int offset;
    double value;
    bool readable = true;
};

struct FakeQueue {
    std::uint32_t id;
    std::vector<Point> points;
};

// What BlockChanges reads the host's queues through. It passes offsets and values on just as the
// lists hold them, unsorted and unclamped, so the order and the limits in the results are the work
// of BlockChanges.
struct ListPoints {
    using Queue = const FakeQueue*;
    // Borrowed, not owned: the vector has to outlive the BlockChanges that reads it.
    const std::vector<FakeQueue>* queues;

    int queueCount() const { return static_cast<int>(queues->size()); }
    Queue queue(int index) const { return &(*queues)[index]; }
    std::uint32_t id(Queue queue) const { return queue->id; }
    int pointCount(Queue queue) const { return static_cast<int>(queue->points.size()); }
    bool point(Queue queue, int index, int& offset, double& value) const
    {
        const Point& p = queue->points[index];
        if (!p.readable)
            return false;
        // Written only for a readable point, so a caller has to look at the answer before it uses
        // either value.
        offset = p.offset;
        value = p.value;
        return true;
    }
};

// Identifiers 0 to 5 are known, and a queue for kIdCount itself is the first one to be ignored.
constexpr std::uint32_t kIdCount = 6;

// What a block of `frames` does, as text: "run 0+3" for a piece, "1=0.5" for a point.
std::string cut(const std::vector<FakeQueue>& queues, int frames)
{
    BlockChanges<ListPoints> changes({&queues}, kIdCount);
    std::string events;
    const auto add = [&events](const std::string& event) {
        events += (events.empty() ? "" : " ") + event;
    };
    // Both callbacks write to the one string, so it records the order between points and pieces as
    // well as what each of them was.
    changes.runInPieces(
        frames,
        [&](std::uint32_t id, double value) {
            char text[32];
            std::snprintf(text, sizeof text, "%u=%g", id, value);
            add(text);
        },
        [&](int start, int count) {
            add("run " + std::to_string(start) + "+" + std::to_string(count));
        });
    return events;
}

TEST(BlockChanges, PointsCutTheBlockInTheOrderTheyTakeEffect)
{
    // Events read from left to right in time. In the interleaved case the offsets 2, 4 and 6 cut 8
    // frames into four pieces of 2. In the last case the point for frame 1 stands behind the one
    // for frame 3, so it is reached only then and both take effect at 3.
    const struct {
        const char* what;
        std::vector<FakeQueue> queues;
        int frames;
        const char* events;
    } cases[] = {
        {"no queues", {}, 8, "run 0+8"},
        {"a point at the first frame comes before any audio", {{0, {{0, 0.25}}}}, 8,
         "0=0.25 run 0+8"},
        {"two queues, offsets interleaved",
         {{1, {{2, 0.1}, {6, 0.2}}}, {3, {{4, 0.3}}}},
         8,
         "run 0+2 1=0.1 run 2+2 3=0.3 run 4+2 1=0.2 run 6+2"},
        {"the same offset in two queues: queue order", {{4, {{3, 0.5}}}, {2, {{3, 0.7}}}}, 8,
         "run 0+3 4=0.5 2=0.7 run 3+5"},
        {"duplicates in one queue are all applied, the last one holding",
         {{0, {{2, 0.1}, {2, 0.2}, {2, 0.3}}}},
         4,
         "run 0+2 0=0.1 0=0.2 0=0.3 run 2+2"},
        {"a negative offset is due at once", {{0, {{-5, 0.9}}}}, 4, "0=0.9 run 0+4"},
        {"points past the block: only the last stands, after the audio",
         {{0, {{1, 0.1}, {9, 0.2}, {12, 0.3}}}},
         4,
         "run 0+1 0=0.1 run 1+3 0=0.3"},
        {"the last point at the last frame is applied once", {{5, {{3, 0.4}}}}, 4,
         "run 0+3 5=0.4 run 3+1"},
        {"an unreadable point is skipped", {{0, {{1, 0.1, false}, {2, 0.2}}}}, 4,
         "run 0+2 0=0.2 run 2+2"},
        {"an unreadable last point past the block leaves the value as it is",
         {{0, {{1, 0.1}, {7, 0.2, false}}}},
         4,
         "run 0+1 0=0.1 run 1+3"},
        {"queues of unknown parameters and empty queues are ignored",
         {{kIdCount, {{1, 0.1}}}, {0xffffffffu, {{2, 0.2}}}, {1, {}}},
         4,
         "run 0+4"},
        {"a point out of order waits for the one before it",
         {{0, {{3, 0.1}, {1, 0.2}}}},
         4,
         "run 0+3 0=0.1 0=0.2 run 3+1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cut(c.queues, c.frames), c.events) << c.what;
}

TEST(BlockChanges, WithoutAudioOnlyEachQueuesLastPointIsApplied)
{
    // Queue 0 ends in a readable point, so its 0.2 is applied and the 0.1 before it is not. Queue
    // 2 ends in an unreadable one, and its earlier 0.7 must not be taken instead.
    const std::vector<FakeQueue> queues = {{0, {{0, 0.1}, {3, 0.2}}},
                                           {2, {{1, 0.7}, {5, 0.8, false}}}};
    BlockChanges<ListPoints> changes({&queues}, kIdCount);
    std::vector<std::pair<std::uint32_t, double>> applied;
    // applyRest is called with no runInPieces before it, as for a call that brings parameters but
    // no audio.
    changes.applyRest([&](std::uint32_t id, double value) { applied.push_back({id, value}); });
    EXPECT_EQ(applied, (std::vector<std::pair<std::uint32_t, double>>{{0, 0.2}}));
}

}  // namespace
