#pragma once

#include <QWidget>

#include <memory>

namespace qora {

class QORARootView;

// The application type: installs the Java product's configuration before any window exists,
// then opens the one main window, which shows the root view over the live services. Lives on the
// main thread for the whole run.
class VeltrimApp {
public:
    VeltrimApp();
    ~VeltrimApp();

    QWidget *window() const;
    void show();

    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 720;
    // The root view's own minimum; the window follows it (and any larger minimum of its content).
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 700;

private:
    std::unique_ptr<QORARootView> m_window;
};

} // namespace qora
