/*
 * Helpers for tests that wait on events, check on child processes and prepare files or text. The
 * waiting and the process check report their outcome as a bool, while writeFile() throws when the
 * file cannot be opened.
 */
#include "tests/Support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <stdexcept>

namespace qora::test {

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    // The condition is tested before the deadline, so it runs at least once even with a timeout of
    // zero.
    QDeadlineTimer deadline(timeout);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() returns at once when nothing is pending; the sleep keeps the loop from
        // spinning.
        QThread::msleep(1);
    }
    return true;
}

bool processGroupIsGone(pid_t group)
{
    // Signal 0 sends nothing and only checks that the group exists. A zombie still counts as a
    // member here, hence the closer look below.
    if (::kill(-group, 0) != 0 && errno == ESRCH)
        return true;
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    if (!processes.contains(QStringLiteral("self")))
        return false;
    for (const QString &process : processes) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        // Names such as "self" convert to 0 and are skipped, as is a process that ended after the
        // listing.
        if (process.toInt() <= 0 || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ..."; the name may hold blanks.
        const QByteArray text = stat.readAll();
        // Cutting after the last ')' leaves the state first: "7 (a b) S 1 42 42" becomes "S", "1",
        // "42", "42", so the group is field 2.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 2 && fields[2].toInt() == group && fields[0] != "Z")
            return false;
    }
    return true;
}

void writeFile(const QString &path, const QByteArray &contents, bool executable)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.write(contents);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
}

QStringList numberedLines(int count, const QString &pattern, int first)
{
    QStringList lines;
    lines.reserve(count);
    for (int i = first; i < first + count; ++i)
        lines.append(pattern.arg(i));
    return lines;
}

} // namespace qora::test
