// The version of the editor that both programs set up, as its texts show it.
#pragma once
#include <string_view>

namespace base {

constexpr std::string_view kVersion = "4.52";

}  // namespace base
