#pragma once

// Long work as coroutines.
//
// A function that may wait (a designed yield, a database call, a message
// box, the file chooser) returns a Task and its caller co_awaits it; one that
// cannot wait returns its value as usual. A task starts when it is awaited
// and hands its result (or what it raised) back to the awaiting coroutine.
//
// A chain of tasks runs as one piece of work (see Job): the work's state,
// its cancel flag and the way to wake it, is handed from each awaiting
// coroutine to the task it awaits. When the work waits, its innermost
// coroutine parks: it hands control back to the main event loop and is
// resumed from there once it is woken. A wake may arrive for an earlier
// wait, so each wait parks in a loop on its own condition.

// The meta-object compiler reads this header through the windows' headers
// and cannot parse the standard library's coroutine and concept headers.
#ifndef Q_MOC_RUN

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vantrel {

// What every coroutine of one piece of work shares.
struct WorkState {
    // Asked to stop now, the call under way included.
    std::atomic<bool> cancelRequested{false};
    // Asked to end at its next designed step (the next line of an import,
    // the next run of a repetition); what runs now runs to its end.
    std::atomic<bool> stopRequested{false};
    // Resumes the parked coroutine from the main loop soon (any thread).
    std::function<void()> wake;
    // The coroutine that waits now; empty while the work runs.
    std::coroutine_handle<> parked;
    // When set, a wake resumes the parked coroutine only once this is true
    // (a yield waits for its turn of the loop, whatever else wakes it).
    std::shared_ptr<bool> parkedUntil;
};

// A piece of work's cancel flag and wake, as the code that waits sees it.
class WorkToken {
public:
    WorkToken() = default;
    explicit WorkToken(std::weak_ptr<WorkState> state) : state_(std::move(state)) {}

    // True once the work was asked to stop.
    bool cancelRequested() const
    {
        const auto state = state_.lock();
        return state && state->cancelRequested.load(std::memory_order_acquire);
    }
    bool stopRequested() const
    {
        const auto state = state_.lock();
        return state && state->stopRequested.load(std::memory_order_acquire);
    }
    // A step the work repeats (each run of a repetition) starts without the
    // cancel that ended the one before.
    void forgetCancel() const
    {
        if (const auto state = state_.lock())
            state->cancelRequested.store(false, std::memory_order_release);
    }
    // Resumes the work from the main loop soon; from any thread, and
    // harmless once the work has ended.
    void wake() const
    {
        if (const auto state = state_.lock(); state && state->wake)
            state->wake();
    }

private:
    std::weak_ptr<WorkState> state_;
};

namespace detail {

struct PromiseBase {
    std::shared_ptr<WorkState> work;
    std::coroutine_handle<> continuation;
    std::exception_ptr failure;
    // True while the awaiting coroutine runs the task from its own await:
    // a task that ends before it first waits returns there, so a loop of
    // tasks that never wait does not grow the stack by a frame each.
    bool startedInline = false;

    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
        bool await_ready() noexcept { return false; }
        template <class Promise>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept
        {
            auto &promise = done.promise();
            if (promise.startedInline || !promise.continuation)
                return std::noop_coroutine();
            return promise.continuation;
        }
        void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { failure = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    template <class U>
    void return_value(U &&result)
    {
        value.emplace(std::forward<U>(result));
    }
    T take()
    {
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*value);
    }
};

template <>
struct Promise<void> : PromiseBase {
    void return_void() noexcept {}
    void take()
    {
        if (failure)
            std::rethrow_exception(failure);
    }
};

} // namespace detail

template <class T = void>
class [[nodiscard]] Task {
public:
    struct promise_type : detail::Promise<T> {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    Task(Task &&other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task &operator=(Task &&other) noexcept
    {
        if (this != &other) {
            destroy();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task &) = delete;
    Task &operator=(const Task &) = delete;
    // A task destroyed while it waits takes its whole chain along: the
    // locals of every coroutine in it are destroyed, innermost last.
    ~Task() { destroy(); }

    struct Awaiter {
        Handle task;
        bool await_ready() const noexcept { return false; }
        // Runs the task at once; true when it waits (the awaiting coroutine
        // is resumed when the task ends), false when it has ended already.
        template <class Parent>
        bool await_suspend(std::coroutine_handle<Parent> parent)
        {
            auto &promise = task.promise();
            promise.work = parent.promise().work;
            promise.continuation = parent;
            promise.startedInline = true;
            task.resume();
            if (task.done())
                return false;
            promise.startedInline = false;
            return true;
        }
        T await_resume() { return task.promise().take(); }
    };
    Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

    // For the one that runs a task as a piece of work (Job).
    Handle handle() const { return handle_; }
    bool done() const { return !handle_ || handle_.done(); }

private:
    explicit Task(Handle handle) : handle_(handle) {}
    void destroy()
    {
        if (handle_)
            std::exchange(handle_, {}).destroy();
    }
    Handle handle_;
};

// co_await park(): the work steps aside until it is woken.
struct park {
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    void await_suspend(std::coroutine_handle<Promise> waiting) noexcept
    {
        waiting.promise().work->parked = waiting;
    }
    void await_resume() const noexcept {}
};

// co_await workToken(): the cancel flag and wake of the work that runs now,
// without stepping aside.
struct workToken {
    WorkToken token;
    bool await_ready() const noexcept { return false; }
    template <class Promise>
    bool await_suspend(std::coroutine_handle<Promise> waiting) noexcept
    {
        token = WorkToken(waiting.promise().work);
        return false;
    }
    WorkToken await_resume() const noexcept { return token; }
};

} // namespace vantrel

#endif // Q_MOC_RUN
