// The one thread that owns every GTK and WebKit object. It starts on first use, runs GTK's main loop
// for the rest of the process and never waits on another thread; other threads hand it work.
#pragma once

#include <functional>
#include <memory>

// False when no display could be opened; the window layer then creates no windows.
bool GtkThreadAvailable();
bool OnGtkThread();
// Queues the work to the GTK thread and returns at once; work queued by one thread runs in order.
void RunOnGtkThread(std::function<void()> work);

// How a caller waits for the GTK thread's answer: Wait returns once Complete was called (by the GTK
// thread, after which it touches the wait no more).
class GtkAnswerWait {
public:
    virtual ~GtkAnswerWait() = default;
    virtual void Complete() = 0;
    virtual void Wait() = 0;
};
// The window layer registers its wait, which serves the sends reaching the caller's queue meanwhile,
// before its first window; until then a caller just blocks.
void SetGtkAnswerWait(std::unique_ptr<GtkAnswerWait> (*make)());
std::unique_ptr<GtkAnswerWait> MakeGtkAnswerWait();

// Runs the work on the GTK thread and waits for its answer with the registered wait. On the GTK
// thread itself it runs at once.
template <class T>
T QueryGtkThread(const std::function<T()>& work)
{
    if (!GtkThreadAvailable())
        return T{};
    if (OnGtkThread())
        return work();
    T answer{};
    const std::unique_ptr<GtkAnswerWait> wait = MakeGtkAnswerWait();
    RunOnGtkThread([&] {
        answer = work();
        wait->Complete();
    });
    wait->Wait();
    return answer;
}
