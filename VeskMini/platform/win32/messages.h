// Win32 thread message queues: every thread has one, created on its first use (or by CreateThread),
// holding posted messages and the sends that other threads wait on.
//
// Windows here are queue windows: a handle bound to the thread that made it and a window procedure.
// The window layer builds its windows on them; DispatchMessageW and SendMessageW reach the procedure.
#pragma once

#include "platform/win32/win_types.h"

#include <memory>

typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef LRESULT (*WNDPROC)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

// A window of the calling thread whose messages go to `procedure`.
HWND CreateQueueWindow(WNDPROC procedure);
// Only the window's own thread destroys it; sends that reach it afterwards answer 0.
BOOL DestroyQueueWindow(HWND window);
BOOL IsWindow(HWND window);
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

// Posts to the window's thread; a NULL window posts a thread message to the calling thread.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Asks the calling thread's GetMessageW to return WM_QUIT once no posted message is left.
void PostQuitMessage(int exitCode);

// Waits for the next posted message of the calling thread, serving the sends of other threads in the
// meantime. Returns 0 for WM_QUIT, else non-zero. Only the whole queue is served: a window filter or a
// message range gives -1 (ERROR_INVALID_PARAMETER).
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);
// Calls the procedure of the message's window when that window belongs to the calling thread.
LRESULT DispatchMessageW(const MSG* message);

// Calls the window's procedure and returns its result. For a window of another thread the call is
// queued to that thread, which carries it out inside its GetMessageW (or while it waits in a send of
// its own); meanwhile the caller serves the sends that reach its own queue, so two threads that send
// to each other do not deadlock. Posted messages stay queued for the caller's own loop. A window that
// is gone, or whose thread ends before it answers, gives 0.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Queues the call like a send to another thread's window but returns at once; the result is dropped.
// A window of the calling thread gets the call at once.
BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

class ThreadQueue;

// A wait of the calling thread that serves the sends reaching its queue, as SendMessageW does, until
// another thread completes it. Made and waited on by one thread; completed once by any thread.
class QueueWait {
public:
    QueueWait();
    QueueWait(const QueueWait&) = delete;
    QueueWait& operator=(const QueueWait&) = delete;

    void Complete();
    // False when the time (INFINITE for none) ran out first.
    bool Wait(DWORD milliseconds);

private:
    std::shared_ptr<ThreadQueue> m_queue;
    bool m_done = false;  // guarded by the queue's mutex
};
