#include "platform/win32/messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The waiter frees its wait as soon as Wait returns, often while Complete, on the other thread, is
// still on its way out: under AddressSanitizer any touch of the freed wait after the completion
// shows. Waits that complete before the waiter waits and waits that sleep first both occur.
TEST(QueueWait, CompleteTouchesNothingOfAWaitThatMayBeGone)
{
    constexpr int kRounds = 300000;
    std::atomic<QueueWait*> handedOver{nullptr};
    std::atomic<bool> finished{false};
    std::thread completer([&] {
        while (!finished) {
            if (QueueWait* wait = handedOver.exchange(nullptr))
                wait->Complete();
        }
    });
    int completed = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto* wait = new QueueWait;
        handedOver = wait;
        completed += wait->Wait(0xFFFFFFFFu) ? 1 : 0;
        delete wait;
    }
    finished = true;
    completer.join();
    EXPECT_EQ(completed, kRounds);
}

}  // namespace
