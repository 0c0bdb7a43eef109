#include "tests/FakeMac/FakeMac.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <plist/plist.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace qora::fakemac {

namespace {

const QString userName = QStringLiteral("tester");
const QString control = QStringLiteral("/fakemac");

[[noreturn]] void fail(const QString &what)
{
    throw std::runtime_error(what.toStdString());
}

// Removes a file, a link or a whole folder, and does nothing when the path does not exist. The
// link test comes first because isDir follows links: a link to a folder must itself go, not the
// contents of the folder it points to.
void removeItem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink() || info.isFile()) {
        if (!QFile::remove(path))
            fail(QStringLiteral("cannot remove ") + path);
    } else if (info.isDir() && !QDir(path).removeRecursively()) {
        fail(QStringLiteral("cannot remove ") + path);
    }
}

void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        fail(QStringLiteral("cannot create ") + path);
}

// The scripts are compiled in as Qt resources, so a name missing from the resource list shows only
// here, at run time, as an exception.
QByteArray standIn(const QString &name)
{
    QFile file(QStringLiteral(":/standins/") + name);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("no stand-in named ") + name);
    return file.readAll();
}

void installStandIn(const QString &name, const QString &path)
{
    writeFile(path, standIn(name), true);
}

// The bundle's Info.plist with the keys a JDK ships and the Java locator reads.
QByteArray infoPlist(const JDKBundle &bundle, bool binary)
{
    // Each value set into a dictionary belongs to it from then on, so the one plist_free of the
    // root at the end releases the whole tree, javaVM included.
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "CFBundleDevelopmentRegion", plist_new_string("English"));
    plist_dict_set_item(root, "CFBundleIdentifier",
        plist_new_string(("fakemac." + bundle.bundleName).toUtf8().constData()));
    plist_dict_set_item(
        root, "CFBundleName", plist_new_string(bundle.displayName.toUtf8().constData()));
    plist_dict_set_item(root, "CFBundlePackageType", plist_new_string("BNDL"));
    plist_t javaVM = plist_new_dict();
    plist_dict_set_item(javaVM, "JVMMinimumFrameworkVersion", plist_new_string("13.2.9"));
    plist_dict_set_item(
        javaVM, "JVMPlatformVersion", plist_new_string(bundle.version.toUtf8().constData()));
    plist_dict_set_item(javaVM, "JVMVendor", plist_new_string(bundle.vendor.toUtf8().constData()));
    plist_dict_set_item(
        javaVM, "JVMVersion", plist_new_string(bundle.version.toUtf8().constData()));
    plist_dict_set_item(root, "JavaVM", javaVM);

    char *bytes = nullptr;
    uint32_t length = 0;
    QByteArray result;
    if (binary) {
        // libplist allocates the buffer; QByteArray copies it, so it can be freed at once with the
        // function that matches the format.
        plist_to_bin(root, &bytes, &length);
        result = QByteArray(bytes, int(length));
        plist_to_bin_free(bytes);
    } else {
        plist_to_xml(root, &bytes, &length);
        result = QByteArray(bytes, int(length));
        plist_to_xml_free(bytes);
    }
    plist_free(root);
    return result;
}

QByteArray releaseFile(const JDKBundle &bundle)
{
    // The two-argument arg fills both places in one pass, so a vendor text that happened to
    // contain %2 would stay as it is. The architecture is the same for every bundle.
    return QStringLiteral("IMPLEMENTOR=\"%1\"\n"
                          "JAVA_VERSION=\"%2\"\n"
                          "OS_ARCH=\"x86_64\"\n"
                          "OS_NAME=\"Darwin\"\n")
        .arg(bundle.vendor, bundle.version)
        .toUtf8();
}

// Runs a tool of the machine and waits for it; its exit status, or -1. posix_spawn rather than
// QProcess: a fork in a threaded process is what ThreadSanitizer refuses.
int runTool(const QString &executable, const QStringList &arguments)
{
    // texts owns the bytes that argv points into, so it is filled completely before any pointer is
    // taken; a later append could move them. The executable must be a full path, as posix_spawn
    // does not search PATH.
    QList<QByteArray> texts { executable.toLocal8Bit() };
    for (const QString &argument : arguments)
        texts.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A signal may interrupt the wait, which is then simply repeated. A tool ended by a signal has
    // no exit status and gives -1, like one that could not be started.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// An empty argument gives the home folder itself, and ".zprofile" gives /Users/tester/.zprofile.
// The path is only put together, not created.
QString home(const QString &relative)
{
    const QString folder = QStringLiteral("/Users/") + userName;
    return relative.isEmpty() ? folder : folder + u'/' + relative;
}

QString temporaryFolder()
{
    return QStringLiteral("/var/folders/fm/fakemac/T");
}

QString jvmFolder()
{
    return QStringLiteral("/Library/Java/JavaVirtualMachines");
}

// Replaces the environment of this process, which the programs it starts inherit. Changing the
// environment is not thread-safe, so call it before other threads run that may read it.
void useMacEnvironment()
{
    // The settings of the sanitizers, of GoogleTest and of LLVM's tools have to survive the
    // clearing, or the test program and its children would lose their options and report paths.
    static const char *const kept[] = { "ASAN_", "UBSAN_", "TSAN_", "LSAN_", "GTEST_", "LLVM_" };
    QList<QByteArray> keep;
    for (char **entry = environ; entry && *entry; ++entry) {
        const QByteArray variable(*entry);
        for (const char *prefix : kept)
            if (variable.startsWith(prefix))
                keep.append(variable);
    }
    clearenv();
    for (const QByteArray &variable : keep) {
        // Only the first "=" separates name and value: ASAN_OPTIONS=detect_leaks=0 is set again as
        // ASAN_OPTIONS with the value detect_leaks=0.
        const qsizetype equals = variable.indexOf('=');
        setenv(variable.left(equals).constData(), variable.mid(equals + 1).constData(), 1);
    }
    setenv("HOME", home().toUtf8().constData(), 1);
    setenv("USER", userName.toUtf8().constData(), 1);
    setenv("LOGNAME", userName.toUtf8().constData(), 1);
    setenv("SHELL", "/bin/zsh", 1);
    setenv("PATH", "/usr/bin:/bin:/usr/sbin:/sbin", 1);
    // macOS gives TMPDIR with a slash at its end, so code that joins paths to it meets the same
    // form here.
    setenv("TMPDIR", (temporaryFolder() + u'/').toUtf8().constData(), 1);
    setenv("LANG", "C.UTF-8", 1);
}

// Puts the machine back to a Mac without Java, Homebrew or any version manager. These are the real
// folders of the machine it runs on, so everything in them is deleted, and the process needs the
// right to write to /usr and /etc. Removing /fakemac also drops dialog replies, published packages
// and recorded calls.
void resetMac()
{
    for (const char *path : { "/Users", "/Library", "/Applications", "/opt/homebrew",
             "/usr/local/bin", "/var/folders/fm", "/fakemac", "/etc/zsh" })
        removeItem(QString::fromLatin1(path));
    for (const QString &folder : { home(), QStringLiteral("/Applications"),
             QStringLiteral("/usr/local/bin"), temporaryFolder(),
             control + QStringLiteral("/control"), control + QStringLiteral("/calls") })
        makeFolder(folder);

    writeFile(
        control + QStringLiteral("/standin-lib.sh"), standIn(QStringLiteral("standin-lib.sh")));
    // /usr and its tool folders are not wiped above, as the machine needs the rest of them; each
    // of these tools is replaced one by one, whatever was at its path.
    installStandIn(QStringLiteral("java_home.sh"), QStringLiteral("/usr/libexec/java_home"));
    installStandIn(QStringLiteral("java-stub.sh"), QStringLiteral("/usr/bin/java"));
    installStandIn(QStringLiteral("osascript.sh"), QStringLiteral("/usr/bin/osascript"));
    installStandIn(QStringLiteral("installer.sh"), QStringLiteral("/usr/sbin/installer"));
    installStandIn(QStringLiteral("sudo.sh"), QStringLiteral("/usr/bin/sudo"));
    installStandIn(QStringLiteral("xcode-select.sh"), QStringLiteral("/usr/bin/xcode-select"));
    installStandIn(QStringLiteral("path_helper.sh"), QStringLiteral("/usr/libexec/path_helper"));
    installStandIn(QStringLiteral("curl.sh"), QStringLiteral("/usr/bin/curl"));

    // zsh's system-wide start-up files as a Mac has them; this machine's own (which may set up
    // completion, or offer to write a new user's ~/.zshrc) are gone.
    writeFile(QStringLiteral("/etc/paths"), standIn(QStringLiteral("paths")));
    writeFile(QStringLiteral("/etc/zsh/zshenv"), QByteArray());
    writeFile(QStringLiteral("/etc/zsh/zprofile"), standIn(QStringLiteral("zprofile")));
    writeFile(QStringLiteral("/etc/zsh/zshrc"), standIn(QStringLiteral("zshrc")));
}

// The version goes into Info.plist and the release file, while the last text is what the bundle's
// bin/java carries. Neither is derived from the other, so in this and the following presets they
// have to be kept in step by hand.
JDKBundle JDKBundle::temurin25()
{
    return { QStringLiteral("temurin-25.jdk"), QStringLiteral("25"),
        QStringLiteral("Eclipse Adoptium"), QStringLiteral("OpenJDK 25"),
        QStringLiteral(
            "openjdk version \"25\" 2025-09-16 LTS\n"
            "OpenJDK Runtime Environment Temurin-25+36 (build 25+36-LTS)\n"
            "OpenJDK 64-Bit Server VM Temurin-25+36 (build 25+36-LTS, mixed mode, sharing)") };
}

JDKBundle JDKBundle::temurin21()
{
    return { QStringLiteral("temurin-21.jdk"), QStringLiteral("21.0.2"),
        QStringLiteral("Eclipse Adoptium"), QStringLiteral("OpenJDK 21.0.2"),
        QStringLiteral(
            "openjdk version \"21.0.2\" 2024-01-16 LTS\n"
            "OpenJDK Runtime Environment Temurin-21.0.2+13 (build 21.0.2+13-LTS)\n"
            "OpenJDK 64-Bit Server VM Temurin-21.0.2+13 (build 21.0.2+13-LTS, mixed mode)") };
}

// The display name has a numbering of its own, 21.30.15 against Java version 21.0.1, so a reader
// that took the version from the bundle's name would give a different result.
JDKBundle JDKBundle::zulu21()
{
    return { QStringLiteral("zulu-21.jdk"), QStringLiteral("21.0.1"),
        QStringLiteral("Azul Systems, Inc."), QStringLiteral("Zulu 21.30.15"),
        QStringLiteral("openjdk version \"21.0.1\" 2023-10-17 LTS\n"
                       "OpenJDK Runtime Environment Zulu21.30+15-CA (build 21.0.1+12-LTS)\n"
                       "OpenJDK 64-Bit Server VM Zulu21.30+15-CA (build 21.0.1+12-LTS, mixed mode, "
                       "sharing)") };
}

JDKBundle JDKBundle::zulu17()
{
    return { QStringLiteral("zulu-17.jdk"), QStringLiteral("17.0.9"),
        QStringLiteral("Azul Systems, Inc."), QStringLiteral("Zulu 17.46.19"),
        QStringLiteral(
            "openjdk version \"17.0.9\" 2023-10-17 LTS\n"
            "OpenJDK Runtime Environment Zulu17.46+19-CA (build 17.0.9+8-LTS)\n"
            "OpenJDK 64-Bit Server VM Zulu17.46+19-CA (build 17.0.9+8-LTS, mixed mode, sharing)") };
}

JDKBundle JDKBundle::corretto22()
{
    return { QStringLiteral("amazon-corretto-22.jdk"), QStringLiteral("22.0.1"),
        QStringLiteral("Amazon.com Inc."), QStringLiteral("Amazon Corretto 22"),
        QStringLiteral("openjdk version \"22.0.1\" 2024-04-16\n"
                       "OpenJDK Runtime Environment Corretto-22.0.1.8.1 (build 22.0.1+8-FR)\n"
                       "OpenJDK 64-Bit Server VM Corretto-22.0.1.8.1 (build 22.0.1+8-FR, mixed "
                       "mode, sharing)") };
}

// Java 8 still uses the old scheme, in which the major version is the second number: 1.8.0_392 is
// Java 8, not Java 1.
JDKBundle JDKBundle::temurin8()
{
    return { QStringLiteral("temurin-8.jdk"), QStringLiteral("1.8.0_392"),
        QStringLiteral("Eclipse Adoptium"), QStringLiteral("Eclipse Temurin 8"),
        QStringLiteral("openjdk version \"1.8.0_392\"\n"
                       "OpenJDK Runtime Environment (Temurin)(build 1.8.0_392-b08)\n"
                       "OpenJDK 64-Bit Server VM (Temurin)(build 25.392-b08, mixed mode)") };
}

// The given parts replace the preset's set rather than adding to it:
// withParts(JDKBundle::releaseFile) gives a JDK with a release file but neither Info.plist nor
// bin/java.
JDKBundle JDKBundle::withParts(int newParts) const
{
    JDKBundle copy = *this;
    copy.parts = newParts;
    return copy;
}

// Changes the folder name, and with it the identifier in Info.plist, but no version or vendor, so
// that the same JDK can be installed twice side by side.
JDKBundle JDKBundle::named(const QString &newName) const
{
    JDKBundle copy = *this;
    copy.bundleName = newName;
    return copy;
}

// Writes only what lies inside a Java home. The folder is made even when no part is asked for,
// which gives a home that exists but is empty. Info.plist is outside the home and is left to
// installJDK.
void writeJDKHome(const JDKBundle &bundle, const QString &javaHome)
{
    makeFolder(javaHome);
    if (bundle.parts & JDKBundle::releaseFile)
        writeFile(javaHome + QStringLiteral("/release"), releaseFile(bundle));
    if (bundle.parts & JDKBundle::javaExecutable) {
        QByteArray java = standIn(QStringLiteral("jdk-java.sh"));
        // The text goes into the script as it stands, with its double quotes and line breaks.
        java.replace("@VERSION_TEXT@", bundle.versionText.toUtf8());
        writeFile(javaHome + QStringLiteral("/bin/java"), java, true);
    }
}

QString installJDK(const JDKBundle &bundle, const QString &folder)
{
    const QString contents = folder + u'/' + bundle.bundleName + QStringLiteral("/Contents");
    makeFolder(contents);
    // With both plist parts set the binary format wins, and with neither there is no Info.plist,
    // though Contents and Home are still made.
    if (bundle.parts & (JDKBundle::xmlInfoPlist | JDKBundle::binaryInfoPlist))
        writeFile(contents + QStringLiteral("/Info.plist"),
            infoPlist(bundle, bundle.parts & JDKBundle::binaryInfoPlist));
    const QString javaHome = contents + QStringLiteral("/Home");
    writeJDKHome(bundle, javaHome);
    return javaHome;
}

// The package is a plain tar archive with the bundle folder at its top, such as
// temurin-21.jdk/Contents/Home. The bundle is first installed under a folder with a random name,
// so that packages built at the same time do not mix.
QByteArray jdkPackage(const JDKBundle &bundle)
{
    const QString staging = control + QStringLiteral("/staging/")
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    installJDK(bundle, staging);
    const QString archive = staging + QStringLiteral(".tar");
    const int status = runTool(QStringLiteral("/usr/bin/tar"),
        { QStringLiteral("-C"), staging, QStringLiteral("-cf"), archive, bundle.bundleName });
    if (status != 0)
        fail(QStringLiteral("tar could not pack ") + bundle.bundleName);
    // The result is checked only after both removals, so that a failed read leaves no staging
    // files behind either.
    const std::optional<QByteArray> bytes = readFile(archive);
    removeItem(staging);
    removeItem(archive);
    if (!bytes)
        fail(QStringLiteral("cannot read the package of ") + bundle.bundleName);
    return *bytes;
}

void installHomebrew()
{
    installStandIn(QStringLiteral("brew.sh"), QStringLiteral("/opt/homebrew/bin/brew"));
}

QString installCommandLineTools()
{
    const QString folder = QStringLiteral("/Library/Developer/CommandLineTools");
    makeFolder(folder + QStringLiteral("/usr/bin"));
    return folder;
}

// A JDK cask is a single .pkg file named after the cask, whereas publishAppCask makes a folder of
// that name with the application in it. Neither puts anything where a Mac would have it installed.
void publishCask(const QString &cask, const JDKBundle &bundle)
{
    writeFile(
        control + QStringLiteral("/casks/") + cask + QStringLiteral(".pkg"), jdkPackage(bundle));
}

void publishAppCask(const QString &cask, const QString &appName)
{
    const QString contents
        = control + QStringLiteral("/casks/") + cask + u'/' + appName + QStringLiteral("/Contents");
    // Cuts off ".app" without checking for it, so appName has to end in it: "Editor.app" gives
    // "Editor". The name then goes into the XML unescaped and must hold no "&" or "<".
    const QString name = appName.chopped(4);
    writeFile(contents + QStringLiteral("/Info.plist"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<plist version=\"1.0\"><dict>"
                       "<key>CFBundleName</key><string>%1</string>"
                       "<key>CFBundleExecutable</key><string>%1</string>"
                       "<key>CFBundlePackageType</key><string>APPL</string>"
                       "</dict></plist>\n")
            .arg(name)
            .toUtf8());
    // The file name has to equal CFBundleExecutable above, which is how macOS finds the program of
    // a bundle.
    writeFile(contents + QStringLiteral("/MacOS/") + name, "#!/bin/sh\nexit 0\n", true);
}

void publishHomebrewInstaller(const QString &scriptURL)
{
    writeFile(control + QStringLiteral("/control/homebrew-script-url"), scriptURL.toUtf8());
    writeFile(control + QStringLiteral("/homebrew/install.sh"),
        standIn(QStringLiteral("homebrew-install.sh")), true);
    // This brew waits under /fakemac and not in /opt/homebrew, so Homebrew still counts as absent
    // after this call; installHomebrew is the one that puts it in place.
    writeFile(control + QStringLiteral("/homebrew/brew"), standIn(QStringLiteral("brew.sh")), true);
}

// Only jEnv's own files are written. No start-up file of the shell is touched, so a test that
// wants jEnv active in a shell has to write those lines itself.
void installJEnv()
{
    installStandIn(QStringLiteral("jenv.sh"), home(QStringLiteral(".jenv/bin/jenv")));
    writeFile(
        home(QStringLiteral(".jenv/available-plugins/export/etc/jenv.d/init/export_jenv_hook.zsh")),
        standIn(QStringLiteral("jenv-export-hook.zsh")));
}

void installSDKMAN()
{
    writeFile(home(QStringLiteral(".sdkman/bin/sdkman-init.sh")),
        standIn(QStringLiteral("sdkman-init.sh")));
}

// The Java home is the candidate's folder itself, without a bundle around it, so there is no
// Info.plist even if the bundle's parts ask for one.
QString installSDKMANJava(const JDKBundle &bundle, const QString &identifier)
{
    const QString javaHome = home(QStringLiteral(".sdkman/candidates/java/") + identifier);
    writeJDKHome(bundle, javaHome);
    return javaHome;
}

QString realMise()
{
    return QStringLiteral(VLT_MISE_EXECUTABLE);
}

// An empty result means that mise can be used; otherwise the text says what is missing, ready to
// be shown by the test.
QString whyNoRealMise()
{
    if (QFileInfo(realMise()).isExecutable())
        return {};
    return QStringLiteral("the real mise is not installed at ") + realMise()
        + QStringLiteral(": scripts/bootstrap installs the npm package @jdxcode/mise into the "
                         "build folder, which needs the npm registry");
}

void installMise()
{
    const QString link = home(QStringLiteral(".local/bin/mise"));
    makeFolder(QFileInfo(link).absolutePath());
    removeItem(link);
    if (!QFile::link(realMise(), link))
        fail(QStringLiteral("cannot link ") + link);
    writeFile(home(QStringLiteral(".zprofile")), "export PATH=\"$HOME/.local/bin:$PATH\"\n");
}

QString miseJavaFolder(const QString &version)
{
    const QString folder = home(QStringLiteral(".local/share/mise/installs/java"));
    return version.isEmpty() ? folder : folder + u'/' + version;
}

QString installMiseJava(const JDKBundle &bundle, const QString &version)
{
    const QString folder = miseJavaFolder(version);
    writeJDKHome(bundle, folder);
    makeFolder(folder + QStringLiteral("/Contents"));
    // The link leads back to the version folder, so the folder and its Contents/Home are the same
    // Java home under two paths. A walk that follows links would go round in it. QFile::link does
    // not replace an existing link, so installing the same version twice fails.
    if (!QFile::link(folder, folder + QStringLiteral("/Contents/Home")))
        fail(QStringLiteral("cannot link the Contents/Home of ") + folder);
    return folder;
}

// $HOME is left for the shell to expand, and the -s test makes the last line do nothing while
// SDKMAN is not installed.
QByteArray sdkmanZshrcLines()
{
    return "#THIS MUST BE AT THE END OF THE FILE FOR SDKMAN TO WORK!!!\n"
           "export SDKMAN_DIR=\"$HOME/.sdkman\"\n"
           "[[ -s \"$HOME/.sdkman/bin/sdkman-init.sh\" ]] && source "
           "\"$HOME/.sdkman/bin/sdkman-init.sh\"\n";
}

void publishSDKMANJava(const JDKBundle &bundle, const QString &identifier)
{
    writeJDKHome(bundle, control + QStringLiteral("/sdkman/java/") + identifier);
}

void takeSDKMANOffline()
{
    writeFile(control + QStringLiteral("/control/sdkman-offline"), QByteArray());
}

// A null detail writes no detail file and leaves one from an earlier call as it was, while an
// empty but non-null one writes an empty text. For cancel and stayOpen the detail is ignored.
void setDialogReply(DialogReply reply, const QString &detail)
{
    const QString folder = control + QStringLiteral("/control/");
    switch (reply) {
    case DialogReply::answer:
        writeFile(folder + QStringLiteral("osascript"), "answer");
        if (!detail.isNull())
            writeFile(folder + QStringLiteral("osascript-answer"), detail.toUtf8());
        break;
    case DialogReply::cancel:
        writeFile(folder + QStringLiteral("osascript"), "cancel");
        break;
    case DialogReply::fail:
        writeFile(folder + QStringLiteral("osascript"), "fail");
        if (!detail.isNull())
            writeFile(folder + QStringLiteral("osascript-failure"), detail.toUtf8());
        break;
    case DialogReply::stayOpen:
        writeFile(folder + QStringLiteral("osascript"), "stay-open");
        break;
    }
}

void setBrewInstall(BrewInstall install)
{
    const char *mode = install == BrewInstall::alreadyInstalled ? "already-installed"
        : install == BrewInstall::needsTerminal                 ? "needs-terminal"
        : install == BrewInstall::keepsRunning                  ? "keeps-running"
                                                                : "installs";
    writeFile(control + QStringLiteral("/control/brew-install"), mode);
}

// The items are each ended by a NUL. The last one is cut off first, as the split would otherwise
// add an empty item: "install\0--cask\0" gives two items. Empty items in between are kept, since
// an empty argument is still an argument. A field that was not recorded gives an empty list.
QStringList ToolCall::list(const QString &field) const
{
    QByteArray bytes = fields.value(field);
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    QStringList items;
    if (!fields.contains(field))
        return items;
    for (const QByteArray &item : bytes.split('\0'))
        items.append(QString::fromUtf8(item));
    return items;
}

// Each folder under the tool's name is one call, and each file in it one field. A tool that was
// not called has no folder, which gives an empty list.
QList<ToolCall> calls(const QString &tool)
{
    QDir folder(control + QStringLiteral("/calls/") + tool);
    QStringList numbers = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(numbers.begin(), numbers.end(), numeric);

    QList<ToolCall> result;
    for (const QString &number : numbers) {
        ToolCall call;
        const QDir record(folder.filePath(number));
        // A field that cannot be read is still entered, with empty contents, so it differs from
        // one that was not recorded.
        for (const QString &field : record.entryList(QDir::Files | QDir::Hidden))
            call.fields.insert(field, readFile(record.filePath(field)).value_or(QByteArray()));
        result.append(call);
    }
    return result;
}

// Clears the records only; replies and packages set up before stay in force, unlike after
// resetMac.
void forgetCalls()
{
    removeItem(control + QStringLiteral("/calls"));
    makeFolder(control + QStringLiteral("/calls"));
}

void writeFile(const QString &path, const QByteArray &contents, bool executable)
{
    // Removing first means that a link at this path is replaced, rather than the file it points to
    // overwritten, and that no old permissions remain. A folder at this path goes with all it
    // holds.
    removeItem(path);
    makeFolder(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)
        || file.write(contents) != contents.size())
        fail(QStringLiteral("cannot write ") + path);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeGroup
            | QFileDevice::ExeOther);
}

// An empty file gives empty bytes and only one that cannot be opened gives nullopt, so callers can
// tell the two apart.
std::optional<QByteArray> readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

namespace {

// State and parent of a process from /proc/<pid>/stat; the name before them may hold blanks and
// parentheses, so the fields are read after the last ')'.
std::optional<std::pair<char, qint64>> processStatus(const QString &pid)
{
    const std::optional<QByteArray> stat
        = readFile(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat)
        return std::nullopt;
    const qsizetype close = stat->lastIndexOf(')');
    // Skips the parenthesis and the blank after it: "42 (my (odd) app) S 7 ..." leaves "S 7 ...",
    // which gives state S and parent 7. Without a parenthesis the check below rejects the result.
    const QList<QByteArray> fields = stat->mid(close + 2).split(' ');
    if (close < 0 || fields.size() < 2 || fields[0].isEmpty())
        return std::nullopt;
    return std::pair(fields[0].at(0), fields[1].toLongLong());
}

} // namespace

// A process that has ended but was not yet waited for is still listed in /proc, in state Z, and
// must not count as running.
bool isRunning(qint64 pid)
{
    const auto status = processStatus(QString::number(pid));
    return status && status->first != 'Z' && status->first != 'X';
}

// Direct children only, not their own children. Ended ones not yet waited for are included, unlike
// in isRunning, so a missing waitpid shows up here. A process that vanishes during the walk has no
// status and is passed over.
QList<qint64> childProcesses()
{
    const qint64 self = getpid();
    QList<qint64> children;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const auto status = processStatus(entry);
        if (status && status->second == self)
            children.append(pid);
    }
    return children;
}

} // namespace qora::fakemac
