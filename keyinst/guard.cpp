/*
 * Decides whether a run may write KV.EXE and, when it may not, saves its key changes as text.
 * GuardUpdate takes the lock first and checks the area second, so the answer still holds while the
 * caller writes. After a refusal, WriteRejectFile gets this run's lines from RejectText, drops
 * earlier lines for the same commands, and rewrites the whole file with this run last. Text is
 * CP437 in memory and becomes UTF-8 just before the write.
 */
#include "keyinst/guard.h"

#include <ctime>
#include <vector>

#include "keydata/commands.h"
#include "keydata/keymaptext.h"
#include "keyinst/outputs.h"
#include "pc/cp437.h"
#include "pc/files.h"

namespace keyinst {

std::string_view RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::None: break;
    case Refusal::Busy: return "KV.EXE is being updated by another program; nothing was written";
    case Refusal::Changed: return "KV.EXE was changed by another program; nothing was written";
  }
  return "";
}

base::Result<Refusal> GuardUpdate(const keydata::AreaReader& exe, const keydata::InstallationArea& area,
                                  pc::LockHold& hold, int wait_ms) {
  base::Result<Refusal> r;
  if (pc::TakeLock(hold, exe.File->path, pc::LockMode::Exclusive, wait_ms) == pc::kLockBusy) {
    r.Value = Refusal::Busy;
    return r;
  }
  // A failed read and a changed area both give Changed; only the failed read also brings a
  // message. The lock is dropped on either path, so a refused caller holds nothing.
  base::Result<bool> same = keydata::AreaStillInPlace(exe, area);
  if (!same.Ok() || !same.Value) {
    pc::DropLock(hold);
    r.Message = same.Message;
    r.Value = Refusal::Changed;
    return r;
  }
  // Comes after both checks, so a refused run removes no temporary files.
  pc::ClearStaleTemporaries(hold);
  return r;
}

// Both lists are decoded into fresh tables, so commands are compared rather than raw bytes. Each
// line is taken from the wanted table.
std::string RejectText(const keydata::KeyList& read, const keydata::KeyList& wanted) {
  keydata::CommandSet before, after;
  keydata::InitCommandTable(before);
  keydata::InitCommandTable(after);
  keydata::DecodeKeyList(read, before);
  keydata::DecodeKeyList(wanted, after);
  std::string out;
  for (int code : keydata::DifferingCommands(before, after))
    out += keydata::KeyMapTextLine(after, code) + "\n";
  return out;
}

namespace {

constexpr std::string_view kRejectHeading =
    "# Key changes that voltkeys did not write into KV.EXE, because another\n"
    "# program was updating it or had changed it.  voltkeys --import KV.REJ\n"
    "# makes them again, on KV.EXE as it is now.\n";
// Written by RunComment and matched again when the file is read back. With a different text, the
// comments of existing files would be skipped and their lines put under the wrong run.
constexpr std::string_view kRunComment = "# Run of ";

// The runs of a reject file: each one's comment and its lines (CP437).
struct RejectRun {
  std::string Comment;
  std::vector<std::string> Lines;
};

// The command that a line of the file names, or -1 (a line that does not
// read, which is kept as it is).
int CodeOfLine(const std::string& line) {
  // The newline that callers strip is put back before parsing. Anything but exactly one entry
  // without errors gives -1.
  std::vector<keydata::KeyMapEntry> entries;
  if (!keydata::ParseKeyMap(line + "\n", &entries).empty() || entries.size() != 1) return -1;
  return entries[0].Code;
}

std::string RunComment(int64_t when) {
  std::time_t t = static_cast<std::time_t>(when);
  // Stays as it is when gmtime cannot convert the time.
  char text[40] = "an unknown time";
  if (const std::tm* tm = std::gmtime(&t)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", tm);
  return std::string(kRunComment) + text + ":";
}

}  // namespace

RejectKept WriteRejectFile(std::string_view name, const keydata::KeyList& read,
                           const keydata::KeyList& wanted, int64_t when) {
  RejectKept kept;
  std::string ours = RejectText(read, wanted);
  if (ours.empty()) {
    kept.What = RejectKept::Nothing;
    return kept;
  }
  auto not_kept = [&](std::string why) {
    kept.What = RejectKept::NotKept;
    kept.Why = std::move(why);
    return kept;
  };
  RunFiles files;
  base::Status refusal = CheckOutput(files, name, OutputKind::RejectFile);
  // The tail is cut because RejectNote adds its own ending: "KV.REJ is a symbolic link; nothing
  // was written" becomes "KV.REJ is a symbolic link".
  if (!refusal.Ok())
    return not_kept(refusal.Message.substr(0, refusal.Message.rfind("; nothing was written")));
  // The runs kept before, each command under the last run that changed it.
  std::vector<RejectRun> runs;
  if (pc::TargetOf(name).Exists) {
    std::string host;
    // Returning here, before the write, keeps a file that could not be read from being replaced by
    // this run's lines alone.
    if (int err = pc::ReadWholeFile(name, size_t{1} << 20, &host))
      return not_kept(std::string(name) + ": " + pc::FileFailureText(err));
    std::vector<int> bad;
    std::string text = pc::HostTextToCp437(host, &bad);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Tested before the general '#' case, since run comments also start with '#'. Other comments
      // are dropped; the heading is written anew below.
      if (line.rfind(kRunComment, 0) == 0) {
        runs.push_back({line, {}});
      } else if (!line.empty() && line[0] != '#') {
        if (runs.empty()) runs.push_back({"# An earlier run:", {}});
        runs.back().Lines.push_back(line);
      }
    }
  }
  bool ours_has[keydata::kCommandCount] = {};
  for (size_t at = 0; at < ours.size();) {
    size_t end = ours.find('\n', at);
    int code = CodeOfLine(ours.substr(at, end - at));
    if (code >= 0) ours_has[code] = true;
    at = end + 1;
  }
  std::string text(kRejectHeading);
  for (const RejectRun& run : runs) {
    std::string lines;
    for (const std::string& line : run.Lines) {
      int code = CodeOfLine(line);
      // The test for a negative code comes first: it keeps unreadable lines and guards the array
      // index.
      if (code < 0 || !ours_has[code]) lines += line + "\n";
    }
    // A run whose commands were all changed again by this one loses its comment too.
    if (!lines.empty()) text += run.Comment + "\n" + lines;
  }
  text += RunComment(when) + "\n" + ours;
  std::string host;
  // Each piece of text ends in '\n', so find succeeds every time; without that, end + 1 would wrap
  // to 0 and the loop would start over.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    host += pc::Cp437ToUtf8(std::string_view(text).substr(at, end - at)) + "\n";
    at = end + 1;
  }
  if (int err = pc::WriteWholeFile(name, host))
    return not_kept(std::string(name) + ": " + pc::FileFailureText(err));
  return kept;
}

std::string RejectNote(std::string_view name, const RejectKept& kept) {
  switch (kept.What) {
    case RejectKept::Kept: break;
    case RejectKept::Nothing: return "this run changed no keys; " + std::string(name) + " is left as it was";
    case RejectKept::NotKept:
      return kept.Why + ": this run's changes cannot be kept in " + std::string(name) + " and are lost";
  }
  return "this run's changes are kept in " + std::string(name) + "; voltkeys --import " + std::string(name) +
         " applies them";
}

}  // namespace keyinst
