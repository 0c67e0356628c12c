/*
 * Keeps the data module factory as a function-local static, which stays empty until something
 * assigns it. ReportMemoryLeaksOnShutdown sets a flag and registers ReportAtExit with atexit, and
 * at exit the report is printed only if the flag is still set.
 */
#include "app/samplehooks.h"

#include "platform/ui/forms.h"

#include <cstdio>
#include <cstdlib>

std::function<TComponent*(TComponent* AOwner)>& SampleHooks::DataModuleFactory()
{
    static std::function<TComponent*(TComponent*)> factory;
    return factory;
}

namespace {

bool gReportLeaks = false;

void ReportAtExit()
{
    if (!gReportLeaks)
        return;
    const QString text = LeakReportText();
    if (!text.isEmpty()) {
        std::fputs(text.toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
}

}  // namespace

void ReportMemoryLeaksOnShutdown(bool AEnabled)
{
    // Repeated calls register ReportAtExit only once; switching off later just clears the flag.
    static bool registered = false;
    gReportLeaks = AEnabled;
    if (AEnabled && !registered) {
        registered = true;
        std::atexit(ReportAtExit);
    }
}

QString LeakReportText()
{
    // The application and screen objects live for the whole process by design.
    const QSet<QString> singletons{QStringLiteral("TApplication"), QStringLiteral("TScreen")};
    QStringList lines;
    int total = 0;
    for (const auto& [name, count] : LiveObjectsByClass()) {
        // A singleton alive once is skipped, but two live TApplication objects are listed and
        // counted: TApplication x 2 with TForm x 1 gives a total of 3.
        if (singletons.contains(name) && count == 1)
            continue;
        lines.append(QStringLiteral("  %1 x %2").arg(name).arg(count));
        total += count;
    }
    if (lines.isEmpty())
        return QString();
    return QStringLiteral("Memory leak report: %1 object(s) were never freed:\n").arg(total) + lines.join(QLatin1Char('\n')) +
           QLatin1Char('\n');
}
