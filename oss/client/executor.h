#pragma once
#include <functional>

namespace numbra::oss::client {

/// Runs tasks of asynchronous operations.
class Executor {
public:
    virtual ~Executor() = default;
    /// Runs the task, now or later, on some thread.
    virtual void Execute(std::function<void()> task) = 0;
};

/// Starts one detached thread per task.
class ThreadExecutor : public Executor {
public:
    /// See Executor::Execute.
    void Execute(std::function<void()> task) override;
};

}  // namespace numbra::oss::client
