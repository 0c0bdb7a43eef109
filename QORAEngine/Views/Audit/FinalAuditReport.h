#pragma once

#include "QORAEngine/Model/SystemProfile.h"
#include "QORAEngine/Views/Common/StartTask.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace qora {

class NPSCardHost;
class NPSFeedbackCard;
class ScreenScaffold;
class ViewEnvironment;

/**
 * The last screen of the audit on a developer's Mac: the Mac is profiled once more, so that a tool
 * installed during the audit shows as installed, then three status rows (Xcode Command Line Tools,
 * Homebrew, Warp), the recommendation-score card while it is offered, and "Done — back to home",
 * which hands control back through `onDone`. Changes nothing on the Mac. Main thread only; the
 * profile is taken on a worker thread and stops when the report is hidden or goes.
 */
class FinalAuditReport : public QWidget {
    Q_OBJECT

public:
    struct Row {
        QString mark; // ✓, ✗ or →
        QColor color;
        QString text;
        bool operator==(const Row &) const = default;
    };

    /// The status rows for a profile, top to bottom.
    static QList<Row> rows(const SystemProfile &profile);

    FinalAuditReport(SystemProfile initialProfile, std::function<void()> onDone,
        ViewEnvironment *environment, QWidget *parent = nullptr);

    const SystemProfile &initialProfile() const { return m_initialProfile; }
    const std::optional<SystemProfile> &freshProfile() const { return m_freshProfile; }
    /// The fresh profile once it is there, the initial one before.
    const SystemProfile &shownProfile() const;

    void npsAppeared();
    void npsSubmitted();
    /// "Done — back to home".
    void done();

    bool showNPS() const;
    bool didEmitNPSShown() const;
    bool didSubmitNPSThisVisit() const;

    ScreenScaffold *scaffold() const { return m_scaffold; }
    /// The block of status rows ("audit-final-report").
    QWidget *rowsBlock() const { return m_rowsBlock; }
    /// The shown rows as "<mark> <text>", top to bottom.
    QStringList shownRows() const;
    /// Null while the card is not offered.
    NPSFeedbackCard *npsCard() const;
    QPushButton *doneButton() const { return m_done; }
    StartTask *refreshTask() const { return m_refresh; }

    static constexpr int spacing = 18;
    static constexpr int rowSpacing = 6;

private:
    QCoro::Task<> refreshProfile(TaskToken token);
    void renderRows();

    SystemProfile m_initialProfile;
    std::function<void()> m_onDone;
    ViewEnvironment *m_environment;
    std::optional<SystemProfile> m_freshProfile;
    NPSCardHost *m_nps;

    ScreenScaffold *m_scaffold = nullptr;
    QWidget *m_rowsBlock = nullptr;
    QList<std::pair<QLabel *, QLabel *>> m_rowLabels; // mark, text
    QPushButton *m_done = nullptr;
    StartTask *m_refresh = nullptr;
};

} // namespace qora
