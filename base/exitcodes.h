// The exit codes of both programs, the one place where they are named.
#pragma once

namespace base {

// The options, as diff and grep have them: done (or nothing found, no
// difference); found (a difference, a collision, a problem, a refusal for
// one; for the queries that answer as grep, such as --which, nothing
// there); trouble (a file that cannot be read or written, a bad line or
// argument, a usage error, an output that is one of the run's inputs, an
// update that another program holds or changed).
constexpr int kDone = 0;
constexpr int kFound = 1;
constexpr int kTrouble = 2;

// The interactive installer: every error it checks ends it through
// FatalError with 1, as does its refusal of a NAME it cannot spell.
constexpr int kFatalExit = 1;
// A run without a screen whose program waited for a key, which cannot come.
constexpr int kNoKeyboardExit = 1;
// Output whose reader has gone (a pipe closed at its far end): 128 + 13,
// what a shell gives for a program that SIGPIPE ended.
constexpr int kClosedPipeExit = 141;

}  // namespace base
