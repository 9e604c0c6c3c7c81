#include "apps/keynames_cli.h"

#include <cstdio>

#include "keydata/keytext.h"

namespace apps {

std::string KeyNamesText() {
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

int KeyNamesAction(const Program&, const Parsed&, Io& io) {
  std::fputs(KeyNamesText().c_str(), io.out);
  return 0;
}

}  // namespace apps
