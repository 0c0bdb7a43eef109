#include "QORAEngine/Views/Remediation/RemediationProgressView.h"

#include "QORAEngine/Views/Common/Accessibility.h"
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
        Accessibility::nameSheet(this, ZprofileDiffSheet::title());
    } else {
        m_streamingView
            = new StreamingRemediationView(environment, m_remediation, std::move(onFinish), this);
        layout->addWidget(m_streamingView);
        Accessibility::nameSheet(this, StreamingRemediationView::title(m_remediation));
    }
    resize(sizeHint().expandedTo(QSize(minimumSheetWidth, minimumSheetHeight)));
}

void RemediationProgressView::setVisible(bool visible)
{
    QDialog::setVisible(visible);
    // After the dialog's own pick of a first focus (its default button): the sheet's title is what
    // the keyboard and assistive technology meet first.
    if (visible)
        Accessibility::announceScreen(this);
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
    // The base class's reject() is not called, because it would hide the dialog before an outcome
    // exists.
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
        // The dialog's parent is the owner's window, which can outlive the owner, so it has to be
        // deleted here. The pointer is cleared first, so view() is already null while the screen
        // is being abandoned.
        m_view = nullptr;
        view->abandon();
        delete view;
    }
}

void RemediationSheet::present(
    const Remediation &remediation, RemediationProgressView::OnFinish onFinish, QWidget *opener)
{
    if (m_view)
        return;
    m_remediation = remediation;
    // Reaches the owner only while this sheet is the one shown. Once the owner has dealt with
    // the outcome (closed the sheet, perhaps moved to another screen), the focus goes back.
    auto *view = new RemediationProgressView(
        m_environment, remediation,
        [sheet = QPointer<RemediationSheet>(this), onFinish = std::move(onFinish),
            back = Accessibility::SheetOpener(opener)](
            const RemediationProgressView::Outcome &outcome) {
            if (!sheet || !onFinish)
                return;
            onFinish(outcome);
            back.returnFocus();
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
