#include "QORAEngine/Views/Remediation/RemediationProgressView.h"

#include "QORAEngine/Views/Remediation/StreamingRemediationView.h"
#include "QORAEngine/Views/Remediation/ZprofileDiffSheet.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace qora {

RemediationProgressView::RemediationProgressView(
    ViewEnvironment *environment, Remediation remediation, OnFinish onFinish, QWidget *owner)
    : QDialog(owner ? owner->window() : nullptr)
    , m_remediation(std::move(remediation))
{
    setWindowModality(Qt::WindowModal);
#ifdef Q_OS_MACOS
    setWindowFlag(Qt::Sheet);
#endif
    setMinimumSize(minimumSheetWidth, minimumSheetHeight);
    setSizeGripEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The sheet adds nothing around its screen.
    if (m_remediation.isDiffKind()) {
        m_diffSheet = new ZprofileDiffSheet(environment, m_remediation, std::move(onFinish), this);
        layout->addWidget(m_diffSheet);
    } else {
        m_streamingView
            = new StreamingRemediationView(environment, m_remediation, std::move(onFinish), this);
        layout->addWidget(m_streamingView);
    }
    resize(sizeHint().expandedTo(QSize(minimumSheetWidth, minimumSheetHeight)));
}

RemediationProgressView::~RemediationProgressView() = default;

void RemediationProgressView::abandon()
{
    if (m_diffSheet)
        m_diffSheet->abandon();
    if (m_streamingView)
        m_streamingView->abandon();
}

void RemediationProgressView::reject()
{
    cancelFromWindow();
}

void RemediationProgressView::closeEvent(QCloseEvent *event)
{
    // Only the reported outcome closes the sheet.
    event->ignore();
    cancelFromWindow();
}

void RemediationProgressView::cancelFromWindow()
{
    if (m_diffSheet)
        m_diffSheet->cancelFromWindow();
    if (m_streamingView)
        m_streamingView->cancelFromWindow();
}

RemediationSheet::RemediationSheet(ViewEnvironment *environment, QWidget *owner)
    : QObject(owner)
    , m_environment(environment)
    , m_owner(owner)
{
}

RemediationSheet::~RemediationSheet()
{
    // The owner is going: the sheet goes with it, now, and its run stops.
    if (RemediationProgressView *view = m_view) {
        m_view = nullptr;
        view->abandon();
        delete view;
    }
}

void RemediationSheet::present(
    const Remediation &remediation, RemediationProgressView::OnFinish onFinish)
{
    if (m_view)
        return;
    m_remediation = remediation;
    // Reaches the owner only while this sheet is the one shown.
    auto *view = new RemediationProgressView(
        m_environment, remediation,
        [sheet = QPointer<RemediationSheet>(this), onFinish = std::move(onFinish)](
            const RemediationProgressView::Outcome &outcome) {
            if (sheet && onFinish)
                onFinish(outcome);
        },
        m_owner);
    m_view = view;
    view->show();
}

void RemediationSheet::dismiss()
{
    m_remediation.reset();
    if (RemediationProgressView *view = m_view) {
        m_view = nullptr;
        view->abandon();
        view->hide();
        // Later: the owner calls this from inside the sheet's own button handler.
        view->deleteLater();
        emit closed();
    }
}

} // namespace qora
