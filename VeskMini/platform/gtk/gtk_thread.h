// The one thread that owns every GTK and WebKit object. It starts on first use, runs GTK's main loop
// for the rest of the process and never waits on another thread; other threads hand it work.
#pragma once

#include "platform/win32/messages.h"

#include <functional>

// False when no display could be opened; the window layer then creates no windows.
bool GtkThreadAvailable();
bool OnGtkThread();
// Queues the work to the GTK thread and returns at once; work queued by one thread runs in order.
void RunOnGtkThread(std::function<void()> work);

// Runs the work on the GTK thread and waits for its answer, serving the sends that reach the
// caller's own queue meanwhile. On the GTK thread itself it runs at once.
template <class T>
T QueryGtkThread(const std::function<T()>& work)
{
    if (!GtkThreadAvailable())
        return T{};
    if (OnGtkThread())
        return work();
    T answer{};
    QueueWait wait;
    RunOnGtkThread([&] {
        answer = work();
        wait.Complete();
    });
    wait.Wait(0xFFFFFFFFu);
    return answer;
}
