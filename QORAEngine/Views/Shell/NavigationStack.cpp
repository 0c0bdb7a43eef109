#include "QORAEngine/Views/Shell/NavigationStack.h"

#include "QORAEngine/Model/AppNavigation.h"

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qora {

NavigationStack::NavigationStack(
    AppNavigation *navigation, QWidget *rootScreen, Router router, QWidget *parent)
    : QWidget(parent)
    , m_navigation(navigation)
    , m_router(std::move(router))
    , m_root(rootScreen)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The bar keeps its height at the root too, so screens do not jump when the control appears.
    auto *bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 6, 8, 0);
    m_back = new QToolButton(bar);
    m_back->setObjectName(QStringLiteral("navigation-back-button"));
    m_back->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_back->setToolTip(QStringLiteral("Back"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setAutoRaise(true);
    m_back->setFocusPolicy(Qt::TabFocus);
    barLayout->addWidget(m_back);
    barLayout->addStretch(1);
    bar->setFixedHeight(m_back->sizeHint().height() + 6);
    layout->addWidget(bar);

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(m_root);
    layout->addWidget(m_pages, 1);

    connect(m_back, &QToolButton::clicked, this, &NavigationStack::goBack);
    connect(m_navigation, &AppNavigation::pathChanged, this, &NavigationStack::syncWithPath);
    syncWithPath();
}

QList<QWidget *> NavigationStack::entryScreens() const
{
    QList<QWidget *> screens;
    for (const Entry &entry : m_entries)
        screens.append(entry.widget);
    return screens;
}

QWidget *NavigationStack::topScreen() const
{
    return m_entries.isEmpty() ? m_root : m_entries.last().widget.data();
}

void NavigationStack::goBack()
{
    QList<Screen> path = m_navigation->path();
    if (path.isEmpty())
        return;
    path.removeLast();
    m_navigation->setPath(path);
}

void NavigationStack::syncWithPath()
{
    const QList<Screen> &path = m_navigation->path();

    qsizetype kept = 0;
    while (kept < m_entries.size() && kept < path.size() && m_entries[kept].screen == path[kept]
        && m_entries[kept].widget)
        ++kept;

    const QList<Entry> dropped = m_entries.mid(kept);
    m_entries.remove(kept, m_entries.size() - kept);
    for (qsizetype i = kept; i < path.size(); ++i) {
        QWidget *screen = m_router(path[i]);
        m_pages->addWidget(screen);
        m_entries.append({ path[i], screen });
    }

    // The new top comes on screen before the dropped screens leave the stack, so no screen in
    // between is ever shown on the way (its start task would begin for nothing).
    m_pages->setCurrentWidget(topScreen());
    for (const Entry &entry : dropped) {
        if (!entry.widget)
            continue;
        m_pages->removeWidget(entry.widget);
        // Later, not now: the dropped screen may be the one whose button changed the path.
        entry.widget->deleteLater();
    }

    m_back->setVisible(!m_entries.isEmpty());
}

} // namespace qora
