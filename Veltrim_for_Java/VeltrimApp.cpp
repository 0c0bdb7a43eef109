#include "Veltrim_for_Java/VeltrimApp.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Shell/QORARootView.h"

namespace qora {

static_assert(VeltrimApp::minimumWidth == QORARootView::minimumWidth
    && VeltrimApp::minimumHeight == QORARootView::minimumHeight);

VeltrimApp::VeltrimApp()
{
    ProductConfig::setCurrent(ProductConfig::java());

    m_window = std::make_unique<QORARootView>();
    m_window->setWindowTitle(ProductConfig::current().displayName);
    m_window->resize(defaultWidth, defaultHeight);
}

VeltrimApp::~VeltrimApp() = default;

QWidget *VeltrimApp::window() const
{
    return m_window.get();
}

void VeltrimApp::show()
{
    m_window->show();
}

} // namespace qora
