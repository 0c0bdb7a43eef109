#pragma once

#include "QORAEngine/Model/ProductConfig.h"
#include "QORAEngine/Views/Common/Theme.h"

#include <QPushButton>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace qora {

class ScreenScaffold;
class ViewEnvironment;

/**
 * What the three offer screens share. The screen's offer is looked up in the current product's
 * catalogue by id each time it is needed and may be missing: then the screen shows its fallback
 * texts and reports nothing. With an offer, the first appearance of the screen reports
 * "offer_shown" (once per screen, however often it is covered and shown again) and each action
 * reports "offer_action". Main thread only.
 */
class OfferView : public QWidget {
    Q_OBJECT

public:
    const QString &offerID() const { return m_offerID; }
    bool didEmitShown() const { return m_didEmitShown; }
    /// The screen's offer in the current product's catalogue, if it has one.
    std::optional<OfferSpec> spec() const;

    ScreenScaffold *scaffold() const { return m_scaffold; }
    /// Null when the screen shows none.
    QPushButton *primaryButton() const { return m_primary; }
    QPushButton *dismissButton() const { return m_dismiss; }

protected:
    /// The fallback texts stand in for the offer's title and body when the catalogue lacks it.
    OfferView(QString offerID, ViewEnvironment *environment, const QString &fallbackTitle,
        const QString &fallbackBody, QWidget *parent);

    /// The column the subclass fills with its controls, top to bottom.
    QVBoxLayout *controls() const { return m_controls; }
    /// The offer's page when it has one that may be opened (a web address); anything else is
    /// treated as no page, so that no button leads nowhere.
    std::optional<QUrl> destination() const;

    /// A large button at the end of the controls column, titled exactly as given; an empty
    /// identifier leaves it without one.
    QPushButton *addButton(
        const QString &title, const QString &identifier, Theme::ButtonStyle style);
    /// The primary button, prominent.
    QPushButton *addPrimaryButton(const QString &title, const QString &identifier);
    /// The primary button labelled with the offer's action label, whose click hands the offer's
    /// page to `tapped`; none when the offer has no page.
    template <class View>
    void addPageButton(const QString &identifier, void (View::*tapped)(const QUrl &))
    {
        const std::optional<QUrl> page = destination();
        if (!page)
            return;
        QPushButton *button = addPrimaryButton(spec()->actionLabel, identifier);
        auto *view = static_cast<View *>(this);
        const QUrl target = *page;
        connect(button, &QPushButton::clicked, view,
            [view, tapped, target] { (view->*tapped)(target); });
    }
    /// The dismiss button, bordered.
    QPushButton *addDismissButton(const QString &title, const QString &identifier);

    /// "offer_shown", the first time only and only with an offer.
    void emitShown();
    /// "offer_action" with `action` ("selected" or "dismissed") and `result`; nothing without an
    /// offer.
    void sendOfferAction(const QString &action, const std::optional<QString> &result);
    /// The primary action of a page offer: report "selected" with `result`, open the page, go
    /// home. The browser's outcome is not examined.
    void openPage(const QUrl &destination, const std::optional<QString> &result);
    /// Report "dismissed", go home.
    void dismiss();
    void goHome();

    void showEvent(QShowEvent *event) override;

private:
    QString m_offerID;
    ViewEnvironment *m_environment;
    bool m_didEmitShown = false;
    ScreenScaffold *m_scaffold = nullptr;
    QVBoxLayout *m_controls = nullptr;
    QPushButton *m_primary = nullptr;
    QPushButton *m_dismiss = nullptr;
};

} // namespace qora
