/*
 * Asks for a score from 0 to 10 with an optional reason, as a small state machine: picking a
 * score, submitting and the end of a pause each replace m_phase, and render() then brings the
 * widgets in line with it. Submitting reports the answer and stores the submitted flag at once,
 * while the owner's callback waits for the pause. m_hasAnswered is shared by submitting and
 * dismissing, so the two together announce a single answer. A change to the phase needs a render()
 * after it, since nothing else updates the widgets.
 */
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Environment/ViewEnvironment.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qora {

namespace {

// The key is built in one place because isSubmitted() reads it and submit() writes it. It starts
// with the product's prefix, so products with different prefixes keep separate answers: a prefix
// of "abc" gives "abc.nps_submitted".
QString submittedKey()
{
    return ProductConfig::current().userDefaultsPrefix + QStringLiteral(".nps_submitted");
}

// A score in a 30-point circle: filled with the accent colour while selected, outlined otherwise.
// One choice of eleven for assistive technology, whose actions click it; the card's phase decides
// what is selected, so a click alone checks nothing.
class ScoreButton : public QPushButton {
public:
    ScoreButton(int score, QWidget *parent)
        : QPushButton(QString::number(score), parent)
    {
        setCheckable(true);
        Accessibility::setRole(this, QAccessible::RadioButton);
        setFixedSize(diameter, diameter);
        setFont(Theme::font(Theme::TextStyle::callout));
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::number(score));
        // The fill fades in from 35 % to full opacity over 200 ms; each step only asks for a
        // repaint, and paintEvent() reads the current value.
        m_fill.setDuration(200);
        m_fill.setEasingCurve(QEasingCurve::OutCubic);
        m_fill.setStartValue(0.35);
        m_fill.setEndValue(1.0);
        connect(&m_fill, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }

    void setSelected(bool selected, bool animated)
    {
        // render() calls this for every button on every phase change; without the early return,
        // rendering the same score again would restart its fade.
        if (selected == isChecked())
            return;
        setChecked(selected);
        // Stopping first matters when a button is deselected in the middle of its fade, and it
        // also makes a new fade begin at the start value.
        m_fill.stop();
        if (animated && selected)
            m_fill.start();
        update();
    }

    static constexpr int diameter = 30;

protected:
    // QAbstractButton calls this on a click to toggle a checkable button. Left empty, a click
    // still emits clicked, but the checked state changes only through setSelected().
    void nextCheckState() override { }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Half a pixel is taken off each side so that the 1-pixel outline, which is centred on the
        // path, stays inside the widget: 30 pixels give a circle 29 wide.
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        QFont font = this->font();
        if (isChecked()) {
            // Outside a running fade the circle is fully opaque, so a score selected without
            // animation is drawn complete at once.
            const qreal fill = m_fill.state() == QAbstractAnimation::Running
                ? m_fill.currentValue().toReal()
                : 1.0;
            QColor accent = Theme::accentColor();
            accent.setAlphaF(fill);
            painter.setPen(Qt::NoPen);
            painter.setBrush(accent);
            painter.drawEllipse(circle);
            font.setWeight(QFont::DemiBold);
            painter.setPen(Qt::white);
        } else {
            QColor outline = Theme::secondaryColor();
            // Multiplying keeps the transparency the theme colour already has; an alpha of 0.5
            // becomes 0.2.
            outline.setAlphaF(outline.alphaF() * 0.4);
            painter.setPen(QPen(outline, 1.0));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(circle);
            painter.setPen(palette().color(QPalette::ButtonText));
        }
        if (hasFocus()) {
            QColor ring = Theme::accentColor();
            ring.setAlphaF(0.5);
            painter.setPen(QPen(ring, 2.0));
            painter.setBrush(Qt::NoBrush);
            // The ring is 2 wide and lies 1 further in, so it covers 0.5 to 2.5 pixels from the
            // widget's edge and is not clipped.
            painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
            // The ring has replaced the pen, and drawText() uses the pen for its colour, so the
            // text colour has to be set again.
            painter.setPen(isChecked() ? QColor(Qt::white) : palette().color(QPalette::ButtonText));
        }
        painter.setFont(font);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    QVariantAnimation m_fill;
};

// The green filled circle with a check mark that confirms the submission.
class CheckmarkBadge : public QWidget {
public:
    explicit CheckmarkBadge(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Theme::greenTextColor());
        painter.drawEllipse(circle);
        QPainterPath check;
        // The points are fractions of the circle, so the mark scales with the badge; with the
        // 13-pixel circle it starts about 4.1 from the left and 7.3 from the top.
        check.moveTo(circle.left() + circle.width() * 0.28, circle.top() + circle.height() * 0.52);
        check.lineTo(circle.left() + circle.width() * 0.44, circle.top() + circle.height() * 0.68);
        check.lineTo(circle.left() + circle.width() * 0.73, circle.top() + circle.height() * 0.36);
        painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(check);
    }
};

QLabel *styledLabel(const QString &text, Theme::TextStyle style, QWidget *parent)
{
    auto *label = new SelectableLabel(text, parent);
    Theme::setTextStyle(label, style);
    return label;
}

} // namespace

NPSFeedbackCard::NPSFeedbackCard(
    ViewEnvironment *environment, std::function<void()> onSubmitted, QWidget *parent)
    : QFrame(parent)
    , m_environment(environment)
    , m_onSubmitted(std::move(onSubmitted))
{
    setObjectName(QStringLiteral("nps-card"));
    // Vertically the size hint is the upper limit, so spare height in the host's layout does not
    // stretch the card.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);

    auto *header = new QHBoxLayout;
    QLabel *title
        = styledLabel(QStringLiteral("How are we doing?"), Theme::TextStyle::headline, this);
    Accessibility::markAsHeading(title);
    header->addWidget(title, 1, Qt::AlignBaseline);
    m_dismiss = new QPushButton(QStringLiteral("Dismiss"), this);
    m_dismiss->setObjectName(QStringLiteral("nps-dismiss"));
    Theme::setButtonStyle(m_dismiss, Theme::ButtonStyle::plain);
    Theme::setTextStyle(m_dismiss, Theme::TextStyle::footnote);
    m_dismiss->setAutoDefault(false);
    header->addWidget(m_dismiss, 0, Qt::AlignBaseline);
    layout->addLayout(header);
    connect(m_dismiss, &QPushButton::clicked, this, &NPSFeedbackCard::dismiss);

    layout->addWidget(styledLabel(QStringLiteral("How likely are you to recommend ")
            + ProductConfig::current().displayName + QStringLiteral(" to a friend or colleague?"),
        Theme::TextStyle::callout, this));

    auto *scores = new QHBoxLayout;
    scores->setSpacing(4);
    // Buttons are appended in score order, so a button's index in m_scoreButtons is its score;
    // render() relies on this.
    for (int score = 0; score <= 10; ++score) {
        auto *button = new ScoreButton(score, this);
        button->setObjectName(QStringLiteral("nps-score-") + QString::number(score));
        m_scoreButtons.append(button);
        scores->addWidget(button, 0, Qt::AlignVCenter);
        connect(button, &QPushButton::clicked, this, [this, score] { selectScore(score); });
    }
    scores->addStretch(1);
    layout->addLayout(scores);

    auto *ends = new QHBoxLayout;
    for (const auto &[text, stretchAfter] :
        { std::pair { QStringLiteral("Not at all likely"), true },
            std::pair { QStringLiteral("Extremely likely"), false } }) {
        QLabel *label = styledLabel(text, Theme::TextStyle::caption, this);
        label->setWordWrap(false);
        Theme::setForeground(label, Theme::secondaryColor());
        ends->addWidget(label);
        // The stretch between the two labels pushes the first to the left end and the second to
        // the right end.
        if (stretchAfter)
            ends->addStretch(1);
    }
    // The end labels span the score row, not the whole card.
    auto *endsBox = new QWidget(this);
    endsBox->setLayout(ends);
    ends->setContentsMargins(0, 0, 0, 0);
    // Eleven buttons of 30 with ten gaps of 4 make 370. The width follows from the same diameter
    // and spacing as the row above, so a change to either keeps the two aligned.
    endsBox->setFixedWidth(11 * ScoreButton::diameter + 10 * scores->spacing());
    layout->addWidget(endsBox);

    m_reasonBlock = new QWidget(this);
    auto *reasonLayout = new QVBoxLayout(m_reasonBlock);
    reasonLayout->setContentsMargins(0, 4, 0, 0);
    reasonLayout->setSpacing(spacing);
    QLabel *reasonLabel
        = styledLabel(QStringLiteral("What's the main reason for your score? (optional)"),
            Theme::TextStyle::caption, m_reasonBlock);
    Theme::setForeground(reasonLabel, Theme::secondaryColor());
    reasonLayout->addWidget(reasonLabel);
    m_reason = new QPlainTextEdit(m_reasonBlock);
    // The caption labels the editor for assistive technology.
    reasonLabel->setBuddy(m_reason);
    m_reason->setObjectName(QStringLiteral("nps-reason"));
    m_reason->setAccessibleName(
        QStringLiteral("What's the main reason for your score? (optional)"));
    m_reason->setFont(Theme::font(Theme::TextStyle::callout));
    m_reason->setFrameShape(QFrame::NoFrame);
    // Tab moves on to the next control instead of typing a tab character, so the keyboard can
    // leave the editor.
    m_reason->setTabChangesFocus(true);
    m_reason->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    auto *reasonBox = new CodeBox(m_reason, m_reasonBlock);
    reasonBox->layout()->setContentsMargins(4, 4, 4, 4);
    reasonBox->setMinimumHeight(60);
    reasonBox->setMaximumHeight(90);
    reasonLayout->addWidget(reasonBox);

    auto *submitRow = new QHBoxLayout;
    submitRow->addStretch(1);
    m_submit = new QPushButton(QStringLiteral("Submit feedback"), m_reasonBlock);
    m_submit->setObjectName(QStringLiteral("nps-submit"));
    // Also while the spinner takes the label's place.
    m_submit->setAccessibleName(QStringLiteral("Submit feedback"));
    Theme::setButtonStyle(m_submit, Theme::ButtonStyle::prominent);
    m_submit->setAutoDefault(false);
    // The spinner takes the label's place inside the button while the answer is sent, and the
    // button keeps its width meanwhile.
    m_submit->setMinimumWidth(m_submit->sizeHint().width());
    m_submitSpinner = new ProgressSpinner(ProgressSpinner::Size::small, m_submit);
    auto *inButton = new QHBoxLayout(m_submit);
    inButton->setContentsMargins(0, 0, 0, 0);
    inButton->addWidget(m_submitSpinner, 0, Qt::AlignCenter);
    m_submitSpinner->hide();
    submitRow->addWidget(m_submit);
    reasonLayout->addLayout(submitRow);
    layout->addWidget(m_reasonBlock);
    connect(m_submit, &QPushButton::clicked, this, &NPSFeedbackCard::submit);

    m_thanksRow = new QWidget(this);
    auto *thanks = new QHBoxLayout(m_thanksRow);
    thanks->setContentsMargins(0, 4, 0, 0);
    thanks->setSpacing(6);
    thanks->addWidget(new CheckmarkBadge(m_thanksRow), 0, Qt::AlignVCenter);
    // Told to assistive technology when it appears, as the end of the card's road.
    m_thanks = new Accessibility::StatusText(
        Accessibility::StatusText::Presentation::shown, m_thanksRow);
    Theme::setTextStyle(m_thanks, Theme::TextStyle::callout);
    thanks->addWidget(m_thanks, 1, Qt::AlignVCenter);
    layout->addWidget(m_thanksRow);

    // Sets the first visibility of the reason block and the thanks row. The card is not visible
    // yet, so nothing animates, and the signal sent here comes before a caller can connect to it.
    render();
}

bool NPSFeedbackCard::isSubmitted(ViewEnvironment *environment)
{
    return environment->services().store->boolean(submittedKey());
}

QString NPSFeedbackCard::reasonText() const
{
    return m_reason->toPlainText();
}

void NPSFeedbackCard::selectScore(int score)
{
    if (m_phase.is<Phase::Submitting>() || m_phase.is<Phase::Thanks>())
        return;
    // Without this check a score of 11 would open the reason block while no button is selected.
    if (score < 0 || score > 10)
        return;
    m_phase = Phase::Scored { score };
    render();
}

void NPSFeedbackCard::submit()
{
    const auto *scored = m_phase.as<Phase::Scored>();
    // Only a chosen score can be submitted. Since the phase changes just below, a second call
    // during the pause also ends here and sends nothing twice.
    if (!scored)
        return;
    // The score is copied out because the next assignment replaces the phase that holds it.
    const int score = scored->score;
    m_phase = Phase::Submitting {};
    render();

    const TelemetryEvents::Event event = TelemetryEvents::npsSubmitted(score, reasonText());
    TelemetryEvents::emitEvent(event.name, event.data);
    // Stored before the pause, so isSubmitted() can see the answer even if the card is destroyed
    // before the pause ends.
    m_environment->services().store->set(QVariant(true), submittedKey());
    m_hasAnswered = true;
    // Announced now rather than after the pause, so a host whose screen is left meanwhile does not
    // report a dismissal as well.
    emit answered();

    // The pause belongs to the application, not the card: it ends even after the host has gone,
    // and then finds nothing to update.
    QTimer::singleShot(
        submitPause, QCoreApplication::instance(), [card = QPointer<NPSFeedbackCard>(this)] {
            if (card)
                card->finishSubmission();
        });
}

void NPSFeedbackCard::finishSubmission()
{
    m_phase = Phase::Thanks {};
    render();
    // Called last, as the owner may hide the card or schedule its deletion in the callback. It
    // also runs when the card was dismissed during the pause, since hiding does not cancel the
    // timer.
    if (m_onSubmitted)
        m_onSubmitted();
}

// Dismissing does not write the submitted flag; only submit() does.
void NPSFeedbackCard::dismiss()
{
    // A card that has sent its score hides without a dismissal: one card, one answer.
    if (!m_hasAnswered) {
        TelemetryEvents::emitEvent(QStringLiteral("nps_dismissed"), {});
        m_hasAnswered = true;
        emit answered();
    }
    m_didDismiss = true;
    hide();
}

void NPSFeedbackCard::render()
{
    const auto *scored = m_phase.as<Phase::Scored>();
    const bool submitting = m_phase.is<Phase::Submitting>();
    // At most one button matches. In a phase without a score all are deselected, and the fade is
    // used only while the card is on screen.
    for (int score = 0; score < m_scoreButtons.size(); ++score)
        static_cast<ScoreButton *>(m_scoreButtons[score])
            ->setSelected(scored && scored->score == score, isVisible());

    m_reasonBlock->setVisible(scored || submitting);
    m_submit->setEnabled(!submitting);
    // The text is emptied to make room for the spinner; the minimum width set in the constructor
    // keeps the button from shrinking.
    m_submit->setText(submitting ? QString() : QStringLiteral("Submit feedback"));
    m_submitSpinner->setVisible(submitting);
    m_thanksRow->setVisible(m_phase.is<Phase::Thanks>());
    m_thanks->setStatus(
        m_phase.is<Phase::Thanks>() ? QStringLiteral("Thanks for the feedback.") : QString());
    // Sent after the widgets are updated, so a receiver finds them already in the new phase.
    emit phaseChanged();
}

void NPSFeedbackCard::paintEvent(QPaintEvent *)
{
    const QColor fill = Theme::cardFill();
    QColor outline = Theme::secondaryColor();
    outline.setAlphaF(outline.alphaF() * 0.25);
    Theme::paintRoundedPanel(this, cornerRadius, fill, outline);
}

void NPSFeedbackCard::showEvent(QShowEvent *event)
{
    QFrame::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and do not count as an appearance. Hiding and showing the card again from code
    // does emit again, so a receiver that wants the first time only has to keep track itself.
    if (!event->spontaneous())
        emit appeared();
}

} // namespace qora
