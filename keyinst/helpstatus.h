// The help compile as the installer shows it: "Writing indexed Help file..."
// on row 1 with the count of source lines read beside it at column 30, the
// normal screen once the layout is done, and the compile's message through
// FatalError where it fails.
#pragma once
#include <string_view>

#include "helpc/helpfile.h"

namespace keyinst {

// The status line of the compile on row 1, and the normal screen after it.
struct HelpStatusLine final : helpc::HelpProgress {
  void Started() override;
  void LineCount(uint32_t lines) override;
  void LaidOut() override;
};

void CompileHelpOnScreen(const keydata::CommandSet& keys, std::string_view help_name,
                         std::string_view source_name = helpc::kHelpSource);

}  // namespace keyinst
