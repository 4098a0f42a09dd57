#include "wave_header_cases.h"

#include <cstdio>

namespace headercases {

namespace {

enum class Call { Prepare, Unprepare, Add, Start, Reset, Deliver, Overflow };
// How the header is passed: as it is, with a size short of a WAVEHDR, as a null pointer, or
// with no buffer (lpData null).
enum class Form { Whole, Short, Null, NoData };

struct Step {
  Call call;
  int header;  // 0 or 1
  MMRESULT expected;
  Form form;
  size_t bytes;  // delivered
};

Step prepare(int h, MMRESULT expected = MMSYSERR_NOERROR, Form form = Form::Whole) {
  return {Call::Prepare, h, expected, form, 0};
}
Step unprepare(int h, MMRESULT expected = MMSYSERR_NOERROR, Form form = Form::Whole) {
  return {Call::Unprepare, h, expected, form, 0};
}
Step add(int h, MMRESULT expected = MMSYSERR_NOERROR, Form form = Form::Whole) {
  return {Call::Add, h, expected, form, 0};
}
Step start() { return {Call::Start, 0, MMSYSERR_NOERROR, Form::Whole, 0}; }
Step reset() { return {Call::Reset, 0, MMSYSERR_NOERROR, Form::Whole, 0}; }
Step deliver(size_t bytes) { return {Call::Deliver, 0, MMSYSERR_NOERROR, Form::Whole, bytes}; }
// More than the device's ring holds, with no header queued: the program has fallen behind.
Step overflow() { return {Call::Overflow, 0, MMSYSERR_NOERROR, Form::Whole, 0}; }

struct State {
  DWORD flags;  // of WHDR_DONE, WHDR_INQUEUE and WHDR_PREPARED
  DWORD recorded;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  State after[2];
};

const DWORD P = WHDR_PREPARED;
const DWORD Q = WHDR_PREPARED | WHDR_INQUEUE;
const DWORD D = WHDR_PREPARED | WHDR_DONE;
const DWORD U = WHDR_DONE;  // done, then unprepared
const State fresh = {0, 0};

const MMRESULT invalid = MMSYSERR_INVALPARAM;
const MMRESULT queued = WAVERR_STILLPLAYING;
const MMRESULT unprepared = WAVERR_UNPREPARED;

// The platform's documentation: preparing a prepared header, or unpreparing one never
// prepared, has no effect and returns zero; a header still in the queue cannot be unprepared
// (WAVERR_STILLPLAYING) and one not prepared cannot be queued (WAVERR_UNPREPARED); queueing
// clears WHDR_DONE and sets WHDR_INQUEUE; a full buffer, and every buffer at a reset, comes
// back with WHDR_DONE set, WHDR_INQUEUE cleared and its dwBytesRecorded; nothing is recorded
// before the start. Queueing a header that is already queued is refused as still in the queue.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"prepare a fresh header", {prepare(0)}, {{P, 0}, fresh}},
      {"prepare twice: no effect", {prepare(0), prepare(0)}, {{P, 0}, fresh}},
      {"prepare a queued header: no effect", {prepare(0), add(0), prepare(0)}, {{Q, 0}, fresh}},
      {"prepare a header being filled: no effect",
       {prepare(0), add(0), start(), deliver(200), prepare(0)},
       {{Q, 200}, fresh}},
      {"prepare a filled header: no effect", {prepare(0), add(0), start(), deliver(512), prepare(0)}, {{D, 512}, fresh}},
      {"prepare with a short size", {prepare(0, invalid, Form::Short)}, {fresh, fresh}},
      {"prepare no header", {prepare(0, invalid, Form::Null)}, {fresh, fresh}},
      {"prepare a header without a buffer", {prepare(0, invalid, Form::NoData)}, {fresh, fresh}},

      {"unprepare a prepared header", {prepare(0), unprepare(0)}, {fresh, fresh}},
      {"unprepare a header never prepared: no effect", {unprepare(0)}, {fresh, fresh}},
      {"unprepare a queued header", {prepare(0), add(0), unprepare(0, queued)}, {{Q, 0}, fresh}},
      {"unprepare a header being filled",
       {prepare(0), add(0), start(), deliver(200), unprepare(0, queued)},
       {{Q, 200}, fresh}},
      {"unprepare a filled header", {prepare(0), add(0), start(), deliver(512), unprepare(0)}, {{U, 512}, fresh}},
      {"unprepare a header a reset handed back", {prepare(0), add(0), reset(), unprepare(0)}, {{U, 0}, fresh}},
      {"unprepare with a short size", {prepare(0), unprepare(0, invalid, Form::Short)}, {{P, 0}, fresh}},

      {"queue an unprepared header", {add(0, unprepared)}, {fresh, fresh}},
      {"queue a prepared header", {prepare(0), add(0)}, {{Q, 0}, fresh}},
      {"queue a header twice", {prepare(0), add(0), add(0, queued)}, {{Q, 0}, fresh}},
      {"queue after unprepare", {prepare(0), unprepare(0), add(0, unprepared)}, {fresh, fresh}},
      {"queue with a short size", {prepare(0), add(0, invalid, Form::Short)}, {{P, 0}, fresh}},
      {"queue no header", {add(0, invalid, Form::Null)}, {fresh, fresh}},
      {"queue a header without a buffer", {prepare(0), add(0, invalid, Form::NoData)}, {{P, 0}, fresh}},
      {"requeue a filled header: not done, nothing recorded",
       {prepare(0), add(0), start(), deliver(512), add(0)},
       {{Q, 0}, fresh}},

      {"nothing is recorded before the start", {prepare(0), add(0), deliver(512)}, {{Q, 0}, fresh}},
      {"a start when started changes nothing", {prepare(0), add(0), start(), start(), deliver(200)}, {{Q, 200}, fresh}},
      {"deliveries fill the headers in their order",
       {prepare(0), prepare(1), add(0), add(1), start(), deliver(300), deliver(300)},
       {{D, 512}, {Q, 88}}},
      {"what found no header goes into those queued next",
       {prepare(0), prepare(1), start(), deliver(600), add(0), add(1)},
       {{D, 512}, {Q, 88}}},

      {"a reset hands back the head with what it holds",
       {prepare(0), add(0), start(), deliver(200), reset()},
       {{D, 200}, fresh}},
      {"a reset hands back every queued header, the rest empty",
       {prepare(0), prepare(1), add(0), add(1), start(), deliver(100), reset()},
       {{D, 100}, {D, 0}}},
      {"a reset before the start hands back what is queued", {prepare(0), add(0), reset()}, {{D, 0}, fresh}},
      {"a reset with nothing queued", {prepare(0), reset()}, {{P, 0}, fresh}},
      {"nothing is recorded after a reset",
       {prepare(0), add(0), start(), reset(), add(0), deliver(512)},
       {{Q, 0}, fresh}},
      {"a reset empties what waited for a header",
       {prepare(0), start(), deliver(300), reset(), start(), add(0)},
       {{Q, 0}, fresh}},

      // Fallen a whole ring behind, the program gets the newest audio, a share at a time: a
      // header it queues waits for the next delivery, so that its own queue runs empty first.
      {"behind: a requeued header waits for the next delivery",
       {prepare(0), add(0), start(), deliver(512), overflow(), add(0)},
       {{Q, 0}, fresh}},
      {"behind: the next delivery fills the queued headers whole",
       {prepare(0), prepare(1), add(0), start(), deliver(512), overflow(), add(0), add(1), deliver(0)},
       {{D, 512}, {D, 512}}},
      {"behind: a reset hands back the waiting header empty",
       {prepare(0), add(0), start(), deliver(512), overflow(), add(0), reset()},
       {{D, 0}, fresh}},
  };
  return all;
}

const char* callName(Call call) {
  switch (call) {
    case Call::Prepare: return "prepare";
    case Call::Unprepare: return "unprepare";
    case Call::Add: return "add";
    case Call::Start: return "start";
    case Call::Reset: return "reset";
    case Call::Deliver: return "deliver";
    case Call::Overflow: return "overflow";
  }
  return "?";
}

std::string stepFailure(const Case& c, unsigned step, Call call, MMRESULT got, MMRESULT expected) {
  char line[256];
  std::snprintf(line, sizeof line, "%s: step %u (%s) returned %u, expected %u", c.what, step, callName(call),
                static_cast<unsigned>(got), static_cast<unsigned>(expected));
  return line;
}

std::string stateFailure(const Case& c, int header, DWORD flags, DWORD recorded) {
  char line[256];
  std::snprintf(line, sizeof line, "%s: header %d has flags %lx and %lu bytes, expected flags %lx and %lu bytes",
                c.what, header, static_cast<unsigned long>(flags), static_cast<unsigned long>(recorded),
                static_cast<unsigned long>(c.after[header].flags), static_cast<unsigned long>(c.after[header].recorded));
  return line;
}

void runCase(const Case& c, Device& device, std::vector<std::string>& failures) {
  // Static: a device's notices of them may be handled after the case.
  static char memory[2][512];
  static WAVEHDR headers[2];
  for (int i = 0; i < 2; ++i) {
    headers[i] = WAVEHDR{};
    headers[i].lpData = memory[i];
    headers[i].dwBufferLength = sizeof memory[i];
  }
  static uint8_t pcm[2048];
  for (size_t i = 0; i < sizeof pcm; ++i) pcm[i] = static_cast<uint8_t>(i * 7 + 1);
  unsigned stepNumber = 0;
  for (const Step& step : c.steps) {
    ++stepNumber;
    WAVEHDR* header = &headers[step.header];
    UINT size = step.form == Form::Short ? sizeof(WAVEHDR) - 1 : sizeof(WAVEHDR);
    LPSTR data = header->lpData;
    if (step.form == Form::NoData) header->lpData = nullptr;
    if (step.form == Form::Null) header = nullptr;
    MMRESULT result = MMSYSERR_NOERROR;
    switch (step.call) {
      case Call::Prepare: result = device.prepare(header, size); break;
      case Call::Unprepare: result = device.unprepare(header, size); break;
      case Call::Add: result = device.add(header, size); break;
      case Call::Start: result = device.start(); break;
      case Call::Reset: result = device.reset(); break;
      case Call::Deliver: device.deliver(pcm, step.bytes); break;
      case Call::Overflow:
        for (size_t sent = 0; sent <= device.ringBytes(); sent += sizeof pcm) device.deliver(pcm, sizeof pcm);
        break;
    }
    if (step.form == Form::NoData) headers[step.header].lpData = data;
    if (result != step.expected) failures.push_back(stepFailure(c, stepNumber, step.call, result, step.expected));
  }
  const DWORD mask = WHDR_DONE | WHDR_INQUEUE | WHDR_PREPARED;
  for (int i = 0; i < 2; ++i) {
    DWORD flags = headers[i].dwFlags & mask;
    if (flags != c.after[i].flags || headers[i].dwBytesRecorded != c.after[i].recorded) {
      failures.push_back(stateFailure(c, i, flags, headers[i].dwBytesRecorded));
    }
  }
  // Leave nothing queued in memory that goes away with the case.
  device.reset();
  for (WAVEHDR& h : headers) device.unprepare(&h, sizeof h);
}

bool starts(const Case& c) {
  for (const Step& step : c.steps) {
    if (step.call == Call::Start) return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> runAll(const std::function<std::unique_ptr<Device>()>& makeDevice, bool scripted) {
  std::vector<std::string> failures;
  for (const Case& c : cases()) {
    if (!scripted && starts(c)) continue;
    std::unique_ptr<Device> device = makeDevice();
    if (!device) {
      failures.push_back(std::string(c.what) + ": no device");
      continue;
    }
    runCase(c, *device, failures);
  }
  return failures;
}

}  // namespace headercases
