#include "recording/FramePacing.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace ombrel {
namespace {

constexpr qint64 slot = 33333; // 30 a second

TEST(FramePacer, GrabsOnTheSlotsAndLetsSlotsPassWhileAGrabRunsLong)
{
    FramePacer pacer(1000, slot);
    EXPECT_EQ(pacer.nextDue(0), 1000);
    EXPECT_FALSE(pacer.begin(999)); // not yet
    ASSERT_TRUE(pacer.begin(1000));
    EXPECT_FALSE(pacer.begin(1000 + slot)); // one grab at a time
    pacer.end();
    EXPECT_EQ(pacer.nextDue(1000 + 5000), 1000 + slot);

    // A grab that takes three and a half slots: the slots it covered pass, the next grab goes at
    // once, and the one after it is back on the grid.
    ASSERT_TRUE(pacer.begin(1000 + slot));
    pacer.end();
    const qint64 late = 1000 + slot + 3 * slot + slot / 2;
    EXPECT_EQ(pacer.nextDue(late), late);
    ASSERT_TRUE(pacer.begin(late));
    EXPECT_EQ(pacer.skipped(), 2);
    pacer.end();
    EXPECT_EQ(pacer.nextDue(late), 1000 + 5 * slot);
    EXPECT_EQ(pacer.taken(), 3);

    // However long the stall, it costs one grab, never a burst to catch up.
    ASSERT_TRUE(pacer.begin(1000 + 5 * slot));
    pacer.end();
    const qint64 afterStall = 1000 + 500 * slot + 7;
    ASSERT_TRUE(pacer.begin(afterStall));
    pacer.end();
    EXPECT_FALSE(pacer.begin(afterStall + 1));
    EXPECT_EQ(pacer.taken(), 5);
    EXPECT_EQ(pacer.skipped(), 2 + 494);
}

TEST(FrameQueue, NeverHoldsMoreThanItsCapacityAndKeepsTheNewest)
{
    FrameQueue queue(2);
    EXPECT_FALSE(queue.push({QImage(), {}, 1}));
    EXPECT_FALSE(queue.push({QImage(), {}, 2}));
    for (qint64 t = 3; t <= 1000; ++t) // a writer that stalls
        EXPECT_TRUE(queue.push({QImage(), {}, t}));
    EXPECT_EQ(queue.waiting(), 2);
    EXPECT_EQ(queue.dropped(), 998);
    EXPECT_EQ(queue.pop()->time, 999);
    EXPECT_EQ(queue.pop()->time, 1000);

    queue.push({QImage(), {}, 1001});
    queue.close();
    EXPECT_FALSE(queue.push({QImage(), {}, 1002}));
    EXPECT_EQ(queue.pop()->time, 1001); // what waited still goes out
    EXPECT_FALSE(queue.pop());
}

TEST(FrameQueue, SoundWaitsBesidePicturesAndIsBoundedOnItsOwn)
{
    FrameQueue queue(1, 3);
    const std::vector<float> heard(8, 0.1f);
    queue.push({QImage(), heard, 1});
    queue.push({QImage(), {}, 2});
    queue.push({QImage(), heard, 3});
    EXPECT_TRUE(queue.push({QImage(), {}, 4})); // the picture at 2 goes, no sound does
    queue.push({QImage(), heard, 5});
    EXPECT_TRUE(queue.push({QImage(), heard, 6})); // the fourth sound: the oldest goes
    EXPECT_EQ(queue.waiting(), 1);
    EXPECT_EQ(queue.dropped(), 1);
    queue.close();
    std::vector<qint64> times;
    while (auto item = queue.pop())
        times.push_back(item->time);
    EXPECT_EQ(times, (std::vector<qint64> {3, 4, 5, 6}));
}

TEST(FrameQueue, AWriterOnAnotherThreadGetsEveryPictureInOrderWhenItKeepsUp)
{
    FrameQueue queue(4);
    std::vector<qint64> got;
    std::thread writer([&] {
        while (auto frame = queue.pop())
            got.push_back(frame->time);
    });
    qint64 sent = 0;
    for (qint64 t = 0; t < 200; ++t) {
        while (queue.waiting() >= 4) // keep up: never push into a full queue
            std::this_thread::yield();
        queue.push({QImage(), {}, t});
        ++sent;
    }
    queue.close();
    writer.join();
    ASSERT_EQ(qint64(got.size()), sent);
    for (size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], qint64(i));
    EXPECT_EQ(queue.dropped(), 0);
}

} // namespace
} // namespace ombrel
