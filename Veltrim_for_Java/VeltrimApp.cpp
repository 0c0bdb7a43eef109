#include "Veltrim_for_Java/VeltrimApp.h"

#include "QORAEngine/Model/ProductConfig.h"

namespace qora {

VeltrimApp::VeltrimApp()
{
    ProductConfig::setCurrent(ProductConfig::java());

    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(ProductConfig::current().displayName);
    m_window->setMinimumSize(minimumWidth, minimumHeight);
    m_window->resize(defaultWidth, defaultHeight);
}

VeltrimApp::~VeltrimApp() = default;

void VeltrimApp::show()
{
    m_window->show();
}

} // namespace qora
