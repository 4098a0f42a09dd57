// For tests: every accessibility event the windows announce goes to observer (null: none),
// also those Qt drops because no assistive technology listens.
#pragma once

class QAccessibleEvent;

namespace standin {

void observeAccessibleEvents(void (*observer)(QAccessibleEvent* event));

}  // namespace standin
