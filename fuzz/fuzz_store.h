// A store for the harnesses that run the real handlers: a fresh velumo.db in a temporary
// directory (in memory-backed /dev/shm where there is one, so that commits cost no disk
// writes), opened once per fuzzing process and removed when it ends.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "db/database.h"

namespace fuzz {

class TempStore {
 public:
  TempStore() {
    std::string base = std::filesystem::is_directory("/dev/shm")
                           ? "/dev/shm"
                           : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/velumo-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    dir_ = pattern;
    auto opened = db::NewDatabase(dir_ + "/velumo.db");
    if (!opened) {
      std::fprintf(stderr, "opening the store: %s\n", opened.error().message.c_str());
      std::abort();
    }
    database_ = std::move(*opened);
  }
  ~TempStore() {
    database_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  TempStore(const TempStore&) = delete;
  TempStore& operator=(const TempStore&) = delete;

  db::Database& database() { return *database_; }
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::unique_ptr<db::Database> database_;
};

// The one store of this process, made at first use.
inline TempStore& Store() {
  static TempStore store;
  return store;
}

}  // namespace fuzz
