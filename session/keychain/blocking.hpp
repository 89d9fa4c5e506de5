#pragma once

// Running blocking work (keychain calls, waits on lock files) off the caller's
// thread: the work runs on a thread of its own and its answer comes back
// through a future. A task that ends without answering (it threw) is answered
// with the caller's stand-in, so a waiting caller always gets an answer.

#include <exception>
#include <future>
#include <type_traits>
#include <utility>

namespace zev::keychain {

template <class F, class G, class T = std::invoke_result_t<F&>>
std::future<T> off_the_runtime(F work, G if_unfinished) {
    try {
        return std::async(std::launch::async, [work = std::move(work), if_unfinished]() mutable -> T {
            try {
                return work();
            } catch (...) {
                return if_unfinished();
            }
        });
    } catch (...) {
        std::promise<T> answered;
        answered.set_value(if_unfinished());
        return answered.get_future();
    }
}

}  // namespace zev::keychain
