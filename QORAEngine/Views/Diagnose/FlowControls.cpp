#include "QORAEngine/Views/Diagnose/FlowControls.h"

#include <QEvent>
#include <QPushButton>
#include <QShortcut>
#include <QWidget>

namespace qora {

namespace {

class AppearanceHook : public QObject {
public:
    AppearanceHook(QWidget *widget, std::function<void()> action)
        : QObject(widget)
        , m_action(std::move(action))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == parent() && event->type() == QEvent::Show && !event->spontaneous())
            m_action();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

} // namespace

void onEachAppearance(QWidget *widget, std::function<void()> action)
{
    new AppearanceHook(widget, std::move(action));
}

QPushButton *largeButton(
    const QString &text, Theme::ButtonStyle style, std::function<void()> action, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    Theme::setButtonStyle(button, style, true);
    button->setAutoDefault(false);
    QObject::connect(button, &QPushButton::clicked, button, [action = std::move(action)] {
        if (const std::function<void()> copy = action)
            copy();
    });
    return button;
}

QPushButton *continueToAuditButton(
    Theme::ButtonStyle style, std::function<void()> action, QWidget *parent)
{
    QPushButton *button
        = largeButton(QStringLiteral("Continue to system audit"), style, std::move(action), parent);
    button->setObjectName(QStringLiteral("continue-to-audit"));
    return button;
}

void makeDefaultAction(QPushButton *button)
{
    for (const auto key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto *shortcut = new QShortcut(QKeySequence(key), button);
        shortcut->setContext(Qt::WindowShortcut);
        QObject::connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
    }
}

} // namespace qora
