#pragma once
// The inspectors of the application object: "App Info" (what the session knows about the
// process, build, paths, operating system and time zone), "Screen Info" (forms and displays)
// and "App Comps" (the ownership tree of every form and data module).

#include "inspector/views/detailpane.h"

#include <vector>

class TApplication;
class TTMSFNCTreeView;
class TTMSFNCTreeViewNode;
class TZKSDisplayInfo;
class TZKSFormInfo;
class TZKSScreenInfo;

class TZKVAMOTxTApplication : public TZKVAMOPluginTransform {
    Q_OBJECT
public:
    TZKVAMOTxTApplication();

protected:
    // Puts "App Info", "Screen Info", "App Comps" in front of the tools already there.
    void DoTransform() override;
};

class TZKVAMOInspAppCompList : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    using TZKVAMOPluginInspectTool::TZKVAMOPluginInspectTool;
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo) override;
};

class TZKVAMOInspInfoList : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    using TZKVAMOPluginInspectTool::TZKVAMOPluginInspectTool;
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo) override;
};

class TZKVAMOInspScreenInfo : public TZKVAMOPluginInspectTool {
    Q_OBJECT
public:
    using TZKVAMOPluginInspectTool::TZKVAMOPluginInspectTool;
    TZKVAMOPluginToolInstance* InitToolUI(TZKVAMOInspectorCVInfo* AInspectorCVInfo) override;
};

// "App Comps": one top-level row per data module and form (the inspector window excepted),
// their owned components below, with class name, hash code and parent hash code.
class TZKVAMOToolInstAppCompList : public TZKVAMOPluginToolInstance {
    Q_OBJECT
public:
    using TZKVAMOPluginToolInstance::TZKVAMOPluginToolInstance;

    void InitToolInstance() override;
    QString DisplayName() const override { return QStringLiteral("App Comps"); }

    // Lists every component: ReadSlice components are read and SliceRows rows go into the tree
    // per turn of the event loop (Loading() until the last one), the first ones at once.
    void LoadList();
    TTMSFNCTreeView* TV() const { return FTV; }
    bool Loading() const { return !FReadStack.empty() || FNextRow < FRows.size(); }
    static constexpr int SliceRows = 2000;
    static constexpr int ReadSlice = 4000;

private:
    struct TRow {
        int Parent;  // index of the parent row, -1 for a root
        QStringList Texts;
    };
    // The owned components still to read under the row Row (-1: the roots), from Next on.
    struct TReadFrame {
        int Row;
        std::vector<TWeakRef<TComponent>> Children;
        size_t Next = 0;
    };
    void ReadSome(int ACount);
    void PushChildren(TComponent* AComponent);
    void AddRows(qsizetype ACount);

    TComponent* FAppObj = nullptr;
    TTMSFNCTreeView* FTV = nullptr;
    std::vector<TRow> FRows;
    // The rows' nodes as they are added: the tree's nodes belong to the tree.
    std::vector<TTMSFNCTreeViewNode*> FNodes;
    size_t FNextRow = 0;
    std::vector<TReadFrame> FReadStack;
    int FLoadGeneration = 0;
};

// "App Info": the session's information items, one section each.
class TZKVAMOToolInstAppInfoList : public TZKVAMOPluginToolInstance {
    Q_OBJECT
public:
    using TZKVAMOPluginToolInstance::TZKVAMOPluginToolInstance;

    void InitToolInstance() override;
    QString DisplayName() const override { return QStringLiteral("App Info"); }

    TTMSFNCTreeView* TV() const { return FTV; }

private:
    void AddProcessSection();
    void AddBuildSection();
    void AddPathSection();
    void AddOSSection();
    void AddTimeSection();

    TTMSFNCTreeView* FTV = nullptr;
};

// "Screen Info": every form with its DPI scale, bounds and display; every display with its
// geometry and the forms on it. "Export" records the tree as a session step.
class TZKVAMOToolInstAppScreenList : public TZKVAMOPluginToolInstance {
    Q_OBJECT
public:
    using TZKVAMOPluginToolInstance::TZKVAMOPluginToolInstance;

    void InitToolInstance() override;
    QString DisplayName() const override { return QStringLiteral("Screen Info"); }

    void LoadTree();
    void ExportTree();
    TTMSFNCTreeView* TV() const { return FTV; }

private:
    TTMSFNCTreeViewNode* AddFormRow(TTMSFNCTreeViewNode* AParent, TZKSFormInfo* AFormInfo);
    TTMSFNCTreeViewNode* AddDisplayRow(TTMSFNCTreeViewNode* AParent, const TZKSDisplayInfo* ADisplayInfo);

    TTMSFNCTreeView* FTV = nullptr;
};
