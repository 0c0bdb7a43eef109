#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Model/Remediation.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace qora {

class NPSCardHost;
class NPSFeedbackCard;
class ScreenScaffold;
class ViewEnvironment;

/**
 * One row of the Java version chooser: a borderless radio button whose whole area (radio image,
 * title, description) responds to clicks. While chosen it shows a filled radio image and is the
 * checked one of its rows for assistive technology; the arrow keys move the choice. Main thread
 * only.
 */
class JavaVersionRow : public QAbstractButton {
    Q_OBJECT

public:
    explicit JavaVersionRow(int major, QWidget *parent = nullptr);

    int major() const { return m_major; }
    bool isChosen() const { return isChecked(); }
    void setChosen(bool chosen);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void checkStateSet() override;

private:
    int m_major;
    QWidget *m_radio = nullptr;
};

/**
 * The choice of a Java major version to install: one radio row per offered major (25, 21, 17), the
 * chosen one filled and checked. It owns no choice of its own: it
 * reads and writes the integer its owner binds it to. Main thread only.
 */
class JavaVersionChooserView : public QWidget {
    Q_OBJECT

public:
    /// Reads and writes the owner's chosen major.
    struct Binding {
        std::function<int()> get;
        std::function<void(int)> set;
    };

    using Row = JavaVersionRow;

    /// `screenContext` names the verdict in the rows' identifiers ("d1", "d3").
    JavaVersionChooserView(
        Binding chosenMajor, const QString &screenContext, QWidget *parent = nullptr);

    static const QList<int> &majors();
    static QString title(int major);
    static QString description(int major);

    /// The row of `major`, or null.
    Row *row(int major) const;
    /// Shows the binding's current value (after it changed elsewhere).
    void refresh();

private:
    Binding m_chosenMajor;
    QList<Row *> m_rows;
};

/**
 * The diagnose screen's verdict panel: the verdict's headline and explanation, and the actions that
 * fit it. No Java or a legacy-only Java gets the version chooser with an install button (and, for
 * legacy Java, "Keep my current Java"); a modern Java without JAVA_HOME gets its proposed fix; a
 * working set-up gets "Continue to system audit" and, until the user has answered it once, the
 * recommendation-score card; an undiagnosable set-up gets only "Continue to system audit". The
 * panel decides nothing: every action goes to its owner through a callback. It sends
 * "chooser_shown" each time a chooser column comes on screen and follows the score card's host
 * rules ("nps_shown" once, "nps_dismissed" when left unanswered). Main thread only.
 */
class DiagnosisDetailView : public QWidget {
    Q_OBJECT

public:
    struct Callbacks {
        std::function<void(const Remediation &)> onRemediate = {};
        std::function<void(int)> onInstallChosen = {};
        std::function<void()> onKeepLegacy = {};
        std::function<void()> onContinue = {};
    };

    /// The panel's choices and whether the score card is on it; a fresh panel starts from the
    /// owner's values. What the card did in this visit is the card host's (`npsHost()`).
    struct PanelState {
        int d1ChosenMajor = 25;
        int d3ChosenMajor = 25;
        bool showNPSOnNoErrors = true;
        bool operator==(const PanelState &) const = default;
    };

    /// The initial state a diagnose screen gives a new panel: both choosers at 25, the score card
    /// offered unless the user has already submitted a score.
    static PanelState initialState(ViewEnvironment *environment);

    DiagnosisDetailView(ViewEnvironment *environment, Diagnosis diagnosis,
        std::optional<Remediation> d1Remediation, std::optional<Remediation> d2Remediation,
        Callbacks callbacks, PanelState initial, QWidget *parent = nullptr);

    const Diagnosis &diagnosis() const { return m_diagnosis; }
    PanelState panelState() const;
    /// The score card's host: offered, shown and submitted in this visit.
    NPSCardHost *npsHost() const { return m_nps; }

    /// The score card's host rules.
    void npsAppeared();
    void npsSubmitted();
    /// "Continue to system audit" of a working set-up: reports an unanswered card, then leaves.
    void continueFromAllSet();

    ScreenScaffold *scaffold() const { return m_scaffold; }
    /// The chooser of a D1 or D3 verdict, else null.
    JavaVersionChooserView *chooser() const { return m_chooser; }
    /// The install button of a D1 or D3 verdict, else null.
    QPushButton *installButton() const { return m_install; }
    /// The score card while it is on the panel, else null.
    NPSFeedbackCard *npsCard() const;

private:
    QWidget *makeContent();
    QWidget *makeAllSetColumn();
    QWidget *makeChooserColumn(const QString &context, int PanelState::*chosen);
    void setChosenMajor(int PanelState::*chosen, int major);

    ViewEnvironment *m_environment;
    Diagnosis m_diagnosis;
    std::optional<Remediation> m_d1Remediation;
    std::optional<Remediation> m_d2Remediation;
    Callbacks m_callbacks;
    PanelState m_state;
    NPSCardHost *m_nps;

    ScreenScaffold *m_scaffold = nullptr;
    JavaVersionChooserView *m_chooser = nullptr;
    QPushButton *m_install = nullptr;
};

} // namespace qora
