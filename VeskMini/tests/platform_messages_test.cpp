/*
 * Checks the Windows-style message queues and threads: the order of posted messages, sends between
 * threads, and what happens when a window or thread has ended. Posted messages leave their trace
 * in g_records, which RecordingProcedure fills on whichever thread runs it. TakeRecords empties
 * that shared list, so a test that records must also take its records, or the next test would find
 * them. Sends go through LoopThread or RunOnWindowThread, which run a callable on the window's
 * thread and hand back its result.
 */
#include "call_window.h"
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr UINT kRecord = WM_APP + 10;

std::mutex g_recordMutex;
std::vector<std::pair<DWORD, WPARAM>> g_records;

LRESULT RecordingProcedure(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == kRecord) {
        std::lock_guard<std::mutex> lock(g_recordMutex);
        g_records.emplace_back(GetCurrentThreadId(), wParam);
    }
    return 0;
}

std::vector<std::pair<DWORD, WPARAM>> TakeRecords()
{
    std::lock_guard<std::mutex> lock(g_recordMutex);
    return std::exchange(g_records, {});
}

// Polls for up to 5000 sleeps of a millisecond, then returns whatever has arrived: a lost message
// makes the caller's comparison fail instead of hanging the test. The inner block releases the
// mutex before sleeping, so the recording thread can get in, and before TakeRecords locks it
// again.
std::vector<std::pair<DWORD, WPARAM>> WaitForRecords(size_t count)
{
    for (int tries = 0; tries < 5000; ++tries) {
        {
            std::lock_guard<std::mutex> lock(g_recordMutex);
            if (g_records.size() >= count)
                break;
        }
        Sleep(1);
    }
    return TakeRecords();
}

TEST(MessageQueue, PostedMessagesArriveInOrderBeforeTheQuit)
{
    // A thread of its own gives the test a fresh queue and keeps the quit away from the test
    // program's main thread.
    std::thread([] {
        HWND window = CreateQueueWindow(RecordingProcedure);
        // Posted first but expected last: the quit may only show once the posted messages are used
        // up.
        PostQuitMessage(7);
        for (WPARAM n = 1; n <= 3; ++n)
            EXPECT_TRUE(PostMessageW(window, kRecord, n, 0));
        // Without a window the message goes to the calling thread. No procedure receives it, so it
        // appears in `seen` but not in the records.
        EXPECT_TRUE(PostMessageW(nullptr, WM_USER, 4, 0));

        MSG message;
        std::vector<UINT> seen;
        BOOL got;
        // GetMessageW answers 0 for the quit and -1 for an error, so a plain test for nonzero
        // would loop on errors.
        while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
            seen.push_back(message.message);
            DispatchMessageW(&message);
        }
        EXPECT_EQ(got, 0);
        EXPECT_EQ(message.message, WM_QUIT);
        EXPECT_EQ(message.wParam, 7u);
        EXPECT_EQ(seen, (std::vector<UINT>{kRecord, kRecord, kRecord, WM_USER}));
        const DWORD self = GetCurrentThreadId();
        EXPECT_EQ(TakeRecords(), (std::vector<std::pair<DWORD, WPARAM>>{{self, 1}, {self, 2}, {self, 3}}));
    }).join();
}

TEST(MessageQueue, RefusesWhatItCannotServe)
{
    MSG message;
    EXPECT_EQ(GetMessageW(&message, reinterpret_cast<HWND>(1), 0, 0), -1);
    EXPECT_EQ(GetMessageW(&message, nullptr, WM_USER, WM_APP), -1);
    EXPECT_EQ(GetMessageW(nullptr, nullptr, 0, 0), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    EXPECT_FALSE(PostThreadMessageW(0xFFFFFFF0u, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
    // The handle value outlives its window, and each use of it must fail. SendMessageW answers 0,
    // which a procedure could also return, so only the last error tells the two apart.
    HWND gone = CreateQueueWindow(RecordingProcedure);
    EXPECT_TRUE(DestroyQueueWindow(gone));
    EXPECT_FALSE(IsWindow(gone));
    EXPECT_FALSE(PostMessageW(gone, kRecord, 0, 0));
    EXPECT_EQ(SendMessageW(gone, kRecord, 0, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Thread messages have no window to dispatch to, so the loop calls the recording procedure itself.
// The quit's wParam becomes the thread's exit code.
DWORD EchoThreadMessages(LPVOID)
{
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == kRecord)
            RecordingProcedure(nullptr, kRecord, message.wParam, 0);
    }
    return static_cast<DWORD>(message.wParam);
}

TEST(MessageQueue, ThreadMessagesReachANewThreadAtOnce)
{
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, EchoThreadMessages, nullptr, 0, &id);
    ASSERT_NE(thread, nullptr);
    // The new thread may not have reached GetMessageW yet; the message must be kept for it all the
    // same.
    EXPECT_TRUE(PostThreadMessageW(id, kRecord, 11, 0));
    EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 0, 0));
    EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_FALSE(CloseHandle(thread));
    // Read only after the wait above, when the thread can add no more records.
    EXPECT_EQ(TakeRecords(), (std::vector<std::pair<DWORD, WPARAM>>{{id, 11}}));
    EXPECT_FALSE(PostThreadMessageW(id, kRecord, 12, 0));
}

TEST(MessageQueue, SendRunsOnTheWindowThreadAndReturnsItsResult)
{
    LoopThread loop;
    const DWORD ranOn = static_cast<DWORD>(loop.Run([] { return static_cast<LRESULT>(GetCurrentThreadId()); }));
    EXPECT_EQ(ranOn, loop.Id());
    EXPECT_EQ(GetWindowThreadProcessId(loop.Window(), nullptr), loop.Id());
    // A window of the caller's own thread is called directly.
    HWND own = CreateCallWindow();
    EXPECT_EQ(RunOnWindowThread(own, [] { return static_cast<LRESULT>(GetCurrentThreadId()); }),
              static_cast<LRESULT>(GetCurrentThreadId()));
    DestroyQueueWindow(own);
}

TEST(MessageQueue, SendsBetweenTwoThreadsNest)
{
    // A sends to B, B sends back to A while A waits, and A sends to B again from inside that call.
    LoopThread a;
    LoopThread b;
    // Traced from the inside: 5 on B, 15 on A, 115 on B, 1115 on A. A thread that waits for its
    // send must serve the sends that come in, or A and B would wait for each other forever.
    const LRESULT result = a.Run([&] {
        return b.Run([&] {
            return a.Run([&] { return b.Run([] { return LRESULT{5}; }) + 10; }) + 100;
        }) + 1000;
    });
    EXPECT_EQ(result, 1115);
}

TEST(MessageQueue, PostedMessagesWaitForTheLoopWhileASendWaits)
{
    LoopThread a;
    LoopThread b;
    // Created on A, so that A's loop is the one that dispatches its messages.
    HWND recorder = reinterpret_cast<HWND>(a.Run([] { return reinterpret_cast<LRESULT>(CreateQueueWindow(RecordingProcedure)); }));
    a.Run([&] {
        b.Run([&] {
            PostMessageW(recorder, kRecord, 1, 0);
            // A serves this send while it waits for B, but not the message posted before it.
            a.Run([] { return LRESULT{0}; });
            EXPECT_TRUE(TakeRecords().empty());
            return LRESULT{0};
        });
        return LRESULT{0};
    });
    // A is back in its loop and dispatches the post in its own time, hence the wait instead of a
    // direct look.
    EXPECT_EQ(WaitForRecords(1), (std::vector<std::pair<DWORD, WPARAM>>{{a.Id(), 1}}));
}

// Owns a window but never reads its queue, so a send to it stays unanswered. The shared variable
// signals both ways: a window handle says that the window is ready, null tells the thread to end.
DWORD EndWithoutServing(LPVOID parameter)
{
    auto* window = static_cast<std::atomic<HWND>*>(parameter);
    window->store(CreateCallWindow());
    while (window->load())
        Sleep(1);
    return 0;
}

TEST(MessageQueue, ASendToAThreadThatEndsAnswersZero)
{
    std::atomic<HWND> window{nullptr};
    HANDLE thread = CreateThread(nullptr, 0, EndWithoutServing, &window, 0, nullptr);
    while (!window.load())
        Sleep(1);
    HWND target = window.load();
    // The send below blocks this thread, so another one must release the target; the pause gives
    // the send time to be queued first.
    std::thread releaser([&] {
        Sleep(50);
        window.store(nullptr);  // the thread ends with the send still queued
    });
    // 0 and not the callable's 1: it never ran.
    EXPECT_EQ(RunOnWindowThread(target, [] { return LRESULT{1}; }), 0);
    releaser.join();
    // `window` lives on this stack and the thread reads it, so the thread must have ended before
    // the test returns.
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_FALSE(IsWindow(target));
}

TEST(MessageQueue, ManyThreadsSendToOneWindowAtOnce)
{
    LoopThread target;
    std::atomic<int> served{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t) {
        senders.emplace_back([&] {
            for (int n = 0; n < 200; ++n) {
                EXPECT_EQ(target.Run([&] {
                    ++served;
                    return static_cast<LRESULT>(GetCurrentThreadId());
                }),
                          static_cast<LRESULT>(target.Id()));
            }
        });
    }
    for (auto& sender : senders)
        sender.join();
    // Eight senders with 200 calls each make 1600: none was lost or run twice.
    EXPECT_EQ(served.load(), 8 * 200);
}

TEST(Threads, WaitTimesOutWhileTheThreadRuns)
{
    std::atomic<bool> release{false};
    // The entry is a plain function pointer, so the lambda captures nothing and gets the flag
    // through its parameter.
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID flag) -> DWORD {
            while (!static_cast<std::atomic<bool>*>(flag)->load())
                Sleep(1);
            return 0;
        },
        &release, 0, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    release = true;
    EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
    CloseHandle(thread);
    // With 4 as the flags argument no thread starts and the handle is null.
    EXPECT_EQ(CreateThread(nullptr, 0, EchoThreadMessages, nullptr, 4, nullptr), nullptr);
}

}  // namespace
