/*
 * Backs view tests with fakes: a network that counts each request and then fails it, a bundle that
 * hands its fakes to the code under test as its services, and a ready-made machine description.
 * services() passes on the bundle's own fake objects, so a test can script them beforehand and
 * inspect them afterwards. storeConsent() and consentStored() build their key in one helper, so
 * they look at the same entry as long as the current product stays the same.
 */
#include "tests/Views/Common/ViewFixtures.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Error.h"

namespace qora::test {

std::pair<QByteArray, HTTPResponse> UnreachableHTTP::data(const HTTPRequest &, std::stop_token)
{
    // Counted before the throw, so a failed request still shows in requestCount().
    ++m_requests;
    throw URLError(URLError::Kind::notConnectedToInternet,
        QStringLiteral("The Internet connection appears to be offline."));
}

std::pair<QUrl, HTTPResponse> UnreachableHTTP::download(const QUrl &, qint64, std::stop_token)
{
    ++m_requests;
    throw URLError(URLError::Kind::notConnectedToInternet,
        QStringLiteral("The Internet connection appears to be offline."));
}

namespace {

QString consentKey()
{
    return ProductConfig::current().userDefaultsPrefix + QStringLiteral(".consented");
}

} // namespace

AppServices FixtureBundle::services() const
{
    return AppServices {
        .processRunner = processRunner,
        .http = http,
        .fs = fs,
        .store = store,
        .isFixtureMode = isFixtureMode,
    };
}

void FixtureBundle::storeConsent()
{
    store->set(QVariant(true), consentKey());
}

bool FixtureBundle::consentStored() const
{
    return store->boolean(consentKey());
}

SystemProfile preparedProfile()
{
    SystemProfile profile;
    profile.architecture = Architecture::appleSilicon;
    profile.macosVersion = { 14, 5, 0 };
    profile.shell = Shell::Zsh {};
    profile.homebrewPrefix = QUrl::fromLocalFile(QStringLiteral("/opt/homebrew/"));
    profile.xcodeCommandLineToolsPath
        = QUrl::fromLocalFile(QStringLiteral("/Library/Developer/CommandLineTools/"));
    const QString home
        = QStringLiteral("/Library/Java/JavaVirtualMachines/temurin-21.jdk/Contents/Home");
    profile.javaState.installedJDKs = { JDKInfo {
        .version = QStringLiteral("21.0.3"),
        .vendor = QStringLiteral("Eclipse Adoptium"),
        .architecture = QStringLiteral("aarch64"),
        .path = QUrl::fromLocalFile(home),
    } };
    profile.javaState.whichJava = QStringLiteral("/usr/bin/java");
    // The same path as the JDK listed above, so JAVA_HOME names an installed JDK.
    profile.javaState.javaHomeInActiveShell = home;
    profile.aiTooling.vsCode = true;
    profile.terminals.iterm = true;
    return profile;
}

} // namespace qora::test
