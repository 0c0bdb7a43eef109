#pragma once

#include "QORAEngine/Services/AsyncStream.h"
#include "QORAEngine/Services/Process/StreamEvent.h"
#include "tests/Support/FakeFileSystem.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <ostream>
#include <stop_token>
#include <thread>

// Readable failure messages for Qt text values.
[[maybe_unused]] static void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

[[maybe_unused]] [[maybe_unused]] static void PrintTo(const QStringList &list, std::ostream *out)
{
    *out << '[';
    for (qsizetype i = 0; i < list.size(); ++i) {
        *out << (i ? ", " : "");
        PrintTo(list.at(i), out);
    }
    *out << ']';
}

namespace qora {

[[maybe_unused]] static void PrintTo(const StreamEvent &event, std::ostream *out)
{
    if (const auto *output = std::get_if<qora::StreamEvent::Output>(&event.value))
        ::PrintTo(output->text, out);
    else if (const auto *completed = std::get_if<qora::StreamEvent::Completed>(&event.value))
        *out << "completed(" << completed->exitCode << ')';
    else
        *out << "canceled";
}

} // namespace qora

namespace qora::test {

struct HostileValue {
    const char *name;
    QString value;
};

/// Values that break a script when spliced in unquoted. The commands they would smuggle in call
/// the recording stand-ins, so an injection shows up as an extra recorded call.
inline QList<HostileValue> hostileValues()
{
    return {
        { "blank", QString() },
        { "blanks and tab", QStringLiteral("two  words\tand a tab") },
        { "single quote", QStringLiteral("it's") },
        { "only single quotes", QStringLiteral("''") },
        { "double quotes", QStringLiteral("say \"hi\"") },
        { "dollar", QStringLiteral("$HOME $0 ${PATH} $") },
        { "backtick", QStringLiteral("`jenv pwned`") },
        { "backslashes", QStringLiteral("back\\slash \\' \\n\\") },
        { "command substitution", QStringLiteral("$(mise pwned)") },
        { "semicolon", QStringLiteral("x; jenv pwned") },
        { "quote break-out", QStringLiteral("'; jenv pwned; echo '") },
        { "newlines", QStringLiteral("line1\njenv pwned\n") },
        { "non-ASCII", QStringLiteral("Jävá ☕ 日本語 \u00a0") },
        { "history, globs, tilde, comment", QStringLiteral("!! !$ * ? [a] ~ #x") },
        { "operators", QStringLiteral("a && jenv pwned | cat > out &") },
        { "percent escapes", QStringLiteral("100%25 %41") },
    };
}

/// Every event of `stream` until it ends; stops listening after `limit` so a hung child cannot
/// hang the test (the missing final event then fails it).
inline QList<StreamEvent> collectEvents(const AsyncStream<StreamEvent> &stream,
    std::chrono::milliseconds limit = std::chrono::seconds(60))
{
    std::stop_source stop;
    std::jthread watchdog([&stop, limit](std::stop_token done) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        if (!wake.wait_for(lock, done, limit, [] { return false; }) && !done.stop_requested())
            stop.request_stop();
    });
    QList<StreamEvent> events;
    while (auto event = stream.next(stop.get_token()))
        events.append(*event);
    return events;
}

/// The in-memory file system, also recording whether each text write asked to be atomic.
class AtomicRecordingFileSystem : public FakeFileSystem {
public:
    using FakeFileSystem::FakeFileSystem;

    void write(const QString &text, const QUrl &url, bool atomically) override
    {
        {
            std::lock_guard lock(m_flagsMutex);
            m_nonAtomicWrites += atomically ? 0 : 1;
        }
        FakeFileSystem::write(text, url, atomically);
    }

    int nonAtomicWrites() const
    {
        std::lock_guard lock(m_flagsMutex);
        return m_nonAtomicWrites;
    }

private:
    mutable std::mutex m_flagsMutex;
    int m_nonAtomicWrites = 0;
};

} // namespace qora::test
