#pragma once

#include "QORAEngine/Model/Diagnosis.h"
#include "QORAEngine/Model/Overloaded.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <variant>

namespace qora {

enum class Architecture {
    appleSilicon,
    intel,
    unknown,
};

inline size_t qHash(Architecture architecture, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(architecture), seed);
}

struct OperatingSystemVersion {
    int majorVersion = 0;
    int minorVersion = 0;
    int patchVersion = 0;

    bool operator==(const OperatingSystemVersion &) const = default;
};

// The user's login shell.
class Shell {
public:
    struct Zsh {
        bool operator==(const Zsh &) const = default;
    };
    struct Bash {
        bool operator==(const Bash &) const = default;
    };
    struct Fish {
        bool operator==(const Fish &) const = default;
    };
    struct Other {
        QString name; // any other login shell
        bool operator==(const Other &) const = default;
    };

    using Value = std::variant<Zsh, Bash, Fish, Other>;

    template <VariantAlternative<Value> Case>
    Shell(Case &&c)
        : m_value(std::forward<Case>(c))
    {
    }

    const Value &value() const { return m_value; }
    template <class Case> bool is() const { return std::holds_alternative<Case>(m_value); }
    template <class Case> const Case *as() const { return std::get_if<Case>(&m_value); }

    bool operator==(const Shell &) const = default;

private:
    Value m_value;
};

// Which AI coding tools are installed.
struct AITooling {
    bool claudeCodeDesktop = false;
    bool cursor = false;
    bool codexDesktop = false;
    bool vsCode = false;
    bool windsurf = false;
    bool kiro = false;
    bool antigravity = false;
    bool zed = false;
    bool replit = false;
    bool warpApp = false; // Warp counts as an AI tool too
    bool intellij = false; // either edition
    bool claudeCodeCLI = false;
    bool codexCLI = false;
    bool aider = false;

    // Ids of the flags that are set, in ascending text order.
    QStringList detectedIDs() const;

    bool operator==(const AITooling &) const = default;
};

// Which developer terminals are installed.
struct Terminals {
    bool iterm = false;
    bool ghostty = false;
    bool warp = false;
    bool hyper = false;
    bool alacritty = false;
    bool kitty = false;
    bool wezterm = false;

    // Ids of the flags that are set, in ascending text order.
    QStringList detectedIDs() const;

    bool operator==(const Terminals &) const = default;
};

// One snapshot of the Mac taken by the system profiler. A plain value; compared field by field.
struct SystemProfile {
    Architecture architecture = Architecture::unknown;
    OperatingSystemVersion macosVersion;
    Shell shell = Shell::Zsh {};
    std::optional<QUrl> homebrewPrefix;
    std::optional<QUrl> sdkmanRoot;
    std::optional<QUrl> miseExecutable;
    std::optional<QUrl> jenvRoot;
    std::optional<QUrl> asdfRoot;
    std::optional<QUrl> xcodeCommandLineToolsPath;
    ProbeBundle javaState;
    AITooling aiTooling;
    Terminals terminals;

    // Whether the Mac looks like a developer's (gates the staged audit and the install choice).
    bool isLikelyDeveloper() const;

    bool operator==(const SystemProfile &) const = default;
};

} // namespace qora
