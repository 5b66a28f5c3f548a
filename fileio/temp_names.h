// The names of the help file's temporary files: hidden names in the
// directory of the file they stand in for, ".BASE.RANDOM.tmp", where BASE
// is that file's name (cut so the whole stays within the longest name a
// directory takes) and RANDOM twelve characters of "0" to "9" and "a" to
// "v" (five bits each) from an unpredictable source, so nobody can put a
// file under the next name beforehand.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tombrix::fileio {

inline constexpr std::size_t kTempRandomBytes = 12;

// The longest name of a directory entry that the file layer makes.
std::size_t longest_name();

// The temporary name for `base` whose random part comes from the first
// kTempRandomBytes of `random`.
std::string temp_name(std::string_view base, const unsigned char* random);

// Whether `entry` is a temporary name made for `base` by this rule: the
// same prefix, exactly kTempRandomBytes characters of the random part's
// alphabet, and the suffix. Nothing else is ever taken for one.
bool is_temp_name(std::string_view entry, std::string_view base);

}  // namespace tombrix::fileio
