#pragma once

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QUrl;

namespace qora {

class LinkButton;
class ViewEnvironment;

/**
 * The first screen of a first run, shown alone until the user agrees: what the application does,
 * how it treats privacy, and Continue, which Return also activates. Continue records the consent in
 * the user-defaults store, sends "consent_given" and hands over to the root view. Main thread only.
 */
class ConsentView : public QWidget {
    Q_OBJECT

public:
    ConsentView(
        ViewEnvironment *environment, std::function<void()> onContinue, QWidget *parent = nullptr);

    /// Stores the flag, sends "consent_given", then runs onContinue.
    void continueTapped();

    QLabel *headline() const { return m_headline; }
    QPushButton *continueButton() const { return m_continue; }
    LinkButton *privacyLink() const { return m_privacyLink; }

    /// The privacy link's label: the page's host followed by its path, no scheme.
    static QString privacyLinkLabel(const QUrl &privacy);

    static constexpr int padding = 32;
    static constexpr int spacing = 24;

private:
    ViewEnvironment *m_environment;
    std::function<void()> m_onContinue;
    QLabel *m_headline = nullptr;
    QPushButton *m_continue = nullptr;
    LinkButton *m_privacyLink = nullptr;
};

} // namespace qora
