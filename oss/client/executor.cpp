#include "oss/client/executor.h"

#include <thread>

namespace oss {

void ThreadExecutor::Execute(std::function<void()> task) {
    if (task) std::thread(std::move(task)).detach();
}

}  // namespace oss
