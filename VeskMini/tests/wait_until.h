// Polling with a bound, for what the tests wait on in another thread or process.
#pragma once

#include <chrono>
#include <functional>

// Checks `done` every 20 ms until it holds (true) or `limit` has passed (false).
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10));
