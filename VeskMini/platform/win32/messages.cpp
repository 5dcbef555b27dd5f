#include "platform/win32/messages.h"

#include "platform/win32/system_time.h"
#include "platform/win32/thread_queue.h"
#include "platform/win32/handles.h"
#include "platform/win32/threads.h"
#include "platform/gtk/gtk_thread.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace {

// A send waiting for its answer; it lives on the sender's stack until `answered` is set.
struct SentCall {
    MSG message;
    std::shared_ptr<ThreadQueue> sender;  // empty for a notification, which nobody waits for
    LRESULT result;
    bool answered;
};

struct WindowRecord {
    WNDPROC procedure;
    DWORD threadId;
};

}  // namespace

class ThreadQueue {
public:
    explicit ThreadQueue(DWORD id) : threadId(id) {}

    const DWORD threadId;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<MSG> posted;
    std::deque<SentCall*> sends;
    bool quitRequested = false;
    int quitCode = 0;
    bool closed = false;
};

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    std::unordered_map<HWND, WindowRecord> windows;
    uintptr_t lastWindow = 0;
};

// Never destroyed: threads that outlive main may still post.
Registry& Registered()
{
    static Registry* registry = new Registry;
    return *registry;
}

struct OwnQueue {
    std::shared_ptr<ThreadQueue> queue;
    ~OwnQueue()
    {
        if (queue)
            CloseThreadQueue(*queue);
    }
};
thread_local OwnQueue t_ownQueue;

std::shared_ptr<ThreadQueue> CurrentQueue()
{
    if (!t_ownQueue.queue)
        t_ownQueue.queue = CreateThreadQueue(GetCurrentThreadId());
    return t_ownQueue.queue;
}

class QueueAnswerWait final : public GtkAnswerWait {
public:
    void Complete() override { m_wait.Complete(); }
    void Wait() override { m_wait.Wait(INFINITE); }

private:
    QueueWait m_wait;
};

std::unique_ptr<GtkAnswerWait> MakeQueueAnswerWait() { return std::make_unique<QueueAnswerWait>(); }

std::shared_ptr<ThreadQueue> QueueOfThread(DWORD threadId)
{
    std::lock_guard<std::mutex> lock(Registered().mutex);
    auto it = Registered().queues.find(threadId);
    return it == Registered().queues.end() ? nullptr : it->second;
}

bool LookUpWindow(HWND window, WindowRecord& record)
{
    std::lock_guard<std::mutex> lock(Registered().mutex);
    auto it = Registered().windows.find(window);
    if (it == Registered().windows.end())
        return false;
    record = it->second;
    return true;
}

MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return MSG{window, message, wParam, lParam, GetTickCount(), POINT{0, 0}};
}

bool Post(const std::shared_ptr<ThreadQueue>& queue, const MSG& message)
{
    if (!queue)
        return false;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        if (queue->closed)
            return false;
        queue->posted.push_back(message);
    }
    queue->wake.notify_all();
    return true;
}

// Calls the window's procedure on its own thread only; a window that is gone answers 0.
LRESULT CallWindowProcedure(const MSG& message)
{
    WindowRecord record{};
    if (!LookUpWindow(message.hwnd, record) || record.threadId != GetCurrentThreadId())
        return 0;
    return record.procedure(message.hwnd, message.message, message.wParam, message.lParam);
}

void Answer(SentCall* call, LRESULT result)
{
    std::shared_ptr<ThreadQueue> sender = call->sender;
    if (!sender) {
        delete call;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(sender->mutex);
        call->result = result;
        call->answered = true;
    }
    sender->wake.notify_all();
}

// Carries out the sends queued to this thread; `lock` holds the queue's mutex, released during each call.
void ServeSends(ThreadQueue& queue, std::unique_lock<std::mutex>& lock)
{
    while (!queue.sends.empty()) {
        SentCall* call = queue.sends.front();
        queue.sends.pop_front();
        lock.unlock();
        Answer(call, CallWindowProcedure(call->message));
        lock.lock();
    }
}

// Queues a send to the thread; false when its queue is gone.
bool QueueSend(DWORD threadId, SentCall* call)
{
    auto target = QueueOfThread(threadId);
    if (!target)
        return false;
    {
        std::lock_guard<std::mutex> lock(target->mutex);
        if (target->closed)
            return false;
        target->sends.push_back(call);
    }
    target->wake.notify_all();
    return true;
}

}  // namespace

std::shared_ptr<ThreadQueue> CreateThreadQueue(DWORD threadId)
{
    auto queue = std::make_shared<ThreadQueue>(threadId);
    std::lock_guard<std::mutex> lock(Registered().mutex);
    Registered().queues[threadId] = queue;
    return queue;
}

void AdoptThreadQueue(std::shared_ptr<ThreadQueue> queue)
{
    if (t_ownQueue.queue)
        CloseThreadQueue(*t_ownQueue.queue);
    t_ownQueue.queue = std::move(queue);
}

void CloseThreadQueue(ThreadQueue& queue)
{
    {
        std::lock_guard<std::mutex> lock(Registered().mutex);
        auto it = Registered().queues.find(queue.threadId);
        if (it != Registered().queues.end() && it->second.get() == &queue)
            Registered().queues.erase(it);
        for (auto window = Registered().windows.begin(); window != Registered().windows.end();) {
            if (window->second.threadId == queue.threadId)
                window = Registered().windows.erase(window);
            else
                ++window;
        }
    }
    std::deque<SentCall*> waiting;
    {
        std::lock_guard<std::mutex> lock(queue.mutex);
        queue.closed = true;
        queue.posted.clear();
        waiting.swap(queue.sends);
    }
    for (SentCall* call : waiting)
        Answer(call, 0);
}

HWND CreateQueueWindow(WNDPROC procedure)
{
    if (!procedure) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // From the first window on, sends can reach a thread: its waits for the GTK thread serve them.
    static const bool servingGtkWaits = (SetGtkAnswerWait(MakeQueueAnswerWait), true);
    (void)servingGtkWaits;
    const DWORD threadId = GetCurrentThreadId();
    CurrentQueue();
    std::lock_guard<std::mutex> lock(Registered().mutex);
    HWND window = reinterpret_cast<HWND>(++Registered().lastWindow);
    Registered().windows[window] = WindowRecord{procedure, threadId};
    return window;
}

WNDPROC GetQueueWindowProcedure(HWND window)
{
    WindowRecord record{};
    return LookUpWindow(window, record) ? record.procedure : nullptr;
}

WNDPROC SetQueueWindowProcedure(HWND window, WNDPROC procedure)
{
    std::lock_guard<std::mutex> lock(Registered().mutex);
    auto it = Registered().windows.find(window);
    if (it == Registered().windows.end() || !procedure)
        return nullptr;
    WNDPROC previous = it->second.procedure;
    it->second.procedure = procedure;
    return previous;
}

BOOL DestroyQueueWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(Registered().mutex);
    auto it = Registered().windows.find(window);
    if (it == Registered().windows.end() || it->second.threadId != GetCurrentThreadId()) {
        SetLastError(it == Registered().windows.end() ? ERROR_INVALID_WINDOW_HANDLE : ERROR_ACCESS_DENIED);
        return FALSE;
    }
    Registered().windows.erase(it);
    return TRUE;
}

BOOL IsWindow(HWND window)
{
    WindowRecord record{};
    return LookUpWindow(window, record) ? TRUE : FALSE;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId)
{
    WindowRecord record{};
    if (!LookUpWindow(window, record)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (processId)
        *processId = static_cast<DWORD>(getpid());
    return record.threadId;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<ThreadQueue> queue;
    if (!window) {
        queue = CurrentQueue();
    } else {
        WindowRecord record{};
        if (LookUpWindow(window, record))
            queue = QueueOfThread(record.threadId);
    }
    if (!Post(queue, MakeMessage(window, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!Post(QueueOfThread(threadId), MakeMessage(nullptr, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    auto queue = CurrentQueue();
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        queue->quitRequested = true;
        queue->quitCode = exitCode;
    }
    queue->wake.notify_all();
}

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax)
{
    if (!message || window || filterMin || filterMax) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto queue = CurrentQueue();
    std::unique_lock<std::mutex> lock(queue->mutex);
    for (;;) {
        ServeSends(*queue, lock);
        if (!queue->posted.empty()) {
            *message = queue->posted.front();
            queue->posted.pop_front();
            return message->message != WM_QUIT;
        }
        if (queue->quitRequested) {
            queue->quitRequested = false;
            *message = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0);
            return FALSE;
        }
        queue->wake.wait(lock);
    }
}

LRESULT DispatchMessageW(const MSG* message) { return message ? CallWindowProcedure(*message) : 0; }

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord record{};
    if (!LookUpWindow(window, record)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (record.threadId == GetCurrentThreadId())
        return record.procedure(window, message, wParam, lParam);

    auto own = CurrentQueue();
    SentCall call{MakeMessage(window, message, wParam, lParam), own, 0, false};
    if (!QueueSend(record.threadId, &call))
        return 0;
    std::unique_lock<std::mutex> lock(own->mutex);
    while (!call.answered) {
        if (own->sends.empty())
            own->wake.wait(lock);
        else
            ServeSends(*own, lock);
    }
    return call.result;
}

BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    WindowRecord record{};
    if (!LookUpWindow(window, record)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (record.threadId == GetCurrentThreadId()) {
        record.procedure(window, message, wParam, lParam);
        return TRUE;
    }
    auto* call = new SentCall{MakeMessage(window, message, wParam, lParam), nullptr, 0, false};
    if (!QueueSend(record.threadId, call)) {
        delete call;
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

QueueWait::QueueWait() : m_queue(CurrentQueue()) {}

// Once m_done is set the waiter may return and destroy this wait at any moment: nothing of it is
// read after the lock is released, and the queue is held by a reference of the call's own.
void QueueWait::Complete()
{
    const std::shared_ptr<ThreadQueue> queue = m_queue;
    {
        std::lock_guard<std::mutex> lock(queue->mutex);
        m_done = true;
    }
    queue->wake.notify_all();
}

bool QueueWait::Wait(DWORD milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> lock(m_queue->mutex);
    while (!m_done) {
        if (!m_queue->sends.empty()) {
            ServeSends(*m_queue, lock);
            continue;
        }
        if (milliseconds == INFINITE)
            m_queue->wake.wait(lock);
        else if (m_queue->wake.wait_until(lock, deadline) == std::cv_status::timeout && !m_done &&
                 m_queue->sends.empty())
            return false;
    }
    return true;
}
