/*
 * Prints the key name table as plain text or, with --json, as one document. KeyNamesText builds
 * the text form, and KeyNamesAction writes it or goes over the same rows itself for the JSON.
 */
#include "apps/keynames_cli.h"

#include <cstdio>

#include "apps/json_out.h"
#include "keydata/keytext.h"

namespace apps {

std::string KeyNamesText() {
  // resize pads a short cell but also cuts a long one, so a name needs at most 9 characters and
  // its hex at most 6 for a gap to remain.
  auto line = [](std::string name, std::string hex, const std::string& also) {
    name.resize(10, ' ');
    hex.resize(7, ' ');
    std::string out = name + hex + also;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out + "\n";
  };
  std::string out = line("NAME", "BYTES", "ALSO");
  for (const keydata::KeyNameRow& row : keydata::KeyNames()) {
    std::string also;
    for (const std::string& a : row.Also) also += (also.empty() ? "" : " ") + a;
    out += line(row.Name, row.Hex, also);
  }
  return out;
}

int KeyNamesAction(const Program&, const Parsed& parsed, Io& io) {
  if (parsed.Has("json")) {
    // The names are ASCII: no conversion from the PC's characters.
    Json names = Json::array();
    for (const keydata::KeyNameRow& row : keydata::KeyNames())
      names.push_back({{"name", row.Name}, {"hex", row.Hex}, {"also", row.Also}});
    Json doc;
    doc["format"] = 1;
    doc["names"] = names;
    PrintJson(io.out, doc);
    return 0;
  }
  std::fputs(KeyNamesText().c_str(), io.out);
  return 0;
}

}  // namespace apps
