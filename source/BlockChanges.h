// The parameter points of one block, handed out in the order they take effect, and the
// cutting of the block at them. A point at offset k holds from frame k on; points past the
// block take effect after it, and after the block each queue's last value stands. No
// interface's types: `Points` is the interface's view of its queues, a small adapter with
//
//   int queueCount() const
//   Queue queue(int index) const                   null when the host gives none
//   std::uint32_t id(Queue queue) const            the parameter the queue changes
//   int pointCount(Queue queue) const
//   bool point(Queue queue, int index, int& offset, double& value) const
//                                                  false for a point that cannot be read
//
// where Queue is Points::Queue, a handle (such as a pointer) that tests as false when null.
#pragma once

#include <cstdint>

template <typename Points>
class BlockChanges {
public:
    using Queue = typename Points::Queue;

    // Queues of parameters at `idCount` or above are not ours and are skipped.
    BlockChanges(const Points& points, std::uint32_t idCount) : points(points)
    {
        const int queues = points.queueCount();
        for (int i = 0; i < queues && used < kMaxQueues; ++i) {
            const Queue queue = points.queue(i);
            if (!queue)
                continue;
            Cursor& cursor = cursors[used];
            cursor.queue = queue;
            cursor.id = points.id(queue);
            cursor.count = points.pointCount(queue);
            cursor.next = 0;
            if (cursor.id < idCount && load(cursor))
                ++used;
        }
    }

    // Runs a block of `frames` (> 0) in pieces: apply(id, value) for every point due at a
    // piece's first frame, then run(start, count) for the piece, up to the next point;
    // after the block, each queue's last value.
    template <typename Apply, typename Run>
    void runInPieces(int frames, Apply apply, Run run)
    {
        for (int start = 0; start < frames;) {
            const int end = applyDue(start, frames, apply);
            run(start, end - start);
            start = end;
        }
        applyRest(apply);
    }

    // Applies every point due by `frame`; gives the frame of the next one, or `end`.
    template <typename Apply>
    int applyDue(int frame, int end, Apply apply)
    {
        int next = end;
        for (int i = 0; i < used; ++i) {
            Cursor& cursor = cursors[i];
            while (cursor.next < cursor.count && cursor.offset <= frame) {
                apply(cursor.id, cursor.value);
                ++cursor.next;
                load(cursor);
            }
            if (cursor.next < cursor.count && cursor.offset < next)
                next = cursor.offset;
        }
        return next;
    }

    // After the block (or instead of one): each queue's last value stands.
    template <typename Apply>
    void applyRest(Apply apply)
    {
        for (int i = 0; i < used; ++i) {
            Cursor& cursor = cursors[i];
            if (cursor.next >= cursor.count)
                continue;
            cursor.next = cursor.count - 1;
            if (load(cursor))
                apply(cursor.id, cursor.value);
        }
    }

private:
    // Queues beyond this many (one per parameter is what hosts send) are not read.
    static constexpr int kMaxQueues = 16;

    struct Cursor {
        Queue queue;
        std::uint32_t id;
        int count;
        int next;  // the point loaded below, when below count
        int offset;
        double value;
    };

    // Loads the cursor's next readable point; false when none is left.
    bool load(Cursor& cursor) const
    {
        for (; cursor.next < cursor.count; ++cursor.next) {
            int offset = 0;
            double value = 0.0;
            if (points.point(cursor.queue, cursor.next, offset, value)) {
                cursor.offset = offset;
                cursor.value = value;
                return true;
            }
        }
        return false;
    }

    Points points;
    Cursor cursors[kMaxQueues];
    int used = 0;
};
