// The help compile in chunks against the serial layout: random help sources
// laid out with one thread and with many, cut into ranges from a byte to
// many kilobytes, must give the bytes of the serial pass, or its first
// error.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "helpc/helpfile.h"
#include "helpc/layout.h"
#include "keydata/commands.h"
#include "tests/harness.h"
#include "tools/setup.h"

using namespace testing_kv;
// The table the help is compiled against.
static keydata::CommandSet CommandTable;

namespace {

// The help file as the serial pass describes it, built in memory the way
// the file's format gives it, and the first fault.
struct ReferenceSink final : helpc::HelpSink {
  std::string records;
  std::array<uint32_t, 220> start{};
  std::string index = std::string(1320, '\0');
  std::string error;

  uint32_t Offset() const { return static_cast<uint32_t>(1320 + records.size()); }
  void WriteLine(std::string_view text) override {
    records += text;
    records += '\x0E';
  }
  void EndPage() override { records += '\x0C'; }
  void StartSection(int code) override { start[code] = Offset(); }
  void EndSection(int code) override {
    records += '\x1A';
    if (code < 0) return;
    uint32_t length = Offset() - start[code];
    if (length > 0xFFFF) {
      Fault(helpc::SourceFault::SectionTooLong,
            "Help section for command " + std::to_string(code) + " is too long for the indexed help file");
      return;
    }
    for (int i = 0; i < 4; ++i) index[6 * code + i] = static_cast<char>(start[code] >> (8 * i));
    index[6 * code + 4] = static_cast<char>(length);
    index[6 * code + 5] = static_cast<char>(length >> 8);
  }
  void Fault(helpc::SourceFault, std::string_view message) override {
    if (error.empty()) error = message;
  }
  bool Stopped() const override { return !error.empty(); }
};

// A random help source.  faults: how often something that stops the
// compile is put in (per mille of the pieces).
std::string RandomSource(std::mt19937& rng, size_t size, int faults) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto end = [&] {
    int r = pick(20);
    return std::string(r == 0 ? "\r" : r == 1 ? "\r\n\n" : "\r\n");  // CR alone; an LF that is text
  };
  auto word = [&] {
    std::string w;
    int n = 1 + pick(pick(10) == 0 ? 30 : 9);
    for (int i = 0; i < n; ++i) w += "abcdefghij@&)]|"[pick(pick(4) == 0 ? 15 : 10)];
    return w;
  };
  auto ref = [&] {
    std::string r(1, pick(2) ? '\x10' : '\x13');
    if (pick(1000) < faults) return r + std::to_string(220 + pick(800));
    if (pick(10) == 0) return r;  // a marker without digits
    return r + std::string(pick(8) == 0 ? static_cast<size_t>(pick(4)) : 0, '0') + std::to_string(pick(220));
  };
  std::string s;
  // Text before the first section now and then: it counts toward the first
  // section's page.
  int before = pick(3) == 0 ? pick(pick(3) == 0 ? 400 : 40) : 0;
  for (int i = 0; i < before; ++i) s += "b" + word() + " " + word() + end();
  // Sections of every size: most short, some of a few pages, a few long.
  while (s.size() < size) {
    int r = pick(1000);
    if (r < faults) {
      const char* bad[] = {"@", "@ 5", "@220", "@999999", "@x"};
      s += bad[pick(5)] + end();
    } else if (r < faults * 2) {
      s += std::string(71 + pick(300), 'q') + end();  // no blank to break at
    } else if (r < faults * 2 + 3) {
      s += std::string(pick(5), 'z') + '\x1A' + word() + end();  // the input ends here
    } else {
      s += "@" + std::to_string(pick(220)) + (pick(3) == 0 ? " title" : "") + end();
    }
    // (More than about 300 lines make a section too long for the index.)
    int lines = pick(8) == 0 ? pick(faults > 0 ? 900 : 250) : pick(pick(4) == 0 ? 60 : 12);
    for (int l = 0; l < lines; ++l) {
      int kind = pick(40);
      std::string line;
      if (kind == 0) line = "";
      else if (kind == 1) line = "&";
      else if (kind == 2) line = ")";
      else if (kind == 3) line = "]";
      else if (kind == 4 && pick(8) == 0) line = "|";
      size_t want = pick(10) == 0 ? static_cast<size_t>(pick(600)) : static_cast<size_t>(pick(90));
      while (line.size() < want) {
        line += pick(6) == 0 ? ref() : word();
        line += std::string(pick(12) == 0 ? 2 + pick(3) : 1, ' ');
      }
      if (faults == 0 && !line.empty() && line[0] == '@') line[0] = 'a';  // a section start without its code
      s += line + end();
    }
  }
  return s;
}

unsigned g_table_seed;

// A key table from the seed: most commands with keys, some with none.
void RandomKeys() {
  std::mt19937 rng(g_table_seed);
  for (int c = 0; c < 220; ++c) {
    for (keydata::KeySlot* slot : {&CommandTable[c].Primary, &CommandTable[c].Secondary}) {
      std::string k;
      int n = static_cast<int>(rng() % 4);
      for (int i = 0; i < n; ++i) {
        if (rng() % 2) k += std::string{'\0', static_cast<char>(59 + rng() % 55)};
        else k += static_cast<char>(1 + rng() % 126);
      }
      if (k.size() > 6) k.resize(6);
      slot->Keys = k;
    }
  }
}

struct Outcome {
  std::string hlp;  // "" where the compile failed
  std::string error;
};

constexpr uint64_t kNoLimit = helpc::kMaxHelpFile;
// The last four write the help file in pieces smaller than a chunk's
// records, of sizes that no record boundary keeps to.
// clang-format off
const std::vector<helpc::CompileSettings> kEveryWay = {
    {1, 65536}, {1, 1}, {2, 3}, {4, 17}, {8, 64}, {3, 300}, {8, 4096}, {15, 700}, {2, 65536},
    {1, 65536, kNoLimit, 256}, {4, 4096, kNoLimit, 333}, {8, 65536, kNoLimit, 5000}, {2, 700, kNoLimit, 4096},
};
// clang-format on
// Around the end of the first range of 4096 bytes.
const std::vector<helpc::CompileSettings> kAt4096 = {{1, 4096}, {2, 4096}, {8, 4096}, {4, 2048}, {3, 1365}};
const std::vector<helpc::CompileSettings>* g_settings;

std::vector<Outcome> g_outcomes;
size_t g_source_size;
Outcome g_reference;

int CompileEveryWay() {
  tools::StartAsInstaller(CommandTable);
  RandomKeys();
  {
    pc::DosFile f;
    if (pc::FileOpen(f, "KV.TXT", pc::OpenMode::Read) != 0) return 2;
    ReferenceSink sink;
    helpc::HelpLayout(CommandTable, f, sink);
    g_reference = {sink.error.empty() ? sink.index + sink.records : "", sink.error};
  }
  g_outcomes.clear();
  for (const helpc::CompileSettings& s : *g_settings) {
    // Ranges of a few bytes only over sources of a few pages: each costs a
    // hand-over between threads.
    if (s.ChunkSize < 64 && g_source_size > 20000) {
      g_outcomes.push_back(g_reference);
      continue;
    }
    base::Status r = helpc::CompileHelp(CommandTable, "OUT.HLP", "KV.TXT", nullptr, s);
    std::string bytes;
    pc::DosFile f;
    if (r.Ok() && pc::FileOpen(f, "OUT.HLP", pc::OpenMode::Read) == 0) {
      char buf[65536];
      uint32_t got;
      while (pc::FileRead(f, buf, sizeof buf, &got) == 0 && got > 0) bytes.append(buf, got);
      pc::FileClose(f);
    }
    g_outcomes.push_back({bytes, r.Message});
  }
  return 0;
}

// Where two files first differ, with the bytes around.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "equal";
  auto around = [&](const std::string& s) {
    std::string out;
    for (size_t k = i >= 8 ? i - 8 : 0; k < std::min(s.size(), i + 8); ++k) {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%02x ", static_cast<unsigned char>(s[k]));
      out += hex;
    }
    return out;
  };
  return "at byte " + std::to_string(i) + " of " + std::to_string(a.size()) + " / " +
         std::to_string(b.size()) + ": " + around(a) + "| " + around(b);
}

// A directory in memory where there is one (each compile ends with an
// fsync, which a disk makes slow), else a temporary one.
struct WorkDir {
  std::string path;
  WorkDir() {
    char tmpl[] = "/dev/shm/kvchunks-XXXXXX";
    path = mkdtemp(tmpl) ? std::string(tmpl) : fallback.path;
  }
  ~WorkDir() {
    if (path != fallback.path) std::filesystem::remove_all(path);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
  TempDir fallback;
};

void CheckEveryWay(const std::string& source, unsigned table_seed, const std::string& what,
                   const std::vector<helpc::CompileSettings>& settings = kEveryWay) {
  WorkDir d;
  WriteFile(d / "KV.TXT", source);
  g_table_seed = table_seed;
  g_settings = &settings;
  g_source_size = source.size();
  RunResult r;
  RunIn(r, CompileEveryWay, d.path);
  ASSERT_EQ(r.code, 0) << what;
  ASSERT_EQ(g_outcomes.size(), settings.size());
  for (size_t i = 0; i < g_outcomes.size(); ++i) {
    const Outcome& o = g_outcomes[i];
    std::string how = what + ", " + std::to_string(settings[i].Workers) + " workers, ranges of " +
                      std::to_string(settings[i].ChunkSize) + ", pieces of " +
                      std::to_string(settings[i].PieceSize);
    EXPECT_EQ(o.error, g_reference.error) << how;
    EXPECT_TRUE(o.hlp == g_reference.hlp) << how << ": " << FirstDifference(o.hlp, g_reference.hlp);
  }
  EXPECT_FALSE(FileExists(d / "OUT.HLP") && !g_reference.error.empty()) << what;
}

}  // namespace

// Sources without faults: every way of cutting gives the same file.
TEST(HelpChunksProperty, CompilesAsTheSerialPass) {
  std::mt19937 rng(28);
  int compiled = 0;
  for (int round = 0; round < 40; ++round) {
    size_t size = round % 5 == 0 ? 150000 + rng() % 200000 : 200 + rng() % 40000;
    std::string src = RandomSource(rng, size, 0);
    CheckEveryWay(src, static_cast<unsigned>(round), "round " + std::to_string(round));
    compiled += g_reference.error.empty();
    if (HasFailure()) return;
  }
  EXPECT_GT(compiled, 20);  // the sources exercise whole compiles, not only their faults
}

// Sources with faults anywhere (codes, references, lines that cannot be
// broken, sections too long for the index) and Ctrl-Z anywhere: the first
// fault in the file's order, with its line number, as the serial pass.
TEST(HelpChunksProperty, FirstFaultAsTheSerialPass) {
  std::mt19937 rng(1987);
  int faulted = 0;
  for (int round = 0; round < 60; ++round) {
    std::string src = RandomSource(rng, 500 + rng() % 60000, 1 + static_cast<int>(rng() % 8));
    CheckEveryWay(src, static_cast<unsigned>(round), "round " + std::to_string(round));
    faulted += !g_reference.error.empty();
    if (HasFailure()) return;
  }
  EXPECT_GT(faulted, 30);
}

// The cases at the cut itself, each at every shift around a range's end.
TEST(HelpChunks, CutsAtTheEdges) {
  const std::string filler = "word word word word word word word word word\r\n";
  struct Case {
    const char* what;
    std::string tail;  // put around the end of the first 4096-byte range
  };
  const Case cases[] = {
      {"a section start", "@7\r\nseven\r\n"},
      {"a CR alone before it", "x\r@8\r\neight\r\n"},
      {"an LF that is text before it", "x\r\n\n@9 not a start\r\n"},
      {"CR CR LF before it", "x\r\r\n@10\r\n"},
      {"a Ctrl-Z", "before\x1A@11\r\nafter\r\n"},
      {"a line that cannot be broken", std::string(90, 'q') + "\r\n@12\r\n"},
      {"a paragraph written out by the @ line",
       std::string(60, 'p') + " " + std::string(60, 'p') + "\r\n@13\r\n"},
      {"a bad code", "@\r\n"},
      // The first section goes on with the page of the text before it.
      {"text before the first section",
       "\r\n\r\n\r\n@4\r\n" + std::string(20, 'L').replace(1, 18, 18, '\r') + "\r\n"},
  };
  for (const Case& c : cases) {
    for (int shift : {-41, -9, -3, -2, -1, 0, 1, 2, 3, 9, 41}) {
      std::string src = "@1\r\n";
      if (std::string(c.what) == "text before the first section") src = "";
      while (src.size() < static_cast<size_t>(4096 + shift)) src += filler;
      src += c.tail + "@2\r\n" + filler + "@3\r\n";
      CheckEveryWay(src, 5, std::string(c.what) + " at shift " + std::to_string(shift), kAt4096);
      if (HasFailure()) return;
    }
  }
}
