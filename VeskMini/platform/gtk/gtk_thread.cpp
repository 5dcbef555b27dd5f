/*
 * Starts the GTK thread on first use and feeds it work through GLib's main loop. Every query goes
 * through Started, which runs StartGtkThread once and returns after the thread has published its
 * id and whether a display opened. RunOnGtkThread then wraps each function in a source that runs
 * once and frees it. Waiting for an answer is left to a replaceable factory, with BlockingWait as
 * the default.
 */
#include "platform/gtk/gtk_thread.h"

#include <gtk/gtk.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// The notice comes under the lock: once the waiter sees it, Complete touches nothing of the wait.
class BlockingWait final : public GtkAnswerWait {
public:
    void Complete() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_done = true;
        m_doneChanged.notify_all();
    }
    void Wait() override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_doneChanged.wait(lock, [this] { return m_done; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    bool m_done = false;
};

std::unique_ptr<GtkAnswerWait> MakeBlockingWait() { return std::make_unique<BlockingWait>(); }

std::atomic<std::unique_ptr<GtkAnswerWait> (*)()> g_makeAnswerWait{MakeBlockingWait};

struct GtkThreadState {
    std::once_flag started;
    std::mutex mutex;
    std::condition_variable ready;
    bool initialised = false;
    bool available = false;
    std::thread::id id;
};

GtkThreadState& State()
{
    static GtkThreadState* state = new GtkThreadState;  // the thread outlives main
    return *state;
}

void StartGtkThread()
{
    GtkThreadState& state = State();
    std::thread([&state] {
        const bool available = gtk_init_check(nullptr, nullptr);
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.id = std::this_thread::get_id();
            state.available = available;
            state.initialised = true;
        }
        state.ready.notify_all();
        // Without a display the thread ends here, and RunOnGtkThread drops its work.
        if (available)
            gtk_main();
    }).detach();
    std::unique_lock<std::mutex> lock(state.mutex);
    // The predicate covers a notice that comes before this wait begins.
    state.ready.wait(lock, [&state] { return state.initialised; });
}

GtkThreadState& Started()
{
    GtkThreadState& state = State();
    // Concurrent first callers block until the start has finished, so `id` and `available` can be
    // read without the lock afterwards.
    std::call_once(state.started, StartGtkThread);
    return state;
}

gboolean RunWork(gpointer data)
{
    (*static_cast<std::function<void()>*>(data))();
    return G_SOURCE_REMOVE;
}

void DeleteWork(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void SetGtkAnswerWait(std::unique_ptr<GtkAnswerWait> (*make)()) { g_makeAnswerWait = make ? make : MakeBlockingWait; }

std::unique_ptr<GtkAnswerWait> MakeGtkAnswerWait() { return g_makeAnswerWait.load()(); }

bool GtkThreadAvailable() { return Started().available; }

bool OnGtkThread() { return Started().id == std::this_thread::get_id(); }

void RunOnGtkThread(std::function<void()> work)
{
    if (!GtkThreadAvailable())
        return;
    GSource* source = g_idle_source_new();
    // An idle source would otherwise run at a lower priority, behind GTK's events and redraws.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    // GLib calls DeleteWork once the source is gone, so what the work captured is destroyed there
    // and not in the calling thread.
    g_source_set_callback(source, RunWork, new std::function<void()>(std::move(work)), DeleteWork);
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
}
