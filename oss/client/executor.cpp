/*
 * Runs each non-empty task on its own detached thread; empty tasks are dropped.
 */
#include "oss/client/executor.h"

#include <thread>

namespace numbra::oss::client {

void ThreadExecutor::Execute(std::function<void()> task) {
    if (task) std::thread(std::move(task)).detach();
}

}  // namespace numbra::oss::client
