// The stdout and stderr of an in-process command-line run, caught in memory.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

class CaughtStreams {
 public:
  CaughtStreams() : out(open_memstream(&out_buf_, &out_len_)), err(open_memstream(&err_buf_, &err_len_)) {}
  ~CaughtStreams() {
    Close();
    std::free(out_buf_);
    std::free(err_buf_);
  }
  CaughtStreams(const CaughtStreams&) = delete;
  CaughtStreams& operator=(const CaughtStreams&) = delete;

  // Closes both streams and gives what was written to each (either may be null).
  void Take(std::string* out_text, std::string* err_text) {
    Close();
    if (out_text != nullptr) out_text->assign(out_buf_, out_len_);
    if (err_text != nullptr) err_text->assign(err_buf_, err_len_);
  }

 private:
  void Close() {
    if (out != nullptr) std::fclose(out);
    if (err != nullptr) std::fclose(err);
    out = err = nullptr;
  }
  char* out_buf_ = nullptr;
  char* err_buf_ = nullptr;
  size_t out_len_ = 0, err_len_ = 0;

 public:
  FILE* out;
  FILE* err;
};
