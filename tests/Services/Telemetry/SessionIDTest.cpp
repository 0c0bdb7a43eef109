/*
 * Checks that a session identifier is kept in a key-value store: a canonical UUID found there is
 * used as it stands, and other text is replaced by a new identifier in upper case. Each test gets
 * its own fake store with a session object on top, and reads or plants the stored text directly
 * under the same key.
 */
#include "QORAEngine/Services/Telemetry/SessionID.h"
#include "QORAEngine/Model/ProductConfig.h"

#include "tests/Support/FakeKeyValueStore.h"

#include <gtest/gtest.h>

namespace qora {
namespace {

class SessionIDTest : public ::testing::Test {
protected:
    QString key() const { return ProductConfig::current().userDefaultsPrefix + ".session_id"; }
    std::optional<QString> stored() { return store->string(key()); }

    // Must stay above sessionID: members are initialised in the order they are declared, and
    // sessionID takes this store.
    std::shared_ptr<test::FakeKeyValueStore> store = std::make_shared<test::FakeKeyValueStore>();
    SessionID sessionID { store };
};

TEST_F(SessionIDTest, the_first_use_stores_a_new_identifier_in_upper_case_and_keeps_it)
{
    const QUuid first = sessionID.current();
    EXPECT_FALSE(first.isNull());
    ASSERT_TRUE(stored());
    EXPECT_EQ(*stored(), first.toString(QUuid::WithoutBraces).toUpper());
    // A second object over the same store has nothing in memory, so it can only get the identifier
    // from there.
    EXPECT_EQ(SessionID { store }.current(), first);
}

TEST_F(SessionIDTest, a_stored_identifier_in_either_case_is_used_and_not_rewritten)
{
    for (const QString &text : { QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e"),
             QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E") }) {
        store->set(QVariant(text), key());
        EXPECT_EQ(
            sessionID.current(), QUuid(QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e")));
        EXPECT_EQ(stored(), text);
    }
}

TEST_F(SessionIDTest, a_stored_text_that_is_not_a_canonical_uuid_is_replaced)
{
    // QUuid itself accepts the form in braces, so being parsable is not enough to be kept.
    const QString texts[] = {
        QStringLiteral("not a uuid"),
        QStringLiteral("{0f8fad5b-d9cb-469f-a165-70867728950e}"),
        QStringLiteral("0f8fad5bd9cb469fa16570867728950e"),
        QStringLiteral(" 0f8fad5b-d9cb-469f-a165-70867728950e"),
        QString(),
    };
    for (const QString &text : texts) {
        store->set(QVariant(text), key());
        // The same object is asked each time, so it must look at the store again instead of
        // repeating its last answer.
        const QUuid fresh = sessionID.current();
        EXPECT_FALSE(fresh.isNull()) << qPrintable(text);
        EXPECT_EQ(stored(), fresh.toString(QUuid::WithoutBraces).toUpper()) << qPrintable(text);
    }
}

} // namespace
} // namespace qora
