#pragma once
// Data sets: fields, field definitions, an in-memory record store with a cursor, edit states,
// before/after events, and the data source that tells controls about state and data changes.

#include "platform/rtl/classes.h"

#include <QList>
#include <QPointer>
#include <QVariant>

#include <functional>
#include <vector>

class TDataSet;
class TField;
class TDataSource;

DECLARE_EXCEPTION(EDatabaseError, Exception)

// Handler signature: (TDataSet* DataSet)
DECLARE_EVENT_TYPE(TDataSetNotifyEvent)

// ---------------------------------------------------------------- field types

class TFieldTypes {
    Q_GADGET
public:
    enum TFieldType {
        ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat, ftCurrency,
        ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc, ftBlob, ftMemo,
        ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary, ftCursor, ftFixedChar,
        ftWideString, ftLargeint, ftADT, ftArray, ftReference, ftDataSet, ftOraBlob, ftOraClob,
        ftVariant, ftInterface, ftIDispatch, ftGuid, ftTimeStamp, ftFMTBcd, ftFixedWideChar,
        ftWideMemo, ftOraTimeStamp, ftOraInterval, ftLongWord, ftShortint, ftByte, ftExtended,
        ftConnection, ftParams, ftStream, ftTimeStampOffset, ftObject, ftSingle
    };
    Q_ENUM(TFieldType)
};
using TFieldType = TFieldTypes::TFieldType;

// "ftInteger" for ftInteger; "" for an ordinal outside the enumeration.
QString FieldTypeName(int AFieldType);

// ---------------------------------------------------------------- field definitions

class TFieldDef : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(TFieldTypes::TFieldType DataType READ DataType WRITE SetDataType)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
    Q_PROPERTY(int Precision READ Precision WRITE SetPrecision)
    Q_PROPERTY(bool Required READ Required WRITE SetRequired)
public:
    QString Name() const { return FName; }
    void SetName(const QString& A) { FName = A; }
    TFieldType DataType() const { return FDataType; }
    void SetDataType(TFieldType A) { FDataType = A; }
    // Characters for strings, the scale (digits after the point) for BCD.
    int Size() const { return FSize; }
    void SetSize(int A) { FSize = A; }
    int Precision() const { return FPrecision; }
    void SetPrecision(int A) { FPrecision = A; }
    bool Required() const { return FRequired; }
    void SetRequired(bool A) { FRequired = A; }
    QString DisplayName() const override { return FName; }

    // Where the column comes from: the table and column of the database, when known.
    QString OriginTable;
    QString OriginColumn;

private:
    QString FName;
    TFieldType FDataType = TFieldTypes::ftUnknown;
    int FSize = 0;
    int FPrecision = 0;
    bool FRequired = false;
};

class TFieldDefs : public TCollection {
    Q_OBJECT
public:
    explicit TFieldDefs(TPersistent* AOwner) : TCollection(&TFieldDef::staticMetaObject, AOwner) {}
    TFieldDef* Items(int AIndex) const { return ItemAs<TFieldDef>(AIndex); }
    TFieldDef* AddFieldDef(const QString& AName, TFieldType AType, int ASize = 0, bool ARequired = false);
    TFieldDef* Find(const QString& AName) const;  // case-insensitive; nullptr when absent
    int IndexOf(const QString& AName) const;
};

// ---------------------------------------------------------------- fields

class TField : public TComponent {
    Q_OBJECT
public:
    enum TFieldKind { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
    Q_ENUM(TFieldKind)
    enum TProviderFlag { pfInUpdate = 0x01, pfInWhere = 0x02, pfInKey = 0x04, pfHidden = 0x08, pfRefreshOnInsert = 0x10, pfRefreshOnUpdate = 0x20 };
    Q_DECLARE_FLAGS(TProviderFlags, TProviderFlag)
    Q_FLAG(TProviderFlags)

private:
    Q_PROPERTY(QString FieldName READ FieldName WRITE SetFieldName)
    Q_PROPERTY(QString DisplayLabel READ DisplayLabel WRITE SetDisplayLabel)
    Q_PROPERTY(TFieldKind FieldKind READ FieldKind WRITE SetFieldKind)
    Q_PROPERTY(QString Origin READ Origin WRITE SetOrigin)
    Q_PROPERTY(TProviderFlags ProviderFlags READ ProviderFlags WRITE SetProviderFlags)
    Q_PROPERTY(bool Required READ Required WRITE SetRequired)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool Visible READ Visible WRITE SetVisible)
    Q_PROPERTY(int DisplayWidth READ DisplayWidth WRITE SetDisplayWidth)

public:
    explicit TField(TComponent* AOwner);
    ~TField() override;

    QString FieldName() const { return FFieldName; }
    void SetFieldName(const QString& A);
    QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
    void SetDisplayLabel(const QString& A) { FDisplayLabel = A; }
    QString DisplayName() const { return DisplayLabel(); }
    TFieldKind FieldKind() const { return FFieldKind; }
    void SetFieldKind(TFieldKind A) { FFieldKind = A; }
    QString Origin() const { return FOrigin; }
    void SetOrigin(const QString& A) { FOrigin = A; }
    TProviderFlags ProviderFlags() const { return FProviderFlags; }
    void SetProviderFlags(TProviderFlags A) { FProviderFlags = A; }
    bool Required() const { return FRequired; }
    void SetRequired(bool A) { FRequired = A; }
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool A) { FReadOnly = A; }
    bool Visible() const { return FVisible; }
    void SetVisible(bool A) { FVisible = A; }
    int DisplayWidth() const { return FDisplayWidth; }
    void SetDisplayWidth(int A) { FDisplayWidth = A; }

    TFieldType DataType() const { return FDataType; }
    virtual int Size() const { return FSize; }
    virtual void SetSize(int A) { FSize = A; }

    // The data set the field belongs to. Setting it adds the field to that data set's fields
    // (only while the data set is closed) and makes the data set its parent component.
    TDataSet* DataSet() const { return FDataSet.data(); }
    void SetDataSet(TDataSet* ADataSet);
    // Position among the data set's fields.
    int Index() const;
    void SetIndex(int AIndex);
    int FieldNo() const { return FFieldNo; }

    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override;

    // Values of the current record. Writing needs the data set in edit or insert state.
    QVariant Value() const;
    void SetValue(const QVariant& AValue);
    bool IsNull() const { return Value().isNull(); }
    void Clear() { SetValue(QVariant()); }
    QString AsString() const;
    void SetAsString(const QString& A) { SetValue(A); }
    int AsInteger() const;
    void SetAsInteger(int A) { SetValue(A); }
    qint64 AsLargeInt() const;
    void SetAsLargeInt(qint64 A) { SetValue(A); }
    double AsFloat() const;
    void SetAsFloat(double A) { SetValue(A); }
    bool AsBoolean() const;
    void SetAsBoolean(bool A) { SetValue(A); }

    // Converts a value to the field's storage type; raises EConvertError when it does not fit.
    virtual QVariant Convert(const QVariant& AValue) const;
    // The text of a value as AsString shows it.
    static QString TextOf(const QVariant& AValue);

protected:
    void SetDataType(TFieldType A) { FDataType = A; }

private:
    friend class TDataSet;
    QString FFieldName;
    QString FDisplayLabel;
    TFieldKind FFieldKind = fkData;
    QString FOrigin;
    TProviderFlags FProviderFlags = TProviderFlags(pfInUpdate | pfInWhere);
    bool FRequired = false;
    bool FReadOnly = false;
    bool FVisible = true;
    int FDisplayWidth = 0;
    TFieldType FDataType = TFieldTypes::ftUnknown;
    int FSize = 0;
    QPointer<TDataSet> FDataSet;
    int FFieldNo = -1;  // column of the record store; -1 while unbound
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TField::TProviderFlags)

class TStringField : public TField {
    Q_OBJECT
    Q_PROPERTY(int Size READ Size WRITE SetSize)
public:
    explicit TStringField(TComponent* AOwner);
    QVariant Convert(const QVariant& AValue) const override;
};

class TWideStringField : public TStringField {
    Q_OBJECT
public:
    explicit TWideStringField(TComponent* AOwner);
};

class TIntegerField : public TField {
    Q_OBJECT
public:
    explicit TIntegerField(TComponent* AOwner);
    QVariant Convert(const QVariant& AValue) const override;
};

class TSmallintField : public TIntegerField {
    Q_OBJECT
public:
    explicit TSmallintField(TComponent* AOwner);
};

class TLargeintField : public TField {
    Q_OBJECT
public:
    explicit TLargeintField(TComponent* AOwner);
    QVariant Convert(const QVariant& AValue) const override;
};

class TFloatField : public TField {
    Q_OBJECT
public:
    explicit TFloatField(TComponent* AOwner);
    QVariant Convert(const QVariant& AValue) const override;
};

// A fixed-point number: Precision digits in all, Size of them after the point.
class TBCDField : public TField {
    Q_OBJECT
    Q_PROPERTY(int Precision READ Precision WRITE SetPrecision)
    Q_PROPERTY(int Size READ Size WRITE SetSize)
public:
    explicit TBCDField(TComponent* AOwner);
    int Precision() const { return FPrecision; }
    void SetPrecision(int A) { FPrecision = A; }
    int Scale() const { return Size(); }
    // Rounds to the scale; raises EConvertError when the value needs more than Precision digits.
    QVariant Convert(const QVariant& AValue) const override;

private:
    int FPrecision = 0;
};

class TBooleanField : public TField {
    Q_OBJECT
public:
    explicit TBooleanField(TComponent* AOwner);
    QVariant Convert(const QVariant& AValue) const override;
};

class TDateTimeField : public TField {
    Q_OBJECT
public:
    explicit TDateTimeField(TComponent* AOwner);
    QVariant Convert(const QVariant& AValue) const override;  // stored as TDateTime (double)
};

class TBlobField : public TField {
    Q_OBJECT
public:
    explicit TBlobField(TComponent* AOwner);
    QVariant Convert(const QVariant& AValue) const override;  // stored as QByteArray
};

// Makes a field of the class that stores the given type.
TField* CreateFieldOfType(TFieldType AType, TComponent* AOwner);

// The fields of a data set in field-index order. Does not own them.
class TFields {
public:
    int Count() const { return FList.size(); }
    TField* operator[](int AIndex) const { return FList.at(AIndex); }
    TField* Fields(int AIndex) const { return FList.at(AIndex); }
    TField* FindField(const QString& AName) const;  // case-insensitive
    TField* FieldByName(const QString& AName) const;  // raises EDatabaseError
    const QList<TField*>& List() const { return FList; }

private:
    friend class TDataSet;
    friend class TField;
    QList<TField*> FList;
};

// ---------------------------------------------------------------- data set

using TRecordValues = QList<QVariant>;

class TDataSet : public TComponent {
    Q_OBJECT
public:
    enum TDataSetState {
        dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter, dsNewValue,
        dsOldValue, dsCurValue, dsBlockRead, dsInternalCalc, dsOpening
    };
    Q_ENUM(TDataSetState)

private:
    Q_PROPERTY(bool Active READ Active WRITE SetActive)
    Q_PROPERTY(TCollection* FieldDefs READ FieldDefsCollection)
    Q_PROPERTY(TDataSetNotifyEvent BeforeOpen READ BeforeOpen WRITE SetBeforeOpen)
    Q_PROPERTY(TDataSetNotifyEvent AfterOpen READ AfterOpen WRITE SetAfterOpen)
    Q_PROPERTY(TDataSetNotifyEvent BeforeClose READ BeforeClose WRITE SetBeforeClose)
    Q_PROPERTY(TDataSetNotifyEvent AfterClose READ AfterClose WRITE SetAfterClose)
    Q_PROPERTY(TDataSetNotifyEvent BeforeInsert READ BeforeInsert WRITE SetBeforeInsert)
    Q_PROPERTY(TDataSetNotifyEvent AfterInsert READ AfterInsert WRITE SetAfterInsert)
    Q_PROPERTY(TDataSetNotifyEvent BeforeEdit READ BeforeEdit WRITE SetBeforeEdit)
    Q_PROPERTY(TDataSetNotifyEvent AfterEdit READ AfterEdit WRITE SetAfterEdit)
    Q_PROPERTY(TDataSetNotifyEvent BeforePost READ BeforePost WRITE SetBeforePost)
    Q_PROPERTY(TDataSetNotifyEvent AfterPost READ AfterPost WRITE SetAfterPost)
    Q_PROPERTY(TDataSetNotifyEvent BeforeCancel READ BeforeCancel WRITE SetBeforeCancel)
    Q_PROPERTY(TDataSetNotifyEvent AfterCancel READ AfterCancel WRITE SetAfterCancel)
    Q_PROPERTY(TDataSetNotifyEvent BeforeDelete READ BeforeDelete WRITE SetBeforeDelete)
    Q_PROPERTY(TDataSetNotifyEvent AfterDelete READ AfterDelete WRITE SetAfterDelete)
    Q_PROPERTY(TDataSetNotifyEvent BeforeScroll READ BeforeScroll WRITE SetBeforeScroll)
    Q_PROPERTY(TDataSetNotifyEvent AfterScroll READ AfterScroll WRITE SetAfterScroll)
    Q_PROPERTY(TDataSetNotifyEvent OnNewRecord READ OnNewRecord WRITE SetOnNewRecord)

public:
    explicit TDataSet(TComponent* AOwner);
    ~TDataSet() override;

    bool Active() const { return FState != dsInactive && FState != dsOpening; }
    void SetActive(bool AValue);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    TDataSetState State() const { return FState; }

    TFieldDefs* FieldDefs() const { return FFieldDefs; }
    TCollection* FieldDefsCollection() const { return FFieldDefs; }
    TFields* Fields() { return &FFields; }
    const TFields* Fields() const { return &FFields; }
    int FieldCount() const { return FFields.Count(); }
    TField* FindField(const QString& AName) const { return FFields.FindField(AName); }
    TField* FieldByName(const QString& AName) const { return FFields.FieldByName(AName); }
    // True when the data set has fields made at design time (not created on open).
    bool HasPersistentFields() const;

    // Cursor. RecNo is 1-based; 0 on an empty or closed data set.
    void First();
    void Next();
    void Prior();
    void Last();
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    int RecNo() const;
    void SetRecNo(int AValue);
    int RecordCount() const { return Active() ? int(FRows.size()) : 0; }
    bool IsEmpty() const { return RecordCount() == 0 && FState != dsInsert; }
    void MoveBy(int ADistance);

    // Editing.
    void Append();
    void Insert();
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    void AppendRecord(const QList<QVariant>& AValues);
    void CheckBrowseMode();  // posts a pending edit

    // Controls: while disabled, data sources hear nothing; enabling announces a full change.
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return FDisableCount > 0; }

    // Events.
#define KESTRIN_DS_EVENT(Name)                                      \
    TDataSetNotifyEvent Name() const { return F##Name; }            \
    void Set##Name(const TDataSetNotifyEvent& A) { F##Name = A; }
    KESTRIN_DS_EVENT(BeforeOpen)
    KESTRIN_DS_EVENT(AfterOpen)
    KESTRIN_DS_EVENT(BeforeClose)
    KESTRIN_DS_EVENT(AfterClose)
    KESTRIN_DS_EVENT(BeforeInsert)
    KESTRIN_DS_EVENT(AfterInsert)
    KESTRIN_DS_EVENT(BeforeEdit)
    KESTRIN_DS_EVENT(AfterEdit)
    KESTRIN_DS_EVENT(BeforePost)
    KESTRIN_DS_EVENT(AfterPost)
    KESTRIN_DS_EVENT(BeforeCancel)
    KESTRIN_DS_EVENT(AfterCancel)
    KESTRIN_DS_EVENT(BeforeDelete)
    KESTRIN_DS_EVENT(AfterDelete)
    KESTRIN_DS_EVENT(BeforeScroll)
    KESTRIN_DS_EVENT(AfterScroll)
    KESTRIN_DS_EVENT(OnNewRecord)
#undef KESTRIN_DS_EVENT

    // The values of a record by position (0-based), for exports and copies.
    const TRecordValues& RecordValues(int AIndex) const { return FRows.at(AIndex); }
    // Records not fetched yet that FetchMore asks for; they are appended to the records (the
    // data version stays) and the data sources are told when they arrive.
    virtual bool CanFetchMore() const { return false; }
    virtual void FetchMore() {}
    // Grows whenever the records or the fields change (not when only the cursor moves).
    int DataVersion() const { return FDataVersion; }
    // Fetches the records again where the data set has a source; keeps the position if it can.
    virtual void Refresh();

    void Loaded() override;

protected:
    // Fills the field definitions and the records (SetRecords) of a data set being opened and
    // returns true; raise to fail the open (the data set then stays closed). A data set that
    // fetches elsewhere returns false and later calls FinishOpen or AbortOpen.
    virtual bool InternalOpen() = 0;
    virtual void InternalClose() {}
    // Write-back hooks, called before the record store changes. AOld is empty for inserts.
    virtual void InternalPost(const TRecordValues& AOld, const TRecordValues& ANew, bool AInserting)
    {
        Q_UNUSED(AOld) Q_UNUSED(ANew) Q_UNUSED(AInserting)
    }
    virtual void InternalDelete(const TRecordValues& AOld) { Q_UNUSED(AOld) }
    // Whether required fields must have a value on Post.
    virtual bool CheckRequired() const { return true; }
    // Sorts the records after open and post, as a selected index asks; default none.
    virtual void SortRecords() {}

    // Opening in steps, for data sets that fetch elsewhere (asynchronous queries).
    void BeginOpen();                  // BeforeOpen, state dsOpening
    void FinishOpen();                 // binds fields, browse state, AfterOpen
    void AbortOpen();                  // back to inactive after a failed open
    void SetRecords(QList<TRecordValues>&& ARows) { FRows = std::move(ARows); }
    QList<TRecordValues>& Records() { return FRows; }
    void CreateFieldsFromDefs();       // default fields, owned by the data set
    void DefsFromFields();             // field definitions from persistent fields
    void BindFields();                 // persistent or default fields to columns
    void SetState(TDataSetState AState);
    void DataChanged();                // tells the data sources
    void RecordsChanged() { ++FDataVersion; }
    void ResetCursorAfterSort(const TRecordValues* AKeep);
    void CallEvent(const TDataSetNotifyEvent& AEvent);
    void CheckActive() const;
    void CheckInactive() const;

private:
    friend class TField;
    friend class TDataSource;
    void DoClose();
    void DestroyDefaultFields();
    QVariant GetFieldValue(const TField* AField) const;
    void SetFieldValue(TField* AField, const QVariant& AValue);
    void Scrolled(int AOldCur);
    void AddDataSource(TDataSource* ASource);
    void RemoveDataSource(TDataSource* ASource);

    TDataSetState FState = dsInactive;
    TFieldDefs* FFieldDefs;
    TFields FFields;
    QList<TField*> FDefaultFields;  // created on open, owned by the data set
    QList<TRecordValues> FRows;
    int FCur = -1;
    bool FBof = true;
    bool FEof = true;
    TRecordValues FBuffer;  // the record being edited or inserted
    TRecordValues FOldValues;
    int FInsertAt = -1;
    int FDisableCount = 0;
    int FDataVersion = 0;
    bool FStreamedActive = false;
    QList<QPointer<TDataSource>> FDataSources;

    TDataSetNotifyEvent FBeforeOpen, FAfterOpen, FBeforeClose, FAfterClose, FBeforeInsert,
        FAfterInsert, FBeforeEdit, FAfterEdit, FBeforePost, FAfterPost, FBeforeCancel,
        FAfterCancel, FBeforeDelete, FAfterDelete, FBeforeScroll, FAfterScroll, FOnNewRecord;
};

// ---------------------------------------------------------------- data source

class TDataSource : public TComponent {
    Q_OBJECT
    Q_PROPERTY(TDataSet* DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool AutoEdit READ AutoEdit WRITE SetAutoEdit)
    Q_PROPERTY(TNotifyEvent OnStateChange READ OnStateChange WRITE SetOnStateChange)
    Q_PROPERTY(TNotifyEvent OnDataChange READ OnDataChange WRITE SetOnDataChange)
public:
    explicit TDataSource(TComponent* AOwner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return FDataSet.data(); }
    void SetDataSet(TDataSet* ADataSet);
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool AValue);
    bool AutoEdit() const { return FAutoEdit; }
    void SetAutoEdit(bool A) { FAutoEdit = A; }
    // The data set's state; dsInactive without a data set or while disabled.
    TDataSet::TDataSetState State() const;

    TNotifyEvent OnStateChange() const { return FOnStateChange; }
    void SetOnStateChange(const TNotifyEvent& A) { FOnStateChange = A; }
    TNotifyEvent OnDataChange() const { return FOnDataChange; }
    void SetOnDataChange(const TNotifyEvent& A) { FOnDataChange = A; }

    // Listeners for code that is not a published handler (grids, links, navigators). Each gets
    // an id to remove it with.
    int AddStateListener(std::function<void()> AListener);
    int AddDataListener(std::function<void()> AListener);
    void RemoveListener(int AId);

protected:
    void Notification(TComponent* AComponent, TOperation AOperation) override;

private:
    friend class TDataSet;
    void StateChanged();
    void DataChanged();

    QPointer<TDataSet> FDataSet;
    bool FEnabled = true;
    bool FAutoEdit = true;
    TDataSet::TDataSetState FLastState = TDataSet::dsInactive;
    TNotifyEvent FOnStateChange;
    TNotifyEvent FOnDataChange;
    struct TListener {
        int Id;
        bool State;
        std::function<void()> Fn;
    };
    QList<TListener> FListeners;
    int FNextId = 1;
};

// The names of the data-set states in ordinal order ("dsInactive", ...).
QStringList DataSetStateNames();
