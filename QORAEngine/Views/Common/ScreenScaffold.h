#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace qora {

class FormattedLabel;
class LinkButton;

/**
 * The frame of nearly every screen: a headline, a formatted explanation, the screen's own content,
 * and at the bottom the link to the product's troubleshooting article. Every label inside it is
 * selectable. Main thread only.
 */
class ScreenScaffold : public QWidget {
    Q_OBJECT

public:
    /// Accessibility identifiers (object names) of the headline and the explanation; none by
    /// default.
    struct Identifiers {
        std::optional<QString> title;
        std::optional<QString> explainer;
    };

    /// Takes ownership of `content`, which may be null for a frame without content.
    ScreenScaffold(const QString &title, const QString &explainer, QWidget *content,
        const Identifiers &identifiers = {}, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return m_title; }
    FormattedLabel *explainerLabel() const { return m_explainer; }
    QWidget *content() const { return m_content; }
    LinkButton *footerLink() const { return m_footer; }

    static constexpr int padding = 32;
    static constexpr int spacing = 20;

private:
    QLabel *m_title = nullptr;
    FormattedLabel *m_explainer = nullptr;
    QWidget *m_content = nullptr;
    LinkButton *m_footer = nullptr;
};

} // namespace qora
