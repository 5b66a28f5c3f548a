// What a file carries besides its bytes, and whether a new file can carry
// all of it in place of an old one: owner, group, the mode bits
// (set-user-ID, set-group-ID and sticky among them) and the extended
// attributes, access control lists among them (an ACL is the extended
// attribute system.posix_acl_access). A file renamed over another keeps
// none of these by itself.
#pragma once

#include <sys/stat.h>

#include "fileio/system.h"

namespace tombrix::fileio {

// Gives the file open as `to` the owner, group, mode bits and extended
// attributes of the file open as `from` (`from_st` its status), and takes
// from `to` the extended attributes `from` lacks (those it inherited from
// its directory's default ACL, say). True when `to` then matches `from` in
// every one of them, read back; false when any of them could not be given
// or read, which leaves `to` with whatever was given so far.
bool give_attributes(System& sys, int from, const struct stat& from_st, int to);

}  // namespace tombrix::fileio
