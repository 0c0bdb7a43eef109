#pragma once

#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <functional>

namespace qora {

/// Whether `url` is a web address (http or https with a host): the only kind the screens open.
bool isWebAddress(const QUrl &url);
/// Opens a web page in the default browser through QDesktopServices::openUrl; anything that is not
/// a web address (a file, an application, a script) is never handed on. Returns whether it was.
bool openWebPage(const QUrl &url);

/// A wrapping, selectable label that shows its text exactly as given (nothing is interpreted).
class SelectableLabel : public QLabel {
    Q_OBJECT

public:
    explicit SelectableLabel(const QString &text = {}, QWidget *parent = nullptr);
};

/**
 * A link control: its label drawn in the accent colour, opening its target in the default browser
 * through openWebPage() when activated. The target is read at each activation, so a
 * link can follow a value that may change (the product configuration). Main thread only.
 */
class LinkButton : public QPushButton {
    Q_OBJECT

public:
    LinkButton(const QString &label, std::function<QUrl()> target, QWidget *parent = nullptr);
    LinkButton(const QString &label, const QUrl &target, QWidget *parent = nullptr);

    QUrl target() const { return m_target(); }

private:
    std::function<QUrl()> m_target;
};

} // namespace qora
