// The packed replays in Drive: every file tagged qel=rep1, newest first.
//
// parse_drive_page(answer): the files of one answer of Drive's file list (elements without a
//     text "id" left out) and its next-page token; any other shape is an empty last page.
// list_drive_replays(): all pages, or the sentence of the first failed one. The list so far is the
//     answer once it holds 2,000 files, when the next-page token is empty or was already sent in
//     this listing, after 20 pages in a row without files, or after 100 pages in all.
// drive_file_json(file): the file as the pages see it (id, name, size, created, hash, rep_size).
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "drive/request.h"

namespace qel::drive {

struct DriveFile {
  std::string id;
  std::string name;
  std::uint64_t size = 0;
  std::string created;
  std::string hash;
  std::uint64_t rep_size = 0;
};

struct DrivePage {
  std::vector<DriveFile> files;
  std::optional<std::string> next_page_token;
};

inline constexpr std::size_t LISTING_STOP = 2000;
inline constexpr std::size_t LISTING_EMPTY_RUN = 20;
inline constexpr std::size_t LISTING_MAX_PAGES = 100;

DrivePage parse_drive_page(const json& answer);
std::expected<std::vector<DriveFile>, std::string> list_drive_replays();
ordered_json drive_file_json(const DriveFile& file);

}  // namespace qel::drive
