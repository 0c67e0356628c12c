/*
 * An in-memory record store with typed fields and change notification. TDataSet keeps its rows as
 * value vectors indexed by field-definition position, plus a cursor FCur and an edit buffer used
 * in edit and insert modes; each field finds its value through its FFieldNo. Opening runs
 * BeginOpen, then InternalOpen, then FinishOpen (bind fields, sort, cursor to the first row);
 * closing or a failed open clears the rows and destroys the fields made from definitions. Each
 * change of row content bumps FDataVersion, and state and data changes are pushed to the
 * registered TDataSources, which pass them on to their own listeners. Field subclasses convert
 * incoming values in Convert before they reach the buffer.
 */
#include "platform/data/db.h"

#include <QMetaEnum>

#include <cmath>
#include <limits>

REGISTER_EVENT_TYPE(TDataSetNotifyEvent);

REGISTER_CLASS(TFieldDef, "platform.data.db");
REGISTER_CLASS(TFieldDefs, "platform.data.db");
REGISTER_CLASS(TDataSet, "platform.data.db");
REGISTER_CLASS(TField, "platform.data.db");
REGISTER_CLASS(TStringField, "platform.data.db");
REGISTER_CLASS(TWideStringField, "platform.data.db");
REGISTER_CLASS(TIntegerField, "platform.data.db");
REGISTER_CLASS(TSmallintField, "platform.data.db");
REGISTER_CLASS(TLargeintField, "platform.data.db");
REGISTER_CLASS(TFloatField, "platform.data.db");
REGISTER_CLASS(TBCDField, "platform.data.db");
REGISTER_CLASS(TBooleanField, "platform.data.db");
REGISTER_CLASS(TDateTimeField, "platform.data.db");
REGISTER_CLASS(TBlobField, "platform.data.db");
REGISTER_CLASS(TDataSource, "platform.data.db");

QString FieldTypeName(int AFieldType)
{
    // Returns an empty string for a value the enum does not name.
    const QMetaEnum e = QMetaEnum::fromType<TFieldTypes::TFieldType>();
    const char* key = e.valueToKey(AFieldType);
    return key ? QString::fromLatin1(key) : QString();
}

QStringList DataSetStateNames()
{
    // Names come back in the enum's declaration order, so list index i holds the name of state key
    // i.
    const QMetaEnum e = QMetaEnum::fromType<TDataSet::TDataSetState>();
    QStringList names;
    for (int i = 0; i < e.keyCount(); ++i)
        names << QString::fromLatin1(e.key(i));
    return names;
}

// ---------------------------------------------------------------- field definitions

TFieldDef* TFieldDefs::AddFieldDef(const QString& AName, TFieldType AType, int ASize, bool ARequired)
{
    auto* def = AddAs<TFieldDef>();
    def->SetName(AName);
    def->SetDataType(AType);
    def->SetSize(ASize);
    def->SetRequired(ARequired);
    return def;
}

TFieldDef* TFieldDefs::Find(const QString& AName) const
{
    const int i = IndexOf(AName);
    return i < 0 ? nullptr : Items(i);
}

int TFieldDefs::IndexOf(const QString& AName) const
{
    // Case-insensitive linear search; with two definitions of the same name, the first wins.
    for (int i = 0; i < Count(); ++i)
        if (Items(i)->Name().compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// ---------------------------------------------------------------- fields

TField::TField(TComponent* AOwner) : TComponent(AOwner) {}

TField::~TField()
{
    // A field destroyed on its own removes itself from both of its data set's lists, so the data
    // set keeps no dangling pointer.
    if (TDataSet* ds = FDataSet.data()) {
        ds->FFields.FList.removeOne(this);
        ds->FDefaultFields.removeOne(this);
    }
}

void TField::SetFieldName(const QString& A)
{
    // Renaming is refused only while the data set is active and the name actually changes.
    if (FDataSet && FDataSet->Active() && A != FFieldName)
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    FFieldName = A;
}

void TField::SetDataSet(TDataSet* ADataSet)
{
    if (ADataSet == FDataSet.data())
        return;
    // A field may move only when both its old and its new data set are inactive; FFieldNo is reset
    // because binding happens at open.
    if ((ADataSet && ADataSet->State() != TDataSet::dsInactive)
        || (FDataSet && FDataSet->State() != TDataSet::dsInactive))
        throw EDatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (FDataSet) {
        FDataSet->FFields.FList.removeOne(this);
        FDataSet->FDefaultFields.removeOne(this);
    }
    FDataSet = ADataSet;
    FFieldNo = -1;
    if (ADataSet)
        ADataSet->FFields.FList.append(this);
}

int TField::Index() const
{
    return FDataSet ? int(FDataSet->FFields.FList.indexOf(const_cast<TField*>(this))) : -1;
}

void TField::SetIndex(int AIndex)
{
    if (!FDataSet)
        return;
    QList<TField*>& list = FDataSet->FFields.FList;
    const int from = int(list.indexOf(this));
    // The target is clamped to the list: with 3 fields, SetIndex(10) moves to 2 and SetIndex(-1)
    // to 0. DataChanged lets bound grids redraw in the new order.
    const int to = qBound(0, AIndex, int(list.size()) - 1);
    if (from >= 0 && from != to) {
        list.move(from, to);
        FDataSet->DataChanged();
    }
}

TComponent* TField::GetParentComponent() const
{
    return FDataSet.data();
}

QVariant TField::Value() const
{
    return FDataSet ? FDataSet->GetFieldValue(this) : QVariant();
}

void TField::SetValue(const QVariant& AValue)
{
    if (!FDataSet)
        throw EDatabaseError(QStringLiteral("Field '%1' has no dataset").arg(FFieldName));
    FDataSet->SetFieldValue(this, AValue);
}

QString TField::AsString() const
{
    return TextOf(Value());
}

QString TField::TextOf(const QVariant& v)
{
    // A null value gives empty text, floats go through FloatToStr, booleans through BoolToStr, and
    // byte arrays are read as UTF-8.
    switch (v.typeId()) {
    case QMetaType::UnknownType:
        return QString();
    case QMetaType::Double:
    case QMetaType::Float:
        return FloatToStr(v.toDouble());
    case QMetaType::Bool:
        return BoolToStr(v.toBool());
    case QMetaType::QByteArray:
        return QString::fromUtf8(v.toByteArray());
    default:
        return v.toString();
    }
}

int TField::AsInteger() const
{
    return int(AsLargeInt());
}

qint64 TField::AsLargeInt() const
{
    const QVariant v = Value();
    // Null reads as 0; a value that does not convert throws. AsInteger truncates this 64-bit
    // result to int.
    if (v.isNull())
        return 0;
    bool ok = false;
    const qint64 r = v.toLongLong(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
    return r;
}

double TField::AsFloat() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    bool ok = false;
    const double r = v.toDouble(&ok);
    if (!ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
    return r;
}

bool TField::AsBoolean() const
{
    const QVariant v = Value();
    // A string is true only if it equals "True" in any case: "1" or "yes" read as false. Other
    // types use QVariant::toBool.
    if (v.typeId() == QMetaType::QString)
        return v.toString().compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0;
    return v.toBool();
}

QVariant TField::Convert(const QVariant& AValue) const
{
    // The base field stores values exactly as given; subclasses narrow them.
    return AValue;
}

namespace {

QVariant ToInt64(const QVariant& AValue, qint64 AMin, qint64 AMax)
{
    // Null stays null for every integer field.
    if (AValue.isNull())
        return QVariant();
    bool ok = false;
    qint64 r = 0;
    if (AValue.typeId() == QMetaType::QString)
        r = StrToInt64(AValue.toString()), ok = true;
    else if (AValue.typeId() == QMetaType::Double || AValue.typeId() == QMetaType::Float) {
        const double d = AValue.toDouble();
        // Doubles are range-checked before rounding to the nearest integer, halves away from zero:
        // 2.5 gives 3 and -2.5 gives -3. NaN and infinity are rejected.
        ok = std::isfinite(d) && d >= double(AMin) && d <= double(AMax);
        r = ok ? qint64(std::llround(d)) : 0;
    } else
        r = AValue.toLongLong(&ok);
    // This also catches values out of range, e.g. the string "3000000000" for a 32-bit integer
    // field.
    if (!ok || r < AMin || r > AMax)
        throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AValue.toString()));
    return r;
}

double ToDouble(const QVariant& AValue)
{
    bool ok = false;
    const double d = AValue.typeId() == QMetaType::QString ? StrToFloat(AValue.toString()) : AValue.toDouble(&ok);
    if (AValue.typeId() != QMetaType::QString && !ok)
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(AValue.toString()));
    return d;
}

}  // namespace

TStringField::TStringField(TComponent* AOwner) : TField(AOwner)
{
    SetDataType(TFieldTypes::ftString);
    SetSize(20);
}

QVariant TStringField::Convert(const QVariant& AValue) const
{
    if (AValue.isNull())
        return QVariant();
    // Doubles use FloatToStr, so the stored text matches what TextOf would show for a float.
    if (AValue.typeId() == QMetaType::Double)
        return FloatToStr(AValue.toDouble());
    return AValue.toString();
}

TWideStringField::TWideStringField(TComponent* AOwner) : TStringField(AOwner)
{
    SetDataType(TFieldTypes::ftWideString);
}

TIntegerField::TIntegerField(TComponent* AOwner) : TField(AOwner)
{
    SetDataType(TFieldTypes::ftInteger);
}

QVariant TIntegerField::Convert(const QVariant& AValue) const
{
    // Checked against the int range first, so narrowing the result to int loses nothing.
    const QVariant v = ToInt64(AValue, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return v.isNull() ? v : QVariant(int(v.toLongLong()));
}

TSmallintField::TSmallintField(TComponent* AOwner) : TIntegerField(AOwner)
{
    SetDataType(TFieldTypes::ftSmallint);
}

TLargeintField::TLargeintField(TComponent* AOwner) : TField(AOwner)
{
    SetDataType(TFieldTypes::ftLargeint);
}

QVariant TLargeintField::Convert(const QVariant& AValue) const
{
    return ToInt64(AValue, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

TFloatField::TFloatField(TComponent* AOwner) : TField(AOwner)
{
    SetDataType(TFieldTypes::ftFloat);
}

QVariant TFloatField::Convert(const QVariant& AValue) const
{
    return AValue.isNull() ? QVariant() : QVariant(ToDouble(AValue));
}

TBCDField::TBCDField(TComponent* AOwner) : TField(AOwner)
{
    SetDataType(TFieldTypes::ftBCD);
    SetSize(4);
}

QVariant TBCDField::Convert(const QVariant& AValue) const
{
    if (AValue.isNull())
        return QVariant();
    double d = ToDouble(AValue);
    // Size serves as the scale, clamped to 0..15. With scale 2 and precision 5, 123.456 becomes
    // 123.46, and the limit is 10^(5-2) = 1000: 999.99 fits and 1000 throws. A precision of 0
    // disables the limit.
    const int scale = qBound(0, Size(), 15);
    const double f = std::pow(10.0, scale);
    d = std::round(d * f) / f;
    if (!std::isfinite(d) || (FPrecision > 0 && std::fabs(d) >= std::pow(10.0, FPrecision - scale)))
        throw EConvertError(QStringLiteral("BCD overflow: %1 does not fit field '%2' (precision %3, scale %4)")
                                .arg(AValue.toString(), FieldName())
                                .arg(FPrecision)
                                .arg(scale));
    return d;
}

TBooleanField::TBooleanField(TComponent* AOwner) : TField(AOwner)
{
    SetDataType(TFieldTypes::ftBoolean);
}

QVariant TBooleanField::Convert(const QVariant& AValue) const
{
    if (AValue.isNull())
        return QVariant();
    if (AValue.typeId() == QMetaType::QString) {
        const QString t = AValue.toString().trimmed();
        // Accepted strings, after trimming: True or False in any case, 1 or 0; anything else
        // throws. Non-strings use QVariant::toBool.
        if (t.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0 || t == QStringLiteral("1"))
            return true;
        if (t.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0 || t == QStringLiteral("0"))
            return false;
        throw EConvertError(QStringLiteral("'%1' is not a valid boolean value").arg(t));
    }
    return AValue.toBool();
}

TDateTimeField::TDateTimeField(TComponent* AOwner) : TField(AOwner)
{
    SetDataType(TFieldTypes::ftDateTime);
}

QVariant TDateTimeField::Convert(const QVariant& AValue) const
{
    if (AValue.isNull())
        return QVariant();
    // QDateTime values and strings are turned into the numeric date-time form; any other value
    // must already convert to a double.
    if (AValue.typeId() == QMetaType::QDateTime)
        return DateTimeFromQDateTime(AValue.toDateTime());
    if (AValue.typeId() == QMetaType::QString)
        return StrToDateTime(AValue.toString());
    return ToDouble(AValue);
}

TBlobField::TBlobField(TComponent* AOwner) : TField(AOwner)
{
    SetDataType(TFieldTypes::ftBlob);
}

QVariant TBlobField::Convert(const QVariant& AValue) const
{
    if (AValue.isNull())
        return QVariant();
    // Strings are stored as UTF-8 bytes, which TextOf reads back as UTF-8.
    if (AValue.typeId() == QMetaType::QString)
        return AValue.toString().toUtf8();
    return AValue.toByteArray();
}

TField* CreateFieldOfType(TFieldType AType, TComponent* AOwner)
{
    // Several field types share one class; any type not listed gets a plain TField, which stores
    // values unconverted.
    switch (AType) {
    case TFieldTypes::ftString:
    case TFieldTypes::ftFixedChar:
        return new TStringField(AOwner);
    case TFieldTypes::ftWideString:
    case TFieldTypes::ftFixedWideChar:
    case TFieldTypes::ftMemo:
    case TFieldTypes::ftWideMemo:
    case TFieldTypes::ftGuid:
        return new TWideStringField(AOwner);
    case TFieldTypes::ftSmallint:
    case TFieldTypes::ftShortint:
    case TFieldTypes::ftByte:
        return new TSmallintField(AOwner);
    case TFieldTypes::ftInteger:
    case TFieldTypes::ftWord:
    case TFieldTypes::ftAutoInc:
        return new TIntegerField(AOwner);
    case TFieldTypes::ftLargeint:
    case TFieldTypes::ftLongWord:
        return new TLargeintField(AOwner);
    case TFieldTypes::ftFloat:
    case TFieldTypes::ftCurrency:
    case TFieldTypes::ftExtended:
    case TFieldTypes::ftSingle:
        return new TFloatField(AOwner);
    case TFieldTypes::ftBCD:
    case TFieldTypes::ftFMTBcd:
        return new TBCDField(AOwner);
    case TFieldTypes::ftBoolean:
        return new TBooleanField(AOwner);
    case TFieldTypes::ftDate:
    case TFieldTypes::ftTime:
    case TFieldTypes::ftDateTime:
    case TFieldTypes::ftTimeStamp:
        return new TDateTimeField(AOwner);
    case TFieldTypes::ftBlob:
    case TFieldTypes::ftBytes:
    case TFieldTypes::ftVarBytes:
    case TFieldTypes::ftGraphic:
        return new TBlobField(AOwner);
    default:
        return new TField(AOwner);
    }
}

TField* TFields::FindField(const QString& AName) const
{
    // Case-insensitive; among duplicate names the first field in order wins.
    for (TField* f : FList)
        if (f->FieldName().compare(AName, Qt::CaseInsensitive) == 0)
            return f;
    return nullptr;
}

TField* TFields::FieldByName(const QString& AName) const
{
    if (TField* f = FindField(AName))
        return f;
    throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(AName));
}

// ---------------------------------------------------------------- data set

TDataSet::TDataSet(TComponent* AOwner) : TComponent(AOwner), FFieldDefs(new TFieldDefs(this)) {}

TDataSet::~TDataSet()
{
    SetComponentStateFlag(csDestroying, true);
    // DoClose runs first so InternalClose runs and the sources hear about the close; the fields
    // survive but are detached and unbound.
    DoClose();
    for (TField* f : FFields.FList) {
        f->FDataSet = nullptr;
        f->FFieldNo = -1;
    }
    FFields.FList.clear();
    // The data sources outlive the data set, so their back pointers are cleared here.
    for (const QPointer<TDataSource>& s : FDataSources)
        if (s)
            s->FDataSet = nullptr;
    FFieldDefs->Free();
}

bool TDataSet::HasPersistentFields() const
{
    // A field counts as persistent when it was not created from the definitions at open.
    for (TField* f : FFields.FList)
        if (!FDefaultFields.contains(f))
            return true;
    return false;
}

void TDataSet::Loaded()
{
    TComponent::Loaded();
    // An activation streamed in while loading is applied once loading ends, when the field
    // components exist too.
    if (FStreamedActive) {
        FStreamedActive = false;
        SetActive(true);
    }
}

void TDataSet::CallEvent(const TDataSetNotifyEvent& AEvent)
{
    if (!IsDestroying())
        CallMethod(AEvent, Q_ARG(TDataSet*, this));
}

void TDataSet::CheckActive() const
{
    if (!Active())
        throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on a closed dataset").arg(Name()));
}

void TDataSet::CheckInactive() const
{
    if (FState != dsInactive)
        throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on an open dataset").arg(Name()));
}

void TDataSet::SetActive(bool AValue)
{
    if (IsLoading()) {
        FStreamedActive = AValue;
        return;
    }
    if (AValue) {
        if (FState != dsInactive)
            return;
        BeginOpen();
        bool done = false;
        try {
            done = InternalOpen();
        } catch (...) {
            AbortOpen();
            throw;
        }
        // When InternalOpen returns false, FinishOpen is not called here and the state stays
        // dsOpening.
        if (done)
            FinishOpen();
    } else {
        if (FState == dsInactive)
            return;
        // The close events fire only when the data set was active; closing from dsOpening runs
        // none.
        if (Active())
            CallEvent(FBeforeClose);
        const bool wasActive = Active();
        DoClose();
        if (wasActive)
            CallEvent(FAfterClose);
    }
}

void TDataSet::BeginOpen()
{
    CallEvent(FBeforeOpen);
    SetState(dsOpening);
}

void TDataSet::FinishOpen()
{
    try {
        BindFields();
        SortRecords();
    } catch (...) {
        // A bind or sort failure undoes the open and rethrows, leaving the data set inactive.
        AbortOpen();
        throw;
    }
    // The cursor goes to the first row, or -1 when empty. Bof is set; Eof is set only when there
    // are no rows. The version bump makes bound grids refill.
    FCur = FRows.isEmpty() ? -1 : 0;
    FBof = true;
    FEof = FRows.isEmpty();
    ++FDataVersion;
    SetState(dsBrowse);
    DataChanged();
    CallEvent(FAfterOpen);
    CallEvent(FAfterScroll);
}

void TDataSet::AbortOpen()
{
    // Fields created from definitions are destroyed, and persistent fields stay but lose their
    // binding.
    DestroyDefaultFields();
    for (TField* f : FFields.FList)
        f->FFieldNo = -1;
    FRows.clear();
    FCur = -1;
    FBof = FEof = true;
    ++FDataVersion;
    SetState(dsInactive);
}

void TDataSet::DoClose()
{
    if (FState == dsInactive)
        return;
    // InternalClose runs before the buffers are cleared; AbortOpen then goes inactive, and
    // DataChanged comes last so listeners see the empty set.
    InternalClose();
    FBuffer.clear();
    FOldValues.clear();
    AbortOpen();
    DataChanged();
}

void TDataSet::DestroyDefaultFields()
{
    // The list is copied and cleared first, and each field's FDataSet is nulled, so ~TField finds
    // nothing to remove.
    const QList<TField*> fields = FDefaultFields;
    FDefaultFields.clear();
    for (TField* f : fields) {
        FFields.FList.removeOne(f);
        f->FDataSet = nullptr;
        f->Free();
    }
}

void TDataSet::CreateFieldsFromDefs()
{
    for (int i = 0; i < FFieldDefs->Count(); ++i) {
        TFieldDef* def = FFieldDefs->Items(i);
        // One field per definition, owned by the data set, with FieldNo equal to the definition's
        // index.
        TField* f = CreateFieldOfType(def->DataType(), this);
        f->FFieldName = def->Name();
        // An unknown definition type keeps the type set by the field class's constructor.
        f->FDataType = def->DataType() == TFieldTypes::ftUnknown ? f->FDataType : def->DataType();
        // A size is applied only when positive, so the class defaults (20 for strings, 4 for BCD)
        // stay otherwise.
        if (def->Size() > 0)
            f->SetSize(def->Size());
        if (auto* bcd = qobject_cast<TBCDField*>(f))
            bcd->SetPrecision(def->Precision());
        f->FRequired = def->Required();
        if (!def->OriginColumn.isEmpty())
            f->FOrigin = def->OriginColumn;
        f->FDataSet = this;
        f->FFieldNo = i;
        FFields.FList.append(f);
        FDefaultFields.append(f);
    }
}

void TDataSet::DefsFromFields()
{
    FFieldDefs->Clear();
    for (TField* f : FFields.FList) {
        TFieldDef* def = FFieldDefs->AddFieldDef(f->FieldName(), f->DataType(), f->Size(), f->Required());
        if (auto* bcd = qobject_cast<TBCDField*>(f))
            def->SetPrecision(bcd->Precision());
    }
}

void TDataSet::BindFields()
{
    // Without any fields, default fields are made from the definitions. Otherwise each persistent
    // field must match a definition by name, or the open fails and FinishOpen aborts it.
    if (FFields.FList.isEmpty()) {
        CreateFieldsFromDefs();
        return;
    }
    for (TField* f : FFields.FList) {
        const int i = FFieldDefs->IndexOf(f->FieldName());
        if (i < 0)
            throw EDatabaseError(QStringLiteral("%1: Field '%2' not found").arg(Name(), f->FieldName()));
        f->FFieldNo = i;
    }
}

void TDataSet::SetState(TDataSetState AState)
{
    if (FState == AState)
        return;
    FState = AState;
    // While controls are disabled, the state is stored but not broadcast; the last EnableControls
    // sends one StateChanged and one DataChanged.
    if (FDisableCount > 0)
        return;
    // The list is copied so that a source added or removed by a notification does not disturb the
    // loop.
    const QList<QPointer<TDataSource>> sources = FDataSources;
    for (const QPointer<TDataSource>& s : sources)
        if (s)
            s->StateChanged();
}

void TDataSet::DataChanged()
{
    if (FDisableCount > 0 || IsDestroying())
        return;
    const QList<QPointer<TDataSource>> sources = FDataSources;
    for (const QPointer<TDataSource>& s : sources)
        if (s)
            s->DataChanged();
}

void TDataSet::DisableControls()
{
    ++FDisableCount;
}

void TDataSet::EnableControls()
{
    // An unmatched EnableControls is ignored; two DisableControls calls need two EnableControls
    // calls.
    if (FDisableCount == 0)
        return;
    if (--FDisableCount > 0)
        return;
    const QList<QPointer<TDataSource>> sources = FDataSources;
    for (const QPointer<TDataSource>& s : sources)
        if (s) {
            s->StateChanged();
            s->DataChanged();
        }
}

void TDataSet::AddDataSource(TDataSource* ASource)
{
    if (!FDataSources.contains(ASource))
        FDataSources.append(ASource);
}

void TDataSet::RemoveDataSource(TDataSource* ASource)
{
    FDataSources.removeAll(ASource);
    FDataSources.removeAll(nullptr);
}

QVariant TDataSet::GetFieldValue(const TField* AField) const
{
    const int no = AField->FFieldNo;
    if (no < 0)
        return QVariant();
    // Edit and insert read the buffer, browse reads the current row, and any other state gives
    // null.
    if (FState == dsEdit || FState == dsInsert)
        return FBuffer.value(no);
    if (FState == dsBrowse && FCur >= 0 && FCur < FRows.size())
        return FRows.at(FCur).value(no);
    return QVariant();
}

void TDataSet::SetFieldValue(TField* AField, const QVariant& AValue)
{
    if (FState != dsEdit && FState != dsInsert)
        throw EDatabaseError(QStringLiteral("%1: Dataset not in edit or insert mode").arg(Name()));
    if (AField->ReadOnly())
        throw EDatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(AField->FieldName()));
    const int no = AField->FFieldNo;
    // FBuffer has one slot per field definition, so an unbound field or one past the definitions
    // is refused.
    if (no < 0 || no >= FBuffer.size())
        throw EDatabaseError(QStringLiteral("Field '%1' is not bound to a column").arg(AField->FieldName()));
    // The field class converts the value first; a conversion error leaves the buffer unchanged.
    FBuffer[no] = AField->Convert(AValue);
    DataChanged();
}

void TDataSet::Scrolled(int AOldCur)
{
    // AfterScroll and DataChanged fire only when the cursor actually moved.
    if (AOldCur != FCur) {
        CallEvent(FAfterScroll);
        DataChanged();
    }
}

void TDataSet::First()
{
    CheckBrowseMode();
    const int old = FCur;
    if (old > 0)
        CallEvent(FBeforeScroll);
    FCur = FRows.isEmpty() ? -1 : 0;
    FBof = true;
    FEof = FRows.isEmpty();
    Scrolled(old);
}

void TDataSet::Last()
{
    CheckBrowseMode();
    const int old = FCur;
    if (old != FRows.size() - 1)
        CallEvent(FBeforeScroll);
    FCur = int(FRows.size()) - 1;
    FEof = true;
    FBof = FRows.isEmpty();
    Scrolled(old);
}

void TDataSet::Next()
{
    CheckBrowseMode();
    // At the last row Next does not move; it sets Eof, which is what stops MoveBy.
    if (FCur + 1 < FRows.size()) {
        CallEvent(FBeforeScroll);
        const int old = FCur++;
        FBof = FEof = false;
        Scrolled(old);
    } else {
        FEof = true;
        FBof = FRows.isEmpty();
    }
}

void TDataSet::Prior()
{
    CheckBrowseMode();
    if (FCur > 0) {
        CallEvent(FBeforeScroll);
        const int old = FCur--;
        FBof = FEof = false;
        Scrolled(old);
    } else {
        FBof = true;
        FEof = FRows.isEmpty();
    }
}

void TDataSet::MoveBy(int ADistance)
{
    // With 2 rows and the cursor on the first, MoveBy(3) moves once; the second Next sets Eof and
    // the loop ends.
    for (; ADistance > 0 && !FEof; --ADistance)
        Next();
    for (; ADistance < 0 && !FBof; ++ADistance)
        Prior();
}

int TDataSet::RecNo() const
{
    // During an insert this is the position the new row will take once posted.
    if (FState == dsInsert)
        return FInsertAt + 1;
    return Active() && FCur >= 0 ? FCur + 1 : 0;
}

void TDataSet::SetRecNo(int AValue)
{
    CheckBrowseMode();
    // An out-of-range number or the current record is ignored without error, but only after a
    // pending edit has been posted.
    if (AValue < 1 || AValue > FRows.size() || AValue == FCur + 1)
        return;
    CallEvent(FBeforeScroll);
    const int old = FCur;
    FCur = AValue - 1;
    FBof = FEof = false;
    Scrolled(old);
}

void TDataSet::CheckBrowseMode()
{
    CheckActive();
    // Moving, refreshing, appending and inserting all post a pending edit first; a failing post
    // throws and stops the operation.
    if (FState == dsEdit || FState == dsInsert)
        Post();
}

void TDataSet::Refresh()
{
    CheckBrowseMode();
    // Nothing is reloaded; listeners are only told to redraw.
    DataChanged();
}

void TDataSet::Append()
{
    CheckBrowseMode();
    CallEvent(FBeforeInsert);
    CallEvent(FBeforeScroll);
    // A blank buffer with one slot per definition; an empty FOldValues tells InternalPost the
    // record is new.
    FBuffer = TRecordValues(FFieldDefs->Count());
    FOldValues.clear();
    FInsertAt = int(FRows.size());
    SetState(dsInsert);
    FBof = FEof = false;
    CallEvent(FOnNewRecord);
    DataChanged();
    CallEvent(FAfterInsert);
    CallEvent(FAfterScroll);
}

void TDataSet::Insert()
{
    CheckBrowseMode();
    CallEvent(FBeforeInsert);
    CallEvent(FBeforeScroll);
    FBuffer = TRecordValues(FFieldDefs->Count());
    FOldValues.clear();
    // The new record will go before the current row, or at 0 when there is none.
    FInsertAt = FCur < 0 ? 0 : FCur;
    SetState(dsInsert);
    FBof = FEof = false;
    CallEvent(FOnNewRecord);
    DataChanged();
    CallEvent(FAfterInsert);
    CallEvent(FAfterScroll);
}

void TDataSet::Edit()
{
    CheckActive();
    if (FState == dsEdit || FState == dsInsert)
        return;
    // Edit on an empty data set becomes an Append.
    if (FRows.isEmpty()) {
        Append();
        return;
    }
    CallEvent(FBeforeEdit);
    FBuffer = FRows.at(FCur);
    FOldValues = FBuffer;
    SetState(dsEdit);
    DataChanged();
    CallEvent(FAfterEdit);
}

void TDataSet::Post()
{
    CheckActive();
    if (FState != dsEdit && FState != dsInsert)
        return;
    CallEvent(FBeforePost);
    // Only data fields that are bound and required are checked; a null value among them throws and
    // leaves the record in edit.
    if (CheckRequired())
        for (TField* f : FFields.FList)
            if (f->Required() && f->FieldKind() == TField::fkData && f->FFieldNo >= 0 && FBuffer.value(f->FFieldNo).isNull())
                throw EDatabaseError(QStringLiteral("Field '%1' must have a value").arg(f->FieldName()));
    const bool inserting = FState == dsInsert;
    // InternalPost runs before the rows change; if it throws, the record stays in edit or insert.
    InternalPost(FOldValues, FBuffer, inserting);
    TRecordValues posted = FBuffer;
    if (inserting) {
        // FInsertAt is clamped to the row count, so the insert position is always valid.
        FInsertAt = qBound(0, FInsertAt, int(FRows.size()));
        FRows.insert(FInsertAt, posted);
        FCur = FInsertAt;
    } else {
        FRows[FCur] = posted;
    }
    FBuffer.clear();
    FOldValues.clear();
    ++FDataVersion;
    // Sorting may move the posted row; the cursor then follows it by value.
    ResetCursorAfterSort(&posted);
    FBof = FEof = false;
    SetState(dsBrowse);
    DataChanged();
    CallEvent(FAfterPost);
}

void TDataSet::ResetCursorAfterSort(const TRecordValues* AKeep)
{
    const int before = FCur;
    SortRecords();
    // When the row at the old cursor still equals the posted values, the cursor stays; otherwise
    // it goes to the first equal row, and if none is found it stays where it was.
    if (AKeep && (before < 0 || before >= FRows.size() || FRows.at(before) != *AKeep)) {
        const int i = int(FRows.indexOf(*AKeep));
        if (i >= 0)
            FCur = i;
    }
}

void TDataSet::Cancel()
{
    if (FState != dsEdit && FState != dsInsert)
        return;
    CallEvent(FBeforeCancel);
    FBuffer.clear();
    FOldValues.clear();
    // Cancelling an insert leaves FCur on the row it was on; the clamp keeps it within the rows.
    // Bof and Eof are set only when there are no rows.
    if (FCur >= FRows.size())
        FCur = int(FRows.size()) - 1;
    FEof = FRows.isEmpty();
    FBof = FRows.isEmpty();
    SetState(dsBrowse);
    DataChanged();
    CallEvent(FAfterCancel);
}

void TDataSet::Delete()
{
    CheckActive();
    if (FState == dsInsert) {
        // Delete during an insert just discards the new record.
        Cancel();
        return;
    }
    if (FRows.isEmpty() || FCur < 0)
        throw EDatabaseError(QStringLiteral("%1: Cannot perform this operation on an empty dataset").arg(Name()));
    CallEvent(FBeforeDelete);
    CallEvent(FBeforeScroll);
    // InternalDelete sees the row before it is removed. Afterwards the cursor stays at the same
    // index (the next row), moves to the new last row when the last was deleted, or becomes -1
    // when none are left.
    InternalDelete(FRows.at(FCur));
    FRows.removeAt(FCur);
    ++FDataVersion;
    FBuffer.clear();
    FOldValues.clear();
    if (FCur >= FRows.size())
        FCur = int(FRows.size()) - 1;
    FEof = FRows.isEmpty();
    FBof = FRows.isEmpty();
    SetState(dsBrowse);
    DataChanged();
    CallEvent(FAfterDelete);
    CallEvent(FAfterScroll);
}

void TDataSet::AppendRecord(const QList<QVariant>& AValues)
{
    Append();
    try {
        // Values go to fields in field order; extra values are ignored and fields without one stay
        // null. Any failure cancels the new record and rethrows.
        for (int i = 0; i < AValues.size() && i < FFields.Count(); ++i)
            FFields[i]->SetValue(AValues.at(i));
        Post();
    } catch (...) {
        Cancel();
        throw;
    }
}

// ---------------------------------------------------------------- data source

TDataSource::TDataSource(TComponent* AOwner) : TComponent(AOwner) {}

TDataSource::~TDataSource()
{
    // The source takes itself out of its data set's list, so the data set never notifies a
    // destroyed source.
    if (FDataSet)
        FDataSet->RemoveDataSource(this);
}

void TDataSource::SetDataSet(TDataSet* ADataSet)
{
    if (ADataSet == FDataSet.data())
        return;
    if (FDataSet) {
        FDataSet->RemoveDataSource(this);
        // The free notification moves along with the data set, so Notification hears only about
        // the current one.
        RemoveFreeNotification(FDataSet);
    }
    FDataSet = ADataSet;
    if (ADataSet) {
        ADataSet->AddDataSource(this);
        FreeNotification(ADataSet);
    }
    // State listeners hear this only when the effective state really changed, since StateChanged
    // compares with FLastState.
    StateChanged();
    DataChanged();
}

void TDataSource::SetEnabled(bool AValue)
{
    if (FEnabled == AValue)
        return;
    FEnabled = AValue;
    StateChanged();
    DataChanged();
}

TDataSet::TDataSetState TDataSource::State() const
{
    // A disabled source, or one without a data set, reads as inactive.
    return FEnabled && FDataSet ? FDataSet->State() : TDataSet::dsInactive;
}

int TDataSource::AddStateListener(std::function<void()> AListener)
{
    // Ids rise from FNextId; the boolean marks a state listener as opposed to a data listener.
    FListeners.append({FNextId, true, std::move(AListener)});
    return FNextId++;
}

int TDataSource::AddDataListener(std::function<void()> AListener)
{
    FListeners.append({FNextId, false, std::move(AListener)});
    return FNextId++;
}

void TDataSource::RemoveListener(int AId)
{
    // An unknown id is ignored; only the first entry with the id is removed.
    for (int i = 0; i < FListeners.size(); ++i)
        if (FListeners.at(i).Id == AId) {
            FListeners.removeAt(i);
            return;
        }
}

void TDataSource::Notification(TComponent* AComponent, TOperation AOperation)
{
    TComponent::Notification(AComponent, AOperation);
    if (AOperation == TOperation::opRemove && AComponent == FDataSet.data()) {
        // Only the state is reported; a cleared data set sends no data notice here.
        FDataSet = nullptr;
        StateChanged();
    }
}

void TDataSource::StateChanged()
{
    const TDataSet::TDataSetState s = State();
    // The same effective state twice in a row is reported once.
    if (s == FLastState || IsDestroying())
        return;
    FLastState = s;
    CallNotify(FOnStateChange, this);
    // The list is copied, so a listener may add or remove listeners safely; one removed during
    // this round is still called in it.
    const QList<TListener> listeners = FListeners;
    for (const TListener& l : listeners)
        if (l.State)
            l.Fn();
}

void TDataSource::DataChanged()
{
    // While enabled, each data change is passed on, with no check for repeats.
    if (!FEnabled || IsDestroying())
        return;
    CallNotify(FOnDataChange, this);
    const QList<TListener> listeners = FListeners;
    for (const TListener& l : listeners)
        if (!l.State)
            l.Fn();
}
