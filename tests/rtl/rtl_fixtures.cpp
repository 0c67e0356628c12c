/*
 * Registers each test class under the unit "tests.rtl", with or without instance defaults as its
 * macro says, and registers the idle procedure type.
 */
#include "rtl_fixtures.h"

REGISTER_CLASS_INSTANCE_DEFAULTS(TTestFont, "tests.rtl");
REGISTER_CLASS_INSTANCE_DEFAULTS(TTestTextSettings, "tests.rtl");
REGISTER_CLASS_INSTANCE_DEFAULTS(TTestColumn, "tests.rtl");
REGISTER_CLASS_INSTANCE_DEFAULTS(TTestControl, "tests.rtl");
REGISTER_CLASS_INSTANCE_DEFAULTS(TTestIdler, "tests.rtl");
REGISTER_PROCEDURE_TYPE(TTestIdleProc);
REGISTER_CLASS_NO_DEFAULTS(TTestForm, "tests.rtl");
REGISTER_CLASS(TTestStarter, "tests.rtl");
