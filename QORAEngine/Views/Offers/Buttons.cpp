#include "QORAEngine/Views/Offers/Buttons.h"

#include <QPushButton>
#include <QShortcut>

namespace qora {

QString verbatimButtonTitle(const QString &text)
{
    QString title = text;
    title.replace(u'&', QStringLiteral("&&"));
    return title;
}

void setDefaultAction(QPushButton *button)
{
    button->setAutoDefault(false);
    button->setDefault(true);
    // Owned by the button, so that they stop matching once it is hidden (the screen under a
    // pushed one) or disabled.
    for (const auto key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto *shortcut = new QShortcut(QKeySequence(key), button);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    }
}

} // namespace qora
