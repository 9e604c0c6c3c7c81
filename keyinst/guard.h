// The guard of an update of KV.EXE and its companions: the update lock held
// from the last check to the last file, the check that the area of KV.EXE
// is still as it was read, and the reject file KV.REJ that keeps a refused
// run's changes.
//
// KV.REJ is a key-map text (keydata/keymaptext.h) of the commands whose
// keys the run changed, each with both of its keys as the run had them;
// --import of it makes those changes again, on KV.EXE as it is then.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "keydata/keylist.h"
#include "pc/lock.h"

namespace keyinst {

enum class Refusal : uint8_t {
  None,
  Busy,     // another run holds the update lock past the wait
  Changed,  // KV.EXE is no longer the file with the area as read
};

constexpr std::string_view kRejectFileName = "KV.REJ";

// The message of a refusal (none for None).
std::string_view RefusalText(Refusal refusal);

// Before an update writes anything: the exclusive update lock of the
// directory of KV.EXE (the reader's file), waiting up to wait_ms for it,
// then the check that KV.EXE still holds the area as it was read
// (AreaStillInPlace), then the temporary files that a killed run left there
// removed.  On None the lock stays in hold until the hold is dropped or the
// program ends; on a refusal hold holds nothing.  A read error of the check
// is an error.
base::Result<Refusal> GuardUpdate(const keydata::AreaReader& exe, const keydata::InstallationArea& area,
                                  pc::LockHold& hold, int wait_ms = pc::kLockWaitMs);

// KV.REJ holds the changes of every refused run that it was not yet
// imported from: a heading, then for each run a comment that names it and
// its time ("# Run of 2027-01-01 05:21:02 UTC:"), then the line of each
// command that the run changed, with both keys as the run had them.  A
// command changed by a later run is listed under that run alone, so an
// import of KV.REJ makes the latest change of each command.

// The lines of the commands whose keys in wanted differ from those in read
// (CP437, each ended by '\n'), in the order of the assignment screen and
// then of the codes; empty when the run changed nothing.
std::string RejectText(const keydata::KeyList& read, const keydata::KeyList& wanted);

// How the reject file was kept.
struct RejectKept {
  enum Kind {
    Kept,     // the run's changes are in it
    Nothing,  // the run changed no key: the file is left as it is
    NotKept,  // it cannot be written: Why says why (CP437), and the changes are lost
  } What = Kept;
  std::string Why;
};

// Merges a refused run's changes into the reject file of that name (KV.REJ
// beside KV.EXE), written as the host's UTF-8 text, as every output is
// written: no link followed, no FIFO, device or hard-linked file written
// (keyinst::CheckOutput).  when is the run's time (seconds since the
// epoch).
RejectKept WriteRejectFile(std::string_view name, const keydata::KeyList& read,
                           const keydata::KeyList& wanted, int64_t when);

// The text (CP437) that tells where a refused run's changes are, that it
// had none, or that they could not be kept and why; it starts in lower
// case.
std::string RejectNote(std::string_view name, const RejectKept& kept);

}  // namespace keyinst
