/*
 * Builds the consent column from the current ProductConfig (headline, two bulleted sections,
 * privacy row, button) and turns a press of the button into a stored flag, a telemetry event and a
 * callback, in that order. The flag's key, the product's prefix plus ".consented", is the one
 * QORARootView reads when it is constructed, so the two must change together. The view never takes
 * itself off the screen: the callback lets its owner do that.
 */
#include "QORAEngine/Views/Shell/ConsentView.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qora {

namespace {

QLabel *wrappingLabel(const QString &text, Theme::TextStyle style, QWidget *parent)
{
    auto *label = new WrappingLabel(parent);
    // With Qt's automatic format, text that looks like markup would be rendered as rich text;
    // plain text shows the configured wording character for character.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    Theme::setTextStyle(label, style);
    return label;
}

// The box has no outer margins, so headings and bullets line up with the headline. Its inner
// spacing of 6 against the 16 between sections keeps each heading visibly tied to its own bullets.
QWidget *section(const QString &title, const QStringList &bullets, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QLabel *heading = wrappingLabel(title, Theme::TextStyle::headline, box);
    Accessibility::markAsHeading(heading);
    layout->addWidget(heading);
    for (const QString &bullet : bullets) {
        auto *row = new BulletLabel(bullet, box);
        Theme::setTextStyle(row, Theme::TextStyle::callout);
        layout->addWidget(row);
    }
    return box;
}

} // namespace

ConsentView::ConsentView(
    ViewEnvironment *environment, std::function<void()> onContinue, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_onContinue(std::move(onContinue))
{
    const ProductConfig config = ProductConfig::current();

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);

    m_headline = wrappingLabel(
        QStringLiteral("Welcome to ") + config.displayName, Theme::TextStyle::largeTitle, this);
    // wrappingLabel passes on a style but no weight, so the style is applied again here with the
    // heavier one.
    Theme::setTextStyle(m_headline, Theme::TextStyle::largeTitle, QFont::DemiBold);
    Accessibility::markAsHeading(m_headline);
    layout->addWidget(m_headline);

    auto *sections = new QVBoxLayout;
    sections->setSpacing(16);
    sections->addWidget(section(config.consent.whatTitle, config.consent.whatBullets, this));
    sections->addWidget(section(config.consent.privacyTitle, config.consent.privacyBullets, this));
    layout->addLayout(sections);

    auto *privacyRow = new QHBoxLayout;
    privacyRow->setSpacing(8);
    QLabel *privacyLead = wrappingLabel(
        QStringLiteral("Read the privacy details:"), Theme::TextStyle::footnote, this);
    // Undoes the helper's wrapping so that the lead stays on one line beside the link; the stretch
    // at the row's end takes the spare width.
    privacyLead->setWordWrap(false);
    Theme::setForeground(privacyLead, Theme::secondaryColor());
    privacyRow->addWidget(privacyLead, 0, Qt::AlignVCenter);
    m_privacyLink
        = new LinkButton(privacyLinkLabel(config.urls.privacy), config.urls.privacy, this);
    m_privacyLink->setObjectName(QStringLiteral("consent-privacy-link"));
    Theme::setTextStyle(m_privacyLink, Theme::TextStyle::footnote);
    privacyRow->addWidget(m_privacyLink, 0, Qt::AlignVCenter);
    privacyRow->addStretch(1);
    layout->addLayout(privacyRow);

    m_continue = new QPushButton(QStringLiteral("Continue"), this);
    m_continue->setObjectName(QStringLiteral("consent-continue"));
    Theme::setButtonStyle(m_continue, Theme::ButtonStyle::prominent, true);
    layout->addWidget(m_continue, 0, Qt::AlignLeft);
    connect(m_continue, &QPushButton::clicked, this, &ConsentView::continueTapped);

    makeDefaultAction(m_continue);

    // Takes the spare height, which keeps the column at the top of a tall window.
    layout->addStretch(1);
}

// A port, query or fragment is left out as well, so the label can be shorter than the address the
// link holds.
QString ConsentView::privacyLinkLabel(const QUrl &privacy)
{
    return privacy.host() + privacy.path();
}

void ConsentView::continueTapped()
{
    const QString prefix = ProductConfig::current().userDefaultsPrefix;
    m_environment->services().store->set(QVariant(true), prefix + QStringLiteral(".consented"));
    // The hand-over to the telemetry service returns at once; queuing it before onContinue puts
    // "consent_given" ahead of the root view's "app_launched".
    TelemetryEvents::emitEvent(QStringLiteral("consent_given"), {});
    // An empty std::function would throw when called. This stays the last step because
    // QORARootView's callback hides this view and schedules its deletion.
    if (m_onContinue)
        m_onContinue();
}

} // namespace qora
