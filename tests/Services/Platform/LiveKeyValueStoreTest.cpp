/*
 * Checks a settings store kept in an INI file: what is set through one instance must read back as
 * text and as a boolean, from that instance and from another one opened on a copy of the file. The
 * copy is the proof that a value reached the disk. A second fixture adds a QSettings file as the
 * earlier store, and its tests pass both to moveLegacyDefaults, then compare the returned keys,
 * the values in the target and what is left in the source.
 */
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace qora::test {
namespace {

// Inside this scope the fixture's name hides the class under test, so the class has to be written
// with its namespace, as qora::LiveKeyValueStore.
class LiveKeyValueStore : public ::testing::Test {
protected:
    QString settingsFile() const { return m_folder.filePath("defaults.ini"); }

    // A store that reads what is in the file now, as a fresh process would. QSettings keeps a
    // file it has open in memory, so the copy gets a name of its own.
    qora::LiveKeyValueStore reopened()
    {
        // The counter goes up first, so the names run copy1.ini, copy2.ini and so on. QFile::copy
        // does not overwrite, so a name used twice would leave the older content to be read.
        const QString copy = m_folder.filePath(QStringLiteral("copy%1.ini").arg(++m_copies));
        QFile::copy(settingsFile(), copy);
        return qora::LiveKeyValueStore(copy);
    }

    // Has to stand before store: members are built in this order and destroyed in reverse, so the
    // folder is there when the store gets its path and goes only after the store.
    QTemporaryDir m_folder;
    int m_copies = 0;
    qora::LiveKeyValueStore store { settingsFile() };
};

TEST_F(LiveKeyValueStore, keeps_texts_and_booleans_across_instances)
{
    store.set(QVariant(QStringLiteral("6f1c-é")), "com.corbelle.veltrim.java.session_id");
    store.set(QVariant(true), "com.corbelle.veltrim.java.consented");
    // Comma, equals sign, semicolon and brackets have a meaning of their own in an INI file, so
    // this text comes back whole only if it is quoted or escaped when written.
    store.set(QVariant(QStringLiteral("a, b = c; [d]")), "tricky");

    auto other = reopened();
    EXPECT_EQ(other.string("com.corbelle.veltrim.java.session_id"), QStringLiteral("6f1c-é"));
    EXPECT_TRUE(other.boolean("com.corbelle.veltrim.java.consented"));
    EXPECT_EQ(other.string("tricky"), QStringLiteral("a, b = c; [d]"));
    EXPECT_EQ(other.string("missing"), std::nullopt);
    EXPECT_FALSE(other.boolean("missing"));
}

TEST_F(LiveKeyValueStore, setting_no_value_removes_the_key)
{
    store.set(QVariant(QStringLiteral("value")), "key");
    store.set(QVariant(true), "flag");

    store.set(std::nullopt, "key");
    store.set(std::nullopt, "flag");

    EXPECT_EQ(store.string("key"), std::nullopt);
    EXPECT_FALSE(store.boolean("flag"));
    EXPECT_EQ(reopened().string("key"), std::nullopt);
    // Asks for the key itself: an entry left behind with an empty or invalid value would still
    // count as contained.
    EXPECT_FALSE(QSettings(settingsFile(), QSettings::IniFormat).contains("key"));
}

TEST_F(LiveKeyValueStore, reads_a_value_as_text_or_boolean_the_way_the_platform_does)
{
    struct Case {
        QVariant stored;
        std::optional<QString> text;
        bool boolean;
    };
    // Plain QVariant conversions would not pass: toBool gives true for "no", and toString gives
    // "false" for false, where "0" is expected here.
    const QList<Case> cases {
        { QVariant(QStringLiteral("YES")), QStringLiteral("YES"), true },
        { QVariant(QStringLiteral("no")), QStringLiteral("no"), false },
        { QVariant(QStringLiteral("0")), QStringLiteral("0"), false },
        { QVariant(QStringLiteral("")), QStringLiteral(""), false },
        { QVariant(7), QStringLiteral("7"), true },
        { QVariant(0), QStringLiteral("0"), false },
        { QVariant(false), QStringLiteral("0"), false },
        { QVariant(QStringList { "a", "b" }), std::nullopt, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        // The cases share one key, so each value also has to replace one that may have had another
        // type, such as the number 7 after a text.
        store.set(c.stored, "key");
        EXPECT_EQ(store.string("key"), c.text);
        EXPECT_EQ(store.boolean("key"), c.boolean);
        // The same once the value has gone through the file.
        EXPECT_EQ(reopened().boolean("key"), c.boolean);
    }
}

TEST_F(LiveKeyValueStore, copies_share_one_store_that_many_threads_may_use)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Captured copies are const unless the lambda is mutable, and string and set are not const
        // in the interface. The index is captured by value because the loop goes on changing it.
        threads.emplace_back([copy = store, t]() mutable {
            for (int i = 0; i < 50; ++i) {
                const QString key = QStringLiteral("thread%1.key%2").arg(t).arg(i);
                copy.set(QVariant(key), key);
                if (copy.string(key) != key)
                    ADD_FAILURE() << key.toStdString();
            }
        });
    }
    for (auto &thread : threads)
        thread.join();

    // The last key of the last thread, read from the file: a copy of the store writes to the same
    // file as the original.
    EXPECT_EQ(reopened().string("thread7.key49"), QStringLiteral("thread7.key49"));
}

// A store that takes nothing, as a user-defaults domain that cannot be written.
class RefusingStore : public KeyValueStoring {
public:
    std::optional<QString> string(const QString &) override { return std::nullopt; }
    bool boolean(const QString &) override { return false; }
    // Drops the value without an error, so a caller can notice the refusal only by reading the key
    // back.
    void set(const std::optional<QVariant> &, const QString &) override { }
};

class LegacyDefaults : public LiveKeyValueStore {
protected:
    const QString prefix = QStringLiteral("com.corbelle.veltrim.java");
    // The base part is built first, so m_folder is ready here. The file lies beside defaults.ini,
    // and the two stores share no keys.
    QSettings legacy { m_folder.filePath(QStringLiteral("legacy.ini")), QSettings::IniFormat };
};

TEST_F(LegacyDefaults, the_products_keys_move_over_once_and_a_value_already_there_wins)
{
    legacy.setValue(prefix + ".consented", true);
    legacy.setValue(prefix + ".session_id", "6F1C0B3E-0000-4000-8000-000000000001");
    legacy.setValue(prefix + ".nps_submitted", true);
    // Another product's key, and one that only starts like the prefix: not the product's.
    legacy.setValue("com.corbelle.other.consented", true);
    // This makes "com.corbelle.veltrim.javafx.consented", which a comparison with the prefix
    // alone, without the dot after it, would take in.
    legacy.setValue(prefix + "fx.consented", true);
    store.set(
        QVariant(QStringLiteral("6F1C0B3E-0000-4000-8000-00000000000A")), prefix + ".session_id");

    QStringList moved = moveLegacyDefaults(legacy, store, prefix);
    // The order of the returned keys is no part of the check. The session id is missing from them
    // because the store already had one.
    moved.sort();
    EXPECT_EQ(moved, (QStringList { prefix + ".consented", prefix + ".nps_submitted" }));

    auto now = reopened();
    EXPECT_TRUE(now.boolean(prefix + ".consented"));
    EXPECT_TRUE(now.boolean(prefix + ".nps_submitted"));
    EXPECT_EQ(
        now.string(prefix + ".session_id"), QStringLiteral("6F1C0B3E-0000-4000-8000-00000000000A"));
    // What moved or was superseded is gone from the earlier store, the rest is left alone.
    QStringList left = QSettings(legacy.fileName(), QSettings::IniFormat).allKeys();
    left.sort();
    EXPECT_EQ(left, (QStringList { "com.corbelle.other.consented", prefix + "fx.consented" }));

    // The first call left no key of the product in the earlier store, so a second one finds
    // nothing to move and must not disturb what has arrived.
    EXPECT_TRUE(moveLegacyDefaults(legacy, store, prefix).isEmpty());
    EXPECT_TRUE(reopened().boolean(prefix + ".consented"));
}

TEST_F(LegacyDefaults, a_key_the_store_does_not_take_stays_where_it_was)
{
    legacy.setValue(prefix + ".consented", true);
    legacy.setValue(prefix + ".session_id", "6F1C0B3E-0000-4000-8000-000000000001");
    RefusingStore refusing;

    EXPECT_TRUE(moveLegacyDefaults(legacy, refusing, prefix).isEmpty());

    QSettings after(legacy.fileName(), QSettings::IniFormat);
    EXPECT_TRUE(after.value(prefix + ".consented").toBool());
    EXPECT_EQ(after.value(prefix + ".session_id").toString(),
        QStringLiteral("6F1C0B3E-0000-4000-8000-000000000001"));
}

} // namespace
} // namespace qora::test
