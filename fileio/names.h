// Names of files as the program takes them, resolved on a file system
// that tells case apart.
//
// "/" is the only directory separator. Every name handed to the file
// functions (fileio/fileio.h) is resolved by `resolve_name` below, so a
// name finds its file as typed, as upper-cased, or as spelled on disk in
// any case.
#pragma once

#include <string>
#include <string_view>

#include "fileio/system.h"

namespace tombrix::fileio {

// Resolves a name component by component. In each directory a component
// is the entry of exactly that name if there is one, else the entry of its
// upper-cased name (a-z to A-Z), else the entries that differ from it only
// in the case of A-Z, in byte order. A choice after which the rest of the
// path cannot be found is taken back and the next one tried, so the whole
// path resolves whenever some choice makes it. When none does, the choices
// are those that find every directory above the last component, and the
// missing components are kept as given (a new file is created under the
// name as written, in the resolved directory). "." and ".." and empty
// components (a leading, doubled or trailing "/") are kept as they are. The
// name ends at its first 0 byte.
//
// With Naming::kExact the name is taken as it stands, its directory part
// too: a file named on the command line for the program to make is that
// name, and a file whose name differs only in case is another file (on a
// file system that ignores case the system itself finds it, as the same).
enum class Naming { kAnyCase, kExact };
std::string resolve_name(std::string_view name, System& system = real_system(), Naming naming = Naming::kAnyCase);

// The existence test: true when a regular file of that name exists (a
// symbolic link counts when it leads to one). Leading blanks, tabs, CR and
// LF are skipped; "?" and "*" in the last component match
// case-insensitively within its directory.
// With Naming::kExact the name is taken as it stands (see resolve_name),
// "?" and "*" as themselves.
bool file_exists(std::string_view name, System& system = real_system(), Naming naming = Naming::kAnyCase);

// True when both names resolve to the same existing file (device and inode);
// `b` by `b_naming`.
bool same_file(std::string_view a, std::string_view b, System& system = real_system(),
               Naming b_naming = Naming::kAnyCase);

}  // namespace tombrix::fileio
