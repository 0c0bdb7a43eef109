/*
 * Sample Macs, a text form for recorded events and the shared actions of the audit's screen tests.
 * The richer profiles are built on notADevelopersMac(), so a change there reaches them all. The
 * fixture's helpers work on its one bundle and environment, which have to be set up before a
 * screen is built from them.
 */
#include "tests/Views/Audit/AuditTestSupport.h"

#include "QORAEngine/Model/ProductConfig.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTest>

namespace qora::test {

SystemProfile notADevelopersMac()
{
    SystemProfile profile;
    profile.architecture = Architecture::appleSilicon;
    profile.macosVersion = { 26, 1, 0 };
    profile.shell = Shell::Zsh {};
    return profile;
}

SystemProfile fullySetUpMac()
{
    SystemProfile profile = notADevelopersMac();
    profile.homebrewPrefix = QUrl::fromLocalFile(QStringLiteral("/opt/homebrew/bin/brew"));
    profile.xcodeCommandLineToolsPath
        = QUrl::fromLocalFile(QStringLiteral("/Library/Developer/CommandLineTools"));
    profile.terminals.warp = true;
    profile.aiTooling.warpApp = true;
    return profile;
}

SystemProfile developersMacWithoutHomebrew()
{
    SystemProfile profile = notADevelopersMac();
    profile.aiTooling.cursor = true;
    return profile;
}

QString describedEvent(const QString &name, const JSONObject &data)
{
    // QJsonObject keeps its keys sorted, so the order in which a test lists the data does not
    // matter. An event with one value reads: audit_gated {"likely_developer":true}.
    const QJsonObject json = JSONValue(data).toJson().toObject();
    return name + u' ' + QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

QStringList describedEvents(const RecordedEvents &recorded)
{
    QStringList described;
    for (const RecordedEvents::Event &event : recorded.events())
        described.append(describedEvent(event.name, event.data));
    return described;
}

AuditScreenTest::~AuditScreenTest()
{
    // Runs after the subclass has destroyed its screen but before the recorder, bundle and
    // environment go, so widgets deleted here can still reach them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QStringList AuditScreenTest::sentWithoutRunEnds() const
{
    QStringList events;
    for (const RecordedEvents::Event &event : recorded.events()) {
        if (event.name == QLatin1String("remediation_completed")
            || event.name == QLatin1String("remediation_failed")
            || event.name == QLatin1String("remediation_canceled"))
            continue;
        events.append(describedEvent(event.name, event.data));
    }
    return events;
}

void AuditScreenTest::useLiveServices()
{
    bundle.isFixtureMode = false;
    // Replaces the environment built in fixture mode. The old one is destroyed here, so a screen
    // already holding its pointer would be left with a dangling one.
    environment = std::make_unique<ViewEnvironment>(bundle.services(), nullptr);
}

void AuditScreenTest::storeScoreSubmitted(bool submitted)
{
    // The key depends on the product configuration in force, so a test that swaps the product has
    // to do so before calling this.
    bundle.store->set(QVariant(submitted),
        ProductConfig::current().userDefaultsPrefix + QStringLiteral(".nps_submitted"));
}

void AuditScreenTest::click(QPushButton *button)
{
    // A failed assertion returns from this helper only; the calling test goes on.
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible()) << button->text().toStdString();
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
}

QCoro::Task<> passThrough(Gate *gate, int *started, int *finished)
{
    // A QCoro task starts at once, so by the time the call returns the start is counted and the
    // wait has begun. A gate opened before that would go unnoticed.
    ++*started;
    co_await qCoro(gate, &Gate::opened);
    ++*finished;
}

} // namespace qora::test
