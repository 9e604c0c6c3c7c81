// The assignment screen: every listed command with its two key sequences,
// 22 lines at a time on rows 4 to 25.
#pragma once
#include <cstdint>

#include "keydata/commands.h"

namespace keyinst {

extern const char BrowseHeader[];
extern const char EditHeader[];

// The columns of a slot's field on a row of the list: 31 to 52 (22 cells)
// for every primary, 57 to 79 (23 cells) for every secondary.
struct SlotColumns {
  uint8_t FirstColumn;
  uint8_t LastColumn;
};
constexpr SlotColumns kPrimaryColumns{31, 52};
constexpr SlotColumns kSecondaryColumns{57, 79};
constexpr const SlotColumns& ColumnsOf(bool secondary) {
  return secondary ? kSecondaryColumns : kPrimaryColumns;
}

// The slot's key text in its columns of the row, cut or padded to the
// field, and the console cursor behind the shown text.
void DrawSlotField(uint8_t attribute, int row, const keydata::KeySlot& slot, const SlotColumns& columns);

struct InstallerState;

// The list of the run's table, until Esc; R restores its default table.
void RunAssignmentScreen(InstallerState& run);
void DrawPage(const keydata::CommandSet& table, int top);
void DrawListLine(const keydata::CommandSet& table, uint8_t code, int row);
// Records the slot on the row; a slot left modified sets SettingsModified.
void EditSlot(InstallerState& run, int row, keydata::KeySlot& slot, const SlotColumns& columns);
uint8_t ReadNavKey();

}  // namespace keyinst
