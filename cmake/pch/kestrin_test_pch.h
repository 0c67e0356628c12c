// The libraries' headers and the test framework, compiled once for every test program.
#include "kestrin_pch.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>
