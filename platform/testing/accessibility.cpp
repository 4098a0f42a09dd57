#include "accessibility.h"

#include "qt/accessibility.h"

namespace standin {

void observeAccessibleEvents(void (*observer)(QAccessibleEvent* event)) { accessibleEventListener = observer; }

}  // namespace standin
