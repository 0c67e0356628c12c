#include "rtl_fixtures.h"

REGISTER_CLASS(TTestFont, "tests.rtl");
REGISTER_CLASS(TTestTextSettings, "tests.rtl");
REGISTER_CLASS(TTestColumn, "tests.rtl");
REGISTER_CLASS(TTestControl, "tests.rtl");
REGISTER_CLASS(TTestIdler, "tests.rtl");
REGISTER_PROCEDURE_TYPE(TTestIdleProc);
REGISTER_CLASS_NO_DEFAULTS(TTestForm, "tests.rtl");
