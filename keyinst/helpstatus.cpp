#include "keyinst/helpstatus.h"

#include <string>

#include "console/prompts.h"
#include "console/screen.h"

namespace keyinst {
namespace {

struct StatusLine final : helpc::HelpProgress {
  void Started() override { console::ShowStatus("Writing indexed Help file...", console::NormalAttr); }
  void LineCount(uint32_t lines) override {
    console::FastWrite(std::to_string(lines), 1, 30, console::NormalAttr);
  }
  void LaidOut() override { console::NormalScreen(); }
};

}  // namespace

void CompileHelpOnScreen(std::string_view help_name, std::string_view source_name) {
  StatusLine status;
  helpc::HelpResult r = helpc::CompileHelp(help_name, source_name, &status);
  if (!r.Ok()) console::FatalError(r.Message);
}

}  // namespace keyinst
