// The layer's own side of message queues, used when a thread is created.
#pragma once

#include "platform/win32/messages.h"

#include <memory>

class ThreadQueue;

// Registers the queue of a thread that is about to start, so that posts to it succeed at once.
std::shared_ptr<ThreadQueue> CreateThreadQueue(DWORD threadId);
// Makes the queue the calling thread's own, closing the one it had; the thread's end closes it too.
void AdoptThreadQueue(std::shared_ptr<ThreadQueue> queue);
// Unregisters the queue and the windows of its thread, drops its posted messages and answers its
// waiting senders with 0.
void CloseThreadQueue(ThreadQueue& queue);

// The procedure that messages of the window reach; subclassing replaces it. NULL for no such window.
WNDPROC GetQueueWindowProcedure(HWND window);
// Returns the previous procedure, or NULL when there is no such window.
WNDPROC SetQueueWindowProcedure(HWND window, WNDPROC procedure);
