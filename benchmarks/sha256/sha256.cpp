// Times the installer's package checksum against sha256sum and QCryptographicHash on one file.
//
//   sha256 [size-in-MB] [rounds]     (defaults: 300 MB, 3 rounds; the best round counts)
//
// The file is read once before timing so that every reader finds it in the page cache and the
// figures compare hashing, not the disk. The checksum step reads the whole package into memory
// and digests it there; it is timed as a whole, and its digest alone on bytes already in memory.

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
    return true;
}

void print(const char *name, const Timing &timing, double megabytes, double reference)
{
    std::printf("%-30s %8.3f s %9.1f MB/s %8.2fx\n", name, timing.seconds,
        megabytes / timing.seconds, reference / timing.seconds);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qint64 megabytes = args.size() > 1 ? args[1].toLongLong() : 300;
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 3;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("package.bin"));
    if (!dir.isValid() || !writeTestFile(path, megabytes * 1024 * 1024)) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    qora::LiveFileSystem fs;
    const QByteArray bytes = fs.readData(url); // outside the timings; warms the page cache too

    const Timing evp = best(rounds, [&] { return qora::PKGInstaller::sha256Hex(bytes); });
    const Timing step = best(rounds, [&] {
        try {
            qora::PKGInstaller::verifyChecksum(fs, url, evp.digest);
            return evp.digest;
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    });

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

    const Timing qtFile = best(rounds, [&] {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(&file);
        return QString::fromLatin1(hash.result().toHex());
    });
    const Timing qtMemory = best(rounds, [&] {
        return QString::fromLatin1(
            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    });

    std::printf("SHA-256 of a %lld MB file, best of %d rounds (ratio: sha256sum time / time)\n",
        static_cast<long long>(megabytes), rounds);
    const double reference = sha256sum.isEmpty() ? step.seconds : coreutils.seconds;
    print("checksum step (read + EVP)", step, double(megabytes), reference);
    print("EVP sha256Hex, in memory", evp, double(megabytes), reference);
    if (!sha256sum.isEmpty())
        print("sha256sum", coreutils, double(megabytes), reference);
    else
        std::printf("%-30s not found\n", "sha256sum");
    print("QCryptographicHash, file", qtFile, double(megabytes), reference);
    print("QCryptographicHash, in memory", qtMemory, double(megabytes), reference);

    const bool agree = step.digest == evp.digest && qtFile.digest == evp.digest
        && qtMemory.digest == evp.digest && (sha256sum.isEmpty() || coreutils.digest == evp.digest);
    std::printf("digests %s: %s\n", agree ? "agree" : "DIFFER", qPrintable(evp.digest));
    return agree ? 0 : 1;
}
