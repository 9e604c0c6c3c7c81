/*
 * Loads the map inside a WithKeyMap run, copies it out, and lets keyinst::DescribeKeys work on the
 * copy on the screen once that run is over.
 */
#include "apps/describe_cli.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "apps/keymap_cli.h"
#include "keyinst/capture.h"
#include "keyinst/describe.h"

namespace apps {

int DescribeKeysAction(const Program& p, const Parsed& parsed, Io& io) {
  // The map is read as every option reads it, then described on the screen.
  struct Map {
    keydata::CommandSet Table;
  };
  auto map = std::make_shared<Map>();
  // The table belongs to the run and is gone when it ends, so the body copies it into storage that
  // the screen callback shares.
  int code = WithKeyMap(p, parsed, io, [&](const std::string&, const keydata::CommandSet& read) {
    std::copy(std::begin(read), std::end(read), std::begin(map->Table));
    return 0;
  });
  if (code != 0) return code;
  const bool enhanced = parsed.Has("enhanced");
  return io.screen(
      [map, enhanced] {
        keyinst::PendingKey pending;
        keyinst::KeyReader reader{enhanced, &pending};
        return keyinst::DescribeKeys(map->Table, reader);
      },
      std::vector<std::string>(), NoTerminalHint(p));
}

}  // namespace apps
