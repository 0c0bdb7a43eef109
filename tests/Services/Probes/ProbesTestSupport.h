#pragma once

#include "tests/Support/QtPrinters.h"

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Model/SystemProfile.h"
#include "tests/Support/FakeFileSystem.h"

#include <QString>
#include <QUrl>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>

// Readable failure messages for the values these tests compare. Internal linkage, so they cannot
// clash with another test folder's printers in the same executable.
namespace qora {

[[maybe_unused]] static void PrintTo(const JDKInfo &jdk, std::ostream *os)
{
    *os << "JDKInfo{" << jdk.version.toStdString() << ", " << jdk.vendor.toStdString() << ", "
        << jdk.architecture.toStdString() << ", " << jdk.path.toString().toStdString() << ", real "
        << jdk.resolvedPath.toStdString() << ", source " << int(jdk.source) << '}';
}

[[maybe_unused]] static void PrintTo(const ProbeBundle &bundle, std::ostream *os)
{
    *os << "ProbeBundle{which " << bundle.whichJava.value_or(QStringLiteral("-")).toStdString()
        << ", JDKs [";
    for (const JDKInfo &jdk : bundle.installedJDKs) {
        PrintTo(jdk, os);
        *os << ' ';
    }
    *os << "], folder [" << bundle.jvmDirContents.join(u',').toStdString() << "], JAVA_HOME "
        << bundle.javaHomeInActiveShell.value_or(QStringLiteral("-")).toStdString() << " → "
        << bundle.javaHomeResolvedPath.value_or(QStringLiteral("-")).toStdString() << '}';
}

namespace test {

/**
 * Proves that calls overlap: each `arrive()` blocks until `expected` callers are inside at the same
 * time. Code that runs them one after another would wait forever, so after `patience` everyone is
 * let through and `met()` stays false.
 */
class Rendezvous {
public:
    explicit Rendezvous(int expected, std::chrono::milliseconds patience = std::chrono::seconds(5))
        : m_expected(expected)
        , m_patience(patience)
    {
    }

    void arrive()
    {
        std::unique_lock lock(m_mutex);
        // Once someone gave up, later arrivals prove nothing about overlap.
        if (++m_arrived >= m_expected && !m_gaveUp)
            m_met = true;
        m_condition.notify_all();
        if (!m_condition.wait_for(lock, m_patience, [this] { return m_met || m_gaveUp; }))
            m_gaveUp = true;
        m_condition.notify_all();
    }

    bool met() const
    {
        std::lock_guard lock(m_mutex);
        return m_met;
    }

    int arrived() const
    {
        std::lock_guard lock(m_mutex);
        return m_arrived;
    }

private:
    const int m_expected;
    const std::chrono::milliseconds m_patience;
    mutable std::mutex m_mutex;
    std::condition_variable m_condition;
    int m_arrived = 0;
    bool m_met = false;
    bool m_gaveUp = false;
};

/// A fake file system that can hold up chosen existence checks and hand out the system JDK folder's
/// entries in a fixed order, the way a real listing comes unsorted.
class ScriptedFileSystem : public FakeFileSystem {
public:
    using FakeFileSystem::FakeFileSystem;

    std::function<void(const QString &)> beforeExistenceCheck; // may block
    std::function<void(const QString &)> beforeListing; // may block
    std::optional<QStringList> jvmListingOrder;

    bool fileExists(const QString &path, bool *isDirectory) override
    {
        if (beforeExistenceCheck)
            beforeExistenceCheck(path);
        return FakeFileSystem::fileExists(path, isDirectory);
    }

    QStringList contentsOfDirectory(const QString &path) override
    {
        if (beforeListing)
            beforeListing(path);
        QStringList names = FakeFileSystem::contentsOfDirectory(path);
        if (jvmListingOrder && path == QLatin1String("/Library/Java/JavaVirtualMachines"))
            return *jvmListingOrder;
        return names;
    }
};

} // namespace test
} // namespace qora
