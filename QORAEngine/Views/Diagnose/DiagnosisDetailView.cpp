/*
 * Builds the verdict panel around one content column, chosen by visiting the diagnosis and set
 * into a scaffold once, during construction. For two of the verdicts that column holds the version
 * chooser, which reads and writes the panel's own state through a pair of functions, so the
 * install button and its label work from the same number the rows show. Presses lead to the
 * owner's callbacks; for a working set-up the score card's host is told first. The host must exist
 * before the content is built, because that column asks it for a card.
 */
#include "QORAEngine/Views/Diagnose/DiagnosisDetailView.h"

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Services/Telemetry/TelemetryEvents.h"
#include "QORAEngine/Views/Common/Controls.h"
#include "QORAEngine/Views/Common/NPSCardHost.h"
#include "QORAEngine/Views/Common/NPSFeedbackCard.h"
#include "QORAEngine/Views/Common/ProgressSpinner.h"
#include "QORAEngine/Views/Common/ScreenScaffold.h"
#include "QORAEngine/Views/Common/Theme.h"
#include "QORAEngine/Views/Diagnose/FlowControls.h"

#include "QORAEngine/Views/Common/Accessibility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qora {

namespace {

// The chooser always reports the recommended major as the one it offered first.
constexpr int defaultOfferedMajor = 25;

// The radio image of a row: a filled ring in the accent colour while chosen, an empty circle in
// the secondary colour otherwise.
class RadioMark : public QWidget {
public:
    explicit RadioMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(18, 18);
        // The mark lies on top of its row. Letting mouse events through leaves a press on the mark
        // to the row, which is the actual button.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setChosen(bool chosen)
    {
        m_chosen = chosen;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen straddles the path it draws, so the circle is pulled in by 1 on each side: in the
        // 18 by 18 widget it runs from 1 to 17, and the 1.5 wide stroke reaches from 0.25 to 17.75
        // without being clipped.
        const QRectF circle = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (m_chosen) {
            painter.setPen(QPen(Theme::linkColor(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(circle);
            painter.setPen(Qt::NoPen);
            painter.setBrush(Theme::linkColor());
            // A quarter of the width on each side leaves a dot of half the size: the circle is 16
            // wide, the inset 4 and the dot 8.
            const qreal inset = circle.width() * 0.25;
            painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
        } else {
            painter.setPen(QPen(Theme::secondaryColor(), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(circle);
        }
    }

private:
    bool m_chosen = false;
};

QLabel *textLabel(const QString &text, Theme::TextStyle style, QWidget *parent)
{
    auto *label = new SelectableLabel(text, parent);
    Theme::setTextStyle(label, style);
    return label;
}

// Where the verdict's JDK lives, for the verdicts that name one: found by macOS or kept by a
// version manager in its own folder.
QString jdkLocation(const Diagnosis &diagnosis)
{
    // Borrowed from the diagnosis, not copied, so it is used only within this call. Verdicts
    // without a JDK to name leave it null and get an empty string.
    const JDKInfo *jdk = nullptr;
    if (const auto *unset = diagnosis.as<Diagnosis::D2_HomeUnset>())
        jdk = &unset->detectedJDK;
    else if (const auto *legacy = diagnosis.as<Diagnosis::D3_LegacyOnly>())
        jdk = &legacy->detectedJDK;
    else if (const auto *set = diagnosis.as<Diagnosis::D4_ModernHomeSet>())
        jdk = &set->detectedJDK;
    if (!jdk)
        return {};
    // There is no default case, so a compiler with switch warnings on can point out a newly added
    // source. Until such a source has a case here, it falls through to the empty string and the
    // panel shows no location line.
    switch (jdk->source) {
    case JDKSource::javaLocator:
        return QStringLiteral("Listed by macOS's Java locator (/usr/libexec/java_home).");
    case JDKSource::jdkFolder:
        return QStringLiteral("Found in /Library/Java/JavaVirtualMachines.");
    case JDKSource::sdkman:
        return QStringLiteral("Kept by SDKMAN, in ~/.sdkman/candidates/java.");
    case JDKSource::mise:
        return QStringLiteral("Kept by mise, in ~/.local/share/mise/installs/java.");
    case JDKSource::asdf:
        return QStringLiteral("Kept by asdf, in ~/.asdf/installs/java.");
    }
    return {};
}

// The content column with the line that says where the verdict's JDK lives on top.
QWidget *withJDKLocation(const Diagnosis &diagnosis, QWidget *content)
{
    const QString where = jdkLocation(diagnosis);
    // The cast gives null when the content has no layout or one that is not a box layout. The
    // content is then returned as it came, because the line could not be inserted at the top.
    auto *column = qobject_cast<QBoxLayout *>(content->layout());
    if (where.isEmpty() || !column)
        return content;
    QLabel *label = textLabel(where, Theme::TextStyle::footnote, content);
    label->setObjectName(QStringLiteral("diagnose-jdk-location"));
    Theme::setForeground(label, Theme::secondaryColor());
    // Index 0 puts the line above what the verdict's branch has already added, so this has to run
    // on a finished column.
    column->insertWidget(0, label);
    return content;
}

// Shared by the building of the button and by later changes of the choice, so both write the label
// the same way, as in "Install Java 21".
QString installLabel(int major)
{
    return QStringLiteral("Install Java ") + QString::number(major);
}

} // namespace

JavaVersionRow::JavaVersionRow(int major, QWidget *parent)
    : QAbstractButton(parent)
    , m_major(major)
{
    // One choice of three: a radio button, the arrow keys moving the choice between the rows.
    setCheckable(true);
    // Qt groups auto-exclusive buttons by their parent widget. The rows of one chooser share the
    // chooser as parent, so checking one unchecks the others without a button group; rows put
    // under separate parents would no longer exclude each other.
    setAutoExclusive(true);
    Accessibility::setRole(this, QAccessible::RadioButton);
    // Tab focus alone means that a mouse click does not move the keyboard focus to the row.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(JavaVersionChooserView::title(major));
    setAccessibleDescription(JavaVersionChooserView::description(major));

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *radio = new RadioMark(this);
    // Kept as a plain QWidget pointer, since the header cannot name a type local to this source
    // file. checkStateSet() casts it back to RadioMark, so nothing else may be stored here.
    m_radio = radio;
    // Top alignment keeps the mark beside the heading instead of centring it against the heading
    // and description together.
    layout->addWidget(radio, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    QLabel *heading
        = textLabel(JavaVersionChooserView::title(major), Theme::TextStyle::headline, this);
    texts->addWidget(heading);
    QLabel *detail = textLabel(
        JavaVersionChooserView::description(major), Theme::TextStyle::subheadline, this);
    Theme::setForeground(detail, Theme::secondaryColor());
    texts->addWidget(detail);
    layout->addLayout(texts, 1);
    layout->addStretch(0);
}

void JavaVersionRow::setChosen(bool chosen)
{
    if (chosen == isChecked())
        return;
    // The chosen row of an exclusive set is unchosen only by choosing another; the chooser
    // does that, this is for a row on its own.
    if (!chosen)
        setAutoExclusive(false);
    // Qt refuses to uncheck the checked button of an auto-exclusive set, which is why exclusivity
    // is off at this point when unchoosing. When choosing, it is still on, and this call also
    // unchecks the sibling that was checked before. The next line restores it for both cases.
    setChecked(chosen);
    setAutoExclusive(true);
}

void JavaVersionRow::checkStateSet()
{
    QAbstractButton::checkStateSet();
    static_cast<RadioMark *>(m_radio)->setChosen(isChecked());
}

void JavaVersionRow::paintEvent(QPaintEvent *)
{
    // The ring shows where the keyboard is, as the standard controls draw theirs: not after a
    // click, nor for the focus a screen change hands on.
    if (!hasFocus() || !window()->testAttribute(Qt::WA_KeyboardFocusChange))
        return;
    // The mark and the labels are child widgets that paint themselves, so the row adds only the
    // focus ring. The base class has no drawing to call, as its paintEvent is pure virtual.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ring = Theme::accentColor();
    ring.setAlphaF(0.5);
    painter.setPen(QPen(ring, 2.0));
    // With a pen 2 wide, an inset of 1 brings the outer edge of the ring exactly to the edge of
    // the row, so no side is cut off.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
}

void JavaVersionRow::showEvent(QShowEvent *event)
{
    // The row is one button: its texts are its label, not selectable text, and clicks on them
    // choose the row.
    for (QLabel *label : findChildren<QLabel *>()) {
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setFocusPolicy(Qt::NoFocus);
        // Without this a label would be the target of a press on the text, and the row would not
        // be the first to receive it. These settings are made again at each show, which changes
        // nothing the second time.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QAbstractButton::showEvent(event);
}

JavaVersionChooserView::JavaVersionChooserView(
    Binding chosenMajor, const QString &screenContext, QWidget *parent)
    : QWidget(parent)
    , m_chosenMajor(std::move(chosenMajor))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(10);
    for (const int major : majors()) {
        auto *row = new Row(major, this);
        // The context keeps the identifiers of the two verdicts apart: "d1" and 25 give
        // "diagnosis-d1-pick-java-25".
        row->setObjectName(QStringLiteral("diagnosis-") + screenContext
            + QStringLiteral("-pick-java-") + QString::number(major));
        // The handler listens to clicked, which setChecked() does not emit, so a refresh() that
        // checks a row cannot write back to the binding and start a loop. The new major goes to
        // the owner first and is then read back, so the rows follow what the owner stored. Both
        // functions of the binding must be set, since calling an empty std::function throws.
        connect(row, &QAbstractButton::clicked, this, [this, major] {
            m_chosenMajor.set(major);
            refresh();
        });
        layout->addWidget(row);
        m_rows.append(row);
    }
    // Checks the row of the value the owner already holds. A bound value outside the offered
    // majors matches no row and leaves them all unchecked.
    refresh();
}

const QList<int> &JavaVersionChooserView::majors()
{
    // The order here is the order of the rows on screen. The list is built once and lives until
    // the program ends, so the returned reference stays valid for callers.
    static const QList<int> offered { 25, 21, 17 };
    return offered;
}

QString JavaVersionChooserView::title(int major)
{
    if (major == 25)
        return QStringLiteral("Java 25 (recommended)");
    return QStringLiteral("Java ") + QString::number(major);
}

QString JavaVersionChooserView::description(int major)
{
    switch (major) {
    case 25:
        return QStringLiteral("Current LTS (long-term support). Recommended for most users.");
    case 21:
        return QStringLiteral(
            "Previous LTS, good until 2031. Used in some workplaces and university courses.");
    case 17:
        return QStringLiteral(
            "Older LTS, good until 2029. Used in some workplaces and university courses.");
    // A major that is not offered gets an empty description, while title() still gives it a plain
    // "Java" with its number.
    default:
        return {};
    }
}

JavaVersionRow *JavaVersionChooserView::row(int major) const
{
    for (Row *row : m_rows)
        if (row->major() == major)
            return row;
    return nullptr;
}

void JavaVersionChooserView::refresh()
{
    // Read once, so that all rows are compared with the same value. Going from 25 to 17, the first
    // row unchecks itself and the last one is checked; going from 17 to 25, checking the first row
    // already unchecks the last, which then has nothing to do.
    const int chosen = m_chosenMajor.get();
    for (Row *row : m_rows)
        row->setChosen(row->major() == chosen);
}

NPSFeedbackCard *DiagnosisDetailView::npsCard() const
{
    return m_nps->card();
}

DiagnosisDetailView::PanelState DiagnosisDetailView::panelState() const
{
    // A copy of the panel's state whose card flag is replaced by the host's present answer. The
    // flag in m_state keeps the value the panel was started with, so reading m_state directly
    // could give an outdated one.
    PanelState state = m_state;
    state.showNPSOnNoErrors = m_nps->showNPS();
    return state;
}

DiagnosisDetailView::PanelState DiagnosisDetailView::initialState(ViewEnvironment *environment)
{
    PanelState state;
    state.showNPSOnNoErrors = !NPSFeedbackCard::isSubmitted(environment);
    return state;
}

DiagnosisDetailView::DiagnosisDetailView(ViewEnvironment *environment, Diagnosis diagnosis,
    std::optional<Remediation> d1Remediation, std::optional<Remediation> d2Remediation,
    Callbacks callbacks, PanelState initial, QWidget *parent)
    : QWidget(parent)
    , m_environment(environment)
    , m_diagnosis(std::move(diagnosis))
    , m_d1Remediation(std::move(d1Remediation))
    , m_d2Remediation(std::move(d2Remediation))
    , m_callbacks(std::move(callbacks))
    , m_state(initial)
    , m_nps(new NPSCardHost(environment, initial.showNPSOnNoErrors, this))
{
    // From here on the members are read, not the parameters, because the diagnosis, the
    // remediations and the callbacks have been moved from.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new ScreenScaffold(m_diagnosis.title(), m_diagnosis.summary(),
        withJDKLocation(m_diagnosis, makeContent()),
        { .title = QStringLiteral("diagnose-headline"),
            .explainer = QStringLiteral("diagnose-detail") },
        this);
    layout->addWidget(m_scaffold);
}

QWidget *DiagnosisDetailView::makeContent()
{
    const auto column = [](int spacing) {
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(spacing);
        return std::pair { content, layout };
    };

    // One branch for each kind of verdict and no catch-all, so a new kind does not compile until
    // it gets its own content. The branches spell out their return type because std::visit needs
    // the same one from all of them.
    return std::visit(
        Overloaded {
            [this](const Diagnosis::D1_NoJDK &) -> QWidget * {
                QWidget *content
                    = makeChooserColumn(QStringLiteral("d1"), &PanelState::d1ChosenMajor);
                auto *other = new LinkButton(
                    QStringLiteral("Other Java install methods"),
                    [] { return ProductConfig::current().urls.javaDownload; }, content);
                other->setObjectName(QStringLiteral("remediation-secondary-link"));
                Theme::setTextStyle(other, Theme::TextStyle::footnote);
                content->layout()->addWidget(other);
                // The content is known here only as a QLayout, whose addWidget() takes no
                // alignment. It is set afterwards, and this order matters, as setAlignment() finds
                // only widgets already in the layout.
                content->layout()->setAlignment(other, Qt::AlignLeft);
                return content;
            },
            [&](const Diagnosis::D2_HomeUnset &) -> QWidget * {
                auto [content, layout] = column(8);
                // The fix is set only in the constructor and the content is built once, so a panel
                // made without one keeps its spinner. The owner has to build a new panel when the
                // fix is known.
                if (!m_d2Remediation) {
                    layout->addWidget(new ProgressSpinner(ProgressSpinner::Size::regular, content),
                        0, Qt::AlignLeft);
                    QLabel *choosing = textLabel(QStringLiteral("Choosing fix method…"),
                        Theme::TextStyle::footnote, content);
                    Theme::setForeground(choosing, Theme::secondaryColor());
                    layout->addWidget(choosing);
                    return content;
                }
                const Remediation fix = *m_d2Remediation;
                // The press comes long after this function has returned, so the handler keeps its
                // own copies of the callback and the fix. The branch itself may capture by
                // reference, because std::visit runs it at once.
                QPushButton *primary = largeButton(
                    fix.title(), Theme::ButtonStyle::prominent,
                    [onRemediate = m_callbacks.onRemediate, fix] {
                        if (onRemediate)
                            onRemediate(fix);
                    },
                    content);
                primary->setObjectName(QStringLiteral("remediation-primary-button"));
                layout->addWidget(primary, 0, Qt::AlignLeft);
                QLabel *detail = textLabel(fix.detail(), Theme::TextStyle::footnote, content);
                Theme::setForeground(detail, Theme::secondaryColor());
                layout->addWidget(detail);
                auto *article = new LinkButton(
                    QStringLiteral("Read the JAVA_HOME article"),
                    [] { return ProductConfig::current().urls.javaHome; }, content);
                Theme::setTextStyle(article, Theme::TextStyle::footnote);
                layout->addWidget(article, 0, Qt::AlignLeft);
                return content;
            },
            [this](const Diagnosis::D3_LegacyOnly &) -> QWidget * {
                QWidget *content
                    = makeChooserColumn(QStringLiteral("d3"), &PanelState::d3ChosenMajor);
                auto *keep = new QPushButton(QStringLiteral("Keep my current Java"), content);
                keep->setObjectName(QStringLiteral("diagnosis-d3-keep-legacy"));
                Theme::setButtonStyle(keep, Theme::ButtonStyle::plain);
                Theme::setTextStyle(keep, Theme::TextStyle::footnote);
                Theme::setForeground(keep, Theme::secondaryColor());
                // An auto-default button inside a dialog can become the one that Return presses.
                // Switching it off keeps this secondary choice from being taken that way.
                keep->setAutoDefault(false);
                connect(
                    keep, &QPushButton::clicked, this, [onKeepLegacy = m_callbacks.onKeepLegacy] {
                        if (onKeepLegacy)
                            onKeepLegacy();
                    });
                content->layout()->addWidget(keep);
                content->layout()->setAlignment(keep, Qt::AlignLeft);
                return content;
            },
            [this](const Diagnosis::D4_ModernHomeSet &) { return makeAllSetColumn(); },
            [this](const Diagnosis::NoErrorsFound &) { return makeAllSetColumn(); },
            [&](const Diagnosis::Unknown &) -> QWidget * {
                auto [content, layout] = column(8);
                // Goes straight to the owner's callback, since this column has no score card to
                // report on, unlike the one from makeAllSetColumn().
                layout->addWidget(continueToAuditButton(Theme::ButtonStyle::prominent,
                                      m_callbacks.onContinue, content),
                    0, Qt::AlignLeft);
                return content;
            },
        },
        m_diagnosis.value());
}

QWidget *DiagnosisDetailView::makeAllSetColumn()
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    // The press goes through continueFromAllSet() and not directly to the callback, so the card's
    // host hears of the exit first.
    layout->addWidget(continueToAuditButton(
                          Theme::ButtonStyle::prominent, [this] { continueFromAllSet(); }, content),
        0, Qt::AlignLeft);
    // The host may give no card, and the button then stands alone in the column.
    if (NPSFeedbackCard *card = m_nps->makeCard(content))
        layout->addWidget(card);
    return content;
}

// The member pointer says which of the two stored choices this column works on, so the same code
// serves both verdicts without mixing up their majors. With "d3" it reads and writes
// d3ChosenMajor, and its button is called "diagnosis-d3-install-chosen".
QWidget *DiagnosisDetailView::makeChooserColumn(const QString &context, int PanelState::*chosen)
{
    auto *content = new QWidget;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    // The chooser's constructor calls only the reading function. The writing one ends in
    // setChosenMajor(), which uses m_install, and that button is made only after this statement; a
    // chooser that wrote during construction would reach a null pointer.
    m_chooser = new JavaVersionChooserView(
        { [this, chosen] { return m_state.*chosen; },
            [this, chosen](int major) { setChosenMajor(chosen, major); } },
        context, content);
    layout->addWidget(m_chooser);

    m_install = largeButton(
        installLabel(m_state.*chosen), Theme::ButtonStyle::prominent,
        [this, chosen] {
            // Read when pressed: the choice may have changed since the button was built.
            if (const auto onInstallChosen = m_callbacks.onInstallChosen)
                onInstallChosen(m_state.*chosen);
        },
        content);
    m_install->setObjectName(
        QStringLiteral("diagnosis-") + context + QStringLiteral("-install-chosen"));
    layout->addWidget(m_install, 0, Qt::AlignLeft);

    // The context is captured as a copy, because the reference parameter is gone by the time the
    // column appears.
    onEachAppearance(
        content, [context] { TelemetryEvents::sendChooserShown(context, defaultOfferedMajor); });
    return content;
}

// Reached through the chooser's binding, which redraws its rows itself after the write. A caller
// from elsewhere would also have to call refresh() on the chooser, as this updates only the stored
// number and the button's label.
void DiagnosisDetailView::setChosenMajor(int PanelState::*chosen, int major)
{
    m_state.*chosen = major;
    m_install->setText(installLabel(major));
}

void DiagnosisDetailView::npsAppeared()
{
    m_nps->npsAppeared();
}

void DiagnosisDetailView::npsSubmitted()
{
    m_nps->npsSubmitted();
}

void DiagnosisDetailView::continueFromAllSet()
{
    // The host is told before the callback runs, because the owner may replace this panel in
    // response. The callback is called through a local copy, so the function object stays alive
    // even if the panel is deleted meanwhile.
    m_nps->exitRequested();
    if (const auto onContinue = m_callbacks.onContinue)
        onContinue();
}

} // namespace qora
