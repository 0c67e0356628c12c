#pragma once
// Support-session steps and their records: the persistable base with its JSON helpers, the
// step classes, information-stream headers and screen diffs, and the session exceptions.

#include "platform/rtl/classes.h"
#include "platform/rtl/typinfo.h"

#include <QIODevice>
#include <QPointer>

class QImage;

DECLARE_EXCEPTION(ESupportSessionException, Exception)
DECLARE_EXCEPTION(ESessionInfoStreamNotFound, ESupportSessionException)
DECLARE_EXCEPTION(ESessionStepFromStoreUnknown, ESupportSessionException)

// Base of every object the session writes as one JSON object ("$type" first, then the published
// properties in case-insensitive name order).
class TZKSPersistent : public TPersistent {
    Q_OBJECT
public:
    TZKSPersistent() = default;

    QString ToJSON() const;
    // Reads the published properties from one JSON object; raises on malformed JSON, a missing
    // "$type", an unknown element class or a value that does not fit.
    void FromJSON(const QString& AJson);
    QString JSON() const { return ToJSON(); }
    void SetJSON(const QString& AJson) { FromJSON(AJson); }
    // Writes the JSON to the debug log.
    void Log() const;
    void SaveToJSONFile(const QString& AFileName) const;
    void LoadFromJSONFile(const QString& AFileName);
    void SaveToJSONStream(QIODevice& AStream) const;
    void LoadFromJSONStream(QIODevice& AStream);
};

// ---------------------------------------------------------------- steps

class TZKSSessionStepBase : public TZKSPersistent {
    Q_OBJECT
    Q_CLASSINFO("DateTimeProperties", "DTS")
    Q_PROPERTY(double DTS READ DTS WRITE SetDTS)
    Q_PROPERTY(bool SysGenerated READ SysGenerated WRITE SetSysGenerated)
    Q_PROPERTY(QString ID READ IDString WRITE SetIDString)
public:
    explicit TZKSSessionStepBase(bool ASysGenerated = true);

    TDateTime DTS() const { return FDTS; }
    void SetDTS(TDateTime AValue) { FDTS = AValue; }
    bool SysGenerated() const { return FSysGenerated; }
    void SetSysGenerated(bool AValue) { FSysGenerated = AValue; }
    QString IDString() const { return GUIDToString(FID); }
    // Raises EConvertError for text that is not a GUID.
    void SetIDString(const QString& AText) { FID = StringToGUID(AText); }
    TGUID IDGUID() const { return FID; }
    void SetIDGUID(const TGUID& AValue) { FID = AValue; }

    QString DTSString() const;
    virtual QString ReportHtmlText() const = 0;
    virtual QString DisplayString() const = 0;

private:
    TDateTime FDTS;
    bool FSysGenerated;
    TGUID FID;
};

class TZKSSessionStepLog : public TZKSSessionStepBase {
    Q_OBJECT
    Q_PROPERTY(QString StepMessage READ StepMessage WRITE SetStepMessage)
public:
    explicit TZKSSessionStepLog(const QString& AStepMessage = QString(), bool ASysGenerated = true);

    QString StepMessage() const { return FStepMessage; }
    void SetStepMessage(const QString& AValue) { FStepMessage = AValue; }

    QString ReportHtmlText() const override;
    QString DisplayString() const override;

private:
    QString FStepMessage;
};

class TZKSSessionScreenShot : public TZKSSessionStepLog {
    Q_OBJECT
    Q_PROPERTY(QString FormName READ FormName WRITE SetFormName)
    Q_PROPERTY(QString BitmapString READ BitmapString WRITE SetBitmapString)
public:
    explicit TZKSSessionScreenShot(const QString& AFormName = QString(), const QString& AStepMessage = QString(),
                                   bool ASysGenerated = true);

    QString FormName() const { return FFormName; }
    void SetFormName(const QString& AValue) { FFormName = AValue; }
    QString BitmapString() const { return GUIDToString(FBitmapGuid); }
    void SetBitmapString(const QString& AText) { FBitmapGuid = StringToGUID(AText); }
    TGUID BitmapGuid() const { return FBitmapGuid; }
    void SetBitmapGuid(const TGUID& AValue) { FBitmapGuid = AValue; }

    QString DisplayString() const override;

private:
    QString FFormName;
    TGUID FBitmapGuid;
};

class TZKSSessionBookmark : public TZKSSessionStepLog {
    Q_OBJECT
public:
    // A fixed underlying type: any stored number is a value of the type (an unknown one shows no text).
    enum TZKSSessionBookmarkLevel : int { sblInfo, sblWarn, sblError };
    Q_ENUM(TZKSSessionBookmarkLevel)
private:
    Q_PROPERTY(TZKSSessionBookmarkLevel Level READ Level WRITE SetLevel)
public:
    explicit TZKSSessionBookmark(const QString& AMessage = QString());

    TZKSSessionBookmarkLevel Level() const { return FBookmarkLevel; }
    void SetLevel(TZKSSessionBookmarkLevel AValue) { FBookmarkLevel = AValue; }
    // "Info", "Warn", "Error"; empty for a value outside the enumeration.
    static QString LevelText(TZKSSessionBookmarkLevel ALevel);

    QString DisplayString() const override;

private:
    TZKSSessionBookmarkLevel FBookmarkLevel = sblInfo;
};
using TZKSSessionBookmarkLevel = TZKSSessionBookmark::TZKSSessionBookmarkLevel;

class TZKSSessionInfoStreamHeader : public TZKSPersistent {
    Q_OBJECT
    Q_PROPERTY(QString InfoStreamGuidString READ InfoStreamGuidString WRITE SetInfoStreamGuidString)
    Q_PROPERTY(QString InfoStreamExtension READ InfoStreamExtension WRITE SetInfoStreamExtension)
public:
    TZKSSessionInfoStreamHeader();

    QString InfoStreamGuidString() const { return GUIDToString(FStreamGuid); }
    void SetInfoStreamGuidString(const QString& AText) { FStreamGuid = StringToGUID(AText); }
    TGUID InfoStreamGuid() const { return FStreamGuid; }
    void SetInfoStreamGuid(const TGUID& AValue) { FStreamGuid = AValue; }
    QString InfoStreamExtension() const { return FStreamExtension; }
    void SetInfoStreamExtension(const QString& AValue) { FStreamExtension = AValue; }
    // "InfoStreams/" + GUID text + "." + extension: the stream's entry name in the store.
    QString InfoStreamFileName() const;

private:
    TGUID FStreamGuid;
    QString FStreamExtension;
};

class TZKSSessionStepInfoStream : public TZKSSessionStepLog {
    Q_OBJECT
    Q_PROPERTY(TZKSSessionInfoStreamHeader* InfoStreamHeader READ InfoStreamHeader)
public:
    explicit TZKSSessionStepInfoStream(const QString& AStepMessage = QString(),
                                       const QString& AStreamExtension = QString());
    ~TZKSSessionStepInfoStream() override;

    TZKSSessionInfoStreamHeader* InfoStreamHeader() const { return FInfoStreamHeader; }

private:
    TZKSSessionInfoStreamHeader* FInfoStreamHeader;
};

// A stream that holds a saved tree view.
class TZKSSessionStepInfoTree : public TZKSSessionStepInfoStream {
    Q_OBJECT
public:
    explicit TZKSSessionStepInfoTree(const QString& AStepMessage = QString(),
                                     const QString& AStreamExtension = QString())
        : TZKSSessionStepInfoStream(AStepMessage, AStreamExtension)
    {
    }
};

class TZKSSessionStepBitmap : public TZKSSessionStepLog {
    Q_OBJECT
    Q_PROPERTY(QString BitmapGuid READ BitmapGuidString WRITE SetBitmapGuidString)
public:
    // The bitmap is not kept; the step only names it.
    explicit TZKSSessionStepBitmap(const QString& AStepMessage = QString(), const QImage* ABitmap = nullptr,
                                   bool ASysGenerated = true);

    QString BitmapGuidString() const { return GUIDToString(FBMGUID); }
    void SetBitmapGuidString(const QString& AText) { FBMGUID = StringToGUID(AText); }
    TGUID BMGuid() const { return FBMGUID; }
    void SetBMGuid(const TGUID& AValue) { FBMGUID = AValue; }

    QString ReportHtmlText() const override;
    QString DisplayString() const override;

private:
    TGUID FBMGUID;
};

class TZKSSessionCompExport : public TZKSSessionStepLog {
    Q_OBJECT
    Q_PROPERTY(QString TxtExport READ TxtExport WRITE SetTxtExport)
public:
    explicit TZKSSessionCompExport(const QString& AStepMessage = QString(), bool ASysGenerated = true)
        : TZKSSessionStepLog(AStepMessage, ASysGenerated)
    {
    }

    QString TxtExport() const { return FCompExport; }
    void SetTxtExport(const QString& AValue) { FCompExport = AValue; }

private:
    QString FCompExport;
};

// One screen captured before and after a property change.
class TZKSSessionScreenDiff : public TZKSPersistent {
    Q_OBJECT
    Q_PROPERTY(QString ScreenName READ ScreenName WRITE SetScreenName)
    Q_PROPERTY(QString BeforeGuidStr READ BeforeGuidStr WRITE SetBeforeGuidStr)
    Q_PROPERTY(QString AfterGuidStr READ AfterGuidStr WRITE SetAfterGuidStr)
public:
    explicit TZKSSessionScreenDiff(const QString& AScreenName = QString()) : FScreenName(AScreenName) {}

    QString ScreenName() const { return FScreenName; }
    void SetScreenName(const QString& AValue) { FScreenName = AValue; }
    QString BeforeGuidStr() const { return GUIDToString(FBeforeGuid); }
    void SetBeforeGuidStr(const QString& AText) { FBeforeGuid = StringToGUID(AText); }
    QString AfterGuidStr() const { return GUIDToString(FAfterGuid); }
    void SetAfterGuidStr(const QString& AText) { FAfterGuid = StringToGUID(AText); }
    TGUID BeforeGuid() const { return FBeforeGuid; }
    void SetBeforeGuid(const TGUID& AValue) { FBeforeGuid = AValue; }
    TGUID AfterGuid() const { return FAfterGuid; }
    void SetAfterGuid(const TGUID& AValue) { FAfterGuid = AValue; }

private:
    QString FScreenName;
    TGUID FBeforeGuid;
    TGUID FAfterGuid;
};

// One property change made in the object inspector.
class TZKSSessionStepInspector : public TZKSSessionStepLog {
    Q_OBJECT
    Q_PROPERTY(TObjectList* ScreenDiffs READ ScreenDiffs)
    Q_PROPERTY(QString PropertyName READ PropertyName WRITE SetPropertyName)
    Q_PROPERTY(QString PropertyValue READ PropertyValue WRITE SetPropertyValue)
    Q_PROPERTY(QString CompPath READ CompPath WRITE SetCompPath)
    Q_PROPERTY(QString PreviousValue READ PreviousValue WRITE SetPreviousValue)
public:
    explicit TZKSSessionStepInspector(const QString& AStepMessage = QString(), bool ASysGenerated = true);
    ~TZKSSessionStepInspector() override;

    // Owns its TZKSSessionScreenDiff elements.
    TObjectList* ScreenDiffs() const { return FScreenDiffs; }
    TZKSSessionScreenDiff* ScreenDiff(int AIndex) const { return FScreenDiffs->ItemAs<TZKSSessionScreenDiff>(AIndex); }
    QString PropertyName() const { return FPropertyName; }
    void SetPropertyName(const QString& AValue) { FPropertyName = AValue; }
    QString PropertyValue() const { return FPropertyValue; }
    void SetPropertyValue(const QString& AValue) { FPropertyValue = AValue; }
    QString CompPath() const { return FCompPath; }
    void SetCompPath(const QString& AValue) { FCompPath = AValue; }
    QString PreviousValue() const { return FPreviousValue; }
    void SetPreviousValue(const QString& AValue) { FPreviousValue = AValue; }

    void ScreensInit(const QStringList& AScreenList);
    // A screen named after the step's component path is the component's own picture, taken
    // because its form could not show the change.
    bool IsComponentScreen(const TZKSSessionScreenDiff* ADiff) const { return ADiff && ADiff->ScreenName() == FCompPath; }
    // What a step, a screen list and a report add to say so.
    static QString NotVisibleNote() { return QStringLiteral(" (not visible on its form)"); }

    // The component changed and the kind of the property's value: what the session asks when it
    // takes the step, to mask the values of a private component. Not stored.
    void SetSubject(QObject* AComponent, TTypeKind AKind)
    {
        FSubject = AComponent;
        FSubjectKind = AKind;
        FHasSubject = true;
    }
    bool HasSubject() const { return FHasSubject; }
    // nullptr once the component is gone.
    const QObject* Subject() const { return FSubject.data(); }
    TTypeKind SubjectKind() const { return FSubjectKind; }

    QString CompDisplayPath() const;
    QString DispPropertyName() const;
    QString DispPropertyValue() const;
    QString DispPropertyPreviousValue() const;

    QString ReportHtmlText() const override;
    QString DisplayString() const override;

private:
    TObjectList* FScreenDiffs;
    QString FPropertyName;
    QString FPropertyValue;
    QString FCompPath;
    QString FPreviousValue;
    QPointer<QObject> FSubject;
    TTypeKind FSubjectKind = TTypeKind::tkUnknown;
    bool FHasSubject = false;
};

// One action of a tool that reads or changes the host beyond a property: a statement run on a
// connection, a data-set operation, an export, settings saved or loaded. The texts are plain
// (never markup); the display escapes them.
class TZKSSessionStepAction : public TZKSSessionStepLog {
    Q_OBJECT
    Q_CLASSINFO("DateTimeProperties", "StartDTS")
    Q_PROPERTY(QString Tool READ Tool WRITE SetTool)
    Q_PROPERTY(QString Action READ Action WRITE SetAction)
    Q_PROPERTY(QString CompPath READ CompPath WRITE SetCompPath)
    Q_PROPERTY(QString Details READ Details WRITE SetDetails)
    Q_PROPERTY(QString Outcome READ Outcome WRITE SetOutcome)
    Q_PROPERTY(bool ChangesData READ ChangesData WRITE SetChangesData)
    Q_PROPERTY(double StartDTS READ StartDTS WRITE SetStartDTS)
    Q_PROPERTY(int DurationMs READ DurationMs WRITE SetDurationMs)
public:
    explicit TZKSSessionStepAction(const QString& AStepMessage = QString(), bool ASysGenerated = false);

    // The tool that acted ("Query Tool", "DataSet Grid", ...).
    QString Tool() const { return FTool; }
    void SetTool(const QString& A) { FTool = A; }
    // What it did ("Statement", "Post", "Export", "Load Settings", ...).
    QString Action() const { return FAction; }
    void SetAction(const QString& A) { FAction = A; }
    // The component acted on ("|"-separated path).
    QString CompPath() const { return FCompPath; }
    void SetCompPath(const QString& A) { FCompPath = A; }
    // The statement's text, the record's key and changed values, the file, ...
    QString Details() const { return FDetails; }
    void SetDetails(const QString& A) { FDetails = A; }
    // How it ended: "Records affected = 3", "Rows fetched = 50", the error, "Stopped", "Cancelled".
    QString Outcome() const { return FOutcome; }
    void SetOutcome(const QString& A) { FOutcome = A; }
    // True when the action changes (or would have changed) the host's data or state.
    bool ChangesData() const { return FChangesData; }
    void SetChangesData(bool A) { FChangesData = A; }
    TDateTime StartDTS() const { return FStartDTS; }
    void SetStartDTS(TDateTime A) { FStartDTS = A; }
    int DurationMs() const { return FDurationMs; }
    void SetDurationMs(int A) { FDurationMs = A; }
    // The component acted on, for the session's masking (not written): when its values are
    // private, Details that hold its values (a record's fields, changed settings) are masked.
    void SetSubject(QObject* AComponent, bool ADetailsHoldValues)
    {
        FSubject = AComponent;
        FHasSubject = true;
        FDetailsHoldValues = ADetailsHoldValues;
    }
    bool HasSubject() const { return FHasSubject; }
    const QObject* Subject() const { return FSubject.data(); }
    bool DetailsHoldValues() const { return FDetailsHoldValues; }

    QString ReportHtmlText() const override;
    // The list's line: long details cut.
    QString DisplayString() const override;
    // Every field in full, for the step's detail.
    QString DetailString() const;

private:
    QString FTool;
    QString FAction;
    QString FCompPath;
    QString FDetails;
    QString FOutcome;
    bool FChangesData = false;
    TDateTime FStartDTS = 0;
    int FDurationMs = 0;
    QPointer<QObject> FSubject;
    bool FHasSubject = false;
    bool FDetailsHoldValues = false;
};

// The HTML rendering of a "|"-separated component path (red backslashes between names, class
// names of unnamed components in dark red).
QString ZKCompDisplayPath(const QString& ACompPath);
