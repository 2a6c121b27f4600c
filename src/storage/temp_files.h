// The temporary files of saves: their names, made and read here alone, and removing those that
// saves leave behind when their process is killed part way. A save writes the new content to
// ".<name>.tmp-<pid>-<n>" beside the data file <name> (pid: the saving process, n: its count of
// temporary names) and renames it over the data file; a kill before the rename leaves the
// temporary file, which nothing else would ever remove.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvanta::storage {

// ".<data_name>.tmp-<pid>-<n>": the name of the temporary file of a save of `data_name`.
std::string temp_file_name(std::string_view data_name, pid_t pid, unsigned n);

// A temporary file name for a save of `data_name` by this process that no other save of this
// process has had: its pid, and its count of names made so far.
std::string new_temp_file_name(std::string_view data_name);

// The pid in `file_name` when it is a temporary file of a save of the data file named
// `data_name` (exactly ".<data_name>.tmp-<pid>-<n>", both numbers in decimal without leading
// zeros, pid above 0); nullopt for every other name.
std::optional<pid_t> temp_file_pid(std::string_view file_name, std::string_view data_name);

// Removes, from the directory the data file at `data_path` resolves to (symbolic links
// followed, as a save follows them), every regular file named like a temporary file of its
// saves whose process is gone; returns how many were removed. Nothing else is touched, nor
// reported: not a file whose process runs, nor one of another name or of another kind.
//
// A process counts as gone when no process of that pid is visible from here. Files named with
// this process's own pid count as left by an earlier process that had the same pid: the call is
// meant for start-up, before this process saves. A file made by a server in another pid
// namespace sharing the directory may look gone while its save runs; removing it makes that one
// save fail (and report it), never loses content already saved.
std::size_t remove_stale_temp_files(const std::string& data_path);

}  // namespace orvanta::storage
