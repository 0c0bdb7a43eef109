#pragma once

#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Services/Platform/HTTPFetching.h"
#include "QORAEngine/Views/Environment/AppServices.h"
#include "tests/Support/FakeFileSystem.h"
#include "tests/Support/FakeKeyValueStore.h"
#include "tests/Support/FakeProcessRunner.h"

#include <atomic>
#include <memory>

namespace qora::test {

/// An HTTP session with no network behind it: every transfer fails as "not connected", and every
/// request is counted.
class UnreachableHTTP : public HTTPFetching {
public:
    std::pair<QByteArray, HTTPResponse> data(
        const HTTPRequest &request, std::stop_token stop) override;
    std::pair<QUrl, HTTPResponse> download(
        const QUrl &url, qint64 maximumSize, std::stop_token stop) override;

    int requestCount() const { return m_requests.load(); }

private:
    std::atomic<int> m_requests { 0 };
};

/**
 * Fakes for every service of the bundle, kept typed so that tests can script and inspect them.
 * A fresh bundle is a first run (nothing stored) in fixture mode.
 */
struct FixtureBundle {
    std::shared_ptr<FakeProcessRunner> processRunner = std::make_shared<FakeProcessRunner>();
    std::shared_ptr<UnreachableHTTP> http = std::make_shared<UnreachableHTTP>();
    std::shared_ptr<FakeFileSystem> fs = std::make_shared<FakeFileSystem>();
    std::shared_ptr<FakeKeyValueStore> store = std::make_shared<FakeKeyValueStore>();
    bool isFixtureMode = true;

    AppServices services() const;
    /// Stores the consent flag of the current product, as an earlier run did.
    void storeConsent();
    bool consentStored() const;
};

/// A developer's Mac on Apple silicon with Homebrew, Temurin 21 and JAVA_HOME set.
SystemProfile preparedProfile();

} // namespace qora::test
