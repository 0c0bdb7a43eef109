#include "QORAEngine/Views/Shell/NavigationStack.h"

#include "QORAEngine/Model/AppNavigation.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace qora {

namespace {

constexpr int chevronSize = 14;

// The Mac's back chevron, drawn at one and two pixels per point.
QIcon backChevron(const QColor &color)
{
    QIcon icon;
    for (const int scale : { 1, 2 }) {
        QPixmap pixmap(chevronSize * scale, chevronSize * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath chevron;
        chevron.moveTo(9.0, 2.5);
        chevron.lineTo(4.5, 7.0);
        chevron.lineTo(9.0, 11.5);
        painter.drawPath(chevron);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

bool isEditingText(const QWidget *widget)
{
    if (const auto *line = qobject_cast<const QLineEdit *>(widget))
        return !line->isReadOnly();
    if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget))
        return !plain->isReadOnly();
    if (const auto *rich = qobject_cast<const QTextEdit *>(widget))
        return !rich->isReadOnly();
    return false;
}

} // namespace

QKeySequence NavigationStack::backShortcut()
{
#ifdef Q_OS_MACOS
    return QKeySequence(Qt::CTRL | Qt::Key_BracketLeft); // Command-[
#else
    return QKeySequence(Qt::ALT | Qt::Key_Left);
#endif
}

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

    // The bar is there only above a pushed screen: the root screen keeps no space for a control
    // it does not show, so its headline stands where the consent screen's stood.
    m_bar = new QWidget(this);
    auto *barLayout = new QHBoxLayout(m_bar);
    barLayout->setContentsMargins(8, 6, 8, 0);
    m_back = new QToolButton(m_bar);
    m_back->setObjectName(QStringLiteral("navigation-back-button"));
    m_back->setText(QStringLiteral("Back"));
    m_back->setAccessibleName(QStringLiteral("Back"));
    m_back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    Theme::setButtonStyle(m_back, Theme::ButtonStyle::toolbar);
    m_back->setIcon(backChevron(Theme::linkColor()));
    m_back->setIconSize(QSize(chevronSize, chevronSize));
    m_back->setFocusPolicy(Qt::TabFocus);
    const QKeySequence backKey = backShortcut();
    m_back->setToolTip(QStringLiteral("Back (%1)").arg(backKey.toString(QKeySequence::NativeText)));
    barLayout->addWidget(m_back);
    barLayout->addStretch(1);
    layout->addWidget(m_bar);

    auto *backShortcut = new QShortcut(backKey, this);
    backShortcut->setContext(Qt::WindowShortcut);
    connect(backShortcut, &QShortcut::activated, this, &NavigationStack::backRequested);
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, [this] {
        // Escape while typing must not throw away the screen with the text.
        if (!isEditingText(QApplication::focusWidget()))
            backRequested();
    });

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(m_root);
    layout->addWidget(m_pages, 1);

    connect(m_back, &QToolButton::clicked, this, &NavigationStack::goBack);
    connect(m_navigation, &AppNavigation::pathChanged, this, &NavigationStack::syncWithPath);
    syncWithPath();
    // A path that already holds screens announced its top; the root alone was on top before.
    if (topScreen() == m_root)
        Accessibility::announceScreen(m_root);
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

void NavigationStack::backRequested()
{
    // A sheet owns the keyboard while it is open: Escape is its own.
    if (QApplication::activeModalWidget())
        return;
    goBack();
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
    const QWidget *previousTop = m_pages ? m_pages->currentWidget() : nullptr;

    qsizetype kept = 0;
    while (kept < m_entries.size() && kept < path.size() && m_entries[kept].screen == path[kept]
        && m_entries[kept].widget)
        ++kept;

    const QList<Entry> dropped = m_entries.mid(kept);
    m_entries.remove(kept, m_entries.size() - kept);
    for (qsizetype i = kept; i < path.size(); ++i) {
        QWidget *screen = m_router(path[i]);
        m_pages->addWidget(screen);
        // At the pages' size from the start, so that its first layout is at the width it keeps.
        screen->setGeometry(m_pages->contentsRect());
        m_entries.append({ path[i], screen });
    }

    // The new top comes on screen before the dropped screens leave the stack, so no screen in
    // between is ever shown on the way (its start task would begin for nothing). Its title takes
    // the focus first, so that the focus never passes through the old screen's neighbours.
    if (topScreen() != previousTop)
        Accessibility::announceScreen(topScreen());
    m_pages->setCurrentWidget(topScreen());
    for (const Entry &entry : dropped) {
        if (!entry.widget)
            continue;
        m_pages->removeWidget(entry.widget);
        // Later, not now: the dropped screen may be the one whose button changed the path.
        entry.widget->deleteLater();
    }

    m_bar->setVisible(!m_entries.isEmpty());
}

} // namespace qora
