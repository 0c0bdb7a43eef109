#include "QORAEngine/Views/Offers/GuidedHelpOfferView.h"

#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/Theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace qora {

namespace {

// The notice's box: an accent tint at 10 % inside a 1-point accent outline at 40 %.
class NoticeBox : public QFrame {
public:
    explicit NoticeBox(const QString &text, QWidget *parent)
        : QFrame(parent)
    {
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(10, 10, 10, 10);
        auto *label = new SelectableLabel(text, this);
        Theme::setTextStyle(label, Theme::TextStyle::callout);
        layout->addWidget(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards keeps the outline inside the box's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QPainterPath path;
        path.addRoundedRect(box, 6, 6);
        painter.fillPath(path, Theme::tint(Theme::accentColor(), 0.10));
        painter.setPen(QPen(Theme::tint(Theme::accentColor(), 0.40), 1.0));
        painter.drawPath(path);
    }
};

} // namespace

GuidedHelpOfferView::GuidedHelpOfferView(
    QString offerID, ViewEnvironment *environment, QWidget *parent)
    : OfferView(std::move(offerID), environment, QStringLiteral("Still stuck?"),
        QStringLiteral("We can help."), parent)
{
    const std::optional<OfferSpec> offer = spec();
    QPushButton *primary
        = addPrimaryButton(offer ? offer->actionLabel : QStringLiteral("Get my setup plan ($2)"),
            QStringLiteral("offer-guided_help_plan-primary"));
    connect(primary, &QPushButton::clicked, this, &GuidedHelpOfferView::requestPlan);
    QPushButton *noThanks = addDismissButton(
        QStringLiteral("No thanks"), QStringLiteral("offer-guided_help_plan-dismiss"));
    connect(noThanks, &QPushButton::clicked, this, &GuidedHelpOfferView::dismissTapped);

    m_notice = new NoticeBox(
        QStringLiteral("Thanks — this isn't available yet. We're seeing how many people want it. "
                       "You haven't been charged, and we didn't collect any personal details."),
        controls()->parentWidget());
    m_notice->setObjectName(QStringLiteral("offer-guided_help_plan-unavailable"));
    m_notice->hide();
    controls()->addWidget(m_notice);
    m_done = addButton(
        QStringLiteral("Done — back to home"), QString(), Theme::ButtonStyle::prominent);
    m_done->hide();
    connect(m_done, &QPushButton::clicked, this, &GuidedHelpOfferView::doneTapped);
}

void GuidedHelpOfferView::requestPlan()
{
    sendOfferAction(QStringLiteral("selected"), QStringLiteral("interest_no_fulfillment"));
    m_showedUnavailable = true;
    primaryButton()->hide();
    dismissButton()->hide();
    m_notice->show();
    m_done->show();
}

void GuidedHelpOfferView::dismissTapped()
{
    dismiss();
}

void GuidedHelpOfferView::doneTapped()
{
    goHome();
}

} // namespace qora
