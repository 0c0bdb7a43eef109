#pragma once

#include <QWidget>

#include <memory>

namespace qora {

// The application type: installs the Java product's configuration before any window exists,
// then opens the one main window. Lives on the main thread for the whole run.
class VeltrimApp
{
public:
    VeltrimApp();
    ~VeltrimApp();

    QWidget *window() const { return m_window.get(); }
    void show();

    static constexpr int defaultWidth = 720;
    static constexpr int defaultHeight = 720;
    static constexpr int minimumWidth = 720;
    static constexpr int minimumHeight = 700;

private:
    std::unique_ptr<QWidget> m_window;
};

} // namespace qora
