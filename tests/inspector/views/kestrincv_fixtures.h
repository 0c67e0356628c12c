/*
 * Test plug-ins: the transform adds one TVwTool per name, in list order, to the component
 * reference it handles; each tool's InitToolUI creates a TVwToolInst through
 * TZKCVToolInstance::Create. The instance fills its tool area with a label, adds a Refresh button
 * and a help link, and sets the status to Ready.
 */
#pragma once
// A small inspect tool for the view tests: its transform attaches one tool per listed name to
// references of a class; a tool named "fail" raises in InitToolInstance.

#include "inspector/repository/plugintypes.h"
#include "inspector/views/detailpane.h"

class TVwToolInst : public TZKVAMOPluginToolInstance {
    Q_OBJECT
public:
    TVwToolInst(TZKSInspectToolBase* ATool, TZKVAMOInspectorCVInfo* AInfo, const QString& AName)
        : TZKVAMOPluginToolInstance(ATool, AInfo), FName(AName) {}
    // The label, button and status are all set before a "fail" tool throws, so a failing tool has
    // already built part of its page.
    void InitToolInstance() override
    {
        auto* label = new TLabel(ToolArea()->Owner());
        label->SetParent(ToolArea());
        label->SetAlign(TAlignLayout::Client);
        label->SetText(QStringLiteral("Tool ") + FName + QStringLiteral(" on ")
                       + (ToolInfo()->AppComponent() ? ToolInfo()->AppComponent()->Name() : QString()));
        ToolBar()->NewButton(QStringLiteral("Refresh"));
        ToolBar()->HelpLinkSet(KestrinHelpLink(QStringLiteral("/kestrin/inspectors/test")));
        StatusMessageSet(QStringLiteral("Ready"));
        if (FName == QLatin1String("fail"))
            throw Exception(QStringLiteral("tool broke"));
    }
    QString DisplayName() const override { return QStringLiteral("Tool ") + FName; }

private:
    QString FName;
};

class TVwTool : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    TVwTool(TZKSupportRepoCompRef* ARef, const QString& AName) : TZKVAMOPluginInspectTool(ARef), FName(AName) {}
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo* AInfo) override
    {
        return TZKCVToolInstance::Create<TVwToolInst>(this, AInfo, FName);
    }

private:
    QString FName;
};

class TVwTransform : public TZKVAMOPluginTransform {
    Q_OBJECT
public:
    TVwTransform(TClass AClass, QStringList ANames) : TZKVAMOPluginTransform(AClass), FNames(std::move(ANames)) {}

protected:
    void DoTransform() override
    {
        for (const QString& n : FNames)
            FRepoComponent->ToolAdd(new TVwTool(FRepoComponent, n));
    }

private:
    QStringList FNames;
};
