#pragma once

#include "QORAEngine/Model/Overloaded.h"
#include "QORAEngine/Model/Remediation.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <variant>

namespace qora {

class StreamingRemediationView;
class ViewEnvironment;
class ZprofileDiffSheet;

/**
 * The one modal sheet through which a remediation is carried out: the reviewed ~/.zprofile change
 * for the two shell-profile remediations, the streamed tool run for every other one. It has no
 * dismiss path of its own: Escape and the window's close button act as the sheet's Cancel button
 * where one is shown, or take the one way out where the sheet shows only one, and only its owner
 * closes it, once it has reported its one outcome. It carries its title as its name, and its
 * title has the focus when it opens. Main thread only.
 */
class RemediationProgressView : public QDialog {
    Q_OBJECT

public:
    /// How a remediation ended, reported once to the sheet's owner.
    class Outcome {
    public:
        struct Success {
            QString message;
            bool operator==(const Success &) const = default;
        };
        struct Failure {
            QString message; // may hold a formatted link
            bool operator==(const Failure &) const = default;
        };
        struct Canceled {
            bool operator==(const Canceled &) const = default;
        };

        using Value = std::variant<Success, Failure, Canceled>;

        template <VariantAlternative<Value> Case>
        Outcome(Case &&c)
            : m_value(std::forward<Case>(c))
        {
        }

        static Outcome success(QString message) { return Success { std::move(message) }; }
        static Outcome failure(QString message) { return Failure { std::move(message) }; }
        static Outcome canceled() { return Canceled {}; }

        const Value &value() const { return m_value; }
        template <class Case> bool is() const { return std::holds_alternative<Case>(m_value); }
        template <class Case> const Case *as() const { return std::get_if<Case>(&m_value); }

        bool operator==(const Outcome &) const = default;

    private:
        Value m_value;
    };

    using OnFinish = std::function<void(const Outcome &)>;

    static constexpr int minimumSheetWidth = 560;
    static constexpr int minimumSheetHeight = 420;

    /// Window-modal over `owner->window()` (a sheet on macOS); shows the diff sheet for the two
    /// ~/.zprofile remediations and the streaming screen for the others. `onFinish` is called on
    /// the main thread, at most once.
    RemediationProgressView(
        ViewEnvironment *environment, Remediation remediation, OnFinish onFinish, QWidget *owner);
    ~RemediationProgressView() override;

    const Remediation &remediation() const { return m_remediation; }

    /// The screen shown; exactly one of the two is set.
    ZprofileDiffSheet *diffSheet() const { return m_diffSheet; }
    StreamingRemediationView *streamingView() const { return m_streamingView; }

    /// The sheet goes away without an outcome (its owner dismissed it or is going): a run still
    /// going is cancelled, and the callback is never called again.
    void abandon();

    void setVisible(bool visible) override;

public slots:
    /// Escape: the sheet's Cancel button, when one is shown.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void cancelFromWindow();

    Remediation m_remediation;
    ZprofileDiffSheet *m_diffSheet = nullptr;
    StreamingRemediationView *m_streamingView = nullptr;
};

/**
 * The modal sheet bound to an owner's optional remediation: `present()` opens the sheet for a
 * remediation, and it stays open until the owner calls `dismiss()`, which owners do first thing in
 * their onFinish. Owns at most one sheet; a `present()` while one is shown is ignored. The sheet
 * goes with its owner: destroying the owner cancels a run still going, and no callback reaches the
 * owner afterwards. Main thread only.
 */
class RemediationSheet : public QObject {
    Q_OBJECT

public:
    /// A child of `owner`; the sheet is modal over `owner->window()`.
    RemediationSheet(ViewEnvironment *environment, QWidget *owner);
    ~RemediationSheet() override;

    /// `opener` is the control the focus goes back to when the sheet has closed; by default the
    /// one that has the focus now.
    void present(const Remediation &remediation, RemediationProgressView::OnFinish onFinish,
        QWidget *opener = nullptr);
    void dismiss();

    /// The binding: present while the sheet is shown.
    const std::optional<Remediation> &remediation() const { return m_remediation; }
    /// Null while none is shown.
    RemediationProgressView *view() const { return m_view; }

signals:
    /// The shown sheet has been dismissed.
    void closed();

private:
    ViewEnvironment *m_environment;
    QWidget *m_owner;
    std::optional<Remediation> m_remediation;
    QPointer<RemediationProgressView> m_view;
};

} // namespace qora
