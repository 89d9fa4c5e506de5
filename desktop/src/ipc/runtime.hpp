#pragma once

// The worker pool asynchronous commands, scheme requests and launch work run
// on, off the window's main thread. One per process; its threads end when
// it is destroyed, after the work already posted.

#include <cstddef>
#include <functional>
#include <memory>

namespace zev::ipc {

class Runtime {
public:
    explicit Runtime(std::size_t threads);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    void post(std::function<void()> task);
    // Waits for the posted work and ends the threads.
    void join();

private:
    struct Pool;
    std::unique_ptr<Pool> pool_;
};

}  // namespace zev::ipc
