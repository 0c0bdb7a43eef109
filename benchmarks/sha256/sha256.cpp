// Times the installer's package checksum against the same digest of bytes already in memory, and
// measures how much resident memory the checksum step takes.
//
//   sha256 [size-in-MB] [rounds]     (defaults: 300 MB, 3 rounds; the best round counts)
//
// The step reads the package through the file system piece by piece while it digests it. Its
// memory is measured first, before anything else holds the file in memory: the growth of the
// process's peak resident size over its size before the step (Linux resets the peak through
// /proc/self/clear_refs; elsewhere the peak of the whole run so far is the baseline), on a file of
// a quarter of the size first and then on the full one, which shows whether it depends on the size.
// Every file is read once before timing, so that each reader finds it in the page cache and the
// figures compare hashing, not the disk. `openssl dgst -sha256` on the same file is the tool to
// beat (goal: the step is faster); sha256sum and QCryptographicHash are printed for reference.

#include "QORAEngine/Services/Adoptium/PKGInstaller.h"
#include "QORAEngine/Services/Platform/LiveFileSystem.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <sys/resource.h>

namespace {

struct Timing {
    double seconds = std::numeric_limits<double>::infinity();
    QString digest;
};

Timing best(int rounds, const std::function<QString()> &hash)
{
    Timing result;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        const QString digest = hash();
        result.seconds = std::min(result.seconds, double(timer.nsecsElapsed()) / 1e9);
        result.digest = digest;
    }
    return result;
}

bool writeTestFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    quint64 state = 0x9e3779b97f4a7c15ull;
    for (qint64 written = 0; written < bytes; written += chunk.size()) {
        for (qsizetype i = 0; i + 8 <= chunk.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            memcpy(chunk.data() + i, &state, 8);
        }
        const qint64 count = std::min<qint64>(chunk.size(), bytes - written);
        if (file.write(chunk.constData(), count) != count)
            return false;
    }
    return file.flush();
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
qint64 statusBytes(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

bool resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

qint64 peakResidentBytes()
{
    const qint64 peak = statusBytes("VmHWM");
    if (peak >= 0)
        return peak;
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
#ifdef __APPLE__
    return qint64(usage.ru_maxrss);
#else
    return qint64(usage.ru_maxrss) * 1024;
#endif
}

struct StepFigures {
    Timing timing;
    double growthMB = 0;
};

// Reads the file once through a small buffer, so that it is in the page cache and the heap has
// seen nothing of it.
void warmPageCache(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    char buffer[64 * 1024];
    while (file.read(buffer, sizeof buffer) > 0) { }
}

// The checksum step on `url`: its memory measured over its first run in the process, its time as
// the best of `rounds`.
StepFigures checksumStep(qora::FileSystemOperating &fs, const QString &path, int rounds)
{
    const QUrl url = QUrl::fromLocalFile(path);
    warmPageCache(path);
    const bool reset = resetPeak();
    const qint64 before = reset ? std::max<qint64>(statusBytes("VmRSS"), 0) : peakResidentBytes();
    const QString expected = qora::PKGInstaller::sha256Hex(fs, url);
    StepFigures figures;
    figures.growthMB = double(peakResidentBytes() - before) / (1024.0 * 1024.0);
    figures.timing = best(rounds, [&] {
        try {
            qora::PKGInstaller::verifyChecksum(fs, url, expected);
            return expected;
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    });
    return figures;
}

void print(const char *name, const Timing &timing, double megabytes, double reference)
{
    std::printf("%-34s %8.3f s %9.1f MB/s %8.2fx\n", name, timing.seconds,
        megabytes / timing.seconds, timing.seconds / reference);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 megabytes = args.size() > 1 ? std::max<qint64>(4, args[1].toLongLong()) : 300;
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.bin"));
    const QString smallPath = dir.filePath(QStringLiteral("quarter.bin"));
    if (!dir.isValid() || !writeTestFile(path, megabytes * 1024 * 1024)
        || !writeTestFile(smallPath, megabytes * 1024 * 1024 / 4)) {
        std::fprintf(stderr, "cannot write the test files\n");
        return 1;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    qora::LiveFileSystem fs;

    // Memory first, while nothing else of the file is in memory. The first run in the process
    // makes the step's buffers; the second one finds them in the heap and adds little.
    const StepFigures quarter = checksumStep(fs, smallPath, 1);
    const StepFigures step = checksumStep(fs, path, rounds);

    const QByteArray bytes = fs.readData(url);
    const Timing evp = best(rounds, [&] { return qora::PKGInstaller::sha256Hex(bytes); });

    const QString sha256sum = QStandardPaths::findExecutable(QStringLiteral("sha256sum"));
    Timing coreutils;
    if (!sha256sum.isEmpty()) {
        coreutils = best(rounds, [&] {
            QProcess process;
            process.start(sha256sum, { path });
            process.waitForFinished(-1);
            return QString::fromLatin1(process.readAllStandardOutput().left(64));
        });
    }
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    Timing opensslTool;
    if (!openssl.isEmpty()) {
        opensslTool = best(rounds, [&] {
            QProcess process;
            process.start(openssl, { QStringLiteral("dgst"), QStringLiteral("-sha256"), path });
            process.waitForFinished(-1);
            // "SHA2-256(<path>)= <digest>"
            return QString::fromLatin1(process.readAllStandardOutput().trimmed().right(64));
        });
    }
    const Timing qtMemory = best(rounds, [&] {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    });

    std::printf("SHA-256 of a %lld MB file, best of %d rounds (ratio: time / in-memory EVP time)\n",
        static_cast<long long>(megabytes), rounds);
    print("checksum step (read in pieces)", step.timing, double(megabytes), evp.seconds);
    print("EVP sha256Hex, in memory", evp, double(megabytes), evp.seconds);
    if (!openssl.isEmpty())
        print("openssl dgst -sha256", opensslTool, double(megabytes), evp.seconds);
    else
        std::printf("%-34s not found\n", "openssl");
    if (!sha256sum.isEmpty())
        print("sha256sum", coreutils, double(megabytes), evp.seconds);
    else
        std::printf("%-34s not found\n", "sha256sum");
    print("QCryptographicHash, in memory", qtMemory, double(megabytes), evp.seconds);

    std::printf("checksum step / in-memory digest: %.3fx (goal: at most 1.05x)\n",
        step.timing.seconds / evp.seconds);
    if (!openssl.isEmpty())
        std::printf("checksum step / openssl dgst -sha256: %.3fx (goal: below 1)\n",
            step.timing.seconds / opensslTool.seconds);
    std::printf("resident memory growth of the checksum step: %.1f MB for %lld MB (its first run), "
                "%.1f MB for %lld MB (goal: at most 16 MB)\n",
        quarter.growthMB, static_cast<long long>(megabytes / 4), step.growthMB,
        static_cast<long long>(megabytes));

    const bool agree = step.timing.digest == evp.digest && qtMemory.digest == evp.digest
        && (sha256sum.isEmpty() || coreutils.digest == evp.digest)
        && (openssl.isEmpty() || opensslTool.digest == evp.digest);
    std::printf("digests %s: %s\n", agree ? "agree" : "DIFFER", qPrintable(evp.digest));
    return agree ? 0 : 1;
}
