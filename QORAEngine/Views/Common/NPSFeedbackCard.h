#pragma once

#include "QORAEngine/Model/Overloaded.h"

#include <QFrame>
#include <QList>
#include <QString>

#include <chrono>
#include <functional>
#include <variant>

class QPlainTextEdit;
class QPushButton;

namespace qora {

class ProgressSpinner;
class ViewEnvironment;
namespace Accessibility {
class StatusText;
}

/**
 * The card that asks how likely the user is to recommend the product, from 0 to 10, with an
 * optional reason. Submitting sends "nps_submitted", stores the ".nps_submitted" flag (so that no
 * screen offers the card again) and, after a short pause, shows the thanks row and calls
 * `onSubmitted`; "Dismiss" sends "nps_dismissed" and hides the card on this screen only.
 *
 * Hosts decide whether to offer the card (`isSubmitted`) and count its appearances through
 * `appeared()`, emitted each time the card comes on screen. Main thread only.
 */
class NPSFeedbackCard : public QFrame {
    Q_OBJECT

public:
    class Phase {
    public:
        struct Scored {
            int score = 0; // chosen, not yet sent
            bool operator==(const Scored &) const = default;
        };
        struct NotYet {
            bool operator==(const NotYet &) const = default;
        };
        struct Submitting {
            bool operator==(const Submitting &) const = default;
        };
        struct Thanks {
            bool operator==(const Thanks &) const = default;
        };

        using Value = std::variant<Scored, NotYet, Submitting, Thanks>;

        template <VariantAlternative<Value> Case>
        Phase(Case &&c)
            : m_value(std::forward<Case>(c))
        {
        }

        const Value &value() const { return m_value; }
        template <class Case> bool is() const { return std::holds_alternative<Case>(m_value); }
        template <class Case> const Case *as() const { return std::get_if<Case>(&m_value); }

        bool operator==(const Phase &) const = default;

    private:
        Value m_value;
    };

    NPSFeedbackCard(
        ViewEnvironment *environment, std::function<void()> onSubmitted, QWidget *parent = nullptr);

    /// Whether a score was submitted on this Mac, in this run or an earlier one.
    static bool isSubmitted(ViewEnvironment *environment);

    void selectScore(int score);
    void submit();
    void dismiss();

    const Phase &phase() const { return m_phase; }
    QString reasonText() const;
    bool didDismiss() const { return m_didDismiss; }
    /// The card has sent its one answer: "nps_submitted" or "nps_dismissed".
    bool hasAnswered() const { return m_hasAnswered; }

    QPushButton *scoreButton(int score) const { return m_scoreButtons.value(score); }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *dismissButton() const { return m_dismiss; }
    QPlainTextEdit *reasonEditor() const { return m_reason; }

    /// Between "Submit feedback" and the thanks row. Not tied to the card: it runs to its end even
    /// when the card's screen has gone (there is then nothing left to update).
    std::chrono::milliseconds submitPause = std::chrono::milliseconds(1500);

    static constexpr int padding = 16;
    static constexpr int spacing = 14;
    static constexpr qreal cornerRadius = 8.0;

signals:
    /// The card came on screen (again).
    void appeared();
    /// The phase changed, and with it what the card shows.
    void phaseChanged();
    /// The card has sent its answer (a submitted score or a dismissal); it sends no other.
    void answered();

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void finishSubmission();
    void render();

    ViewEnvironment *m_environment;
    std::function<void()> m_onSubmitted;
    Phase m_phase = Phase::NotYet {};
    bool m_didDismiss = false;
    bool m_hasAnswered = false;

    QPushButton *m_dismiss = nullptr;
    QList<QPushButton *> m_scoreButtons;
    QWidget *m_reasonBlock = nullptr;
    QPlainTextEdit *m_reason = nullptr;
    QPushButton *m_submit = nullptr;
    ProgressSpinner *m_submitSpinner = nullptr;
    QWidget *m_thanksRow = nullptr;
    Accessibility::StatusText *m_thanks = nullptr;
};

} // namespace qora
