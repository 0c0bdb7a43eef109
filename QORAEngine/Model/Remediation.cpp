/*
 * Derives a remediation's id, texts and groupings from the one alternative held in m_value. The
 * id, title and detail each visit that variant with a lambda per alternative and no catch-all, so
 * an added alternative does not compile until all three handle it. The kind tests and
 * installedJavaMajor have no such guard: there a new alternative answers false, or no major, until
 * it is listed. Nothing here performs a step; the texts only describe what a run will do.
 */
#include "QORAEngine/Model/Remediation.h"

#include "QORAEngine/Model/FilePath.h"

#include <QRegularExpression>

namespace qora {

// The prefix names the action and the rest its parameter, so installing and selecting one SDKMAN
// candidate stay apart: "sdkman:25-tem" against "sdkman-home:25-tem". Both plain Homebrew installs
// use "brew:", where the cask name alone separates Temurin from Warp.
QString Remediation::id() const
{
    return std::visit(
        Overloaded {
            [](const InstallTemurinViaBrew &c) { return QStringLiteral("brew:") + c.cask; },
            [](const InstallViaSDKMAN &c) { return QStringLiteral("sdkman:") + c.candidate; },
            [](const InstallViaMise &c) { return QStringLiteral("mise:") + c.version; },
            [](const InstallViaPKG &c) {
                return QStringLiteral("pkg:") + QString::number(c.version);
            },
            [](const InstallViaPKGThenJEnv &c) {
                return QStringLiteral("pkg-jenv:") + QString::number(c.version);
            },
            [](const WriteJavaHomeToZprofile &c) {
                // exactPath keeps a trailing "/", so a home listed with and without one gives two
                // ids; plainPath would merge them and lose the text as listed.
                return QStringLiteral("zprofile:") + exactPath(c.jdkPath);
            },
            [](const SetJavaHomeViaSDKMAN &c) {
                return QStringLiteral("sdkman-home:") + c.candidate;
            },
            [](const SetJavaHomeViaMise &c) { return QStringLiteral("mise-home:") + c.version; },
            [](const SetJavaHomeViaJenv &c) {
                // With the number ahead of the path, the second ":" ends the major even when the
                // path itself holds one, as in "jenv-home:21:/a:b".
                return QStringLiteral("jenv-home:") + QString::number(c.majorVersion) + u':'
                    + exactPath(c.jdkPath);
            },
            [](const KeepCurrentLegacyJava &c) {
                return QStringLiteral("keep-legacy:") + exactPath(c.jdkPath);
            },
            [](const InstallHomebrewThenTemurin &c) {
                return QStringLiteral("homebrew+brew:") + c.temurinCask;
            },
            [](const InstallWarpViaBrew &c) { return QStringLiteral("brew:") + c.cask; },
            [](const InstallHomebrewThenWarp &c) {
                return QStringLiteral("homebrew+warp:") + c.warpCask;
            },
            [](const InstallHomebrew &) { return QStringLiteral("homebrew"); },
        },
        m_value);
}

// The lambdas ignore the fields, so remediations that differ only in version, cask or path share a
// title; tell them apart by id().
QString Remediation::title() const
{
    return std::visit(
        Overloaded {
            [](const InstallTemurinViaBrew &) {
                return QStringLiteral("Install Temurin via Homebrew (recommended)");
            },
            [](const InstallViaSDKMAN &) {
                return QStringLiteral("Install Temurin via SDKMAN (recommended)");
            },
            [](const InstallViaMise &) {
                return QStringLiteral("Install Temurin via Mise (recommended)");
            },
            [](const InstallViaPKG &) { return QStringLiteral("Install Temurin (recommended)"); },
            [](const InstallViaPKGThenJEnv &) {
                return QStringLiteral("Install Temurin and register with jEnv (recommended)");
            },
            [](const WriteJavaHomeToZprofile &) {
                return QStringLiteral("Set JAVA_HOME in ~/.zprofile (recommended)");
            },
            [](const SetJavaHomeViaSDKMAN &) {
                return QStringLiteral("Set JAVA_HOME via SDKMAN (recommended)");
            },
            [](const SetJavaHomeViaMise &) {
                return QStringLiteral("Set JAVA_HOME via Mise (recommended)");
            },
            [](const SetJavaHomeViaJenv &) {
                return QStringLiteral("Set JAVA_HOME via jEnv (recommended)");
            },
            [](const KeepCurrentLegacyJava &) {
                return QStringLiteral("Keep my current Java (set JAVA_HOME)");
            },
            [](const InstallHomebrewThenTemurin &) {
                return QStringLiteral("Install Homebrew + Java (recommended for developers)");
            },
            [](const InstallWarpViaBrew &) { return QStringLiteral("Install Warp (recommended)"); },
            [](const InstallHomebrewThenWarp &) {
                // Same title as the plain Warp install; the extra Homebrew step shows only in
                // detail().
                return QStringLiteral("Install Warp (recommended)");
            },
            [](const InstallHomebrew &) {
                return QStringLiteral("Install Homebrew (recommended)");
            },
        },
        m_value);
}

// Fixed text except for InstallViaSDKMAN and InstallViaMise, which insert a stored value. The
// texts promise concrete steps, such as a backup or a changed file, so they must change together
// with what a run does.
QString Remediation::detail() const
{
    return std::visit(
        Overloaded {
            [](const InstallTemurinViaBrew &) {
                return QStringLiteral("Easiest path — one command, handles updates and "
                                      "uninstalls cleanly. Native Apple Silicon builds.");
            },
            [this](const InstallViaSDKMAN &c) {
                // The run installs SDKMAN's newest identifier of the major, not the candidate.
                const std::optional<int> major = installedJavaMajor();
                // The candidate "25-tem" reads as "newest Temurin 25"; one without a usable number
                // is shown whole instead.
                return QStringLiteral("We detected SDKMAN. We'll run `sdk install java` with "
                                      "SDKMAN's newest Temurin ")
                    + (major ? QString::number(*major) : c.candidate)
                    + QStringLiteral(" and set it as your default Java.");
            },
            [](const InstallViaMise &c) {
                // The version goes in whole, not cut to its major. The closing backquote starts
                // the next literal, so the version stays inside the pair: "25" gives `mise install
                // java@25`.
                return QStringLiteral("We detected Mise. We'll run `mise install java@") + c.version
                    + QStringLiteral("` and set it as your global Java.");
            },
            [](const InstallViaPKG &) {
                return QStringLiteral("No Homebrew or other developer tooling detected. We'll "
                                      "download the Temurin installer directly from Adoptium and "
                                      "run it for you.");
            },
            [](const InstallViaPKGThenJEnv &) {
                return QStringLiteral("We detected jEnv. We'll install Temurin from Adoptium, then "
                                      "register it with jEnv (`jenv add` + `jenv global`).");
            },
            [](const WriteJavaHomeToZprofile &) {
                return QStringLiteral("We'll append two `export` lines to your `~/.zprofile`, "
                                      "after showing you a diff and backing up the existing file "
                                      "to `~/.zprofile.bak`.");
            },
            // The <X> and <version> placeholders stay literal: the text names the command shape.
            [](const SetJavaHomeViaSDKMAN &) {
                return QStringLiteral("Sets your default Java via `sdk default java <X>` so "
                                      "JAVA_HOME points to the right Java installation in every "
                                      "new shell.");
            },
            [](const SetJavaHomeViaMise &) {
                return QStringLiteral("Runs `mise use -g java@<version>` and ensures Mise's "
                                      "activate hook is in your `~/.zshrc` so JAVA_HOME gets set.");
            },
            [](const SetJavaHomeViaJenv &) {
                return QStringLiteral("Enables jEnv's export plugin and ensures your `~/.zshrc` "
                                      "sources jEnv so JAVA_HOME gets set in every new shell.");
            },
            [](const KeepCurrentLegacyJava &) {
                return QStringLiteral("We'll point JAVA_HOME at your existing Java by appending "
                                      "two `export` lines to `~/.zprofile`, after showing you a "
                                      "diff and backing up the existing file. Note: software "
                                      "requiring a newer Java will still not run.");
            },
            [](const InstallHomebrewThenTemurin &) {
                return QStringLiteral("Easiest long-term — Homebrew manages updates and "
                                      "uninstalls cleanly. We'll install Homebrew first (which "
                                      "also installs Xcode Command Line Tools), then Temurin via "
                                      "Homebrew.");
            },
            [](const InstallWarpViaBrew &) {
                return QStringLiteral("We'll install Warp via Homebrew — one command, native Apple "
                                      "Silicon build.");
            },
            [](const InstallHomebrewThenWarp &) {
                return QStringLiteral("No Homebrew detected. We'll install Homebrew first (macOS "
                                      "will ask for your password), then install Warp via "
                                      "Homebrew.");
            },
            [](const InstallHomebrew &) {
                return QStringLiteral("We'll run the official Homebrew install script. macOS will "
                                      "prompt you for your password. Homebrew will also install "
                                      "Xcode Command Line Tools as part of its setup if they "
                                      "aren't already installed.");
            },
        },
        m_value);
}

// The alternatives that point JAVA_HOME at a Java without installing one, so installedJavaMajor()
// gives nothing for them. None of them is also a tooling kind, and the alternatives that install
// Java are in neither group.
bool Remediation::isJavaHomeKind() const
{
    return is<WriteJavaHomeToZprofile>() || is<SetJavaHomeViaSDKMAN>() || is<SetJavaHomeViaMise>()
        || is<SetJavaHomeViaJenv>() || is<KeepCurrentLegacyJava>();
}

// A subset of isJavaHomeKind(): the two whose detail() promises a diff before lines are appended
// to ~/.zprofile.
bool Remediation::isDiffKind() const
{
    return is<WriteJavaHomeToZprofile>() || is<KeepCurrentLegacyJava>();
}

// The installs that bring no Java. InstallHomebrewThenTemurin also installs Homebrew but ends with
// a Java, so it stays out.
bool Remediation::isToolingKind() const
{
    return is<InstallWarpViaBrew>() || is<InstallHomebrewThenWarp>() || is<InstallHomebrew>();
}

namespace {

// The major in a cask, candidate or version name ("temurin@25", "25-tem", "temurin-25.0.1+9"):
// its first number.
std::optional<int> firstNumber(const QString &name)
{
    // The search is unanchored and stops at the first non-digit, so "temurin-25.0.1+9" gives "25".
    // The major must be the first number in the name: "1.8.0" would give 1, as javaMajorVersion's
    // legacy rule is not applied here.
    static const QRegularExpression number(QStringLiteral("[0-9]+"));
    const QRegularExpressionMatch match = number.match(name);
    // Starts false so that a name without digits, for which toInt is skipped, gives no major.
    bool ok = false;
    const int major = match.hasMatch() ? match.captured().toInt(&ok) : 0;
    // Digits too large for an int also leave ok false, so "99999999999" gives nothing rather than
    // the 0 that toInt returns.
    return ok ? std::optional<int>(major) : std::nullopt;
}

} // namespace

// The major a run will install, not one already present. The package alternatives store it as a
// number; for the others it is read from the cask, candidate or version name. The generic last
// lambda takes only types without a lambda of their own, because an exact match wins over a
// template. So SetJavaHomeViaSDKMAN gives nothing although it has a candidate, and a digit in a
// Warp cask is not taken for a Java major.
std::optional<int> Remediation::installedJavaMajor() const
{
    return std::visit(
        Overloaded {
            [](const InstallTemurinViaBrew &c) { return firstNumber(c.cask); },
            [](const InstallViaSDKMAN &c) { return firstNumber(c.candidate); },
            [](const InstallViaMise &c) { return firstNumber(c.version); },
            [](const InstallViaPKG &c) { return std::optional<int>(c.version); },
            [](const InstallViaPKGThenJEnv &c) { return std::optional<int>(c.version); },
            [](const InstallHomebrewThenTemurin &c) { return firstNumber(c.temurinCask); },
            [](const auto &) { return std::optional<int>(); },
        },
        m_value);
}

} // namespace qora
