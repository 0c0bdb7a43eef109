// A program of its own for the writer's tests with real processes: a second copy of the
// application applying a change to a profile, or another program appending to it without any lock.
//
//   vlt-profile-write-helper apply <profile> <line>
//       previews one block holding <line>, prints "proposed <hex of the proposed bytes>" and
//       "previewed", waits for a line on its input, applies, and prints "applied", "changed" or
//       "failed <message>".
//   vlt-profile-write-helper append <file> <count> <pause>
//       appends <count> lines "appended <n>", each with its own open, write and close, as a shell's
//       ">>" does, <pause> microseconds apart; then prints one line "<n> <time>" per line appended,
//       <time> being the steady clock (nanoseconds) right after its write returned.

#include "QORAEngine/Services/Platform/LiveFileSystem.h"
#include "QORAEngine/Services/Writers/FileAppendWriter.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace qora;

namespace {

int apply(const QString &profile, const QString &line)
{
    const FileAppendWriter writer(QUrl::fromLocalFile(profile), std::make_shared<LiveFileSystem>());
    const FileAppendWriter::DiffPreview preview = writer.preview({ line }, QStringLiteral("Race"));
    std::cout << "proposed " << preview.proposedContents.toUtf8().toHex().toStdString() << "\n"
              << "previewed" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    try {
        writer.apply(preview);
        std::cout << "applied" << std::endl;
    } catch (const FileAppendWriter::WriteError &error) {
        if (error.kind() == FileAppendWriter::WriteError::Kind::changedSincePreview)
            std::cout << "changed" << std::endl;
        else
            std::cout << "failed " << error.localizedDescription().toStdString() << std::endl;
    }
    return 0;
}

int append(const QString &file, int count, std::chrono::microseconds pause)
{
    const QByteArray name = QFile::encodeName(file);
    std::vector<long long> completed;
    completed.reserve(std::size_t(count));
    for (int n = 0; n < count; ++n) {
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0)
            return 2;
        const std::string text = "appended " + std::to_string(n) + "\n";
        if (::write(fd, text.data(), text.size()) != ssize_t(text.size()))
            return 2;
        completed.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch())
                                .count());
        ::close(fd);
        // The pace of the other program, not a wait for anything.
        std::this_thread::sleep_for(pause);
    }
    for (int n = 0; n < count; ++n)
        std::cout << n << ' ' << completed[std::size_t(n)] << '\n';
    std::cout.flush();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "apply") == 0)
        return apply(QFile::decodeName(argv[2]), QString::fromUtf8(argv[3]));
    if (argc == 5 && std::strcmp(argv[1], "append") == 0)
        return append(QFile::decodeName(argv[2]), std::atoi(argv[3]),
            std::chrono::microseconds(std::atoi(argv[4])));
    std::fprintf(stderr,
        "usage: vlt-profile-write-helper apply <profile> <line> | append <file> "
        "<count> <pause>\n");
    return 64;
}
