/*
 * Runs posted tasks on an asio thread pool held behind a pointer, which keeps asio out of the
 * header; a request for zero threads gets one.
 */
#include "desktop/src/ipc/runtime.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace zev::ipc {

struct Runtime::Pool {
    explicit Pool(std::size_t threads) : pool(threads) {}
    asio::thread_pool pool;
};

Runtime::Runtime(std::size_t threads) : pool_(std::make_unique<Pool>(threads == 0 ? 1 : threads)) {}

Runtime::~Runtime() { join(); }

void Runtime::post(std::function<void()> task) { asio::post(pool_->pool, std::move(task)); }

void Runtime::join() { pool_->pool.join(); }

}  // namespace zev::ipc
