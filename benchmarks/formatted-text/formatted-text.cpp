// Times the formatted-text renderer on hostile shapes of outside text, and the shell quoting of
// texts full of quotes. Each shape is rendered at 64 KB and at 512 KB (characters); the growth
// factor is the ratio of the two times, 8 for a linear renderer (the goal is at most 10).
//
//   formatted-text [rounds] [quote-MB...]    (defaults: 3 rounds; quoting at 10 and 50 MB)
//
// The best round counts. Times are compared within one run only: the machine is shared.

#include "QORAEngine/Services/Quoting.h"
#include "QORAEngine/Views/Common/FormattedText.h"

#include <QElapsedTimer>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <vector>

namespace {

using qora::formattedTextToHtml;
using qora::shellSingleQuoted;

struct Shape {
    const char *name;
    std::function<QString(qsizetype)> make; // a text of about the given length
};

QString repeated(const QString &unit, qsizetype length)
{
    return unit.repeated(std::max<qsizetype>(1, length / unit.size()));
}

// "` `` ``` …": backquote runs of every length, none of which closes another.
QString growingBacktickRuns(qsizetype length)
{
    QString text;
    for (qsizetype run = 1; text.size() < length; ++run)
        text += QString(run, u'`') + u' ';
    return text;
}

const std::vector<Shape> shapes = {
    { "a run of [", [](qsizetype n) { return QString(n, u'['); } },
    { "repeated 'a* '", [](qsizetype n) { return repeated(QStringLiteral("a* "), n); } },
    { "growing backquote runs", growingBacktickRuns },
    { "repeated '*a '", [](qsizetype n) { return repeated(QStringLiteral("*a "), n); } },
    { "repeated '**a* '", [](qsizetype n) { return repeated(QStringLiteral("**a* "), n); } },
    { "a run of *", [](qsizetype n) { return QString(n, u'*'); } },
    { "a run of ]", [](qsizetype n) { return QString(n, u']'); } },
    { "repeated '[]'", [](qsizetype n) { return repeated(QStringLiteral("[]"), n); } },
    { "repeated '[a]('", [](qsizetype n) { return repeated(QStringLiteral("[a]("), n); } },
    { "repeated '[a](x' (one long target)",
        [](qsizetype n) { return repeated(QStringLiteral("[a](x"), n); } },
    { "repeated '[a](x ' (targets that never close)",
        [](qsizetype n) { return repeated(QStringLiteral("[a](x "), n); } },
    { "nested web targets, balanced at the end",
        [](qsizetype n) {
            const QString open = repeated(QStringLiteral("[a](https://x"), n / 2);
            return open + QString(open.size() / 13, u')');
        } },
    { "repeated '[a](<https://x' (angle targets)",
        [](qsizetype n) { return repeated(QStringLiteral("[a](<https://x"), n); } },
    { "repeated '[`a]' (code across brackets)",
        [](qsizetype n) { return repeated(QStringLiteral("[`a]"), n); } },
    { "a run of \\", [](qsizetype n) { return QString(n, u'\\'); } },
    { "repeated '\\``' (escaped openers)",
        [](qsizetype n) { return repeated(QStringLiteral("\\``"), n); } },
    { "repeated '\\[a](https://x'",
        [](qsizetype n) { return repeated(QStringLiteral("\\[a](https://x"), n); } },
    { "repeated '[a](https://x\\)' (escaped closers)",
        [](qsizetype n) { return repeated(QStringLiteral("[a](https://x\\)"), n); } },
    { "repeated links",
        [](qsizetype n) {
            return repeated(QStringLiteral("see [the *guide*](https://corbelle.com/java) "), n);
        } },
    { "a diagnosis explanation",
        [](qsizetype n) {
            return repeated(QStringLiteral("We found Java 8 on your Mac (at "
                                           "`/Library/Java/JavaVirtualMachines/zulu-8.jdk/"
                                           "Contents/Home`). Most **modern** Java software… "),
                n);
        } },
};

double bestSeconds(int rounds, const std::function<void()> &work)
{
    double best = std::numeric_limits<double>::infinity();
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        work();
        best = std::min(best, double(timer.nsecsElapsed()) / 1e9);
    }
    return best;
}

// Keeps the optimiser from dropping work whose result is unused.
volatile qsizetype sink = 0;

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> quoteMegabytes;
    for (int i = 2; i < argc; ++i)
        quoteMegabytes.push_back(std::atoi(argv[i]));
    if (quoteMegabytes.empty())
        quoteMegabytes = { 10, 50 };

    constexpr qsizetype small = 64 * 1024;
    constexpr qsizetype large = 512 * 1024;
    std::printf(
        "formatted text (best of %d)       64 KB       512 KB   growth (8x input)\n", rounds);
    double worstGrowth = 0;
    for (const Shape &shape : shapes) {
        const QString smallText = shape.make(small);
        const QString largeText = shape.make(large);
        const double smallTime
            = bestSeconds(rounds, [&] { sink = sink + formattedTextToHtml(smallText).size(); });
        const double largeTime
            = bestSeconds(rounds, [&] { sink = sink + formattedTextToHtml(largeText).size(); });
        // Sizes differ a little from 8x where a shape is built from whole units.
        const double growth
            = (largeTime / smallTime) * (double(smallText.size()) * 8 / double(largeText.size()));
        worstGrowth = std::max(worstGrowth, growth);
        std::printf("  %-42s %8.2f ms %10.2f ms   %5.1fx\n", shape.name, smallTime * 1e3,
            largeTime * 1e3, growth);
    }
    std::printf("  worst growth: %.1fx (goal: at most 10x)\n\n", worstGrowth);

    std::printf("shell quoting (best of %d)\n", rounds);
    for (const int megabytes : quoteMegabytes) {
        const qsizetype size = qsizetype(megabytes) * 1024 * 1024;
        const QString quotes(size, u'\'');
        const QString mixed = repeated(QStringLiteral("it's "), size);
        const double quotesTime
            = bestSeconds(rounds, [&] { sink = sink + shellSingleQuoted(quotes).size(); });
        const double mixedTime
            = bestSeconds(rounds, [&] { sink = sink + shellSingleQuoted(mixed).size(); });
        std::printf(
            "  shellSingleQuoted %3d MB: only quotes %8.1f ms, one quote in five %8.1f ms\n",
            megabytes, quotesTime * 1e3, mixedTime * 1e3);
    }
    return 0;
}
