// A small harness for the layer's tests, which run as Windows programs under Wine (GoogleTest
// has no MinGW build in Debian) and, for the platform-neutral parts, natively as well.
// TEST(name) registers a test; CHECK(condition, printf-style text) records a failure and goes on.
#pragma once
#include <cstdio>

namespace check {

struct Test {
  const char* name;
  void (*run)();
  Test(const char* name, void (*run)());
};

void fail(const char* file, int line, const char* text);
// Runs the tests whose name contains the first argument (without one, all but those whose
// name starts with "Sound", which need a sound server, or "Scripted", which need the scripted
// endpoints); 0 when all passed.
int runTests(int argc, char** argv);

}  // namespace check

#define TEST(name)                                  \
  static void name();                               \
  static check::Test name##Registered(#name, name); \
  static void name()

#define CHECK(condition, ...)                                  \
  do {                                                         \
    if (!(condition)) {                                        \
      char checkText[512];                                     \
      std::snprintf(checkText, sizeof checkText, __VA_ARGS__); \
      check::fail(__FILE__, __LINE__, checkText);              \
    }                                                          \
  } while (0)
