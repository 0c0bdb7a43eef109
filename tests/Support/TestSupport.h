#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <sys/types.h>

namespace qora::test {

// Runs the Qt event loop until `condition` holds or `timeout` passes; returns whether it held.
bool waitUntil(const std::function<bool()> &condition,
    std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Whether no process of the group runs any more: a zombie that only its new parent has yet to reap
// runs nothing. Reads /proc (false where there is none).
bool processGroupIsGone(pid_t group);

// Writes `contents` to `path` (creating parent folders) and optionally makes it executable.
void writeFile(const QString &path, const QByteArray &contents, bool executable = false);

// `count` lines, `pattern` with the numbers from `first` on in place of its "%1".
QStringList numberedLines(int count, const QString &pattern, int first = 0);

} // namespace qora::test
