/*
 * Checks a whole key map and turns what it finds into printable lines. MapProblemRecords goes over
 * a table in three passes: secondaries equal to their own primary, sequences that start with a
 * printable character, then collisions between slots; MapProblems keeps just the lines of those
 * records. SlotsMeeting compares one given sequence with the slots instead. Slots are described
 * through SlotLine, which writes keys with ExactKeyText so that they can be read back.
 */
#include "keydata/mapcheck.h"

#include <algorithm>

#include "keydata/keymaptext.h"
#include "keydata/keytext.h"

namespace keydata {
namespace {

const KeySlot& SlotOf(const CommandSet& table, SlotRef r) {
  return r.Secondary ? table[r.Code].Secondary : table[r.Code].Primary;
}

const char* SlotName(bool secondary) { return secondary ? "secondary" : "primary"; }

}  // namespace

std::string QuotedCommand(int code) {
  const char* name = CommandName(code);
  // A code without a name would print as a pair of empty quotes, so NameOrCode supplies the text.
  if (*name == '\0') return NameOrCode(code);
  return std::string("\"") + name + "\"";
}

std::string SlotLine(const CommandSet& table, SlotRef r) {
  return QuotedCommand(r.Code) + " " + SlotName(r.Secondary) + " " + ExactKeyText(SlotOf(table, r));
}

std::string CollisionLine(const Collision& c, const CommandSet& table) {
  return SlotLine(table, c.Prefix) + (c.Equal ? " equals " : " is a prefix of ") + SlotLine(table, c.Longer);
}

std::string DecodeNoteLine(const DecodeNote& n) {
  std::string at = "key list byte " + std::to_string(n.Offset) + ": ";
  switch (n.What) {
    case DecodeNote::Damaged:
      return at + "an entry of " + std::to_string(n.Count) + " keystroke bytes (six at most) is skipped";
    case DecodeNote::NoSuchCommand:
      return at + "an entry for command code " + std::to_string(n.Code) + " (no such command) is skipped";
    case DecodeNote::ThirdDefinition:
      return at + "a third entry for " + QuotedCommand(n.Code) + " is dropped";
    case DecodeNote::CutOff:
      return at + "an entry that runs past byte " + std::to_string(kMaxAreaLength - 1) + " ends the list";
  }
  return at;
}

std::vector<MapProblem> MapProblemRecords(const CommandSet& table, int* encoded_length) {
  std::vector<MapProblem> found;
  for (int code : ListingOrder()) {
    const CommandRecord& r = table[code];
    // Two empty slots are equal too, so the first test keeps unbound commands out.
    if (!r.Secondary.Keys.empty() && r.Secondary.Keys == r.Primary.Keys) {
      MapProblem m;
      m.What = MapProblem::OwnSecondary;
      m.Slot = {static_cast<uint8_t>(code), true};
      m.Text = QuotedCommand(code) + " secondary " + ExactKeyText(r.Secondary) +
               " equals its own primary: an update drops it";
      found.push_back(m);
    }
  }
  // A sequence that begins with a printable character takes that character
  // from the text: the editor runs the command where the user types it.
  for (int code : ListingOrder())
    for (bool secondary : {false, true}) {
      SlotRef ref{static_cast<uint8_t>(code), secondary};
      const KeySlot& slot = SlotOf(table, ref);
      // Only a first byte of 0x20 to 0x7E counts: <CtrlK>B starts with 0x0B and an extended key
      // with 0, so both are passed over, while B (0x42) goes on to a report.
      if (slot.Keys.empty() || slot.Keys.byte(0) < 0x20 || slot.Keys.byte(0) > 0x7E) continue;
      if (secondary && slot.Keys == table[code].Primary.Keys) continue;  // said above
      // A slot of just the first byte lets ExactKeyText make it visible: a blank becomes <x20>.
      KeySlot first;
      first.Keys.Assign(slot.Keys.view().substr(0, 1));
      MapProblem m;
      m.What = MapProblem::PrintableFirst;
      m.Slot = ref;
      m.Text = SlotLine(table, ref) + " begins with the printable character " + ExactKeyText(first) +
               ": the editor would run the command instead of typing it";
      found.push_back(m);
    }
  CommandSet copy;
  std::copy(std::begin(table), std::end(table), std::begin(copy));
  // The caller's table must stay unchanged, so FindConflicts gets the copy. The lines and the
  // length below are taken from that copy after this call, not from table.
  for (const Collision& c : FindConflicts(copy, ConflictScope::EveryCommand)) {
    MapProblem m;
    m.What = MapProblem::Collision;
    m.Pair = c;
    m.Text = CollisionLine(c, copy);
    found.push_back(m);
  }
  if (encoded_length) *encoded_length = EncodedListLength(copy);
  return found;
}

std::vector<std::string> MapProblems(const CommandSet& table, int* encoded_length) {
  std::vector<std::string> lines;
  for (const MapProblem& m : MapProblemRecords(table, encoded_length)) lines.push_back(m.Text);
  return lines;
}

std::vector<KeyMeeting> SlotsMeeting(const CommandSet& table, std::string_view keys) {
  std::vector<KeyMeeting> found;
  for (int code : ListingOrder()) {
    for (bool secondary : {false, true}) {
      SlotRef slot{static_cast<uint8_t>(code), secondary};
      std::string_view have = SlotOf(table, slot).Keys.view();
      // Without this, an empty sequence would count as bound to the unbound slots.
      if (have.empty()) continue;
      // Equality comes first, which leaves the prefix cases to the two Collides calls. Asked about
      // 0B, a slot with 0B 42 is Shadows; asked about 0B 42, a slot with 0B is ShadowedBy.
      if (have == keys) found.push_back({slot, KeyRelation::BoundTo});
      else if (Collides(keys, have)) found.push_back({slot, KeyRelation::Shadows});
      else if (Collides(have, keys)) found.push_back({slot, KeyRelation::ShadowedBy});
    }
  }
  return found;
}

const char* RelationWords(KeyRelation relation) {
  switch (relation) {
    case KeyRelation::BoundTo: return "bound to";
    case KeyRelation::Shadows: return "shadows";
    case KeyRelation::ShadowedBy: return "shadowed by";
  }
  return "";
}

}  // namespace keydata
