// Test helper: sets the sound server's default sink to each named sink in turn, back to back from
// one client, as a desktop's sound settings can: every request sent before the first answer, or
// with --in-turn each one as soon as the one before is answered. Exit code 0 when the server
// accepted them all.
#include <pulse/pulseaudio.h>

#include <cstdio>
#include <cstring>

namespace {

int answered = 0;
int accepted = 0;

void onDone(pa_context*, int success, void*) {
  ++answered;
  if (success) ++accepted;
}

}  // namespace

int main(int argc, char** argv) {
  bool inTurn = argc > 1 && std::strcmp(argv[1], "--in-turn") == 0;
  int first = inTurn ? 2 : 1;
  if (argc <= first) {
    std::fprintf(stderr, "usage: set_default_sinks [--in-turn] SINK...\n");
    return 2;
  }
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "set_default_sinks");
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return 1;
  while (pa_context_get_state(context) != PA_CONTEXT_READY) {
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)) || pa_mainloop_iterate(loop, 1, nullptr) < 0) return 1;
  }
  int asked = 0;
  for (int i = first; i < argc; ++i) {
    if (pa_operation* o = pa_context_set_default_sink(context, argv[i], &onDone, nullptr)) pa_operation_unref(o);
    ++asked;
    while (inTurn && answered < asked && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
    }
  }
  while (answered < asked && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
    if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
  }
  pa_context_disconnect(context);
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return accepted == asked ? 0 : 1;
}
