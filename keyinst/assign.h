// The assignment screen: every listed command with its two key sequences,
// 22 lines at a time on rows 4 to 25.
#pragma once
#include <cstdint>

#include "keydata/commands.h"

namespace keyinst {

extern const char BrowseHeader[];
extern const char EditHeader[];

void RunAssignmentScreen();
void DrawPage(int top);
void DrawListLine(uint8_t code, int row);
void EditSlot(int row, KeySlot& slot);
uint8_t ReadNavKey();

}  // namespace keyinst
