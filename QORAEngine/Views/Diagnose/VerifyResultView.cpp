/*
 * Shows how a fix turned out: the constructor reduces the remediation and the verifier's result to
 * one status, and that status picks the texts and the row of actions. The output blocks show what
 * the check reported whatever the status, with a warning added when a legacy Java was kept and the
 * check passed. One status also offers a follow-up step, whose buttons the owner locks and unlocks
 * through setJavaHomeBusy() while that step runs.
 */
#include "QORAEngine/Views/Diagnose/VerifyResultView.h"

#include "QORAEngine/Model/JavaProfile.h"
#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Accessibility.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Diagnose/FlowControls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qora {

namespace {

struct Texts {
    QString title;
    QString explainer;
};

// The kind of fix changes the title for passed and failed. It is ignored for needsJavaHome,
// because status() gives that one only to fixes that are not about JAVA_HOME. The failed case
// leaves the switch, so the last return also covers a value without a case.
Texts texts(VerifyResultView::Status status, bool javaHomeKind)
{
    switch (status) {
    case VerifyResultView::Status::passed:
        return { javaHomeKind ? QStringLiteral("Java configured")
                              : QStringLiteral("Java installed"),
            QStringLiteral("Here's the actual output from a fresh `'java -version'`.") };
    case VerifyResultView::Status::needsJavaHome:
        return { QStringLiteral("Java installed"),
            QStringLiteral("Java is installed, but your shell doesn't know where to find it yet. "
                           "One more step.") };
    case VerifyResultView::Status::failed:
        break;
    }
    return { javaHomeKind ? QStringLiteral("Java configuration incomplete")
                          : QStringLiteral("Java install incomplete"),
        QStringLiteral("The remediation completed but Java still isn't running correctly. Read the "
                       "article.") };
}

} // namespace

VerifyResultView::VerifyResultView(Remediation remediation, Verifier::Result result,
    std::function<void()> onContinue, std::function<void()> onBack,
    std::function<void()> onSetJavaHome, QWidget *parent)
    : QWidget(parent)
    , m_remediation(std::move(remediation))
    , m_result(std::move(result))
    , m_status(status(m_remediation, m_result))
    , m_onContinue(std::move(onContinue))
    , m_onBack(std::move(onBack))
    , m_onSetJavaHome(std::move(onSetJavaHome))
{
    // The status was worked out from the members, since the parameters had already been moved
    // from; m_remediation and m_result therefore have to be declared before m_status.
    const Texts shown = texts(m_status, m_remediation.isJavaHomeKind());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new ScreenScaffold(shown.title, shown.explainer, makeContent(), {}, this);
    layout->addWidget(m_scaffold);
}

VerifyResultView::Status VerifyResultView::status(
    const Remediation &remediation, const Verifier::Result &result)
{
    // Failure is tested first, so the later tests deal only with results that passed. What counts
    // as passing depends on the kind of fix, hence the argument.
    if (!result.isPassing(remediation.isJavaHomeKind()))
        return Status::failed;
    // A JAVA_HOME fix ends here as passed, so the user is not offered the same step again.
    if (remediation.isJavaHomeKind())
        return Status::passed;
    // An unset and an empty JAVA_HOME are treated alike. The test for a missing value has to stand
    // before the one that dereferences it.
    if (result.runsAnotherJava(remediation.installedJavaMajor()) || !result.javaHomeValue
        || result.javaHomeValue->isEmpty())
        return Status::needsJavaHome;
    return Status::passed;
}

QString VerifyResultView::shownVersionOutput(const QString &output)
{
    // The shell ends its output with a line feed, which a label would show as an empty last line.
    QString shown = output;
    // Each round removes one line ending, with or without a carriage return: "17\r\n\n" becomes
    // "17\r\n" and then "17". A carriage return that no line feed follows is kept, and output made
    // only of line endings ends up as "(no output)".
    while (shown.endsWith(u'\n')) {
        shown.chop(1);
        if (shown.endsWith(u'\r'))
            shown.chop(1);
    }
    return shown.isEmpty() ? QStringLiteral("(no output)") : shown;
}

QWidget *VerifyResultView::makeContent()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    // This asks whether the check passed, not whether the status is passed. A result that still
    // needs JAVA_HOME counts as passing too, so its block carries the pass name.
    const bool passing = m_result.isPassing(m_remediation.isJavaHomeKind());
    QWidget *versionBlock = makeOutputBlock(
        QStringLiteral("java -version"), shownVersionOutput(m_result.javaVersionOutput));
    versionBlock->setObjectName(
        passing ? QStringLiteral("verify-result-pass") : QStringLiteral("verify-result-fail"));
    layout->addWidget(versionBlock);
    // Only a missing value is shown as "(unset)"; a variable that is set but empty gives an empty
    // box.
    layout->addWidget(makeOutputBlock(
        QStringLiteral("JAVA_HOME"), m_result.javaHomeValue.value_or(QStringLiteral("(unset)"))));
    if (passing && m_remediation.is<Remediation::KeepCurrentLegacyJava>())
        layout->addWidget(makeLegacyWarning());
    layout->addWidget(makeActions());
    return content;
}

QWidget *VerifyResultView::makeOutputBlock(const QString &label, const QString &value)
{
    auto *block = new QWidget;
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto *caption = new SelectableLabel(label, block);
    Theme::setTextStyle(caption, Theme::TextStyle::caption);
    Theme::setForeground(caption, Theme::secondaryColor());
    layout->addWidget(caption);

    auto *text = new SelectableLabel(value);
    QFont font = Theme::codeFont();
    // Takes the code font at the size of callout text. pixelSize() returns -1 for a font sized in
    // points, so the theme's callout font has to be set in pixels for this to work.
    font.setPixelSize(Theme::font(Theme::TextStyle::callout).pixelSize());
    text->setFont(font);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(new CodeBox(text, block));
    return block;
}

QWidget *VerifyResultView::makeLegacyWarning()
{
    // The version comes from the output of the check, not from the remediation, so the warning
    // names the Java that really ran, such as "Java 8".
    const auto major = javaMajorVersion(m_result.javaVersionOutput);
    const QString version = major ? QString::number(*major) : QStringLiteral("this old version");
    // Yellow at 15 % inside an outline of yellow at 60 %.
    auto *warning = new NoticeBox(QStringLiteral("JAVA_HOME is now set, but Java ") + version
            + QStringLiteral(" cannot run software that requires a newer Java."),
        Theme::yellowColor(), 0.15, 0.6);
    warning->setObjectName(QStringLiteral("verify-legacy-warning"));
    return warning;
}

QWidget *VerifyResultView::makeActions()
{
    auto *actions = new QWidget;
    // Created without a parent because its place depends on the status: it becomes the layout of
    // the actions widget itself or, for needsJavaHome, a part of a column that already holds that
    // place.
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    row->setContentsMargins(0, 0, 0, 0);

    switch (m_status) {
    case Status::passed: {
        QPushButton *next
            = continueToAuditButton(Theme::ButtonStyle::prominent, m_onContinue, actions);
        makeDefaultAction(next);
        row->addWidget(next, 0, Qt::AlignVCenter);
        actions->setLayout(row);
        break;
    }
    case Status::needsJavaHome: {
        auto *column = new QVBoxLayout(actions);
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(10);
        auto *heading = new SelectableLabel(QStringLiteral("Now point JAVA_HOME at the new Java"));
        Theme::setTextStyle(heading, Theme::TextStyle::headline);
        Accessibility::markAsHeading(heading);
        column->addWidget(heading);

        // A press while busy is ignored as well as prevented: one press, one re-profile.
        m_setJavaHome = largeButton(
            QStringLiteral("Set JAVA_HOME (recommended)"), Theme::ButtonStyle::prominent,
            [this, onSetJavaHome = m_onSetJavaHome] {
                if (!m_javaHomeBusy && onSetJavaHome)
                    onSetJavaHome();
            },
            actions);
        makeDefaultAction(m_setJavaHome);
        // Bordered, so that it looks secondary to the prominent button it stands beside. It stays
        // available, as the JAVA_HOME step is recommended but not forced.
        m_continueBeside
            = continueToAuditButton(Theme::ButtonStyle::bordered, m_onContinue, actions);
        m_javaHomeSpinner = new ProgressSpinner(ProgressSpinner::Size::small, actions);
        // Hidden until setJavaHomeBusy() shows it.
        m_javaHomeSpinner->hide();
        row->addWidget(m_setJavaHome, 0, Qt::AlignVCenter);
        row->addWidget(m_continueBeside, 0, Qt::AlignVCenter);
        row->addWidget(m_javaHomeSpinner, 0, Qt::AlignVCenter);
        column->addLayout(row);
        onEachAppearance(actions, [this] { reportFollowUpOffered(); });
        break;
    }
    // No way on to the audit is offered here, only the article and the way back.
    case Status::failed: {
        auto *article = new LinkButton(
            QStringLiteral("Open the article"),
            [] { return ProductConfig::current().urls.javaUnableToLocate; }, actions);
        QPushButton *back = backToDiagnosisButton(m_onBack, actions);
        row->addWidget(article, 0, Qt::AlignVCenter);
        row->addWidget(back, 0, Qt::AlignVCenter);
        actions->setLayout(row);
        break;
    }
    }
    // Takes up the free width on the right, so the buttons stay together at the left.
    row->addStretch(1);
    return actions;
}

void VerifyResultView::setJavaHomeBusy(bool busy)
{
    m_javaHomeBusy = busy;
    // The two buttons and the spinner are created together, and only for needsJavaHome, so this
    // one test covers all three. For the other statuses only the flag changes.
    if (!m_setJavaHome)
        return;
    m_setJavaHome->setEnabled(!busy);
    // The JAVA_HOME step leads on by itself when it ends.
    m_continueBeside->setEnabled(!busy);
    m_javaHomeSpinner->setVisible(busy);
}

void VerifyResultView::reportFollowUpOffered()
{
    // The id is that of the fix already carried out, not of the JAVA_HOME step now offered. It is
    // sent each time the actions appear, so one result can report it more than once.
    TelemetryEvents::emitEvent(QStringLiteral("verify_offered_followup"),
        { { QStringLiteral("first_remediation_id"), m_remediation.id() } });
}

} // namespace qora
