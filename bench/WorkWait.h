#pragma once

// The benchmarks drive long work as the window does: as a job that steps
// aside at every wait, with the event loop turning until it has ended.

#include "WorkRegistry.h"

#include <QEventLoop>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace vantrel::bench {

// Turns the event loop until no job is left.
inline void waitUntilIdle()
{
    WorkRegistry &work = WorkRegistry::instance();
    if (work.idle())
        return;
    QEventLoop loop;
    QObject::connect(&work, &WorkRegistry::jobEnded, &loop, [&] {
        if (work.idle())
            loop.quit();
    });
    loop.exec();
}

// Runs body as a job and waits until it has ended.
inline void runAsJob(std::function<Task<>()> body)
{
    startJob(nullptr, QStringLiteral("benchmark"), {}, std::move(body));
    waitUntilIdle();
}

// Runs task to its end as a job and gives its result; raises what it raised.
template <class T>
T finish(Task<T> task)
{
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    runAsJob([&]() -> Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace vantrel::bench
