/*
 * Shows the help compile on the console: CompileHelpOnScreen hands a HelpStatusLine to
 * CompileHelp, which reports its progress through it. A failure goes to FatalError, since the
 * function returns no status to its caller.
 */
#include "keyinst/helpstatus.h"

#include <string>

#include "console/prompts.h"
#include "console/screen.h"

namespace keyinst {

void HelpStatusLine::Started() { console::ShowStatus("Writing indexed Help file...", console::NormalAttr); }
void HelpStatusLine::LineCount(uint32_t lines) {
  console::FastWrite(std::to_string(lines), 1, 30, console::NormalAttr);
}
void HelpStatusLine::LaidOut() { console::NormalScreen(); }

void CompileHelpOnScreen(const keydata::CommandSet& keys, std::string_view help_name,
                         std::string_view source_name) {
  HelpStatusLine status;
  base::Status r = helpc::CompileHelp(keys, help_name, source_name, &status);
  if (!r.Ok()) console::FatalError(r.Message);
}

}  // namespace keyinst
