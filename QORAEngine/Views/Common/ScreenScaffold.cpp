#include "QORAEngine/Views/Common/ScreenScaffold.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/FormattedText.h"
#include "QORAEngine/Views/Common/Theme.h"

#include <QVBoxLayout>

namespace qora {

ScreenScaffold::ScreenScaffold(const QString &title, const QString &explainer, QWidget *content,
    const Identifiers &identifiers, QWidget *parent)
    : QWidget(parent)
    , m_content(content)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);

    m_title = new SelectableLabel(title, this);
    Theme::setTextStyle(m_title, Theme::TextStyle::largeTitle, QFont::DemiBold);
    Accessibility::markAsHeading(m_title);
    if (identifiers.title)
        m_title->setObjectName(*identifiers.title);
    layout->addWidget(m_title);

    m_explainer = new FormattedLabel(explainer, this);
    Theme::setTextStyle(m_explainer, Theme::TextStyle::body);
    Theme::setForeground(m_explainer, Theme::secondaryColor());
    if (identifiers.explainer)
        m_explainer->setObjectName(*identifiers.explainer);
    layout->addWidget(m_explainer);

    // Content that grows (a scroll area) takes the height the window offers; other content is
    // followed by the flexible space. Either way the footer sits at the bottom.
    const bool grows
        = m_content && (m_content->sizePolicy().verticalPolicy() & QSizePolicy::ExpandFlag);
    if (m_content) {
        Theme::enableTextSelection(m_content);
        layout->addWidget(m_content, grows ? 1 : 0);
    }
    if (!grows)
        layout->addStretch(1);

    // The article is looked up at each click: the product configuration is the one source.
    m_footer = new LinkButton(
        QStringLiteral("Read the article on Corbelle"),
        [] { return ProductConfig::current().urls.javaUnableToLocate; }, this);
    Theme::setTextStyle(m_footer, Theme::TextStyle::footnote);
    layout->addWidget(m_footer, 0, Qt::AlignLeft);
}

} // namespace qora
