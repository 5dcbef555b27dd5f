/*
 * Runs a function on another thread by sending that thread's window a message that carries the
 * function's address; LoopThread supplies such a thread and ends its loop with a second message.
 */
#include "call_window.h"

#include "platform/win32/threads.h"

#include <atomic>

namespace {

constexpr UINT kRunWork = WM_APP + 1;
constexpr UINT kStop = WM_APP + 2;

LRESULT CallWindowProcedure(HWND, UINT message, WPARAM, LPARAM lParam)
{
    if (message == kRunWork)
        return (*reinterpret_cast<const ThreadWork*>(lParam))();
    if (message == kStop)
        PostQuitMessage(0);
    return 0;
}

}  // namespace

HWND CreateCallWindow() { return CreateQueueWindow(CallWindowProcedure); }

LRESULT RunOnWindowThread(HWND window, const ThreadWork& work)
{
    // Sending, unlike posting, returns after the work is done, so the pointer to the caller's
    // object stays valid throughout.
    return SendMessageW(window, kRunWork, 0, reinterpret_cast<LPARAM>(&work));
}

LoopThread::LoopThread()
{
    std::atomic<HWND> window{nullptr};
    m_thread = CreateThread(nullptr, 0, Main, &window, 0, &m_threadId);
    // The new thread writes into this local variable, so the constructor can't return before the
    // handle has arrived.
    while (!window.load())
        Sleep(1);
    m_window = window.load();
}

LoopThread::~LoopThread()
{
    PostMessageW(m_window, kStop, 0, 0);
    WaitForSingleObject(m_thread, INFINITE);
    CloseHandle(m_thread);
}

DWORD LoopThread::Main(LPVOID parameter)
{
    auto* window = static_cast<std::atomic<HWND>*>(parameter);
    window->store(CreateCallWindow());
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        DispatchMessageW(&message);
    return 0;
}
