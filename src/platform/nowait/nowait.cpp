/*
 * Keeps one thread-local record of the current run, which a Scope resets at both ends and the free
 * functions read or mark.
 */
#include "platform/nowait/nowait.h"

namespace platform::nowait {
namespace {

struct State {
  bool inScope = false;
  bool gaveUp = false;
  bool committed = false;
};
thread_local State state;

}  // namespace

Scope::Scope() { state = State{true, false, false}; }
Scope::~Scope() { state = State{}; }
bool Scope::RunAgain() const { return state.gaveUp && !state.committed; }

bool MustNotWait() { return state.inScope && !state.committed; }
void NoteGaveUp() {
  // Outside a Scope the note is dropped.
  if (state.inScope) state.gaveUp = true;
}
void NoteCommitted() {
  if (state.inScope) state.committed = true;
}

}  // namespace platform::nowait
