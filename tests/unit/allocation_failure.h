// Makes a chosen non-throwing allocation of the test program fail, as memory exhaustion would.
#pragma once

// The nth non-throwing allocation from now (1 = the next) returns null; 0 disarms.
void failNothrowAllocation(int nth);
