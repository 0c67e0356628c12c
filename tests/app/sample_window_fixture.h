#pragma once
// The sample host (its data module and main form) with the inspector window open over it, the
// application and object inspectors as its transforms (and, when asked, the data-access ones),
// and the session store in a temporary folder of its own. Torn down in reverse.

#include "walkthrough_input.h"

#include "app/dmvamofmx.h"
#include "app/frmVamoFMXU.h"
#include "inspector/core/kestrin.h"
#include "inspector/tools/applicationinspectors.h"
#include "inspector/tools/datasetinspector.h"
#include "inspector/tools/fdconninspectors.h"
#include "inspector/tools/fdinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/detailpane.h"
#include "inspector/views/kestrincv.h"
#include "inspector/views/navtree.h"
#include "platform/widgets/fncpagecontrol.h"
#include "platform/widgets/fnctreeview.h"

#include <QTemporaryDir>
#include <QTreeView>

struct TSampleWithInspector {
    QTemporaryDir Tmp;
    QByteArray OldTmp = qgetenv("TMPDIR");
    TdmVAMO* DM = nullptr;
    TfrmVAMOFMX* Form = nullptr;
    TZKVAMOKestrinForm* Window = nullptr;
    TZKCVKestrin* CV = nullptr;

    // ADataInspectors also registers the connection and data-set transforms; AWidth is the
    // inspector window's width.
    explicit TSampleWithInspector(bool ADataInspectors = false, int AWidth = 1024)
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
        KestrinPlugins().AddTransform(new TZKVAMOTxQObject());
        if (ADataInspectors) {
            KestrinPlugins().AddTransform(new TZKVAMOTxTFDConnection());
            KestrinPlugins().AddTransform(new TZKVAMOTxTFDDataSet());
            KestrinPlugins().AddTransform(new TZKVAMOTxTDataSet());
        }
        TZKVAMOKestrinOptions options;
        options.SetFormWidth(AWidth);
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

    // Clicks the component's node in the navigation tree; its tab (none without a node), and the
    // names of the tab's pages in APages.
    TZKCVDetailTab* OpenTab(TComponent* AComponent, QStringList* APages = nullptr)
    {
        const QString key = QString::number(AComponent->HashCode());
        TTMSFNCTreeViewNode* node = nullptr;
        if (!CV->TreeDisp()->NodeByDBKey(key, node))
            return nullptr;
        CV->TreeDisp()->ExpandToNode(node, true, true);
        TTMSFNCTreeView* nav = CV->TreeDisp()->TV();
        ClickCell(nav->View(), nav->View()->currentIndex().siblingAtColumn(0));
        TZKCVDetailTab* tab = CV->ComponentTabs().value(key);
        if (tab && APages)
            for (int i = 0; i < tab->TabControl()->PageCount(); ++i)
                *APages << tab->TabControl()->Pages(i)->Text();
        return tab;
    }

    // Brings the tab's page named AName to the front; its tool instance.
    template <class T> T* ShowPage(TZKCVDetailTab* ATab, const QString& AName)
    {
        for (int i = 0; ATab && i < ATab->TabControl()->PageCount(); ++i) {
            if (ATab->TabControl()->Pages(i)->Text() != AName)
                continue;
            ATab->TabControl()->SetActivePageIndex(i);
            Pump(30);
            return qobject_cast<T*>(ATab->ToolInstance(ATab->TabControl()->Pages(i)));
        }
        return nullptr;
    }
};
