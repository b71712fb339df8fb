#pragma once

// Runs a task to its end from a test, as work of no window: the test's
// event loop turns meanwhile, as the program's main loop would.

#include "WorkRegistry.h"

#include <QTest>

#include <exception>
#include <optional>
#include <type_traits>

namespace vantrel {

template <class T>
T awaitTask(Task<T> task, int timeoutMs = 120000)
{
    bool ended = false;
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> result{};
    startJob(nullptr, QStringLiteral("Test"), {}, [&]() -> Task<> {
        try {
            if constexpr (std::is_void_v<T>)
                co_await std::move(task);
            else
                result.emplace(co_await std::move(task));
        } catch (...) {
            failure = std::current_exception();
        }
        ended = true;
    });
    if (!QTest::qWaitFor([&] { return ended; }, timeoutMs))
        throw std::runtime_error("the awaited task did not end in time");
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}

} // namespace vantrel
