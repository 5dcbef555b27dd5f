#include "platform/win32/threads.h"

#include "platform/win32/kernel_object.h"
#include "platform/win32/thread_queue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

std::atomic<DWORD> g_nextThreadId{1};
thread_local DWORD t_threadId = 0;

class ThreadObject : public KernelObject {
public:
    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto ended = [this] { return m_ended; };
        if (milliseconds == INFINITE)
            m_condition.wait(lock, ended);
        else if (!m_condition.wait_for(lock, std::chrono::milliseconds(milliseconds), ended))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }

    void MarkEnded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_condition.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_condition;
    bool m_ended = false;
};

}  // namespace

DWORD GetCurrentThreadId()
{
    if (t_threadId == 0)
        t_threadId = g_nextThreadId++;
    return t_threadId;
}

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId)
{
    if (!start || flags != 0 || stackSize != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const DWORD id = g_nextThreadId++;
    auto thread = std::make_shared<ThreadObject>();
    auto queue = CreateThreadQueue(id);
    try {
        std::thread([=]() mutable {
            t_threadId = id;
            AdoptThreadQueue(std::move(queue));
            start(parameter);
            AdoptThreadQueue(nullptr);
            thread->MarkEnded();
        }).detach();
    } catch (const std::system_error&) {
        CloseThreadQueue(*queue);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadId)
        *threadId = id;
    return RegisterHandle(thread);
}

void Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }
