#pragma once
// Component streaming: a component and everything it owns written as text.
//
//   object Edit1: TEdit
//     Align = Center
//     Text = 'The Quick Brown Fox'
//     TextSettings.Font.Size = 24
//     OnChange = Edit1Change
//   end
//
// One "Prop = value" line per published property whose value differs from the default (the
// value on a newly created instance of the class, or of its nearest ancestor registered as
// creatable), sub-object properties as dotted names, string lists as ( 'a' 'b' ), collections
// as < item ... end >, events by handler name, references by component name. Owned components
// are nested; frames and other inline components start with "inline".

#include "platform/rtl/classes.h"
#include "platform/rtl/typinfo.h"

#include <functional>

namespace ComponentStreaming {
// True for a property whose value is written as the mask instead (AObject: the component
// written, or one of its sub-objects).
using TMaskedValue = std::function<bool(const TComponent* AComponent, const TObject* AObject, const TPropInfo& AProp)>;

QString ComponentToText(TComponent* AComponent);
// The same with the values AMasked names written as AMask (a string list as one line of it).
QString ComponentToText(TComponent* AComponent, const TMaskedValue& AMasked, const QString& AMask);
// A string in the streamed form: 'It''s', control characters as #13#10.
QString QuoteString(const QString& AText);
}
