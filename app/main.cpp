// The sample host: builds the data module and the main form, runs until the main form closes,
// then frees everything so that every finaliser runs.
#include "app/frmVamoFMXU.h"
#include "app/sampledemo.h"
#include "app/samplehooks.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    ReportMemoryLeaksOnShutdown(true);
    // Qt takes its own options (-platform offscreen, ...) out of the command line.
    QApplication qtApp(argc, argv);
    qtApp.setQuitOnLastWindowClosed(false);

    int quitAfter = -1;
    bool leakObjects = false;
    QString recordEdit;
    bool hasRecordEdit = false;
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--quit-after") && i + 1 < args.size()) {
            bool ok = false;
            quitAfter = args.at(++i).toInt(&ok);
            if (!ok || quitAfter < 0) {
                std::fprintf(stderr, "--quit-after needs a number of milliseconds\n");
                return 2;
            }
        } else if (args.at(i) == QLatin1String("--leak-objects")) {
            leakObjects = true;
        } else if (args.at(i) == QLatin1String("--record-edit") && i + 1 < args.size()) {
            recordEdit = args.at(++i);
            hasRecordEdit = true;
        } else {
            std::fprintf(stderr, "Unknown option: %s\n", qPrintable(args.at(i)));
            return 2;
        }
    }

    TApplication* app = Application();
    app->SetTitle(QStringLiteral("VAMO FMX Sample"));
    int rc = 0;
    try {
        if (const auto& makeDataModule = SampleHooks::DataModuleFactory())
            makeDataModule(app);
        TfrmVAMOFMX* frmVAMOFMX = nullptr;
        app->CreateForm(frmVAMOFMX);
        if (leakObjects)
            SampleDemo::LeakObjects(frmVAMOFMX);
        if (hasRecordEdit)
            SampleDemo::RecordEditWhenInspectorOpens(frmVAMOFMX, recordEdit);
        if (quitAfter >= 0) {
            QTimer::singleShot(quitAfter, &qtApp, [] {
                if (TCustomForm* main = Application()->MainForm())
                    main->Close();
                else
                    Application()->Terminate();
            });
        }
        app->Run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        rc = 1;
    }
    // Forms and data modules go with the application's components, newest first.
    app->DestroyComponents();
    return rc;
}
