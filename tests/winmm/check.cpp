#include "check.h"

#include <cstring>
#include <vector>

namespace check {

namespace {

std::vector<const Test*>& tests() {
  static std::vector<const Test*> all;
  return all;
}

int failures = 0;

}  // namespace

Test::Test(const char* name, void (*run)()) : name(name), run(run) { tests().push_back(this); }

void fail(const char* file, int line, const char* text) {
  ++failures;
  std::printf("  FAILED %s:%d: %s\n", file, line, text);
}

int runTests(int argc, char** argv) {
  int ran = 0;
  int failedTests = 0;
  for (const Test* test : tests()) {
    // Tests that need a sound server or the scripted endpoints run only when asked for by name.
    if (argc < 2 && (std::strncmp(test->name, "Sound", 5) == 0 || std::strncmp(test->name, "Scripted", 8) == 0)) {
      continue;
    }
    if (argc > 1 && !std::strstr(test->name, argv[1])) continue;
    int before = failures;
    std::printf("%s\n", test->name);
    std::fflush(stdout);
    test->run();
    if (failures != before) ++failedTests;
    ++ran;
  }
  std::printf("%d tests, %d failed\n", ran, failedTests);
  return ran > 0 && failedTests == 0 ? 0 : 1;
}

}  // namespace check

int main(int argc, char** argv) { return check::runTests(argc, argv); }
