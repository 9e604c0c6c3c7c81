// The keyboard installer VOLTKEYS: its entry and main flow.
#pragma once
#include <string_view>

#include "console/shortstr.h"

namespace keyinst {

extern bool EnhancedKeyboard;
extern bool SettingsModified;
extern ShortString<80> TitleLine;

void ShowBanner(std::string_view exe_name, std::string_view version);
void DrawTitleBar();
bool RunInstaller();
void CloseInstaller();

// The whole program on the current machine; gives the exit code.
int VoltkeysMain();

}  // namespace keyinst
