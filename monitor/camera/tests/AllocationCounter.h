#pragma once
// Counts the operator new calls of the calling thread between Begin and End.
namespace allocation_counter {
void Begin();
long End();
}  // namespace allocation_counter
