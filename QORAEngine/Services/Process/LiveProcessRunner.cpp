#include "QORAEngine/Services/Process/LiveProcessRunner.h"

#include "QORAEngine/Services/DetachedWork.h"
#include "QORAEngine/Services/Error.h"
#include "QORAEngine/Services/Platform/SystemErrors.h"
#include "QORAEngine/Services/Process/LineSplitter.h"

#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <stop_token>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace qora {

namespace {

constexpr std::size_t readChunk = 64 * 1024;
// A streamed run's pipe and each of its reads.
constexpr std::size_t streamPipeSize = 1024 * 1024;

void closeDescriptor(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

struct Pipe {
    int read = -1;
    int write = -1;
};

// Both ends close-on-exec, so no other child started meanwhile inherits them.
int makePipe(Pipe &pipe)
{
    int fds[2];
#ifdef __linux__
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return errno;
#else
    // Without pipe2 there is a moment before the flag is set; POSIX_SPAWN_CLOEXEC_DEFAULT below
    // keeps such descriptors out of children all the same.
    if (::pipe(fds) != 0)
        return errno;
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
#endif
    pipe.read = fds[0];
    pipe.write = fds[1];
    return 0;
}

// Keeps the texts of an argument or environment list alive as a null-terminated C array.
class CStringArray {
public:
    explicit CStringArray(const QStringList &texts)
    {
        m_storage.reserve(std::size_t(texts.size()));
        for (const QString &text : texts)
            m_storage.push_back(text.toLocal8Bit());
        for (QByteArray &bytes : m_storage)
            m_pointers.push_back(bytes.data());
        m_pointers.push_back(nullptr);
    }
    char *const *data() { return m_pointers.data(); }

private:
    std::vector<QByteArray> m_storage;
    std::vector<char *> m_pointers;
};

/**
 * Starts `executable` with /dev/null as standard input and `output`/`error` as its outputs, in a
 * process group of its own, with the signal mask and the usual signal dispositions reset. Returns
 * 0 and the child's id, or the error number of the failed launch (glibc reports a failed exec
 * through the return value).
 */
int spawnChild(const QString &executable, const QStringList &arguments,
    const ProcessEnvironment &environment, int output, int error, pid_t &child)
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);

    posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, error, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Descriptors that some library opened without close-on-exec stay out of the child too.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
#endif

    short flags = POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef POSIX_SPAWN_CLOEXEC_DEFAULT
    flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
    posix_spawnattr_setflags(&attributes, flags);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : { SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGALRM, SIGUSR1,
             SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU })
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);

    CStringArray argv(QStringList { executable } + arguments);
    std::optional<CStringArray> envp;
    if (environment) {
        QStringList entries;
        for (auto it = environment->cbegin(); it != environment->cend(); ++it)
            entries.append(it.key() + u'=' + it.value());
        envp.emplace(entries);
    }

    const QByteArray path = executable.toLocal8Bit();
    const int result = ::posix_spawn(&child, path.constData(), &actions, &attributes, argv.data(),
        envp ? envp->data() : environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return result;
}

int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return -1;
}

int reap(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) { }
    return exitCodeOf(status);
}

// Blocks until the child has exited, without reaping it.
void awaitExitUnreaped(pid_t child)
{
    siginfo_t info {};
    while (::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) { }
}

void signalGroup(pid_t child, int signal)
{
    // The group id is the child's id; it stays ours as long as the child is not reaped.
    if (::kill(-child, signal) != 0)
        ::kill(child, signal);
}

// The hang-up comes first: an interactive shell ignores SIGTERM and would start the next command
// of its script the moment the running one dies of it, but it exits on SIGHUP at once, as when
// its terminal window is closed. What ignores both is killed after the grace period.
void askToStop(pid_t child)
{
    ::kill(child, SIGHUP);
    signalGroup(child, SIGTERM);
}

int millisecondsUntil(std::chrono::steady_clock::time_point deadline)
{
    const auto left
        = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return int(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

/**
 * A descriptor that becomes readable once the child has exited (the child stays unreaped): a pidfd
 * where the kernel has them, otherwise a pipe written by a small waiting thread.
 */
class ExitNotifier {
public:
    explicit ExitNotifier(pid_t child)
    {
#ifdef SYS_pidfd_open
        m_fd = int(::syscall(SYS_pidfd_open, child, 0));
        if (m_fd >= 0)
            return;
#endif
        Pipe pipe;
        if (makePipe(pipe) != 0)
            return;
        m_fd = pipe.read;
        m_waiter = std::thread([child, write = pipe.write]() mutable {
            awaitExitUnreaped(child);
            const char byte = 1;
            while (::write(write, &byte, 1) < 0 && errno == EINTR) { }
            closeDescriptor(write);
        });
    }
    ~ExitNotifier()
    {
        // The owner reaps the child only after it has exited, so the waiter has finished.
        if (m_waiter.joinable())
            m_waiter.join();
        closeDescriptor(m_fd);
    }
    ExitNotifier(const ExitNotifier &) = delete;
    ExitNotifier &operator=(const ExitNotifier &) = delete;

    /// -1 when neither way was available; the owner then blocks in waitpid instead.
    int fd() const
    {
        return m_fd;
    }

private:
    int m_fd = -1;
    std::thread m_waiter;
};

QString utf8OrEmpty(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    return decoder.hasError() ? QString() : text;
}

QString durationText(std::chrono::milliseconds duration)
{
    if (duration.count() % 1000 == 0)
        return QStringLiteral("%1 seconds").arg(duration.count() / 1000);
    return QStringLiteral("%1 milliseconds").arg(duration.count());
}

// Owns a descriptor that several holders share.
struct OwnedDescriptor {
    explicit OwnedDescriptor(int fd)
        : fd(fd)
    {
    }
    ~OwnedDescriptor() { closeDescriptor(fd); }
    OwnedDescriptor(const OwnedDescriptor &) = delete;
    OwnedDescriptor &operator=(const OwnedDescriptor &) = delete;
    int fd;
};

/**
 * Reads, and throws away, what jobs left behind by a finished run's child (an agent, an update
 * check, a `sleep &` in a login file) still write to that run's output pipes, until they close
 * them. Such a job is then neither blocked by a full pipe nor killed by a closed one, and nobody
 * waits for it. One thread for the whole process, running only while it holds pipes; thread-safe.
 */
class LeftoverOutput {
public:
    /// Takes over `fd`, the read end of a pipe.
    static void adopt(int fd) { instance().add(fd); }

private:
    // Never destroyed: a run may hand over a pipe until the process ends.
    static LeftoverOutput &instance()
    {
        static LeftoverOutput *const shared = new LeftoverOutput;
        return *shared;
    }

    void add(int fd)
    {
        std::lock_guard lock(m_mutex);
        if (m_wake.write < 0) {
            Pipe wake;
            if (makePipe(wake) != 0) {
                // Without a reader the pipe is closed; a job that writes later gets EPIPE.
                ::close(fd);
                return;
            }
            // A byte already waiting wakes the thread as well as a second one would.
            ::fcntl(wake.write, F_SETFL, O_NONBLOCK);
            m_wake = wake;
            std::thread([this, wakeRead = wake.read] { run(wakeRead); }).detach();
        }
        m_adopted.push_back(fd);
        const char byte = 1;
        while (::write(m_wake.write, &byte, 1) < 0 && errno == EINTR) { }
    }

    void run(int wake)
    {
        std::vector<int> pipes;
        std::vector<pollfd> descriptors;
        char scratch[readChunk];
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                pipes.insert(pipes.end(), m_adopted.begin(), m_adopted.end());
                m_adopted.clear();
                if (pipes.empty()) {
                    // Nothing left to read: the next pipe starts a new thread.
                    closeDescriptor(m_wake.write);
                    closeDescriptor(m_wake.read);
                    return;
                }
            }
            descriptors.assign(1, pollfd { wake, POLLIN, 0 });
            for (const int fd : pipes)
                descriptors.push_back(pollfd { fd, POLLIN, 0 });
            if (::poll(descriptors.data(), nfds_t(descriptors.size()), -1) < 0)
                continue;
            if (descriptors[0].revents)
                while (::read(wake, scratch, sizeof scratch) < 0 && errno == EINTR) { }
            for (std::size_t i = 1; i < descriptors.size(); ++i) {
                if (!descriptors[i].revents)
                    continue;
                const ssize_t got = ::read(descriptors[i].fd, scratch, sizeof scratch);
                if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) {
                    ::close(descriptors[i].fd);
                    pipes.erase(std::find(pipes.begin(), pipes.end(), descriptors[i].fd));
                }
            }
        }
    }

    std::mutex m_mutex;
    Pipe m_wake; // both ends -1 while no thread runs
    std::vector<int> m_adopted;
};

/**
 * Once the child has exited, everything it wrote is in its output pipe: hands that to `take` and
 * no more, so that a job the child left behind, still writing, cannot hold the run. Returns whether
 * the pipe has ended (nobody else holds it open).
 */
bool readWhatTheChildWrote(int fd, const std::function<void(QByteArrayView)> &take)
{
    char buffer[readChunk];
    int pending = 0;
    // Where the system cannot tell what the pipe holds, read what comes at once, up to what a few
    // full pipes hold.
    const bool counted = ::ioctl(fd, FIONREAD, &pending) == 0;
    qint64 left = counted ? pending : qint64(16) * readChunk;
    while (left > 0) {
        if (!counted) {
            pollfd ready { fd, POLLIN, 0 };
            if (::poll(&ready, 1, 0) != 1 || !(ready.revents & POLLIN))
                break;
        }
        const ssize_t got = ::read(fd, buffer, std::size_t(std::min<qint64>(left, readChunk)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return true;
        take(QByteArrayView(buffer, got));
        left -= got;
    }
    pollfd state { fd, POLLIN, 0 };
    return ::poll(&state, 1, 0) == 1 && (state.revents & (POLLHUP | POLLERR))
        && !(state.revents & POLLIN);
}

// The read end of a finished run's output: closed when it has ended, otherwise left to the jobs
// that still hold it.
void releaseOutput(int &fd, bool ended)
{
    if (fd < 0)
        return;
    if (ended)
        ::close(fd);
    else
        LeftoverOutput::adopt(fd);
    fd = -1;
}

// The lines of one read, handed over together.
void deliverLines(
    const AsyncStream<ProcessStreamEvent>::Continuation &continuation, QStringList lines)
{
    if (lines.isEmpty())
        return;
    std::vector<ProcessStreamEvent> events;
    events.reserve(std::size_t(lines.size()));
    for (QString &line : lines)
        events.push_back(ProcessStreamEvent::line(std::move(line)));
    continuation.yieldAll(events);
}

/**
 * The reader of a streamed run: delivers the lines of `output`, then reaps the child and delivers
 * its exit. The run ends once the child has exited and what it wrote has been delivered; a job it
 * left behind that still holds the output neither delays the end nor is stopped. A byte on `wake`
 * says that the run was cancelled: from then on the child has `grace` to exit before what is left
 * of its group is killed, and the run ends once the child has exited, even while someone outside
 * the group still holds the output open. Once the consumer has stopped, nothing more is delivered.
 */
void readMergedOutput(const AsyncStream<ProcessStreamEvent>::Continuation &continuation,
    LiveProcessCancellation &handle, pid_t child, int output, int wake,
    std::chrono::milliseconds grace)
{
    using Clock = std::chrono::steady_clock;
    ExitNotifier exit(child);
    LineSplitter splitter;
    std::vector<char> buffer(streamPipeSize);
    // Without a notifier the exit is awaited below, once the output has ended.
    const bool noNotifier = exit.fd() < 0;
    bool exited = false;
    std::optional<Clock::time_point> killAt;
    bool killed = false;

    for (;;) {
        if (killAt && !killed && Clock::now() >= *killAt) {
            signalGroup(child, SIGKILL);
            killed = true;
        }
        if ((exited || noNotifier) && (output < 0 || killed))
            break;

        pollfd descriptors[3];
        enum Source { fromOutput, fromExit, fromWake } sources[3];
        nfds_t count = 0;
        if (output >= 0) {
            descriptors[count] = { output, POLLIN, 0 };
            sources[count++] = fromOutput;
        }
        if (!exited && !noNotifier) {
            descriptors[count] = { exit.fd(), POLLIN, 0 };
            sources[count++] = fromExit;
        }
        if (!killAt) {
            descriptors[count] = { wake, POLLIN, 0 };
            sources[count++] = fromWake;
        }
        const int timeout = killAt && !killed ? millisecondsUntil(*killAt) : -1;
        const int ready = ::poll(descriptors, count, timeout);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (!descriptors[i].revents)
                continue;
            switch (sources[i]) {
            case fromWake:
                killAt = Clock::now() + grace;
                break;
            case fromExit:
                exited = true;
                break;
            case fromOutput: {
                const ssize_t got = ::read(output, buffer.data(), buffer.size());
                if (got > 0) {
                    // Read on after the consumer has stopped, so that a child still writing
                    // does not block on a full pipe, but deliver nothing.
                    if (!continuation.isTerminated())
                        deliverLines(
                            continuation, splitter.feed(QByteArrayView(buffer.data(), got)));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    closeDescriptor(output);
                }
                break;
            }
            }
        }
        if (exited && !killAt && output >= 0) {
            const bool ended = readWhatTheChildWrote(output, [&](QByteArrayView bytes) {
                if (!continuation.isTerminated())
                    deliverLines(continuation, splitter.feed(bytes));
            });
            releaseOutput(output, ended);
        }
    }

    if (!continuation.isTerminated())
        deliverLines(continuation, splitter.finish());
    closeDescriptor(output);
    // A cancelled run leaves nothing of its group behind, even when the child itself obeyed at
    // once. The child is not reaped yet, so the group id is still ours.
    if (killAt && !killed)
        signalGroup(child, SIGKILL);
    if (!exited)
        awaitExitUnreaped(child);
    handle.detach();
    const int exitCode = reap(child);
    closeDescriptor(wake);
    continuation.yield(ProcessStreamEvent::exited(exitCode));
    continuation.finish();
}

} // namespace

void LiveProcessCancellation::cancel()
{
    std::lock_guard lock(m_lock);
    if (m_canceled)
        return;
    m_canceled = true;
    if (m_process > 0) {
        // The reader learns of the cancel before the child can die of it: seeing the exit first,
        // it would take the run for one that ended by itself and leave the rest of the group.
        if (m_onCancel)
            m_onCancel();
        askToStop(m_process);
    }
}

bool LiveProcessCancellation::isCanceled() const
{
    std::lock_guard lock(m_lock);
    return m_canceled;
}

void LiveProcessCancellation::attach(pid_t process, std::function<void()> onCancel)
{
    std::lock_guard lock(m_lock);
    m_process = process;
    m_onCancel = std::move(onCancel);
    if (m_canceled) {
        if (m_onCancel)
            m_onCancel();
        askToStop(m_process);
    }
}

void LiveProcessCancellation::detach()
{
    std::function<void()> onCancel; // released outside the lock
    std::lock_guard lock(m_lock);
    m_process = 0;
    std::swap(onCancel, m_onCancel);
}

ProcessResult LiveProcessRunner::run(const QString &executable, const QStringList &arguments,
    const ProcessEnvironment &environment, std::optional<std::chrono::milliseconds> timeLimit,
    std::stop_token stop)
{
    const auto stoppedError = [&executable] {
        return Error(QStringLiteral("ProcessRunning"), stoppedErrorCode,
            QStringLiteral("“%1” was stopped before it finished.")
                .arg(QFileInfo(executable).fileName()));
    };
    // A run that nobody waits for any more starts nothing.
    if (stop.stop_requested())
        throw stoppedError();

    Pipe out;
    Pipe err;
    int failure = makePipe(out);
    if (failure == 0)
        failure = makePipe(err);
    pid_t child = 0;
    if (failure == 0)
        failure = spawnChild(executable, arguments, environment, out.write, err.write, child);
    closeDescriptor(out.write);
    closeDescriptor(err.write);
    if (failure != 0) {
        closeDescriptor(out.read);
        closeDescriptor(err.read);
        throw fileSystemError(failure, executable, FileAction::run);
    }

    // A stop request wakes the wait below through this pipe. The callback goes before the pipe.
    Pipe stopPipe;
    const bool stoppable = stop.stop_possible() && makePipe(stopPipe) == 0;
    const OwnedDescriptor stopRead(stopPipe.read);
    const OwnedDescriptor stopWrite(stopPipe.write);
    std::optional<std::stop_callback<std::function<void()>>> onStop;
    if (stoppable)
        onStop.emplace(stop, std::function<void()>([fd = stopWrite.fd] {
            const char byte = 1;
            while (::write(fd, &byte, 1) < 0 && errno == EINTR) { }
        }));

    ExitNotifier exit(child);
    QByteArray collected[2];
    int *readEnds[2] = { &out.read, &err.read };
    // Without a notifier the exit is awaited in waitpid once both outputs have ended.
    const bool notified = exit.fd() >= 0;
    bool exited = !notified;
    char buffer[readChunk];

    enum class Waited { done, timedOut, stopped };
    // Collects both outputs until the child has exited and what it wrote has been read, until the
    // deadline passes, or (with `watchStop`) until a stop is requested. With `endWithChild`, jobs
    // that it left behind holding an output keep it; otherwise the outputs are read to their end.
    const auto collect = [&](std::optional<std::chrono::steady_clock::time_point> deadline,
                             bool endWithChild, bool watchStop) {
        while (out.read >= 0 || err.read >= 0 || !exited) {
            pollfd descriptors[4];
            int sources[4];
            nfds_t count = 0;
            if (watchStop && stoppable) {
                descriptors[count] = { stopRead.fd, POLLIN, 0 };
                sources[count++] = 3;
            }
            for (int i = 0; i < 2; ++i) {
                if (*readEnds[i] >= 0) {
                    descriptors[count] = { *readEnds[i], POLLIN, 0 };
                    sources[count++] = i;
                }
            }
            if (!exited) {
                descriptors[count] = { exit.fd(), POLLIN, 0 };
                sources[count++] = 2;
            }
            const int timeout = deadline ? millisecondsUntil(*deadline) : -1;
            const int ready = ::poll(descriptors, count, timeout);
            if (ready < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (ready == 0)
                return Waited::timedOut;
            for (nfds_t i = 0; i < count; ++i) {
                if (!descriptors[i].revents)
                    continue;
                if (sources[i] == 3)
                    return Waited::stopped;
                if (sources[i] == 2) {
                    exited = true;
                    continue;
                }
                int &fd = *readEnds[sources[i]];
                const ssize_t got = ::read(fd, buffer, sizeof buffer);
                if (got > 0)
                    collected[sources[i]].append(buffer, got);
                else if (got == 0 || (errno != EINTR && errno != EAGAIN))
                    closeDescriptor(fd);
            }
            if (endWithChild && notified && exited) {
                for (int i = 0; i < 2; ++i) {
                    if (*readEnds[i] < 0)
                        continue;
                    QByteArray &into = collected[i];
                    const bool ended = readWhatTheChildWrote(
                        *readEnds[i], [&into](QByteArrayView bytes) { into.append(bytes); });
                    releaseOutput(*readEnds[i], ended);
                }
            }
        }
        return Waited::done;
    };

    const Waited waited = collect(
        timeLimit ? std::optional(std::chrono::steady_clock::now() + *timeLimit) : std::nullopt,
        true, true);
    if (waited != Waited::done) {
        // A stop request ends the child exactly as a passed time limit does.
        askToStop(child);
        collect(std::chrono::steady_clock::now() + terminationGrace, false, false);
        // Also when the child itself obeyed: another member of its group may not have. The child
        // is not reaped yet, so the group id is still ours.
        signalGroup(child, SIGKILL);
        // A grandchild that left the group may still hold the pipes; nobody reads them any more.
        closeDescriptor(out.read);
        closeDescriptor(err.read);
        reap(child);
        if (waited == Waited::stopped)
            throw stoppedError();
        throw Error(QStringLiteral("ProcessRunning"), timeLimitErrorCode,
            QStringLiteral("“%1” didn’t finish within %2 and was stopped.")
                .arg(QFileInfo(executable).fileName(), durationText(*timeLimit)));
    }
    closeDescriptor(out.read);
    closeDescriptor(err.read);
    const int exitCode = reap(child);
    return ProcessResult { exitCode, utf8OrEmpty(collected[0]), utf8OrEmpty(collected[1]) };
}

std::pair<AsyncStream<ProcessStreamEvent>, std::shared_ptr<ProcessCancellation>>
LiveProcessRunner::stream(
    const QString &executable, const QStringList &arguments, const ProcessEnvironment &environment)
{
    auto handle = std::make_shared<LiveProcessCancellation>();
    // Plain variables, not structured bindings: clang 14 cannot capture those in a lambda.
    auto made = AsyncStream<ProcessStreamEvent>::makeStream();
    AsyncStream<ProcessStreamEvent> events = std::move(made.first);
    AsyncStream<ProcessStreamEvent>::Continuation continuation = std::move(made.second);

    // One pipe for both outputs keeps them in the order in which the child wrote them. The second
    // one wakes the reader when the run is cancelled.
    Pipe merged;
    Pipe wake;
    pid_t child = 0;
    int failure = makePipe(merged);
#ifdef F_SETPIPE_SZ
    // A roomier pipe lets a chatty child write on while the reader hands over the last lines, and
    // each read then takes more lines at once. Best effort: the default size works too.
    if (failure == 0)
        ::fcntl(merged.read, F_SETPIPE_SZ, int(streamPipeSize));
#endif
    if (failure == 0)
        failure = makePipe(wake);
    if (failure == 0)
        failure = spawnChild(executable, arguments, environment, merged.write, merged.write, child);
    closeDescriptor(merged.write);
    if (failure != 0) {
        closeDescriptor(merged.read);
        closeDescriptor(wake.read);
        closeDescriptor(wake.write);
        continuation.yield(ProcessStreamEvent::failedToStart(
            fileSystemError(failure, executable, FileAction::run).localizedDescription()));
        continuation.finish();
        return { events, handle };
    }

    // The handle calls this only while the child is attached, and the reader closes its end only
    // after detaching it, so the byte never goes to a pipe without a reader.
    auto wakeWrite = std::make_shared<OwnedDescriptor>(wake.write);
    handle->attach(child, [wakeWrite] {
        const char byte = 1;
        while (::write(wakeWrite->fd, &byte, 1) < 0 && errno == EINTR) { }
    });
    continuation.setOnTermination([handle](StreamTermination) { handle->cancel(); });

    DetachedWork::start([continuation, handle, child, output = merged.read, wake = wake.read,
                            grace = terminationGrace] {
        readMergedOutput(continuation, *handle, child, output, wake, grace);
    });

    return { events, handle };
}

} // namespace qora
