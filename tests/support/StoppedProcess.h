#pragma once

// Keeps a process stopped (SIGSTOP) for as long as the object lives, to play
// a server that stopped answering, and lets it go again (SIGCONT) after.

#include <QtGlobal>

#include <csignal>
#include <sys/types.h>

namespace vantrel::test {

class StoppedProcess {
public:
    explicit StoppedProcess(qint64 pid) : pid_(pid) { ::kill(pid_t(pid_), SIGSTOP); }
    ~StoppedProcess() { ::kill(pid_t(pid_), SIGCONT); }
    StoppedProcess(const StoppedProcess &) = delete;
    StoppedProcess &operator=(const StoppedProcess &) = delete;

private:
    qint64 pid_;
};

} // namespace vantrel::test
