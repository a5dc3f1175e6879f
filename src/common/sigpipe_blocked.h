#pragma once
// While alive, a write on this thread into a pipe or socket whose other end has gone fails with
// EPIPE instead of ending the whole application with SIGPIPE. For writes a library makes on our
// behalf with plain write(2), where MSG_NOSIGNAL cannot be asked for.
#include <signal.h>

namespace kiv {

class SigpipeBlocked {
public:
    SigpipeBlocked() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
    }
    // A SIGPIPE raised meanwhile is taken off the thread before the old mask returns.
    ~SigpipeBlocked() {
        if (sigismember(&previous_, SIGPIPE)) return;
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE)) {
            timespec now{0, 0};
            sigtimedwait(&pipe_, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    }
    SigpipeBlocked(const SigpipeBlocked&) = delete;
    SigpipeBlocked& operator=(const SigpipeBlocked&) = delete;

private:
    sigset_t pipe_;
    sigset_t previous_;
};

}  // namespace kiv
