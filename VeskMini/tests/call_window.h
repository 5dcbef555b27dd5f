// Threads that serve calls from their queue, as window threads do.
#pragma once

#include "platform/win32/handles.h"
#include "platform/win32/messages.h"

#include <functional>

using ThreadWork = std::function<LRESULT()>;

// A queue window on the calling thread that carries out the work sent to it.
HWND CreateCallWindow();
// Runs `work` on the window's thread and waits for it; the caller serves its own queue meanwhile.
LRESULT RunOnWindowThread(HWND window, const ThreadWork& work);

// A thread created with CreateThread that runs a message loop around a call window until it is
// stopped; the loop dispatches every other message.
class LoopThread {
public:
    LoopThread();
    ~LoopThread();
    LoopThread(const LoopThread&) = delete;
    LoopThread& operator=(const LoopThread&) = delete;

    DWORD Id() const { return m_threadId; }
    HWND Window() const { return m_window; }
    LRESULT Run(const ThreadWork& work) const { return RunOnWindowThread(m_window, work); }

private:
    static DWORD Main(LPVOID self);

    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    HWND m_window = nullptr;
};
