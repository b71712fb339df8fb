#include "Job.h"
#include "ShowFailure.h"

#include "AppError.h"
#include "Dialogs.h"
#include "WorkRegistry.h"

#include <QObject>

#include <new>

#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#define VANTREL_ASAN_FIBERS 1
#endif
// The thread checker is told of each switch between stacks, or it would take
// one thread's stacks for one call chain and their accesses for races.
#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#define VANTREL_TSAN_FIBERS 1
#endif

// The C++ runtime keeps the exceptions being handled per thread. A job that
// waits inside a catch block leaves its exception there while the main stack
// runs: each stack gets its own copy, swapped in and out with the stack.
namespace __cxxabiv1 {
struct __cxa_eh_globals;
extern "C" __cxa_eh_globals *__cxa_get_globals() noexcept;
} // namespace __cxxabiv1

namespace vantrel {

namespace {
thread_local Job *currentJob = nullptr;

struct ExceptionState {
    void *caughtExceptions = nullptr;
    unsigned int uncaughtExceptions = 0;
};

ExceptionState &threadExceptionState()
{
    return *reinterpret_cast<ExceptionState *>(__cxxabiv1::__cxa_get_globals());
}

// Room for the deepest call chain a job makes (a fetch into the grid with
// its model signals, a message box); pages never touched cost nothing.
constexpr size_t kStackBytes = size_t(8) << 20;
} // namespace

struct Job::Stack {
    Stack()
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        bytes = kStackBytes + page;
        base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK,
                    -1, 0);
        if (base == MAP_FAILED)
            throw std::bad_alloc();
        // A guard page below the stack turns an overflow into a clean fault.
        mprotect(base, page, PROT_NONE);
        low = static_cast<char *>(base) + page;
        size = kStackBytes;
#ifdef VANTREL_TSAN_FIBERS
        fiber = __tsan_create_fiber(0);
#endif
    }
    ~Stack()
    {
#ifdef VANTREL_TSAN_FIBERS
        __tsan_destroy_fiber(fiber);
#endif
        munmap(base, bytes);
    }

    void *base = nullptr;
    size_t bytes = 0;
    char *low = nullptr;
    size_t size = 0;
    ucontext_t context{};   // the job's own
    ucontext_t caller{};    // where the job returns to when it waits or ends
    ExceptionState exceptions; // the job's own while another stack runs
#ifdef VANTREL_ASAN_FIBERS
    void *fakeStack = nullptr;
    const void *callerBottom = nullptr;
    size_t callerSize = 0;
#endif
#ifdef VANTREL_TSAN_FIBERS
    void *fiber = nullptr;       // the job's stack
    void *callerFiber = nullptr; // the stack that switched to it
#endif
};

Job::Job(QObject *window, QString name, QStringList claims, Body body)
    : window_(window), name_(std::move(name)), claims_(std::move(claims)), body_(std::move(body))
{
}

Job::~Job() = default;

Job *Job::current() { return currentJob; }

void Job::requestCancel()
{
    cancelRequested_ = true;
    wake();
}

void Job::wake() { WorkRegistry::instance().post(weak_from_this()); }

void Job::start()
{
    stack_ = std::make_unique<Stack>();
    getcontext(&stack_->context);
    stack_->context.uc_stack.ss_sp = stack_->low;
    stack_->context.uc_stack.ss_size = stack_->size;
    stack_->context.uc_link = nullptr;
    const auto address = reinterpret_cast<quintptr>(this);
    makecontext(&stack_->context, reinterpret_cast<void (*)()>(&Job::entry), 2, unsigned(address >> 32),
                unsigned(address & 0xffffffffu));
    state_ = State::Running;
    switchIn();
}

void Job::resume()
{
    if (state_ != State::Suspended)
        return;
    state_ = State::Running;
    switchIn();
}

void Job::switchIn()
{
    // The registry may drop its hold while the job ends.
    std::shared_ptr<Job> keep = shared_from_this();
    Job *previous = currentJob;
    currentJob = this;
#ifdef VANTREL_ASAN_FIBERS
    void *callerFake = nullptr;
    __sanitizer_start_switch_fiber(&callerFake, stack_->low, stack_->size);
#endif
    ExceptionState &exceptions = threadExceptionState();
    const ExceptionState callerExceptions = exceptions;
    exceptions = stack_->exceptions;
#ifdef VANTREL_TSAN_FIBERS
    stack_->callerFiber = __tsan_get_current_fiber();
    __tsan_switch_to_fiber(stack_->fiber, 0);
#endif
    swapcontext(&stack_->caller, &stack_->context);
#ifdef VANTREL_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(callerFake, nullptr, nullptr);
#endif
    if (stack_)
        stack_->exceptions = exceptions;
    exceptions = callerExceptions;
    currentJob = previous;
    if (state_ == State::Ended) {
        stack_.reset();
        WorkRegistry::instance().ended(this);
    }
}

void Job::suspend()
{
    if (draining_ || currentJob != this)
        return;
    state_ = State::Suspended;
#ifdef VANTREL_ASAN_FIBERS
    __sanitizer_start_switch_fiber(&stack_->fakeStack, stack_->callerBottom, stack_->callerSize);
#endif
#ifdef VANTREL_TSAN_FIBERS
    __tsan_switch_to_fiber(stack_->callerFiber, 0);
#endif
    swapcontext(&stack_->context, &stack_->caller);
#ifdef VANTREL_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(stack_->fakeStack, &stack_->callerBottom, &stack_->callerSize);
#endif
}

void Job::finishNow()
{
    cancelRequested_ = true;
    draining_ = true;
    if (state_ == State::Suspended) {
        state_ = State::Running;
        switchIn();
    }
}

void Job::entry(unsigned int high, unsigned int low)
{
    auto *job = reinterpret_cast<Job *>((quintptr(high) << 32) | quintptr(low));
#ifdef VANTREL_ASAN_FIBERS
    __sanitizer_finish_switch_fiber(nullptr, &job->stack_->callerBottom, &job->stack_->callerSize);
#endif
    job->run();
    job->state_ = State::Ended;
#ifdef VANTREL_ASAN_FIBERS
    __sanitizer_start_switch_fiber(nullptr, job->stack_->callerBottom, job->stack_->callerSize);
#endif
#ifdef VANTREL_TSAN_FIBERS
    __tsan_switch_to_fiber(job->stack_->callerFiber, 0);
#endif
    setcontext(&job->stack_->caller);
}

void Job::run()
{
    // One failure policy for all work: whatever a job raises is shown like
    // any other failure and the program goes on.
    QString shown;
    try {
        body_();
        return;
    } catch (...) {
        shown = currentFailureText();
    }
    try {
        dialogs().message(shown);
    } catch (...) {
    }
}

} // namespace vantrel
