#pragma once
// The sample host (its data module and main form) with the inspector window open over it, the
// application and object inspectors as its only transforms, and the session store in a
// temporary folder of its own. Torn down in reverse.

#include "app/dmvamofmx.h"
#include "app/frmVamoFMXU.h"
#include "inspector/core/kestrin.h"
#include "inspector/tools/applicationinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"

#include <QTemporaryDir>

struct TSampleWithInspector {
    QTemporaryDir Tmp;
    QByteArray OldTmp = qgetenv("TMPDIR");
    TdmVAMO* DM = nullptr;
    TfrmVAMOFMX* Form = nullptr;
    TZKVAMOKestrinForm* Window = nullptr;
    TZKCVKestrin* CV = nullptr;

    TSampleWithInspector()
    {
        qputenv("TMPDIR", Tmp.path().toUtf8());
        Application()->SetShowErrorDialogs(false);
        DM = new TdmVAMO(Application());
        Form = new TfrmVAMOFMX(Application());
        Application()->SetMainForm(Form);
        Form->Show();
        KestrinPlugins().Transforms().Clear();
        KestrinPlugins().AddTransform(new TZKVAMOTxTApplication());
        KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
        TZKVAMOKestrinOptions options;
        options.SetFormWidth(1024);
        options.SetFormHeight(780);
        Window = new TZKVAMOKestrinForm(Application(), &options);
        Window->Show();
        CV = qobject_cast<TZKCVKestrin*>(Window->UITools());
    }

    ~TSampleWithInspector()
    {
        Window->Free();
        KestrinPlugins().Transforms().Clear();
        Application()->SetMainForm(nullptr);
        Form->Free();
        DM->Free();
        qputenv("TMPDIR", OldTmp);
    }
};
