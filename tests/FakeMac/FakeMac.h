#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace qora::fakemac {

// The simulated Mac inside the throw-away root (FakeMacRoot.h): the user's home, the system
// folders the engine reads, and stand-ins for the macOS tools it runs, written as small shell
// scripts from what the engine expects of them. Every function here changes only the fake root;
// call them only once isAvailable() holds. Not thread-safe: the scenario's own thread sets the
// Mac up before the engine runs.

/// The user's home folder (also HOME of this process), or a path below it.
QString home(const QString &relative = {});
/// The per-user temporary folder (TMPDIR), where the privileged executor makes its folders.
QString temporaryFolder();
QString jvmFolder(); // /Library/Java/JavaVirtualMachines

/**
 * Gives this process the environment of an application started from the Finder: HOME, USER,
 * LOGNAME, SHELL=/bin/zsh, the system PATH, TMPDIR; nothing of the machine's own environment
 * (JAVA_HOME, proxies, XDG folders, …) except the sanitizers' and GoogleTest's settings. Call it
 * once, before any thread starts (setenv is not thread-safe).
 */
void useMacEnvironment();

/**
 * Makes the root a Mac with nothing: an empty home, no JDK, no Homebrew, no developer tools, and
 * the stand-ins for java_home, the java stub, osascript, installer, sudo, xcode-select,
 * path_helper and curl (a Mac without a network) with the Mac's zsh start-up files. Forgets the
 * recorded calls and control settings.
 */
void resetMac();

/// A JDK bundle as its vendor ships it.
struct JDKBundle {
    enum Part {
        xmlInfoPlist = 1 << 0, // the Java locator can read it
        binaryInfoPlist = 1 << 1, // the locator misses it
        releaseFile = 1 << 2, // Contents/Home/release
        javaExecutable = 1 << 3, // Contents/Home/bin/java
    };

    QString bundleName; // "temurin-21.jdk"
    QString version; // JVMVersion and JAVA_VERSION, e.g. "21.0.2"
    QString vendor; // JVMVendor and IMPLEMENTOR
    QString displayName; // CFBundleName, the locator's second quoted text
    QString versionText; // what its java prints for -version
    int parts = xmlInfoPlist | releaseFile | javaExecutable;

    static JDKBundle temurin25();
    static JDKBundle temurin21();
    static JDKBundle zulu21();
    static JDKBundle zulu17();
    static JDKBundle corretto22();
    static JDKBundle temurin8(); // a legacy Java: version 1.8.0_392

    JDKBundle withParts(int parts) const;
    JDKBundle named(const QString &bundleName) const;
};

/// Installs the bundle into `folder`; returns its home (the folder JAVA_HOME names).
QString installJDK(const JDKBundle &bundle, const QString &folder = jvmFolder());
/// A package of the bundle as the stand-in installer reads it: a tar archive of the bundle.
QByteArray jdkPackage(const JDKBundle &bundle);
/// Writes the files of the bundle's home (bin/java, release) into `home`.
void writeJDKHome(const JDKBundle &bundle, const QString &home);

/// Homebrew at /opt/homebrew/bin/brew.
void installHomebrew();
/// The Xcode Command Line Tools' folder, which xcode-select then reports.
QString installCommandLineTools();
/// The package that `brew install --cask <cask>` and `brew reinstall --cask <cask>` install.
void publishCask(const QString &cask, const JDKBundle &bundle);
/// An application cask: `brew install --cask <cask>` moves `appName` (a bundle with an
/// Info.plist, "Warp.app") into /Applications.
void publishAppCask(const QString &cask, const QString &appName);
/// Homebrew's official install script at `scriptURL`, which the Mac's curl then serves (no other
/// address answers); running it installs Homebrew at /opt/homebrew/bin/brew.
void publishHomebrewInstaller(const QString &scriptURL);
/// jEnv as its git clone leaves it: ~/.jenv/bin/jenv and the export plugin among its available
/// plugins (not enabled); the user's ~/.zshrc is left to the scenario.
void installJEnv();
/// SDKMAN's init script at ~/.sdkman/bin/sdkman-init.sh, which also defines `sdk install`,
/// `sdk default` and `sdk list`; candidates are left to the scenario.
void installSDKMAN();
/// An installed SDKMAN candidate: the bundle's home at ~/.sdkman/candidates/java/<identifier>,
/// not the default (no "current" link). Returns that home.
QString installSDKMANJava(const JDKBundle &bundle, const QString &identifier);
/// The real mise, the npm package that scripts/bootstrap installs into the build folder.
QString realMise();
/// Why the real mise cannot run here, or empty when it can.
QString whyNoRealMise();
/// mise as its own install script leaves it: the real one at ~/.local/bin/mise, which ~/.zprofile
/// puts on the login shell's PATH; the activation line in ~/.zshrc is left to the scenario.
void installMise();
/// The folder where mise keeps Java `version` ("temurin-21.0.2"), or the folder of all of them.
QString miseJavaFolder(const QString &version = {});
/// A Java as `mise install java@…` leaves it on a Mac: the bundle's home as the version folder,
/// its Contents/Home a link back to it. Returns that folder.
QString installMiseJava(const JDKBundle &bundle, const QString &version);
/// The lines SDKMAN's installer appends to ~/.zshrc, which source its init script.
QByteArray sdkmanZshrcLines();

/// A Java that SDKMAN's candidates service offers for this Mac under `identifier` ("25.0.1-tem"):
/// `sdk list java` lists it and `sdk install java <identifier>` installs the bundle's home.
void publishSDKMANJava(const JDKBundle &bundle, const QString &identifier);
/// SDKMAN cannot reach its service: only installed versions exist for it.
void takeSDKMANOffline();

/// What the user does when osascript shows a dialog (the administrator prompt or the password
/// dialog). `detail` is the typed text for `answer`, the error text for `fail`.
enum class DialogReply {
    answer,
    cancel,
    fail,
    stayOpen, // the dialog stays up until osascript is stopped
};
void setDialogReply(DialogReply reply, const QString &detail = {});

/// What `brew install --cask` does.
enum class BrewInstall {
    installs, // through the sudo on PATH, which asks through SUDO_ASKPASS
    alreadyInstalled, // "Not upgrading …, the latest version is already installed"; no change
    needsTerminal, // through /usr/bin/sudo by full path, which has no terminal to ask on
    keepsRunning, // the download never ends until brew is stopped
};
void setBrewInstall(BrewInstall install);

/// One call of a stand-in, as it recorded itself.
struct ToolCall {
    QMap<QString, QByteArray> fields;

    bool has(const QString &field) const { return fields.contains(field); }
    QString text(const QString &field) const { return QString::fromUtf8(fields.value(field)); }
    /// A NUL-separated list field (argv, command).
    QStringList list(const QString &field = QStringLiteral("argv")) const;
};
/// The calls of one stand-in ("osascript", "installer", "sudo", "brew", "jenv", "sdk", "curl",
/// "homebrew-install"), in call order.
QList<ToolCall> calls(const QString &tool);
/// Forgets every recorded call, so that a scenario reads only what its next step caused.
void forgetCalls();

/// Replaces whatever is at `path` (never writing through a symbolic link) with `contents`.
void writeFile(const QString &path, const QByteArray &contents, bool executable = false);
std::optional<QByteArray> readFile(const QString &path);

/// Whether the process exists and has not exited (a zombie has).
bool isRunning(qint64 pid);
/// The processes whose parent is this process, zombies included.
QList<qint64> childProcesses();

} // namespace qora::fakemac
