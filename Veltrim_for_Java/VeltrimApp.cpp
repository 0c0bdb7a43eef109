#include "Veltrim_for_Java/VeltrimApp.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/DetachedWork.h"
#include "QORAEngine/Views/Common/PlatformMessages.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Shell/QORARootView.h"
#include "Veltrim_for_Java/QuitOnSignals.h"

#include <QApplication>
#include <QEvent>
#include <QProcessEnvironment>
#include <QTimer>

#include <openssl/crypto.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>

#if defined(Q_OS_MACOS)
#include "QORAEngine/Services/Platform/LiveKeyValueStore.h"
#include "QORAEngine/Views/Environment/AppServices.h"

#include <QSettings>
#endif

namespace qora {

namespace {

// Runs its action once, on the turn of the event loop after its widget's first paint: the frame
// is on screen by then.
class FirstFrameHook : public QObject {
public:
    FirstFrameHook(QObject *parent, std::function<void()> action)
        : QObject(parent)
        , m_action(std::move(action))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_action) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, [this] {
                std::exchange(m_action, {})();
                deleteLater();
            });
        }
        return false;
    }

private:
    std::function<void()> m_action;
};

} // namespace

#if defined(Q_OS_MACOS)
namespace {

// Builds before the application bundle kept the user defaults in the domain that QSettings made
// of the maker's and the application's names ("com.corbelle.Veltrim for Java"). Until the bundle's
// own domain holds the consent, a launch takes the product's keys over from there, so that the
// consent, the session identifier and the score card's answer survive the move.
void adoptDefaultsOfEarlierBuilds()
{
    const QString prefix = ProductConfig::current().userDefaultsPrefix;
    KeyValueStoring &store = *AppServices::live().store;
    if (store.boolean(prefix + QStringLiteral(".consented")))
        return;
    QSettings legacy(QStringLiteral("Corbelle"), QStringLiteral("Veltrim for Java"));
    moveLegacyDefaults(legacy, store, prefix);
}

} // namespace
#endif

// The header repeats the root view's minimum size as plain numbers; the build stops if the two
// drift apart.
static_assert(VeltrimApp::minimumWidth == QORARootView::minimumWidth
    && VeltrimApp::minimumHeight == QORARootView::minimumHeight);

VeltrimApp::VeltrimApp()
{
    ProductConfig::setCurrent(ProductConfig::java());
#if defined(Q_OS_MACOS)
    adoptDefaultsOfEarlierBuilds();
#endif
    Theme::applyToApplication();

    m_window = std::make_unique<QORARootView>();
    m_window->setWindowTitle(ProductConfig::current().displayName);
    m_window->resize(defaultWidth, defaultHeight);
    // The icon is drawn by Qt's SVG icon engine, a plugin read from disk when the first icon is
    // made: it comes right after the window's first frame, which does not need it (a Mac shows the
    // bundle's icon until then).
    m_window->installEventFilter(new FirstFrameHook(m_window.get(), [window = m_window.get()] {
        const QIcon icon = applicationIcon();
        QApplication::setWindowIcon(icon);
        window->setWindowIcon(icon);
    }));
}

// Defined here because unique_ptr needs the complete QORARootView to delete it.
VeltrimApp::~VeltrimApp() = default;

QWidget *VeltrimApp::window() const
{
    return m_window.get();
}

void VeltrimApp::show()
{
    m_window->show();
}

QIcon VeltrimApp::applicationIcon()
{
    return QIcon(QStringLiteral(":/veltrim/AppIcon.svg"));
}

std::optional<QString> VeltrimApp::noDisplayMessage(const QProcessEnvironment &environment)
{
#if defined(Q_OS_MACOS)
    Q_UNUSED(environment);
    return std::nullopt;
#else
    // An empty value counts as unset: DISPLAY="" with WAYLAND_DISPLAY=wayland-0 passes on the
    // second name alone.
    const auto isSet = [&environment](const char *name) {
        return !environment.value(QString::fromLatin1(name)).isEmpty();
    };
    if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return std::nullopt;
    return QStringLiteral(
        "Veltrim for Java: no display found (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "To run it without a display, use the offscreen platform:\n"
        "    QT_QPA_PLATFORM=offscreen scripts/run\n"
        "and stop it with Ctrl+C.\n");
#endif
}

int VeltrimApp::runApplication(int argc, char *argv[])
{
    // libcrypto would clean itself up in an exit handler registered on its first use, which comes
    // late (the network library and its TLS are loaded on the first transfer): the handler would
    // run before the statics made earlier, whose threads still hash while they end (the telemetry
    // queue is written at exit). Its base is readied now, without that handler; its configuration
    // is read on first use, as before.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    if (const auto message = noDisplayMessage(QProcessEnvironment::systemEnvironment())) {
        std::fputs(message->toLocal8Bit().constData(), stderr);
        return 1;
    }
    silencePlatformNoise();

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Veltrim for Java"));
    const QuitOnSignals quitOnSignals;

    int status = 0;
    {
        VeltrimApp app;
        app.show();
        status = QApplication::exec();
    }
    // The screens are gone and have stopped their runs; the runs' own threads get a moment to
    // end their children and let go before the statics they use are destroyed.
    DetachedWork::waitUntilAllEnded(std::chrono::seconds(5));
    return status;
}

} // namespace qora
