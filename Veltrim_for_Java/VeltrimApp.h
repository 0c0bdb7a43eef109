#pragma once

#include <QIcon>
#include <QWidget>

#include <memory>
#include <optional>

class QProcessEnvironment;

namespace qora {

class QORARootView;

// The application type: installs the Java product's configuration before any window exists,
// then opens the one main window, which shows the root view over the live services. The
// application and its window carry the product's icon from the window's first frame on. Lives on
// the main thread for the whole run.
class VeltrimApp {
public:
    VeltrimApp();
    ~VeltrimApp();

    QWidget *window() const;
    void show();

    // The whole program, as main() runs it: the application, its window and its quit handling,
    // until the user or a quit signal ends it; returns the exit status.
    static int runApplication(int argc, char *argv[]);

    // The product's icon, drawn from the SVG in the resources at any size.
    static QIcon applicationIcon();
    // On a system with a window server of its own nothing; elsewhere, when there is no display and
    // no platform was chosen, what to tell the user instead of letting the window system abort.
    static std::optional<QString> noDisplayMessage(const QProcessEnvironment &environment);

    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 720;
    // The root view's own minimum; the window follows it (and any larger minimum of its content).
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 700;

private:
    std::unique_ptr<QORARootView> m_window;
};

} // namespace qora
