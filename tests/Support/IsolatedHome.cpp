#include "tests/Support/IsolatedHome.h"

#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace qora::test {

namespace {

// Set for the program's children: a test program started again by a test finds it.
constexpr char sharedHome[] = "VLT_TEST_HOME";

} // namespace

IsolatedHome::IsolatedHome()
{
    m_home = qEnvironmentVariable(sharedHome);
    if (!m_home.isEmpty())
        return;
    m_root.emplace(QDir::tempPath() + QStringLiteral("/veltrim-test-home-XXXXXX"));
    if (!m_root->isValid()) {
        std::fprintf(
            stderr, "cannot make a temporary home folder: %s\n", qPrintable(m_root->errorString()));
        std::exit(1);
    }
    m_home = m_root->path();
    qputenv(sharedHome, QFile::encodeName(m_home));

    const QDir root(m_home);
    const auto point = [&root](const char *variable, const QString &folder) {
        root.mkpath(folder);
        qputenv(variable, QFile::encodeName(root.filePath(folder)));
    };
    qputenv("HOME", QFile::encodeName(root.path()));
    point("XDG_CONFIG_HOME", QStringLiteral(".config"));
    point("XDG_DATA_HOME", QStringLiteral(".local/share"));
    point("XDG_STATE_HOME", QStringLiteral(".local/state"));
    point("XDG_CACHE_HOME", QStringLiteral(".cache"));
    point("XDG_RUNTIME_DIR", QStringLiteral("runtime"));
    // Qt accepts a runtime folder only when nobody else may enter it.
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace qora::test
