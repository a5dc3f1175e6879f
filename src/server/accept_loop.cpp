/*
 * Runs one thread that multiplexes the listener, an eventfd and every half-read connection through
 * epoll. A new socket takes a slot of the limit and is read at once; if its request is incomplete
 * it waits in reading_, keyed by descriptor, until more bytes arrive or its deadline passes.
 * Whatever ends the reading leads to finish(), which closes a rejected request and submits the
 * others to the workers. Only the loop thread touches reading_, so it needs no lock. The listener
 * must be non-blocking, because accepting stops only at EAGAIN or the per-turn cap.
 */
#include "server/accept_loop.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace kiv::http {
namespace {

constexpr size_t kReceiveChunk = 8192;
// Bounds the work one busy client gets per wake-up, so the others keep their turn.
constexpr int kReceivesPerTurn = 16;
// Connections beyond this stay in the kernel's queue, and the level-triggered epoll reports the
// listener again on the next pass.
constexpr int kAcceptsPerTurn = 64;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// Splits whole seconds from the rest: 1500 ms becomes 1 s and 500000 µs. A zero duration would
// mean no timeout at all to the socket options.
timeval toTimeval(std::chrono::milliseconds duration) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(duration.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((duration.count() % 1000) * 1000);
    return tv;
}

// Accepted sockets stay in blocking mode, so these timeouts bound blocking calls made on them
// later; the loop itself reads with MSG_DONTWAIT.
void configureConnection(int fd, const ServeConfig& config) {
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval receive = toTimeval(config.receiveTimeout);
    timeval send = toTimeval(config.sendTimeout);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send, sizeof send);
}

}  // namespace

AcceptLoop::AcceptLoop(UniqueFd listener, std::shared_ptr<const ServeConfig> config, ConnectionWorkers& workers,
                       std::shared_ptr<ConnectionLimit> limit)
    : listener_(std::move(listener)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      config_(std::move(config)),
      workers_(workers),
      limit_(std::move(limit)) {
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = wake_.get();
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, wake_.get(), &event);
    event.data.fd = listener_.get();
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, listener_.get(), &event);
    // Started last, once both descriptors are registered and the other members exist, since run()
    // uses them immediately.
    thread_ = std::thread([this] { run(); });
}

// The eventfd write wakes an epoll_wait that may have no timeout. The join must finish before the
// members are destroyed, and the workers must still be alive, as the loop submits its unfinished
// requests to them on the way out.
AcceptLoop::~AcceptLoop() {
    uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
    thread_.join();
}

void AcceptLoop::run() {
    std::array<epoll_event, 64> events;
    for (;;) {
        int count = ::epoll_wait(epoll_.get(), events.data(), static_cast<int>(events.size()),
                                 millisUntilNextDeadline(Clock::now()));
        if (count < 0 && errno != EINTR) break;
        for (int i = 0; i < count; ++i) {
            int fd = events[i].data.fd;
            if (fd == wake_.get()) {
                // Events left in this batch can be dropped: their connections are still in
                // reading_ and are handed over with the rest.
                handOverUnfinished();
                return;
            }
            if (fd == listener_.get()) {
                acceptWaiting();
            } else {
                continueReading(fd);
            }
        }
        // Runs after the reads, so a client whose bytes came in this batch has its deadline
        // renewed before it is checked. An interrupted wait also gets here, with no events
        // handled.
        expireQuiet(Clock::now());
    }
    handOverUnfinished();
}

void AcceptLoop::acceptWaiting() {
    for (int i = 0; i < kAcceptsPerTurn; ++i) {
        int fd = ::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            switch (errno) {
            case EINTR:
            case ECONNABORTED:
            case EPROTO:
                continue;
            case EMFILE:
            case ENFILE:
            case ENOBUFS:
            case ENOMEM:
                // The waiting connection stays queued in the kernel; try again shortly rather
                // than spinning on a listener that stays readable.
                watchListener(false);
                acceptResumesAt_ = Clock::now() + kAcceptPause;
                return;
            case EAGAIN:
                return;
            default:
                // The listener itself failed: stop watching it rather than spin on the error.
                watchListener(false);
                return;
            }
        }
        UniqueFd socket(fd);
        // At the limit, an eviction frees a slot and the second attempt takes it. Once a slot is
        // held, nothing may leave this path before the Connection below takes it over, or the slot
        // would never be given back.
        if (!limit_->tryAcquire() && !(evictQuietest() && limit_->tryAcquire())) continue;  // closed unanswered
        configureConnection(fd, *config_);
        startReading(Connection(std::move(socket), limit_));
    }
}

// Each deadline is the last receipt plus the same timeout, so the earliest one marks the longest
// silence. Erasing the entry destroys its Connection, which closes the socket and releases the
// slot. Returns false when no connection is being read, for example when all slots belong to
// requests already handed over.
bool AcceptLoop::evictQuietest() {
    auto quietest = std::min_element(reading_.begin(), reading_.end(),
                                     [](const auto& a, const auto& b) { return a.second.deadline < b.second.deadline; });
    if (quietest == reading_.end()) return false;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, quietest->first, nullptr);
    reading_.erase(quietest);
    return true;
}

void AcceptLoop::startReading(Connection connection) {
    Reading reading{std::move(connection), RequestAssembler({config_->port, config_->bodies}),
                    Clock::now() + config_->receiveTimeout};
    // The request has often arrived with the connection: read it before involving epoll.
    if (receiveAvailable(reading) != RequestAssembler::State::NeedMore) return finish(reading);
    int fd = reading.connection.fd();
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    // On failure the local reading goes out of scope, which closes the socket and frees its slot.
    if (::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, fd, &event) != 0) return;  // closed without an answer
    reading_.emplace(fd, std::move(reading));
}

// Reads at most 16 chunks of 8192 bytes, 131072 in all, per call. Bytes left after that are not
// lost: epoll is level-triggered and reports the socket again. Every receipt pushes the deadline
// back, so it measures silence, not the total time of a request.
RequestAssembler::State AcceptLoop::receiveAvailable(Reading& reading) {
    char buffer[kReceiveChunk];
    for (int turn = 0; turn < kReceivesPerTurn; ++turn) {
        ssize_t received = ::recv(reading.connection.fd(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (received > 0) {
            reading.deadline = Clock::now() + config_->receiveTimeout;
            auto state = reading.assembler.append({buffer, static_cast<size_t>(received)});
            if (state != RequestAssembler::State::NeedMore) return state;
            continue;
        }
        if (received < 0 && errno == EINTR) continue;
        if (received < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        // Both an orderly close by the client (0) and a hard socket error end the input here.
        return reading.assembler.endOfInput();
    }
    return RequestAssembler::State::NeedMore;
}

void AcceptLoop::continueReading(int fd) {
    auto it = reading_.find(fd);
    // An eviction earlier in the same batch may have removed this descriptor after epoll reported
    // it.
    if (it == reading_.end()) return;
    if (receiveAvailable(it->second) == RequestAssembler::State::NeedMore) return;
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
    finish(it->second);
    reading_.erase(it);
}

// Moves the connection and assembler out of the entry, so callers must drop it afterwards. They
// also take the descriptor out of epoll first: a worker may close it at any moment, and its number
// could then belong to another connection.
void AcceptLoop::finish(Reading& reading) {
    if (reading.assembler.state() == RequestAssembler::State::Rejected) {
        reading.connection.close();
        return;
    }
    workers_.submit(ServeJob{std::move(reading.connection), std::move(reading.assembler), config_});
}

void AcceptLoop::expireQuiet(Clock::time_point now) {
    if (acceptResumesAt_ && now >= *acceptResumesAt_) {
        acceptResumesAt_.reset();
        watchListener(true);
    }
    for (auto it = reading_.begin(); it != reading_.end();) {
        if (it->second.deadline > now) {
            ++it;
            continue;
        }
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, it->first, nullptr);
        // The returned state is not needed, as finish() asks the assembler for it.
        it->second.assembler.endOfInput();
        finish(it->second);
        it = reading_.erase(it);
    }
}

// Gives the epoll_wait timeout: -1, waiting without end, when nothing is pending. Rounding up
// matters: 0.4 ms left becomes 1, while 0 would make the loop spin until the deadline. A deadline
// already past gives 0, and one 90 s away is cut to 60000, after which the loop simply computes
// again.
int AcceptLoop::millisUntilNextDeadline(Clock::time_point now) const {
    std::optional<Clock::time_point> next = acceptResumesAt_;
    for (const auto& [fd, reading] : reading_) {
        if (!next || reading.deadline < *next) next = reading.deadline;
    }
    if (!next) return -1;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
    return static_cast<int>(std::clamp<decltype(wait)>(wait, 0, 60'000));
}

void AcceptLoop::watchListener(bool on) {
    epoll_event event{};
    // With no events asked for, the listener stays registered, so a later EPOLL_CTL_MOD can turn
    // it on again.
    event.events = on ? static_cast<uint32_t>(EPOLLIN) : 0u;
    event.data.fd = listener_.get();
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, listener_.get(), &event);
}

void AcceptLoop::handOverUnfinished() {
    for (auto& [fd, reading] : reading_) {
        ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, fd, nullptr);
        finish(reading);
    }
    reading_.clear();
}

}  // namespace kiv::http
