#pragma once

#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace qora::test {

/**
 * Points HOME and the XDG folders (config, data, cache, state and runtime) at fresh folders inside
 * one temporary folder for the life of the test program, and removes it at the end: no test reads
 * or writes the real user's home, and nothing is left behind there (not even ~/.qttest).
 * Children that tests start inherit the same folders; a test program that a test starts again (a
 * death test in its own process) shares them instead of making its own. Make one first thing in
 * main(), before any other thread or Qt object exists (it changes the process's environment).
 */
class IsolatedHome {
public:
    IsolatedHome();
    IsolatedHome(const IsolatedHome &) = delete;
    IsolatedHome &operator=(const IsolatedHome &) = delete;

    QString home() const { return m_home; }

private:
    std::optional<QTemporaryDir> m_root; // absent in a program that shares its parent's
    QString m_home;
};

} // namespace qora::test
