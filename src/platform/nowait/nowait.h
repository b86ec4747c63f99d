// Runs on an event-loop thread must not wait for a lock that someone else
// holds (another process with the database file locked, say): every other
// connection of that loop would wait with them. The server marks such a run
// with a Scope; code that would wait gives up at once instead and says so
// (NoteGaveUp), and the server then runs the request over on its pool,
// where waiting is fine. Once the run has committed a write it is no longer
// safe to run it over, so from then on it waits like any other.
#pragma once

namespace platform::nowait {

// Marks the current thread's run; not nested.
class Scope {
 public:
  Scope();
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;
  // Whether the run gave up a wait and committed nothing: its outcome is
  // void and it must be run again where it may wait.
  bool RunAgain() const;
};

// Inside a Scope that has committed nothing: do not wait, give up.
bool MustNotWait();
// A wait was given up because of MustNotWait.
void NoteGaveUp();
// A write has been (or is being) committed; the run can no longer be redone.
void NoteCommitted();

}  // namespace platform::nowait
