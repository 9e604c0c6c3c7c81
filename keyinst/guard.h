// The guard of an update of KV.EXE and its companions: the update lock held
// from the last check to the last file, the check that the area of KV.EXE
// is still as it was read, and the reject file KV.REJ that keeps a refused
// run's changes.
//
// KV.REJ is a key-map text (keydata/keymaptext.h) of the commands whose
// keys the run changed, each with both of its keys as the run had them;
// --import of it makes those changes again, on KV.EXE as it is then.
#pragma once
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

// The key-map text of KV.REJ (CP437, lines ended by '\n'): a heading, then
// the line of each command whose keys in wanted differ from those in read,
// in the order of the assignment screen and then of the codes.
std::string RejectText(const keydata::KeyList& read, const keydata::KeyList& wanted);

// Writes the reject file of that name (KV.REJ beside KV.EXE), as the
// host's UTF-8 text, replacing any older one; false when it cannot be
// written.
bool WriteRejectFile(std::string_view name, const keydata::KeyList& read, const keydata::KeyList& wanted);

// The text that tells where a refused run's changes are (name as the user
// knows it), or that they could not be kept; it starts in lower case.
std::string RejectNote(std::string_view name, bool written);

}  // namespace keyinst
