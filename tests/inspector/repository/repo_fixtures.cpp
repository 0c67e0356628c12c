/*
 * Registers the three fixture component classes under the "tests.repository" group.
 */
#include "repo_fixtures.h"

REGISTER_CLASS(TFxControl, "tests.repository");
REGISTER_CLASS(TFxButton, "tests.repository");
REGISTER_CLASS(TFxContainer, "tests.repository");
