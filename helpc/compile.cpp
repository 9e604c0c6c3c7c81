// The help compile: KV.TXT cut into chunks that a pool of threads lays out
// at once, each into buffers of its own, and one writer, this thread, that
// gathers their records in order into pieces of the help file, writes each
// piece whole and keeps the index.  The chunks laid out ahead hold more
// than a piece, so that the threads go on while a piece is written.  A
// chunk that could not be laid out from its window alone is laid out again
// here, straight from the file, and so is a chunk whose start depends on
// the page of the chunk before (before the first "@" line).
#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "helpc/helpfile.h"
#include "helpc/layout.h"

namespace helpc {
namespace {

// The threads that lay out chunks: past six the writer, which gathers and
// writes every byte, is the limit anyway, and more threads only cost
// their start and their hand-overs.
constexpr unsigned kMaxWorkers = 6;
constexpr size_t kBatch = 4;
// The most chunks laid out ahead of the writer beyond one for each thread:
// with chunks of 64 KiB, the records of a piece and a little more.
constexpr size_t kMaxAhead = 16;
// A source of fewer ranges than this is laid out by the writer alone: the
// threads' start and hand-overs cost about what they would save, and on a
// loaded machine, where a thread waits for a processor, more.
constexpr uint64_t kThreadedFrom = 8;

unsigned DefaultWorkers() {
  unsigned n = std::thread::hardware_concurrency();
  return n <= 2 ? 1 : std::min(n - 1, kMaxWorkers);
}

// How many chunks may be on their way at once: one for each thread and
// what the writer gathers into a piece, so that the threads go on while a
// piece is written (each slot keeps its records, so this is the bound on
// the compile's memory).  Without threads the writer lays out each chunk
// as it comes to it.
size_t SlotCount(unsigned workers, const CompileSettings& settings) {
  if (workers <= 1) return kBatch;
  return workers + std::min(kMaxAhead, settings.PieceSize / std::max<size_t>(settings.ChunkSize, 1));
}

// A chunk on its way: its window of the source, and its layout.  Where
// the source has a size, whoever lays the chunk out reads the window into
// a buffer of its own, used for one chunk at a time; else the writer reads
// it into the slot's window.
enum SlotState : int { kReady, kTaken, kDone };
struct Slot {
  std::unique_ptr<char[]> window;  // only where the writer reads the windows
  // Where the window is still to be read, by whoever lays the chunk out:
  // the file, or null where the writer read it.
  const pc::DosFile* source = nullptr;
  uint32_t to_read = 0;
  ChunkWindow w;
  ChunkLayout result;
  std::atomic<int> state{kDone};
};

void LayOut(LayoutTables& tables, Slot& s, char* buffer) {
  if (s.source != nullptr) {
    uint32_t got = 0;
    s.w.Data = buffer;
    if (pc::FileReadAt(*s.source, s.w.Begin, buffer, s.to_read, &got) != 0 || got != s.to_read) {
      s.result.What = ChunkLayout::Outcome::Redo;  // the writer reads it again, and reports what fails
      return;
    }
  }
  try {
    LayOutChunk(tables, s.w, s.result);
  } catch (...) {  // out of memory: the writer lays the chunk out again, where it can report it
    s.result.What = ChunkLayout::Outcome::Redo;
  }
}

// The threads, and the chunks handed to them, without a lock: a lock that a
// thread holds when the processor is taken from it stops the writer for the
// rest of the time slice, and the writer is what the compile waits for.
// Chunk k lies in slot k modulo the slots; the writer gives the chunks out
// in order (given), and the threads take them in order (taken).  The writer
// lays out a chunk itself where no thread has taken it by the time it is
// needed.
struct Pool {
  LayoutTables& tables;
  std::vector<Slot>& slots;
  std::atomic<uint64_t> given{0};  // chunks 0 to given - 1 have their windows
  std::atomic<uint64_t> taken{0};  // chunks 0 to taken - 1 are laid out, or being laid out
  std::atomic<uint32_t> wake{0};   // changed to wake the threads that sleep
  std::atomic<unsigned> sleeping{0};
  std::atomic<bool> closing{false};
  std::vector<std::thread> threads;
  size_t window_room = 0;              // the size of a window buffer
  std::unique_ptr<char[]> own_window;  // the writer's, for the chunks it lays out itself

  Pool(LayoutTables& t, std::vector<Slot>& s) : tables(t), slots(s) {}
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  ~Pool() {
    Close();
    for (std::thread& t : threads) t.join();
  }

  Slot& At(uint64_t k) { return slots[k % slots.size()]; }

  // Chunk k for whoever calls, where no one has taken it yet.
  bool Take(uint64_t k) { return taken.compare_exchange_strong(k, k + 1, std::memory_order_acq_rel); }

  void Wake() {
    wake.fetch_add(1, std::memory_order_release);
    wake.notify_all();
  }

  // No more chunks: the threads end (the destructor waits for them), while
  // the writer goes on with the end of the file.
  void Close() {
    closing.store(true, std::memory_order_release);
    Wake();
  }

  void Run() {
    std::unique_ptr<char[]> buffer;
    try {
      buffer.reset(new char[window_room]);
    } catch (...) {  // the writer lays out what this thread cannot
      return;
    }
    for (;;) {
      uint32_t seen = wake.load(std::memory_order_acquire);
      if (closing.load(std::memory_order_acquire)) return;
      uint64_t k = taken.load(std::memory_order_acquire);
      if (k < given.load(std::memory_order_acquire)) {
        if (Take(k)) {
          Slot& s = At(k);
          s.state.store(kTaken, std::memory_order_relaxed);
          LayOut(tables, s, buffer.get());
          s.state.store(kDone, std::memory_order_release);
          s.state.notify_all();
        }
        continue;
      }
      // Nothing to take: sleep until the writer wakes the threads (a chunk
      // given after the look above changes nothing, as the writer lays out
      // what no thread takes).
      sleeping.fetch_add(1, std::memory_order_acq_rel);
      wake.wait(seen, std::memory_order_acquire);
      sleeping.fetch_sub(1, std::memory_order_acq_rel);
    }
  }

  // Gives chunk k, whose window is read.  A thread is started for it where
  // none is free, up to max, and one for every few chunks given: a thread
  // lays out a chunk in about the time the writer takes for two, and
  // starting one costs as much as a chunk (where none can be started, the
  // writer lays the chunks out when it needs them).  Waking a thread costs
  // the writer tens of microseconds: sleeping ones are woken for a batch of
  // chunks, or when the writer would wait.
  void Give(uint64_t k, unsigned max) {
    At(k).state.store(kReady, std::memory_order_relaxed);
    given.store(k + 1, std::memory_order_release);
    const uint64_t waiting = k + 1 - taken.load(std::memory_order_acquire);
    const unsigned asleep = sleeping.load(std::memory_order_acquire);
    if (waiting > asleep && threads.size() < std::min<uint64_t>(max, 1 + (k + 1) / kBatch)) {
      try {
        threads.emplace_back([this] { Run(); });
      } catch (...) {
      }
    }
    if (asleep > 0 && waiting >= kBatch) Wake();
  }

  // Lays out chunk j here, which this thread has taken.
  void LayOutHere(uint64_t j) {
    Slot& s = At(j);
    s.state.store(kTaken, std::memory_order_relaxed);
    if (!own_window) own_window.reset(new char[window_room]);
    LayOut(tables, s, own_window.get());
    s.state.store(kDone, std::memory_order_release);
  }

  // Waits for chunk k to be laid out, and lays it out here where no thread
  // has taken it yet.  While a thread lays it out, this one lays out the
  // next chunk that no thread has taken, rather than wait idle.
  void Wait(uint64_t k) {
    Slot& s = At(k);
    if (s.state.load(std::memory_order_acquire) == kDone && taken.load(std::memory_order_acquire) > k) return;
    if (Take(k)) return LayOutHere(k);
    if (sleeping.load(std::memory_order_acquire) > 0 &&
        given.load(std::memory_order_acquire) > taken.load(std::memory_order_acquire))
      Wake();
    while (s.state.load(std::memory_order_acquire) != kDone) {
      uint64_t j = taken.load(std::memory_order_acquire);
      if (j < given.load(std::memory_order_acquire) && Take(j)) {
        LayOutHere(j);
        continue;
      }
      for (int st; (st = s.state.load(std::memory_order_acquire)) != kDone;)
        s.state.wait(st, std::memory_order_acquire);
    }
  }
};

// Where the writer stands: the layout state that the next chunk begins
// with.
struct Carry {
  uint64_t start = 0;  // the offset of the next chunk's first line
  uint32_t lines = 0;  // the lines before it
  int page_line = 1;   // 1 after a section end; else the page goes on
  bool ended = false;  // the input has ended
  uint32_t shown = 0;  // the line count shown last
};

void Advance(Carry& c, uint32_t lines, uint64_t end, int open_at_end, int page_line, bool ended) {
  c.lines += lines;
  c.start = end;
  c.page_line = open_at_end != kNoSection ? 1 : page_line;
  c.ended = ended;
}

void Show(Carry& c, HelpProgress* progress) {
  uint32_t at = c.lines / 16 * 16;
  if (progress && at > c.shown) progress->LineCount(at);
  c.shown = std::max(c.shown, at);
}

// Lays out from the file, from where the writer stands up to cut_from.
void FromFile(LayoutTables& tables, pc::DosFile& source, HelpWriter& w, Carry& c, uint64_t cut_from,
              HelpProgress* progress, bool seek = true) {
  ChunkStart from{c.start, c.lines, c.page_line, cut_from, seek};
  ChunkEnd e = LayOutChunkInto(tables, source, from, w, progress);
  Advance(c, e.Lines, e.End, e.OpenAtEnd, e.PageLineAtEnd, e.InputEnded);
  c.shown = std::max(c.shown, c.lines / 16 * 16);
}

// The chunks on their way and the threads: the threads end before the
// slots go.
struct Pipeline {
  std::vector<Slot> slots;
  Pool pool;
  Pipeline(size_t n, LayoutTables& tables) : slots(n), pool(tables, slots) {}
};

void LayOutInChunks(LayoutTables& tables, pc::DosFile& source, HelpWriter& w, const CompileSettings& settings,
                    unsigned workers, Pipeline& pipe, HelpProgress* progress) {
  const uint64_t size = std::max<size_t>(settings.ChunkSize, 1);
  const uint64_t slack = size / 4 + 256;  // read past a range, where its last section ends
  const size_t window_room = static_cast<size_t>(size + slack + 2);
  const size_t records_room = static_cast<size_t>(std::max<uint64_t>(4 * size, 64 * 1024));
  std::vector<Slot>& slots = pipe.slots;
  Pool& pool = pipe.pool;
  // Where the file has a size, the threads read their windows themselves,
  // at once; else the writer reads them, in order.
  uint64_t file_size = 0;
  const bool sized = pc::FileSize(source, &file_size);
  pool.window_room = window_room;
  Carry c;
  uint64_t next = 0, written = 0;  // the chunks given out, and written
  bool more = true;                // there are ranges left to give out
  while (!c.ended && w.Error.empty()) {
    while (more && next - written < slots.size()) {
      const uint64_t range_begin = next * size, range_end = range_begin + size;
      const uint64_t begin = range_begin >= 2 ? range_begin - 2 : 0;
      if (begin >= kMaxSource) {
        more = false;
        break;
      }
      Slot& s = slots[next % slots.size()];
      if (!s.result.Records) {
        s.result.Records.reset(new char[records_room]);
        s.result.Capacity = records_room;
      }
      if (!sized && !s.window) s.window.reset(new char[window_room]);
      const uint32_t want = static_cast<uint32_t>(range_end + slack - begin);
      uint32_t got = 0;
      s.source = nullptr;
      if (sized) {
        if (begin >= file_size && next > 0) {
          more = false;
          break;
        }
        got = static_cast<uint32_t>(std::min<uint64_t>(want, file_size - std::min(begin, file_size)));
        s.source = &source;
        s.to_read = got;
      } else if (pc::FileSeek(source, static_cast<uint32_t>(begin)) != 0 ||
                 pc::FileRead(source, s.window.get(), want, &got) != 0) {
        more = false;  // the rest is read from the file, which reports the fault
        break;
      }
      // A help file that has passed its limit is only counted on.
      s.w = ChunkWindow{s.window.get(), got, begin, got < want, range_begin, range_end, w.Oversize};
      more = !(got < want && begin + got <= range_end);
      // One worker is this thread, which lays out each chunk as it needs it;
      // so is the only chunk of a small source, and every chunk of a source
      // of few ranges.
      const bool alone = workers == 1 || (next == 0 && !more) || (sized && file_size < kThreadedFrom * size);
      pool.Give(next, alone ? 0 : workers);
      ++next;
    }
    if (written == next) break;
    Slot& s = slots[written % slots.size()];
    pool.Wait(written);
    const uint64_t range_end = (written + 1) * size;
    ++written;
    if (c.start >= range_end) continue;  // empty: the chunk before reached past this range
    const ChunkLayout& r = s.result;
    if (r.What != ChunkLayout::Outcome::Done || r.Start != c.start || c.page_line != 1) {
      FromFile(tables, source, w, c, range_end, progress);
      continue;
    }
    if (r.Faulted) {
      w.Error = FaultNamesLine(r.Fault) ? LineFaultMessage(r.Fault, c.lines + r.FaultLine) : r.FaultMessage;
      return;
    }
    const uint32_t at = w.Offset;
    WriteRecords(w, s.w.CountOnly ? nullptr : r.Records.get(), r.Length);
    for (const ChunkSection& sec : r.Sections) IndexSection(w, sec.Code, at + sec.Offset, sec.Length);
    Advance(c, r.Lines, r.End, r.OpenAtEnd, r.PageLineAtEnd, r.InputEnded);
    Show(c, progress);
  }
  pool.Close();
  // What no chunk reached (a read that failed, a source past its limit).
  if (!c.ended && w.Error.empty()) FromFile(tables, source, w, c, kNoCut, progress);
}

}  // namespace

namespace {

// The compile into writer, up to the file complete but not in place.
base::Status CompileInto(const keydata::CommandSet& keys, std::string_view help_name,
                         std::string_view source_name, HelpProgress* progress,
                         const CompileSettings& settings, HelpWriter& writer) {
  // The help source is only read: it is opened for reading alone, so that a
  // read-only KV.TXT compiles as well as any.
  pc::DosFile source;
  if (pc::FileOpen(source, source_name, pc::OpenMode::Read) != 0) return {"Text help file not found"};
  writer.Limit = settings.Limit;
  writer.PieceSize = settings.PieceSize;
  if (!Create(writer, help_name)) return {writer.Error};
  if (progress) progress->Started();
  std::shared_ptr<LayoutTables> tables = MakeLayoutTables(keys);
  unsigned workers = settings.Workers != 0 ? settings.Workers : DefaultWorkers();
  // The threads end while the file is completed, and before the source
  // (which they may still read) is closed: the pipeline goes first.
  auto pipe = std::make_unique<Pipeline>(SlotCount(workers, settings), *tables);
  // A source that cannot seek (a pipe) is read through once, as a stream.
  if (pc::FileSeek(source, 0) == 0) {
    LayOutInChunks(*tables, source, writer, settings, workers, *pipe, progress);
  } else {
    Carry c;
    FromFile(*tables, source, writer, c, kNoCut, progress, false);
  }
  if (!writer.Error.empty()) return {writer.Error};  // the writer drops the unfinished file
  if (progress) progress->LaidOut();
  Complete(writer);
  pipe.reset();
  pc::FileClose(source);
  return {writer.Error};
}

}  // namespace

base::Status CompileHelp(const keydata::CommandSet& keys, std::string_view help_name,
                         std::string_view source_name, HelpProgress* progress,
                         const CompileSettings& settings) {
  // The writer is large (its block of records); it lives on the heap.
  auto writer = std::make_unique<HelpWriter>();
  base::Status r = CompileInto(keys, help_name, source_name, progress, settings, *writer);
  if (!r.Ok()) return r;
  Place(*writer);
  return {writer->Error};
}

base::Status CompileHelpAside(const keydata::CommandSet& keys, std::string_view help_name,
                              std::string_view source_name, CompiledHelp* aside,
                              const CompileSettings& settings) {
  aside->Writer = std::make_unique<HelpWriter>();
  base::Status r = CompileInto(keys, help_name, source_name, nullptr, settings, *aside->Writer);
  if (!r.Ok()) {
    aside->Writer.reset();
    return r;
  }
  // Its body goes to the disk while the rest of the update runs; placing it
  // then flushes what is left.
  pc::FileStartFlush(aside->Writer->File);
  return r;
}

base::Status PlaceHelp(CompiledHelp& aside) {
  if (!aside.Writer) return {"Error closing indexed help file"};
  Place(*aside.Writer);
  base::Status r{aside.Writer->Error};
  aside.Writer.reset();
  return r;
}

}  // namespace helpc
