// The linux program's entry point: makes the process safe to run in (standard descriptors and
// enough others, broken pipes, its end and the termination signals), answers --help and
// --version, checks the platform, the display, the buses of accessibility and the resources,
// sets up Qt and the sound server backends, then runs the program's own WinMain.
#include <windows.h>

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <string>

#include "kernel/process.h"
#include "media/backends.h"
#include "pulse/pulse.h"
#include "qt/dialog_font.h"
#include "qt/qt_presenter.h"
#include "resources/embedded.h"
#include "resources/resources.h"
#include "start/accessibility_choice.h"
#include "start/band_descriptions.h"
#include "start/command_line.h"
#include "start/display_choice.h"
#include "user/dialog_template.h"
#include "user/modal_loop.h"

namespace {
// Open while recording: about 20 (the X connections, the sound server's socket and shared
// memory, event descriptors and pipes of Qt, the signals and the sound thread); twice that
// leaves room for what is opened for a moment (fonts, plugins, a message box, a reconnection).
const int descriptorsNeeded = 40;
}  // namespace

int main(int argc, char** argv) {
  // One heap for every thread: the sound thread and Qt's threads allocate little, and an arena
  // each keeps pages of its own.
  mallopt(M_ARENA_MAX, 1);
  standin::makeStandardDescriptorsValid();
  std::string descriptorProblem;
  bool enoughDescriptors = standin::raiseDescriptorLimit(descriptorsNeeded, descriptorProblem);
  standin::ignoreBrokenPipes();
  // The display lost (Qt then calls exit inside its loop), an exit from a library: capture ends
  // before anything is torn down, so the sound thread no longer posts into a dying process.
  standin::atProcessEnd(standin::closeEveryCapture);
  int signalPipe = standin::terminationSignals(standin::exitNormal);

  standin::setResourceData(soundglassResources, soundglassResourcesSize);
  int exitCode = standin::exitNormal;
  if (!standin::handleCommandLine(argc, argv, exitCode)) return exitCode;
  // Past --help and --version, which need none: Qt dies of a signal when it runs out, and a
  // socket that cannot be made would pass for a server that does not answer.
  if (!enoughDescriptors) {
    std::fprintf(stderr, "soundglass: %s\n", descriptorProblem.c_str());
    return standin::exitFewDescriptors;
  }
  std::string problem;
  if (!standin::platformAvailable(problem) || !standin::chooseDisplay(problem)) {
    std::fprintf(stderr, "soundglass: %s\n", problem.c_str());
    return standin::exitNoDisplay;
  }
  standin::declineQtWaylandFrames();
  standin::chooseAccessibility();
  if (!standin::validateResources(problem)) {
    std::fprintf(stderr, "soundglass: the program's resources are unusable: %s\n", problem.c_str());
    return standin::exitBadResources;
  }
  // Every argument has been answered or refused by now, so Qt sees none and WinMain gets an
  // empty command line.
  int qtArgc = 1;
  QGuiApplication application(qtArgc, argv);
  // Lets desktops match the window to its menu entry and icon.
  QGuiApplication::setDesktopFileName("org.soundglass.Soundglass");
  QGuiApplication::setFont(standin::dialogFont());
  standin::installQtPresenter();
  standin::installPulseBackends();
  standin::describeBandMeters();
  // SIGTERM, SIGHUP and SIGINT close the dialog as Alt+F4 does; the program then ends with 0
  // (and so it does from the watchdog when the UI thread is stuck).
  std::unique_ptr<QSocketNotifier> signalNotifier;
  if (signalPipe >= 0) {
    signalNotifier = std::make_unique<QSocketNotifier>(signalPipe, QSocketNotifier::Read);
    QObject::connect(signalNotifier.get(), &QSocketNotifier::activated, [signalPipe] {
      if (standin::takeTerminationSignals(signalPipe)) standin::closeEveryWindow();
    });
  }

  char commandLine[] = "";
  int result = WinMain(nullptr, nullptr, commandLine, 1);
  standin::closeEveryCapture();  // nothing may post into Qt once it is gone
  if (standin::startupFailed()) return standin::exitBadResources;
  return result;
}
