#include "QORAEngine/Views/Common/Controls.h"

#include "QORAEngine/Views/Common/Theme.h"

#include <QDesktopServices>

namespace qora {

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"https" || scheme == u"http") && !url.host().isEmpty();
}

bool openWebPage(const QUrl &url)
{
    if (!isWebAddress(url))
        return false;
    return QDesktopServices::openUrl(url);
}

SelectableLabel::SelectableLabel(const QString &text, QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    Theme::enableTextSelection(this);
    setText(text);
}

LinkButton::LinkButton(const QString &label, std::function<QUrl()> target, QWidget *parent)
    : QPushButton(label, parent)
    , m_target(std::move(target))
{
    Theme::setButtonStyle(this, Theme::ButtonStyle::link);
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(this, &QPushButton::clicked, this, [this] { openWebPage(m_target()); });
}

LinkButton::LinkButton(const QString &label, const QUrl &target, QWidget *parent)
    : LinkButton(label, std::function<QUrl()>([target] { return target; }), parent)
{
}

} // namespace qora
