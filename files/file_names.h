// File names as the machine the programs were made for saw them: letter case does not matter.
// The one place the programs, the keyed-file layer and the tools turn a name into a path; it
// sits below all of them and uses nothing but the C library.
#pragma once

#include <string>
#include <string_view>

namespace files {

// The name as given when such a file exists (a dangling symbolic link counts), else the one
// file in that folder whose name matches it apart from letter case, else the name as given
// (two or more such matches: the name as given). A name with a folder in front is resolved in
// that folder; only the last part is matched apart from case.
std::string ResolveFileName(std::string_view name);

}  // namespace files
