#include "QORAEngine/Services/Writers/SDKMANRunner.h"

#include "QORAEngine/Model/FilePath.h"
#include "QORAEngine/Services/DetachedWork.h"
#include "QORAEngine/Services/Probes/Probes.h"
#include "QORAEngine/Services/Quoting.h"
#include "QORAEngine/Services/Writers/VersionManagerShell.h"

#include <QRegularExpression>

#include <mutex>

namespace qora {

namespace {

// The step that runs now inside a longer run; stopping it also stops every step started later.
class CurrentStep {
public:
    // False, with the step stopped at once, when the run was stopped before.
    bool start(const AsyncStream<StreamEvent> &step)
    {
        std::lock_guard lock(m_mutex);
        m_step = step;
        if (m_stopped)
            step.cancel();
        return !m_stopped;
    }
    void stop()
    {
        AsyncStream<StreamEvent> step;
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            step = m_step;
        }
        if (step.isValid())
            step.cancel();
    }

private:
    std::mutex m_mutex;
    AsyncStream<StreamEvent> m_step;
    bool m_stopped = false;
};

// Hands on the step's output lines (keeping them in `lines` too, when given); its exit code, or
// nothing when it ended without one (stopped).
std::optional<std::int32_t> forward(const AsyncStream<StreamEvent> &step,
    const AsyncStream<StreamEvent>::Continuation &out, QStringList *lines)
{
    std::optional<std::int32_t> code;
    for (auto batch = step.nextBatch(); !batch.empty(); batch = step.nextBatch()) {
        for (StreamEvent &event : batch) {
            if (const auto *completed = std::get_if<StreamEvent::Completed>(&event.value)) {
                code = completed->exitCode;
            } else if (const auto *output = std::get_if<StreamEvent::Output>(&event.value)) {
                if (lines)
                    lines->append(output->text);
                out.yield(std::move(event));
            }
        }
    }
    return code;
}

} // namespace

SDKMANRunner::SDKMANRunner(
    QUrl sdkmanRoot, ShellRunner shell, std::shared_ptr<FileSystemOperating> fs)
    : sdkmanRoot(std::move(sdkmanRoot))
    , shell(std::move(shell))
    , fs(std::move(fs))
{
}

AsyncStream<StreamEvent> SDKMANRunner::sdk(const QString &command) const
{
    // Only this path is quoted here; `&&` keeps `sdk` from running when sourcing fails.
    const QString initScript = plainPath(sdkmanRoot) + QStringLiteral("/bin/sdkman-init.sh");
    return runInUserZsh(shell,
        QStringLiteral("source ") + shellSingleQuoted(initScript) + QStringLiteral(" && sdk ")
            + command);
}

AsyncStream<StreamEvent> SDKMANRunner::useHeld(const QString &version) const
{
    return sdk(QStringLiteral("default java ") + shellSingleQuoted(version));
}

AsyncStream<StreamEvent> SDKMANRunner::linkAndDefault(
    const QString &version, const QUrl &jdkHome) const
{
    // A question that SDKMAN might ask reads no answer.
    const QString quoted = shellSingleQuoted(version);
    return sdk(QStringLiteral("install java ") + quoted + u' '
        + shellSingleQuoted(plainPath(jdkHome)) + QStringLiteral(" </dev/null && sdk default java ")
        + quoted);
}

std::optional<SDKMANRunner::LocalVersion> SDKMANRunner::localVersion(
    const QString &version, const QUrl &jdkHome) const
{
    // `sdk install` answers a name that it has, even a link to a JDK that is gone, with "already
    // installed" and success, and links nothing: such a name is taken.
    const QString folder = plainPath(sdkmanRoot) + QStringLiteral("/candidates/java");
    QStringList entries;
    try {
        entries = fs->contentsOfDirectory(folder);
    } catch (...) {
        // No candidates folder yet: every name is free.
    }
    constexpr qsizetype longest = 15; // SDKMAN refuses longer local versions
    for (int number = 1; number <= 99; ++number) {
        const QString suffix = number == 1 ? QString() : u'-' + QString::number(number);
        const QString name = number == 1 ? version : version.left(longest - suffix.size()) + suffix;
        if (!entries.contains(name))
            return LocalVersion { name, false };
        if (Probes::versionFolderHolds(*fs, folder + u'/' + name, jdkHome))
            return LocalVersion { name, true };
    }
    return std::nullopt;
}

AsyncStream<StreamEvent> SDKMANRunner::installNewestTemurin(int major) const
{
    auto made = AsyncStream<StreamEvent>::makeStream();
    AsyncStream<StreamEvent> out = std::move(made.first);
    AsyncStream<StreamEvent>::Continuation continuation = std::move(made.second);
    auto current = std::make_shared<CurrentStep>();
    continuation.setOnTermination([current](StreamTermination) { current->stop(); });

    DetachedWork::start([runner = *this, major, continuation, current] {
        const auto end = [&](std::optional<std::int32_t> code) {
            if (code)
                continuation.yield(StreamEvent::completed(*code));
            continuation.finish();
        };
        QStringList listing;
        const AsyncStream<StreamEvent> list = runner.sdk(QStringLiteral("list java"));
        if (!current->start(list))
            return end(std::nullopt);
        const std::optional<std::int32_t> listed = forward(list, continuation, &listing);
        if (listed != 0)
            return end(listed);
        const std::optional<QString> identifier = newestTemurin(listing, major);
        if (!identifier) {
            continuation.yield(StreamEvent::output(QStringLiteral("SDKMAN offers no Temurin ")
                + QString::number(major) + QStringLiteral(" for this Mac in `sdk list java`.")));
            return end(1);
        }
        continuation.yield(StreamEvent::output(QStringLiteral("Running: sdk install java ")
            + *identifier + QStringLiteral(" && sdk default java ") + *identifier));
        // SDKMAN's question whether to make it the default reads no answer, which is yes; the
        // default is set all the same, for an identifier that was installed already.
        const QString quoted = shellSingleQuoted(*identifier);
        const AsyncStream<StreamEvent> install = runner.sdk(QStringLiteral("install java ") + quoted
            + QStringLiteral(" </dev/null && sdk default java ") + quoted);
        if (!current->start(install))
            return end(std::nullopt);
        end(forward(install, continuation, nullptr));
    });
    return out;
}

std::optional<QString> SDKMANRunner::newestTemurin(const QStringList &listing, int major)
{
    // A row of the table: "Vendor | Use | Version | Dist | Status | Identifier", the vendor only
    // on its first row. Temurin's identifiers are the version and "-tem": "25.0.1-tem", "25-tem".
    static const QRegularExpression identifier(QStringLiteral(R"(^(\d+)((?:\.\d+)*)-tem$)"));
    std::optional<QString> newest;
    QList<int> newestNumbers;
    for (const QString &line : listing) {
        const QStringList cells = line.split(u'|');
        if (cells.size() != 6 || cells[4].trimmed() == u"local only")
            continue;
        const QString candidate = cells[5].trimmed();
        const QRegularExpressionMatch match = identifier.match(candidate);
        if (!match.hasMatch() || match.captured(1) != QString::number(major))
            continue;
        QList<int> numbers;
        for (const QString &piece : (match.captured(1) + match.captured(2)).split(u'.'))
            numbers.append(piece.toInt());
        if (!newest || newestNumbers < numbers) {
            newest = candidate;
            newestNumbers = numbers;
        }
    }
    return newest;
}

} // namespace qora
