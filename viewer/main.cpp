// kestrin_viewer: opens support session files in a window; without a window, --recover writes a
// finished copy of each unfinished or damaged file beside it, --analyze adds the screen-difference
// analyses to finished files, --report writes a session as one HTML file and --redact writes a
// copy with strings masked and components filled in the pictures.
#include "viewer/sessionviewer.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

namespace {

// Shown on stdout for --help or -h, and on stderr before every exit with code 2.
const char* const kUsage =
    "Usage: kestrin_viewer [--quit-after MS] [FILE...]\n"
    "       kestrin_viewer --recover FILE...\n"
    "       kestrin_viewer --analyze FILE...\n"
    "       kestrin_viewer --report FILE [-o OUT.html]\n"
    "       kestrin_viewer --redact FILE --text STRING [--text STRING...] [--component PATH...] [-o OUT]\n"
    "Opens support session files (.vamosess, and .vamoinsp left unfinished by a crash).\n"
    "--recover writes a finished .vamosess beside each file; the file itself is never changed.\n"
    "--analyze compares the before and after screenshots of every property change and appends\n"
    "  the analyses to the finished file (steps analysed before are skipped).\n"
    "--report writes the session as one self-contained HTML file (default: beside FILE, .html).\n"
    "--redact writes a copy with every occurrence of each STRING masked and the areas of the named\n"
    "  components filled in every picture (default: beside FILE, \".redacted\" before the extension);\n"
    "  FILE itself is never changed.\n";

}  // namespace

int main(int argc, char** argv)
{
    // The first pass only sets mode flags, so a mode may come anywhere among the arguments. --help
    // or -h anywhere prints the usage and ends with 0 before any other check.
    bool recover = false, analyze = false, report = false, redact = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--recover")
            recover = true;
        if (arg == "--analyze")
            analyze = true;
        if (arg == "--report")
            report = true;
        if (arg == "--redact")
            redact = true;
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    // At most one mode is allowed; e.g. --recover together with --report prints the usage and
    // exits with 2.
    if (int(recover) + int(analyze) + int(report) + int(redact) > 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (redact) {
        // No window, and no display needed.
        QCoreApplication core(argc, argv);
        QStringList files;
        ZKRedaction::TRedactRequest request;
        const QStringList args = QCoreApplication::arguments();
        for (int i = 1; i < args.size(); ++i) {
            const QString& a = args.at(i);
            // These options take the next argument as their value, even if that argument starts
            // with a dash.
            const bool valued = a == QLatin1String("--text") || a == QLatin1String("--component") || a == QLatin1String("-o")
                                || a == QLatin1String("--output");
            if (a == QLatin1String("--redact"))
                continue;
            // A valued option as the last argument has nothing to take.
            if (valued && i + 1 >= args.size()) {
                std::fprintf(stderr, "%s needs a value\n%s", qPrintable(a), kUsage);
                return 2;
            }
            if (a == QLatin1String("--text"))
                request.Texts.append(args.at(++i));
            else if (a == QLatin1String("--component"))
                request.Components.append(args.at(++i));
            else if (valued) {
                // -o and --output share one slot, so a second output name is refused rather than
                // replacing the first.
                if (!request.OutPath.isEmpty()) {
                    std::fputs(kUsage, stderr);
                    return 2;
                }
                request.OutPath = args.at(++i);
            } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
                std::fprintf(stderr, "Unknown option: %s\n%s", qPrintable(a), kUsage);
                return 2;
            } else {
                files.append(a);
            }
        }
        // Redaction needs exactly one file and at least one text or component; e.g. "--redact
        // a.vamosess -o b" alone is refused.
        if (files.size() != 1 || (request.Texts.isEmpty() && request.Components.isEmpty())) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        QTextStream so(stdout), se(stderr);
        return ZKViewer::RedactFile(files.first(), request, so, se);
    }
    // Analyse and report share one parser, but -o is only read in report mode; with --analyze it
    // falls to the unknown-option branch.
    if (analyze || report) {
        // No window, and no display needed.
        QCoreApplication core(argc, argv);
        QStringList files;
        QString out;
        const QStringList args = QCoreApplication::arguments();
        for (int i = 1; i < args.size(); ++i) {
            const QString& a = args.at(i);
            if (a == QLatin1String("--analyze") || a == QLatin1String("--report"))
                continue;
            if (report && (a == QLatin1String("-o") || a == QLatin1String("--output"))) {
                if (i + 1 >= args.size() || !out.isEmpty()) {
                    std::fputs(kUsage, stderr);
                    return 2;
                }
                out = args.at(++i);
            } else if (a.startsWith(QLatin1Char('-')) && a.size() > 1) {
                std::fprintf(stderr, "Unknown option: %s\n%s", qPrintable(a), kUsage);
                return 2;
            } else {
                files.append(a);
            }
        }
        // Analysis takes one or more files, a report exactly one.
        if (files.isEmpty() || (report && files.size() != 1)) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        QTextStream so(stdout), se(stderr);
        // The helper's return code becomes the process exit code: 0 on success, 1 if any file
        // failed.
        return analyze ? ZKViewer::AnalyzeFiles(files, so, se) : ZKViewer::ReportFile(files.first(), out, so, se);
    }
    // Every argument except --recover is taken as a file, including any that start with a dash.
    if (recover) {
        // No window, and no display needed.
        QCoreApplication core(argc, argv);
        QStringList files;
        for (const QString& a : QCoreApplication::arguments().mid(1))
            if (a != QLatin1String("--recover"))
                files.append(a);
        if (files.isEmpty()) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        QTextStream out(stdout), err(stderr);
        return ZKViewer::RecoverFiles(files, out, err);
    }

    // Qt takes its own options (-platform offscreen, ...) out of the command line.
    QApplication qtApp(argc, argv);
    // Closing the last window does not end the event loop by itself; the main form and the
    // --quit-after timer decide when the run ends.
    qtApp.setQuitOnLastWindowClosed(false);
    int quitAfter = -1;
    QStringList files;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        // A --quit-after with no value after it falls through to the unknown-option branch below.
        if (args.at(i) == QLatin1String("--quit-after") && i + 1 < args.size()) {
            bool ok = false;
            quitAfter = args.at(++i).toInt(&ok);
            // Zero is allowed and closes at the first turn of the loop; a negative value or one
            // that is not a number exits with 2.
            if (!ok || quitAfter < 0) {
                std::fputs("--quit-after needs a number of milliseconds\n", stderr);
                return 2;
            }
        } else if (args.at(i).startsWith(QLatin1String("--"))) {
            std::fprintf(stderr, "Unknown option: %s\n%s", qPrintable(args.at(i)), kUsage);
            return 2;
        } else {
            files.append(args.at(i));
        }
    }

    TApplication* app = Application();
    app->SetTitle(QStringLiteral("Kestrin Session Viewer"));
    int rc = 0;
    try {
        auto* form = new TZKViewerForm(app);
        app->SetMainForm(form);
        form->Show();
        // A file that does not open is said in the window; the others open all the same.
        if (form->OpenFiles(files) < files.size())
            std::fprintf(stderr, "%s\n", qPrintable(form->LastError()));
        // The timer is started before Run, so it fires once the loop runs. It closes the main form
        // if there is one, else asks the application to end.
        if (quitAfter >= 0)
            QTimer::singleShot(quitAfter, &qtApp, [] {
                if (TCustomForm* main = Application()->MainForm())
                    main->Close();
                else
                    Application()->Terminate();
            });
        app->Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        rc = 1;
    }
    // Runs on the normal path and after an exception alike, so the form and its components are
    // destroyed before main returns.
    app->DestroyComponents();
    return rc;
}
