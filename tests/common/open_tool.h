#pragma once
// Opens a component's tab in the inspector window as a click on its navigation node does, and
// finds the tool instance of class T on it.

#include "inspector/core/kestrin.h"
#include "inspector/tools/datasetinspector.h"
#include "inspector/tools/fdconninspectors.h"
#include "inspector/tools/fdinspectors.h"
#include "inspector/tools/objectinspector.h"
#include "inspector/views/kestrincv.h"

#include <QStringList>

// nullptr when the component has no node, no tab or no such tool; APages, when given, gets the
// tab's page names in order.
template <class T> T* OpenTool(TZKCVKestrin* ACV, TComponent* AComponent, QStringList* APages = nullptr)
{
    TTMSFNCTreeViewNode* n = nullptr;
    ACV->TreeDisp()->NodeByDBKey(QString::number(AComponent->HashCode()), n);
    if (!n)
        return nullptr;
    ACV->OpenNode(n);
    TZKCVDetailTab* tab = ACV->ComponentTabs().value(QString::number(AComponent->HashCode()));
    if (!tab)
        return nullptr;
    T* found = nullptr;
    for (TZKCVToolInstance* t : tab->ToolInstances()) {
        if (APages)
            *APages << t->DisplayName();
        if (auto* tool = qobject_cast<T*>(t))
            found = tool;
    }
    return found;
}

// A new inspector window whose transforms are the object inspector's and the data-access ones
// (the holder's earlier transforms are cleared).
inline TZKVAMOKestrinForm* OpenWindowWithDataTools()
{
    KestrinPlugins().Transforms().Clear();
    KestrinPlugins().AddTransform(new TZKVAMOTxTObject());
    KestrinPlugins().AddTransform(new TZKVAMOTxTFDConnection());
    KestrinPlugins().AddTransform(new TZKVAMOTxTFDDataSet());
    KestrinPlugins().AddTransform(new TZKVAMOTxTDataSet());
    return new TZKVAMOKestrinForm(Application());
}
